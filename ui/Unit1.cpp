// SPDX-License-Identifier: MIT
// The main window: its layout and menu, and the menu's own items (settings, exit, help, about).
#include "Unit1.h"

#include "Unit1Parts.h"
#include "Undo.h"
#include "kit/Accessibility.h"
#include "kit/ErrorGuard.h"
#include "kit/DesignScale.h"
#include "kit/WindowPlacement.h"
#include "kit/KeyPreview.h"
#include "kit/Messages.h"
#include "kit/Platform.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QTimer>

using namespace plexaro;
using namespace unit1;

namespace {

// One entry for each line of the help box: N6Click joins the 15 entries with 14 line breaks. The
// comma after every entry matters, since two literals without one would merge into a single longer
// line.
const char* const kHelpLines[] = {
    "Данная программа предназначена для",         "создания или рисования простых графов.",
    "Как известно графы состоят из вершин и",     "ребер. Чтобы создать вершину нажмите",
    "на кнопку \"Создать вершину\". На окне",     "появится маленький кружочек - это и есть",
    "Вершина. Вы можете ее перетаскивать с",      "помощью мыши. Чтобы создать ребро нужно",
    "щелкнуть на одной вершине и дважды на",      "другой - между ними появится ребро.",
    "В настройках вы можете задать количество",   "создаваемых вершин и также можете настроить",
    "веса ребер. Программа сохраняет граф ввиде", "текстового файла и рисунка в папке с",
    "программой и оттуда же их загружает",
};

} // namespace

// One string made of adjoining literals, so each piece carries its own space or hyphen at the
// joint. The constructor sets it as the window's description and changeEvent later compares
// against the same text, so both must go on using this constant.
const char* const unit1::kKeys =
    "Клавиши: Ctrl+N - создать вершину; F6 и Shift+F6 - следующая и предыдущая вершина; на вершине: пробел - "
    "щелчок, Enter - двойной щелчок, стрелки - сдвиг на 1 пиксель, с Shift - на 10, Escape - отменить начатое "
    "ребро; Ctrl+1, Ctrl+2, Ctrl+3 - поиск по номеру, степени и весу, Ctrl+Enter - поиск в поле; Ctrl+Z - "
    "отменить, Ctrl+Y - повторить; F1 - новый граф, F2 - сохранить, F3 - загрузить, F4 - настройки; в настройках "
    "Ctrl+T - таблица весов, Ctrl+Enter - OK";

