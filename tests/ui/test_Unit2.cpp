// SPDX-License-Identifier: MIT
// The creation settings dialog: layout at 120 pixels per inch rescaled to the screen, the fields the
// main window reads at the moment of use, and its two buttons.
#include "UiFixture.h"

#include "kit/DesignScale.h"
#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

class TestUnit2 : public QObject {
    Q_OBJECT
private slots:
    void scaling_data();
    void scaling();
    void layoutAndDefaults();
    void fieldsAreSpokenByTheirCaptions_data();
    void fieldsAreSpokenByTheirCaptions();
    void fieldsAreReadWhole_data();
    void fieldsAreReadWhole();
    void randomPositionGreysXAndY();
    void okAndCloseOnlyHide();
    void weightsButton_data();
    void weightsButton();
    void showingTwiceOnlyBringsToFront();
    void fieldsAreReadAtTheMomentOfUse();
    void openingSelectsTheFocusedField();
    void undoInAFieldTellsItsText();
};

void TestUnit2::scaling_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<QRect>("edit1");
    // Positions and sizes follow the ratio of text heights, 13/16 here, not 96/120: 134 * 13/16 =
    // 108.875 gives 109, where 134 * 0.8 would give 107. The height agrees with rounding the edges
    // and subtracting: the bottom, 22 + 24 = 46, becomes 37.375, so 37, and 37 - 18 = 19, although
    // 24 * 13/16 is 19.5.
    QTest::newRow("96 ppi") << 96 << 11 << 13 << QRect(109, 18, 33, 19);
    QTest::newRow("120 ppi") << 120 << 14 << 16 << QRect(134, 22, 41, 24);
    QTest::newRow("144 ppi") << 144 << 17 << 19 << QRect(159, 26, 49, 29);
}

void TestUnit2::scaling()
{
    QFETCH(int, ppi);
    QFETCH(int, fontHeight);
    QFETCH(int, textHeight);
    QFETCH(QRect, edit1);
    const kit::DesignScale scale(ppi);
    QCOMPARE(scale.FontHeight(), fontHeight);
    QCOMPARE(scale.TextHeight(), textHeight);
    QCOMPARE(scale.Rect(134, 22, 41, 24), edit1);
}

void TestUnit2::layoutAndDefaults()
{
    UiFixture ui;
    TForm2& f = *ui.form2;
    QCOMPARE(f.windowTitle(), QStringLiteral("Создать..."));
    // The test screen has 96 pixels per inch: 13/16 of the design sizes.
    QCOMPARE(f.size(), QSize(306, 157));
    // Equal limits are what keep the user from resizing the window.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.font().pixelSize(), 11);
    // The geometry is relative to the parent, GroupBox1, so moving the field into another
    // container changes what these numbers mean.
    QCOMPARE(f.Edit1->geometry(), QRect(109, 18, 33, 19));
    QCOMPARE(f.Edit1->parentWidget(), f.GroupBox1);
    QCOMPARE(f.Edit4->parentWidget(), f.GroupBox2);
    QCOMPARE(f.GroupBox1->title(), QStringLiteral("Вершины"));
    QCOMPARE(f.GroupBox2->title(), QStringLiteral("Ребра"));
    QCOMPARE(f.Label1->text(), QStringLiteral("Создать вершин:"));
    QCOMPARE(f.Label2->text(), QStringLiteral("Координаты вершины:"));
    QCOMPARE(f.Label5->text(), QStringLiteral("Фиксированный вес:"));
    QCOMPARE(f.CheckBox1->text(), QStringLiteral("Случайная позиция"));
    QCOMPARE(f.SpeedButton1->text(), QStringLiteral("OK"));
    QCOMPARE(f.SpeedButton2->text(), QStringLiteral("Настроить веса"));
    QCOMPARE(f.Edit1->text(), QStringLiteral("1"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("50"));
    QCOMPARE(f.Edit3->text(), QStringLiteral("50"));
    QCOMPARE(f.Edit4->text(), QStringLiteral("1"));
    QVERIFY(!f.CheckBox1->isChecked());
    // Without a focus policy the button takes no focus when clicked, and the tab order walk below
    // passes over it.
    QCOMPARE(f.SpeedButton1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(f.Edit2->accessibleName(), QStringLiteral("X ="));

    // Tab order: Edit1, Edit2, Edit3, CheckBox1, Edit4.
    QList<QWidget*> order;
    QWidget* w = f.Edit1;
    // Each round records one widget and then steps past it, so five rounds starting at Edit1 give
    // the five expected stops.
    for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
        // The focus chain is a ring of all the window's widgets, labels and group boxes included,
        // so those that Tab would not stop at are skipped here.
        while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled())
            w = w->nextInFocusChain();
        order << w;
    }
    QCOMPARE(order, (QList<QWidget*>{f.Edit1, f.Edit2, f.Edit3, f.CheckBox1, f.Edit4}));
}

