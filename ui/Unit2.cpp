// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include "GraphState.h"
#include "kit/Accessibility.h"
#include "kit/AccessibleField.h"
#include "kit/DesignScale.h"
#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"
#include "kit/KeyPreview.h"
#include "kit/ErrorGuard.h"
#include "kit/Messages.h"
#include "kit/Platform.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <limits>

// Builds a fixed-size dialog for vertex and edge settings and hands its contents out as
// unconverted text. The constructor creates the controls and connects them, and button clicks and
// Ctrl shortcuts end in the same handlers. The accessors read the controls at every call, so a
// change counts at once, without waiting for "OK". The graph state is consulted only for the
// matrix size, before the weight table is opened.
TForm2::TForm2(plexaro::GraphState& state, Forms& forms)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , state_(state)
    , forms_(forms)
{
    // Laid out at 120 pixels per inch, rescaled to the screen when created.
    const kit::DesignScale scale = kit::DesignScale::ForScreen();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Создать..."));
    setFont(kit::SansFont(scale.FontHeight()));
    setFixedSize(scale.Scale(377), scale.Scale(193));
    kit::KeepNormalState(this);
    // Made before the main window is wired up (the benchmarks), a dialog belongs to no window.
    kit::BelongTo(this, forms.Form1 ? forms.Form1->Window() : nullptr);

    // Takes design units and returns the control with its own type, so one expression creates,
    // names, places and assigns it.
    auto place = [&](auto* control, const char* name, int l, int t, int w, int h) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(scale.Rect(l, t, w, h));
        return control;
    };
    // The label must already exist, because its text becomes the field's accessible name; each
    // label is therefore built before its field.
    auto field = [&](QWidget* parent, const char* name, int l, int t, const char* text, QLabel* label) {
        // Before the field is made: Qt describes a line edit once, at its first change.
        kit::InstallAccessibleFactory();
        auto* edit = place(new QLineEdit(parent), name, l, t, 41, 24);
        // A screen reader reads the caption, then the text.
        kit::ReadOnFocus(edit);
        // Any length: a long run of leading zeros is still a number, and a cut text would change it.
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setText(QString::fromUtf8(text));
        edit->setAccessibleName(label->text());
        label->setBuddy(edit);
        return edit;
    };

    GroupBox1 = place(new QGroupBox(QStringLiteral("Вершины"), this), "GroupBox1", 8, 8, 185, 145);
    Label1 = place(new QLabel(QStringLiteral("Создать вершин:"), GroupBox1), "Label1", 10, 32, 117, 16);
    Edit1 = field(GroupBox1, "Edit1", 134, 22, "1", Label1);
    Label2 = place(new QLabel(QStringLiteral("Координаты вершины:"), GroupBox1), "Label2", 10, 58, 153, 16);
    Label3 = place(new QLabel(QStringLiteral("X ="), GroupBox1), "Label3", 10, 91, 18, 16);
    // Named after "X =" and not the heading Label2, which covers both coordinates and is nobody's
    // buddy.
    Edit2 = field(GroupBox1, "Edit2", 39, 81, "50", Label3);
    Label4 = place(new QLabel(QStringLiteral("Y ="), GroupBox1), "Label4", 89, 91, 19, 16);
    Edit3 = field(GroupBox1, "Edit3", 118, 81, "50", Label4);
    CheckBox1 = place(new QCheckBox(QStringLiteral("Случайная позиция"), GroupBox1), "CheckBox1", 10, 116, 159, 21);

    GroupBox2 = place(new QGroupBox(QStringLiteral("Ребра"), this), "GroupBox2", 200, 10, 169, 143);
    Label5 = place(new QLabel(QStringLiteral("Фиксированный вес:"), GroupBox2), "Label5", 17, 30, 141, 16);
    Edit4 = field(GroupBox2, "Edit4", 19, 57, "1", Label5);
    SpeedButton2 = place(new kit::SpeedButton(GroupBox2), "SpeedButton2", 10, 104, 149, 25);
    SpeedButton2->SetCaption(QStringLiteral("Настроить веса"));
    SpeedButton1 = place(new kit::SpeedButton(this), "SpeedButton1", 152, 160, 81, 25);
    SpeedButton1->SetCaption(QStringLiteral("OK"));

    // Tab passes over disabled fields, so with the random position ticked it goes from Edit1
    // straight to CheckBox1.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, CheckBox1);
    setTabOrder(CheckBox1, Edit4);

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // Qt has this signal from 6.7 on. Like stateChanged, it fires however the state changes, so
    // the Space key updates the coordinate fields too.
    connect(CheckBox1, &QCheckBox::checkStateChanged, this, kit::Guarded([this] { CheckBox1Click(CheckBox1); }));
#else
    connect(CheckBox1, &QCheckBox::stateChanged, this, kit::Guarded([this] { CheckBox1Click(CheckBox1); }));
#endif
    connect(SpeedButton1, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton1Click(SpeedButton1); }));
    connect(SpeedButton2, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton2Click(SpeedButton2); }));
    kit::PreviewKeys(this, [this](std::uint16_t& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(this, Key, Shift); });
}

void TForm2::CheckBox1Click(QObject*)
{
    const bool random = CheckBox1->isChecked();
    // Disabling keeps the text: XText and YText still return it, and only RandomPlace tells that a
    // random position is wanted.
    Edit2->setEnabled(!random);
    Edit3->setEnabled(!random);
}

void TForm2::SpeedButton1Click(QObject*)
{
    // There is nothing to apply here, since the accessors read the controls directly.
    close();
}

void TForm2::FormKeyDown(QObject*, std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    // An exact comparison: Ctrl+Shift+T does not count as Ctrl+T.
    if (Shift != Qt::ControlModifier)
        return;
    if (Key == kit::vk::Return)
        SpeedButton1Click(SpeedButton1);
    else if (Key == kit::vk::T)
        SpeedButton2Click(SpeedButton2);
    else
        return;
    // Reached only after a shortcut has run; the early returns leave other keys unchanged for the
    // caller.
    Key = 0;
}

void TForm2::SpeedButton2Click(QObject*)
{
    // With one vertex the matrix holds just a diagonal cell, which storing the table sets to 0, so
    // sizes 0 and 1 get the message and 2 opens the table.
    if (state_.WeightMatrix.size() >= 2)
        kit::ShowModeless(forms_.Form3);
    else
        kit::ShowMessage(QStringLiteral("Нарисуй граф!"), this);
}

QString TForm2::CountText() const
{
    // May be empty or not a number; the caller has to handle a failed conversion.
    return Edit1->text();
}

bool TForm2::RandomPlace() const
{
    return CheckBox1->isChecked();
}

QString TForm2::XText() const
{
    return Edit2->text();
}

QString TForm2::YText() const
{
    return Edit3->text();
}

QString TForm2::FixedWeightText() const
{
    // Starts as "1" and, like the other texts, is returned exactly as typed, leading zeros
    // included.
    return Edit4->text();
}