// Keeps references to state and forms, which must therefore outlive the window. history_ receives
// the window while it is still being built. client_ has to exist before BuildLayout, which makes
// every control its child. The flags name no maximize button.
TForm1::TForm1(GraphState& state, Forms& forms)
    : QMainWindow(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , state_(state)
    , forms_(forms)
    , history_(std::make_unique<GraphHistory>(*this))
{
    setObjectName(QStringLiteral("Form1"));
    setAccessibleDescription(QString::fromUtf8(kKeys));
    setWindowTitle(QStringLiteral("Plexaro"));
    setFont(kit::SansFont(11));
    setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/assets/plexaro.bmp")))));

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    // The controls are placed by fixed pixels inside this size: SpeedButton1 starts at 371 and is
    // 124 wide, ending exactly at 495, and its bottom edge is at 332 + 20 = 352, two pixels above
    // the end.
    client_->setFixedSize(495, 354);
    QPalette face = client_->palette();
    // The client area takes the colour of button faces as its background. The palette alone would
    // not paint it: a plain child widget fills its background only with autoFillBackground on.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    client_->setPalette(face);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);

    BuildLayout();
    BuildMenu();
    // The layout holds the window at its size hint, the fixed client area plus the menu bar, so
    // the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    kit::KeepNormalState(this);

    keyPreview_ = kit::PreviewKeys(
        this, [this](std::uint16_t& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(this, Key, Shift); });
    // Only the release of an arrow ends the step; letting go of Shift while the arrow stays down
    // leaves the run of moves going.
    keyPreview_->OnRelease = [this](int qtKey) {
        if (kit::vk::IsArrow(kit::VirtualKeyFromQt(qtKey)))
            EndKeyStep();
    };
    keyMoveFrame_ = new QTimer(this);
    // Single shot with interval 0: it fires once the event loop has dealt with the waiting events,
    // and restarting it before then still gives one frame, so several moves by key can share one
    // redraw.
    keyMoveFrame_->setSingleShot(true);
    keyMoveFrame_->setInterval(0);
    connect(keyMoveFrame_, &QTimer::timeout, this, kit::Guarded([this] { DrawKeyMoveFrame(); }));
}

// The members, history_ and components_ among them, are destroyed before the QWidget base deletes
// the child controls, so a handler run from a control's destruction would find them gone.
TForm1::~TForm1() = default;

// Creation order matters twice: a later sibling lies over an earlier one, and each search box
// needs its button made first. The toolbar's left edges add up from the widths, 25 for a button
// and 41 for a box: 0, 25, 66, 91, 132, 157.
void TForm1::BuildLayout()
{
    // Returns the control with its own type, so one expression can create, name, register and
    // assign it.
    auto own = [this](auto* control, const char* name) {
        control->setObjectName(QLatin1String(name));
        components_.Add(control);
        return control;
    };
    auto glyphButton = [&](const char* name, int left, const char* glyph, const QString& hint) {
        auto* button = own(new kit::SpeedButton(client_), name);
        button->setGeometry(left, 1, 25, 25);
        button->SetGlyph(QImage(QStringLiteral(":/assets/") + QLatin1String(glyph)));
        button->SetHint(hint);
        return button;
    };
    // Each box is read by the hint of the search button to its left, the one that searches with it.
    auto combo = [&](const char* name, int left, const kit::SpeedButton* button) {
        auto* box = own(new kit::ComboBox(client_), name);
        box->setGeometry(left, 3, 41, 21);
        kit::SetItemHeight(box, 13);
        // Named once, by the caption: a screen reader reads the edit field inside with the box, so a
        // name of the field's own would be read a second time.
        kit::CaptionWithoutShowing(box, button->toolTip());
        return box;
    };

    Bevel1 = own(new QFrame(client_), "Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    // Five pixels wider than the client area, so the frame's right side falls outside it and is
    // cut off.
    Bevel1->setGeometry(0, 0, 500, 28);
    SpeedButton2 = glyphButton("SpeedButton2", 0, "search-number.bmp", QStringLiteral("Поиск вершины с номером..."));
    // combo copies the button's tooltip at this moment; a hint changed later would not reach the
    // box's caption.
    ComboBox1 = combo("ComboBox1", 25, SpeedButton2);
    SpeedButton3 = glyphButton("SpeedButton3", 66, "search-degree.bmp", QStringLiteral("Поиск вершины со стпенью..."));
    ComboBox2 = combo("ComboBox2", 91, SpeedButton3);
    SpeedButton4 = glyphButton("SpeedButton4", 132, "search-weight.bmp", QStringLiteral("Поиск ребра с весом..."));
    ComboBox3 = combo("ComboBox3", 157, SpeedButton4);
    auto search = [this](kit::SpeedButton* button, void (TForm1::*handler)(QObject*)) {
        connect(button, &QToolButton::clicked, this,
                kit::Guarded([this, button, handler] { (this->*handler)(button); }));
    };
    search(SpeedButton2, &TForm1::SpeedButton2Click);
    search(SpeedButton3, &TForm1::SpeedButton3Click);
    search(SpeedButton4, &TForm1::SpeedButton4Click);
    ComboBox1->OnDropDown = [this] { ComboBox1DropDown(ComboBox1); };
    ComboBox2->OnDropDown = [this] { ComboBox2DropDown(ComboBox2); };
    ComboBox3->OnDropDown = [this] { ComboBox3DropDown(ComboBox3); };
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, ComboBox3);

    Area = own(new kit::Image(client_), "Area");
    Area->setGeometry(0, kAreaTop, 495, 298);
    Area->setAccessibleName(QStringLiteral("Область рисования"));
    kit::SetAccessibleRole(Area, QAccessible::Canvas);
    // A callback, not a fixed text, because the description depends on what the last search
    // highlighted.
    Area->Describe = [this] { return AreaDescription(); };
    Area->OnClick = [this] { AreaClick(Area); };
    Area->HintAt = [this](QPoint at) { return EdgeHint(at); };

    Label2 = own(new QLabel(QStringLiteral("Количество вершин:"), client_), "Label2");
    Label2->setGeometry(7, 336, 103, 13);
    Label1 = own(new QLabel(QStringLiteral("0"), client_), "Label1");
    Label1->setGeometry(124, 336, 6, 13);
    // No accessible name: it would stand in for the count. The caption beside it labels it.
    Label2->setBuddy(Label1);

    // Markers(), as Unit1.h defines it, leaves out only Area and Empty. Another kit::Image added
    // here would count as a marker, and ShowMarkers could delete it on an undo.
    Empty = own(new kit::Image(client_), "Empty");
    Empty->setGeometry(137, 332, 33, 20);
    Empty->setAccessibleName(QStringLiteral("Пустой рисунок"));

    SpeedButton1 = own(new kit::SpeedButton(client_), "SpeedButton1");
    SpeedButton1->setGeometry(371, 332, 124, 20);
    SpeedButton1->SetCaption(QStringLiteral("Создать вершину"));
    connect(SpeedButton1, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton1Click(SpeedButton1); }));

    // The combo boxes are edit controls, which stay above the picture controls and labels, the
    // markers included: a marker dragged onto the toolbar goes under them (CreatePoint).
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        box->raise();
}