void TestUnit2::fieldsAreSpokenByTheirCaptions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("labels");
    const int edit = int(QAccessible::EditableText);
    // Each field by the caption beside it; its group box labels it as well.
    QTest::newRow("Edit1") << "Edit1" << edit << "Создать вершин:" << QStringList{"Создать вершин:", "Вершины"};
    QTest::newRow("Edit2") << "Edit2" << edit << "X =" << QStringList{"X =", "Вершины"};
    QTest::newRow("Edit3") << "Edit3" << edit << "Y =" << QStringList{"Y =", "Вершины"};
    QTest::newRow("CheckBox1") << "CheckBox1" << int(QAccessible::CheckBox) << "Случайная позиция"
                               << QStringList{"Вершины"};
    QTest::newRow("Edit4") << "Edit4" << edit << "Фиксированный вес:" << QStringList{"Фиксированный вес:", "Ребра"};
    QTest::newRow("SpeedButton2") << "SpeedButton2" << int(QAccessible::Button) << "Настроить веса"
                                  << QStringList{"Ребра"};
    // No caption or group box labels this button, hence the empty list; its name is its own text.
    QTest::newRow("SpeedButton1") << "SpeedButton1" << int(QAccessible::Button) << "OK" << QStringList();
}

void TestUnit2::fieldsAreSpokenByTheirCaptions()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QStringList, labels);
    UiFixture ui;
    // The lookup goes by object name, so the dialog must give each widget the object name used in
    // the rows.
    const Spoken spoken(ui.form2->findChild<QWidget*>(control));
    QCOMPARE(int(spoken.role), role);
    QCOMPARE(spoken.name, name);
    QCOMPARE(spoken.labels, labels);
}

void TestUnit2::fieldsAreReadWhole_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("Edit1 1") << "Edit1"
                             << "1";
    QTest::newRow("Edit2 x1") << "Edit2"
                              << "x1";
    QTest::newRow("Edit3 два") << "Edit3"
                               << "два";
    QTest::newRow("Edit4 empty") << "Edit4"
                                 << "";
}

// A screen reader reads a field's text by its attribute runs from offset 0: one run over the whole
// text, or the last character goes unread.
void TestUnit2::fieldsAreReadWhole()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    UiFixture ui;
    auto* edit = ui.form2->findChild<QLineEdit*>(control);
    edit->setText(text);
    QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(edit)->textInterface();
    QVERIFY(reader);
    QString read;
    for (int offset = 0; offset < reader->characterCount();) {
        int start = -1;
        int end = -1;
        reader->attributes(offset, &start, &end);
        read += reader->text(std::max(start, offset), end);
        offset = std::max(end, offset + 1);
    }
    QCOMPARE(read, text);
}

void TestUnit2::randomPositionGreysXAndY()
{
    UiFixture ui;
    TForm2& f = *ui.form2;
    // A text that is no number shows that ticking and unticking the box only switches the fields
    // on and off: a step that parsed or reset them would lose it.
    f.Edit2->setText(QStringLiteral("bad"));
    f.CheckBox1->setChecked(true);
    QVERIFY(!f.Edit2->isEnabled());
    QVERIFY(!f.Edit3->isEnabled());
    QCOMPARE(f.Edit2->text(), QStringLiteral("bad"));
    f.CheckBox1->setChecked(false);
    QVERIFY(f.Edit2->isEnabled());
    QVERIFY(f.Edit3->isEnabled());
    QCOMPARE(f.Edit2->text(), QStringLiteral("bad"));
}

void TestUnit2::okAndCloseOnlyHide()
{
    UiFixture ui;
    TForm2& f = *ui.form2;
    kit::ShowModeless(&f);
    f.Edit1->setText(QStringLiteral("abc"));
    ui.Click(f.SpeedButton1, QPoint(5, 5));
    QVERIFY(!f.isVisible());
    // "abc" would not convert to a number, so the absence of a message shows that OK hides the
    // dialog without reading its fields.
    QVERIFY(ui.boxes.boxes.isEmpty());
    QCOMPARE(f.Edit1->text(), QStringLiteral("abc"));
    kit::ShowModeless(&f);
    // The dialog is used again after this, so closing must hide it and not delete it.
    f.close();
    QVERIFY(!f.isVisible());
    QCOMPARE(f.Edit1->text(), QStringLiteral("abc"));
    // Escape does not close the dialog.
    kit::ShowModeless(&f);
    QTest::keyClick(f.Edit1, Qt::Key_Escape);
    // Return must not act as OK either; one visibility check after both keys covers the two.
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    QVERIFY(f.isVisible());
}

void TestUnit2::weightsButton_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<bool>("tableShown");
    QTest::newRow("no vertex") << 0 << false;
    QTest::newRow("one vertex") << 1 << false;
    // Two vertices are the smallest graph the table opens for; one vertex gets the same message as
    // none.
    QTest::newRow("two vertices") << 2 << true;
    QTest::newRow("five vertices") << 5 << true;
}

void TestUnit2::weightsButton()
{
    QFETCH(int, vertices);
    QFETCH(bool, tableShown);
    UiFixture ui;
    if (vertices > 0)
        ui.CreateAt(50, 50, vertices);
    kit::ShowModeless(ui.form2.get());
    ui.Click(ui.form2->SpeedButton2, QPoint(5, 5));
    QCOMPARE(ui.form3->isVisible(), tableShown);
    QCOMPARE(ui.boxes.Texts(), tableShown ? QStringList() : QStringList{QStringLiteral("Нарисуй граф!")});
    // The settings dialog stays open whether the table was shown or refused.
    QVERIFY(ui.form2->isVisible());
}

void TestUnit2::showingTwiceOnlyBringsToFront()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    ui.form1->N5->trigger();
    QVERIFY(ui.form2->isVisible());
    ui.form2->move(ui.form2->pos() + QPoint(30, 20));
    // Read back after the move, as the window system may adjust the position asked for.
    const QPoint moved = ui.form2->pos();
    // The menu item on an already visible dialog must not place it afresh, which would undo the
    // move.
    ui.form1->N5->trigger();
    QCOMPARE(ui.form2->pos(), moved);
    // Hidden and shown again it opens where it was last.
    ui.form2->close();
    ui.form1->N5->trigger();
    QCOMPARE(ui.form2->pos(), moved);

    // After a new graph the table is refused even while it is open, and stays open.
    ui.Click(ui.form2->SpeedButton2, QPoint(5, 5));
    QVERIFY(ui.form3->isVisible());
    // This leaves no vertices, so the next click meets the same refusal as the "no vertex" row of
    // weightsButton.
    ui.form1->NewGraph();
    ui.Click(ui.form2->SpeedButton2, QPoint(5, 5));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Нарисуй граф!")});
    QVERIFY(ui.form3->isVisible());
}