// Items appear in the order they are made. The F1 to F4 in the captions are plain text and no
// shortcut is set on the actions; the keys arrive through FormKeyDown, so changing one means
// changing both places.
void TForm1::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    components_.Add(bar);
    auto menu = [&](const char* name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        components_.Add(m);
        return m;
    };
    auto item = [&](QMenu* parent, const char* name, const QString& caption, void (TForm1::*handler)(QObject*)) {
        QAction* action = parent->addAction(caption);
        action->setObjectName(QLatin1String(name));
        components_.Add(action);
        // An item given a null handler stays unconnected, as calling through a null member pointer
        // would be undefined.
        if (handler)
            connect(action, &QAction::triggered, this,
                    kit::Guarded([this, handler, action] { (this->*handler)(action); }));
        return action;
    };
    auto separator = [&](QMenu* parent, const char* name) {
        QAction* action = parent->addSeparator();
        action->setObjectName(QLatin1String(name));
        components_.Add(action);
        return action;
    };

    N1 = menu("N1", QStringLiteral("Файл"));
    N2 = item(N1, "N2", QStringLiteral("Новый граф           F1"), &TForm1::N2Click);
    N12 = separator(N1, "N12");
    N3 = item(N1, "N3", QStringLiteral("Сохранить граф    F2"), &TForm1::N3Click);
    N10 = item(N1, "N10", QStringLiteral("Загрузить граф     F3"), &TForm1::N10Click);
    N11 = separator(N1, "N11");
    N5 = item(N1, "N5", QStringLiteral("Настройки...         F4"), &TForm1::N5Click);
    N4 = item(N1, "N4", QStringLiteral("Выход"), &TForm1::N4Click);
    N7 = menu("N7", QStringLiteral("Помощь"));
    N6 = item(N7, "N6", QStringLiteral("Справка"), &TForm1::N6Click);
    N8 = item(N7, "N8", QStringLiteral("О программе..."), &TForm1::N8Click);

    // The visual-styles component: Qt draws in the platform style of its own accord.
    auto* manifest = new QObject(this);
    manifest->setObjectName(QStringLiteral("XPManifest1"));
    components_.Add(manifest);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window is shown again when it is restored from minimized; the flag keeps it where the user
    // put it.
    if (!centred_) {
        centred_ = true;
        kit::CentreOnDesktop(this);
    }
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The keys are read with the window when it first gets the focus; every return to it after a
    // box or a dialog would read them again. The drawing area keeps them.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !keysTold_) {
        // Set at the first loss of activation whatever the description holds by then; the text is
        // cleared only if it is still kKeys, so a description set in between survives.
        keysTold_ = true;
        if (accessibleDescription() == QString::fromUtf8(kKeys))
            setAccessibleDescription(QString());
    }
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Spontaneous events come from the window system, such as a drag by the title bar. A move()
    // made by the program is not one, so moving the window during the snap would not start
    // another.
    if (event->spontaneous())
        kit::SnapMovedWindow(this);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The base class decides first, and a refused close emits nothing. The signal goes out from
    // inside the event, before Qt hides the window, so a directly connected slot must not delete
    // the window.
    if (event->isAccepted())
        emit Closed();
}

void TForm1::N5Click(QObject*)
{
    // Form2 is looked up at the click, so it may be filled in after this window is constructed,
    // but must be set by then.
    kit::ShowModeless(forms_.Form2->Window());
}

void TForm1::N4Click(QObject*)
{
    // Takes the same path as the title bar's close button: closeEvent, then Closed.
    close();
}

void TForm1::N6Click(QObject*)
{
    QStringList lines;
    for (const char* line : kHelpLines)
        lines << QString::fromUtf8(line);
    kit::ShowMessage(lines.join(QStringLiteral("\r\n")), this);
}

void TForm1::N8Click(QObject*)
{
    kit::ShowMessage(QStringLiteral("Автор: команда Plexaro\r\nВерсия программы 1.0"), this);
}