void TestUnit2::fieldsAreReadAtTheMomentOfUse()
{
    UiFixture ui;
    // Before the dialog was ever shown: one vertex at (50, 50).
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.Marker(1)->pos(), QPoint(50, 50));
    // Set while the dialog is still hidden: the next click must take x from the field itself, not
    // from a copy made when the dialog was shown or accepted. Only x changes, so the vertex lands
    // at (70, 50).
    ui.form2->Edit2->setText(QStringLiteral("70"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.Marker(2)->pos(), QPoint(70, 50));
    // An empty field fails with nothing in place of the text.
    ui.form2->Edit3->clear();
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'' is not a valid integer value.")});
    // The failed conversion must come before any change to the graph; the count stays 2, and the
    // next vertex is therefore number 3.
    QCOMPARE(ui.state.PointCount, 2);
    // A field takes text of any length: 40,000 leading zeros still make 60.
    ui.form2->Edit3->setText(QString(40000, QLatin1Char('0')) + QStringLiteral("60"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.Marker(3)->pos(), QPoint(70, 60));
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUnit2)
#include "test_Unit2.moc"

// The field that has the focus as the window opens has its text selected, so that typing replaces
// it (a 3 typed into the count made 13 vertices); coming back to the open window keeps the caret.
void TestUnit2::openingSelectsTheFocusedField()
{
    UiFixture ui;
    TForm2& f = *ui.form2;
    // Active once the focus is in it: the window system's activation comes from the event loop.
    const auto active = [](QWidget* window) {
        return QTest::qWaitFor(
            [window] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; });
    };
    const auto open = [&] {
        kit::ShowModeless(&f);
        return active(&f);
    };
    QVERIFY(open());
    QCOMPARE(QApplication::focusWidget(), f.Edit1);
    QCOMPARE(f.Edit1->selectedText(), QStringLiteral("1"));
    QTest::keyClick(f.Edit1, Qt::Key_3);
    QCOMPARE(f.Edit1->text(), QStringLiteral("3"));
    // Back from another window: the caret stays after the 3, nothing selected.
    ui.form1->activateWindow();
    QVERIFY(active(ui.form1.get()));
    f.activateWindow();
    QVERIFY(active(&f));
    QCOMPARE(QApplication::focusWidget(), f.Edit1);
    QVERIFY(!f.Edit1->hasSelectedText());
    QCOMPARE(f.Edit1->cursorPosition(), 1);
    // Closed and opened again, on the field last used.
    QTest::keyClick(f.Edit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Edit2);
    f.close();
    QVERIFY(open());
    QCOMPARE(QApplication::focusWidget(), f.Edit2);
    QCOMPARE(f.Edit2->selectedText(), QStringLiteral("50"));
    QVERIFY(!f.Edit1->hasSelectedText());
}

// Ctrl+Z and its redo in a field tell the field's whole text, in the window's notification: Qt's
// own events for them are read as fragments or not at all.
void TestUnit2::undoInAFieldTellsItsText()
{
    UiFixture ui;
    TForm2& f = *ui.form2;
    kit::ShowModeless(&f);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.Edit1; }));
    const auto notified = [&] {
        auto* note = f.findChild<QWidget*>(QStringLiteral("Announcement"), Qt::FindDirectChildrenOnly);
        return note && note->isVisible() ? note->findChild<QLabel*>()->text() : QString();
    };
    QTest::keyClicks(f.Edit1, QStringLiteral("12"));
    QCOMPARE(f.Edit1->text(), QStringLiteral("12"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString told;
    } steps[] = {
        // The typing over the selected text is one step; nothing is left to undo then.
        {Qt::Key_Z, Qt::ControlModifier, "1", "1"},
        {Qt::Key_Z, Qt::ControlModifier, "1", "1"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "12", "12"},
        {Qt::Key_Z, Qt::ControlModifier, "1", "1"},
        {Qt::Key_Y, Qt::ControlModifier, "12", "12"},
        // Other keys tell nothing: the last text told stays.
        {Qt::Key_A, Qt::ControlModifier, "12", "12"},
        {Qt::Key_Delete, Qt::NoModifier, "", "12"},
        {Qt::Key_Z, Qt::ControlModifier, "12", "12"},
        {Qt::Key_Y, Qt::ControlModifier, "", "Пусто"},
    };
    for (const auto& step : steps) {
        QTest::keyClick(f.Edit1, step.key, step.modifiers);
        QCOMPARE(f.Edit1->text(), step.text);
        QCOMPARE(notified(), step.told);
    }
    // The notification goes with the window: opened again, the window does not read it again.
    f.close();
    kit::ShowModeless(&f);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(notified(), QString());
}
