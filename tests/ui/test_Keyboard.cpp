// SPDX-License-Identifier: MIT
// The editor without a mouse: the keys of the commands that had none, the vertex focus and its
// frame, keys and accessibility actions on the focused vertex, what a screen reader is told, and the
// command keys keeping their meaning in every window.
#include "UiFixture.h"

#include "Undo.h"
#include "kit/Accessibility.h"
#include "kit/ComboBox.h"
#include "kit/WindowPlacement.h"
#include "kit/StringGrid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QToolTip>

#include <fstream>
#include <functional>

Q_DECLARE_METATYPE(std::function<void(UiFixture&)>)

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void commandKeysKeepTheirMeaning_data();
    void commandKeysKeepTheirMeaning();
    void addedKeysLeaveTheCommandsAlone_data();
    void addedKeysLeaveTheCommandsAlone();
    void createByKeyFocusesTheNewVertex();
    void createByKeyMakingNothingKeepsTheFocus_data();
    void createByKeyMakingNothingKeepsTheFocus();
    void commandsTakingTheFocusedVertex_data();
    void commandsTakingTheFocusedVertex();
    void heldArrowIsOneStepDrawnPerFrame();
    void heldArrowOnAnotherVertexIsAStepOfItsOwn();
    void quickPressesAreDrawnPerFrame();
    void vertexFocusWalksInNumberOrder();
    void edgeGestureByKeys();
    void arrowsMoveAsUndoableSteps_data();
    void arrowsMoveAsUndoableSteps();
    void focusFrameOnTheScreenOnly();
    void vertexTellsItsPlaceAndEdges();
    void hintOnTheNearestEdge_data();
    void hintOnTheNearestEdge();
    void keysCanBeFoundInTheProgram();
    void markersOfferClickAndDoubleClick();
    void markerActionsWaitBehindAModalBox();
    void searchesByKey_data();
    void searchesByKey();
    void weightSearchTellsEachEdgeOnce_data();
    void weightSearchTellsEachEdgeOnce();
    void aLongResultEndsWithACountOfTheRest();
    void drawingAreaRecallsTheHighlights();
    void undoAndRedoNameTheStep_data();
    void undoAndRedoNameTheStep();
    void undoTellsAndKeepsAFocus();
    void settingsKeys();
    void settingsFieldsKeepTheirOwnKeys();
    void tableOkByKeyWhileEditing();
    void tableCellsNamedByTheirPlace();
};

namespace {

// The vertex count, the settings' state, the boxes and the history's place: what the command
// keys change.
struct Seen {
    int count;
    bool settings;
    QStringList boxes;
    int undoIndex;
    bool operator==(const Seen& o) const
    {
        return count == o.count && settings == o.settings && boxes == o.boxes && undoIndex == o.undoIndex;
    }
};

Seen Look(UiFixture& ui)
{
    return {ui.state.PointCount, ui.form2->isVisible(), ui.boxes.Texts(), ui.form1->History().Stack().index()};
}

// Gives `where` the focus in its window ("Form1", "ComboBox1", "Point1", "Edit1", "StringGrid1").
QWidget* FocusOn(UiFixture& ui, const QString& where)
{
    QWidget* target = nullptr;
    if (where == QLatin1String("Form1"))
        target = ui.form1.get();
    else if (where == QLatin1String("Edit1"))
        target = ui.form2->Edit1;
    else if (where == QLatin1String("StringGrid1"))
        target = ui.form3->StringGrid1;
    else
        target = ui.form1->Components().Find<QWidget>(where);
    if (target->window() != ui.form1.get())
        kit::ShowModeless(target->window());
    target->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(target->window()))
        qWarning("window not active");
    target->setFocus();
    QWidget* focus = target->window()->focusWidget();
    return focus ? focus : target;
}

// Vertex 1 at (100, 100) joined to vertex 2 at (200, 200), drawn, and vertex 1 focused.
QWidget* TwoJoinedVerticesFocused(UiFixture& ui)
{
    ui.CreateAt(100, 100);
    ui.CreateAt(200, 200);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;
    ui.form1->DrawGraph();
    return FocusOn(ui, QStringLiteral("Point1"));
}

// Two vertices made, a press making one from now on, and a "Graph.txt" of two vertices to load.
void TwoVerticesAndAFile(UiFixture& ui)
{
    std::ofstream("Graph.txt", std::ios::binary) << "2\r\n0 3 \r\n3 0 \r\n";
    ui.CreateAt(50, 50, 2);
    ui.form2->Edit1->setText(QStringLiteral("1"));
}

QString Description(QObject* control)
{
    return Spoken(control).description;
}

// The main window's notification, which a screen reader speaks as it shows.
QWidget* Notification(UiFixture& ui)
{
    return ui.form1->findChild<QWidget*>(QStringLiteral("Announcement"), Qt::FindDirectChildrenOnly);
}

// The text the notification shows, or nothing while none shows.
QString Notified(UiFixture& ui)
{
    QWidget* note = Notification(ui);
    return note && note->isVisible() ? note->findChild<QLabel*>()->text() : QString();
}

// Counts the times a control is shown.
class Shows : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
};

} // namespace

void TestKeyboard::commandKeysKeepTheirMeaning_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // In the main window, whatever has the focus: a box, a vertex, the window itself.
    for (const char* focus : {"ComboBox1", "Point1", "Form1", "Edit1", "StringGrid1"}) {
        const QString f = QLatin1String(focus);
        QTest::newRow(qPrintable(f + " F1")) << f << int(Qt::Key_F1) << 0;
        QTest::newRow(qPrintable(f + " F2")) << f << int(Qt::Key_F2) << 0;
        QTest::newRow(qPrintable(f + " F3")) << f << int(Qt::Key_F3) << 0;
        QTest::newRow(qPrintable(f + " Ctrl+F4")) << f << int(Qt::Key_F4) << int(Qt::ControlModifier);
        QTest::newRow(qPrintable(f + " Ctrl+Z")) << f << int(Qt::Key_Z) << int(Qt::ControlModifier);
        QTest::newRow(qPrintable(f + " Ctrl+Shift+Z"))
            << f << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow(qPrintable(f + " Ctrl+Y")) << f << int(Qt::Key_Y) << int(Qt::ControlModifier);
    }
}

void TestKeyboard::commandKeysKeepTheirMeaning()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    UiFixture ui;
    TwoVerticesAndAFile(ui);
    ui.CreateAt(60, 60, 1);
    // One step undone, so that redo has one to do.
    ui.form1->History().Undo();
    QCOMPARE(ui.state.PointCount, 2);
    QWidget* target = FocusOn(ui, focus);
    const bool inDialog = target->window() != ui.form1.get();
    const Seen before = Look(ui);
    // F1 and F3 take the focused vertex, and the key has no control left to go on to.
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const Seen after = Look(ui);

    if (inDialog) {
        // The dialogs have no command keys: nothing changes.
        QCOMPARE(after, before);
        QVERIFY(!QFile::exists(QStringLiteral("Graph.bmp")));
        return;
    }
    const bool redo = key == Qt::Key_Y || (modifiers & Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_F1: QCOMPARE(after.count, 0); break;
    case Qt::Key_F2: QCOMPARE(after.boxes, QStringList{"Граф сохранен"}); break;
    case Qt::Key_F3: QCOMPARE(after.boxes, QStringList{"Граф загружен"}); break;
    case Qt::Key_F4: QVERIFY(after.settings); break;
    default: QCOMPARE(after.undoIndex, before.undoIndex + (redo ? 1 : -1)); QCOMPARE(after.count, redo ? 3 : 0);
    }
}

void TestKeyboard::addedKeysLeaveTheCommandsAlone_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const QList<std::tuple<const char*, int, int>> keys = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier},
        {"Ctrl+1", Qt::Key_1, Qt::ControlModifier},
        {"Ctrl+2", Qt::Key_2, Qt::ControlModifier},
        {"Ctrl+3", Qt::Key_3, Qt::ControlModifier},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
        {"Ctrl+Enter", Qt::Key_Enter, int(Qt::ControlModifier | Qt::KeypadModifier)},
        {"Ctrl+T", Qt::Key_T, Qt::ControlModifier},
        {"F6", Qt::Key_F6, 0},
        {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier},
        {"Space", Qt::Key_Space, 0},
        {"Return", Qt::Key_Return, 0},
        {"Escape", Qt::Key_Escape, 0},
        {"Right", Qt::Key_Right, 0},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier}};
    for (const char* focus : {"ComboBox3", "Point2", "Edit1", "StringGrid1"})
        for (const auto& [name, key, modifiers] : keys)
            QTest::newRow(qPrintable(QLatin1String(focus) + QLatin1Char(' ') + QLatin1String(name)))
                << QString::fromLatin1(focus) << key << modifiers;
}

// None of the added keys does what a command key does: no new graph, no save or load, no settings
// opened from the main window, no undo or redo. Only Ctrl+N makes a step (one creation) and the
// dialogs' keys close them or open the table.
void TestKeyboard::addedKeysLeaveTheCommandsAlone()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    UiFixture ui;
    TwoVerticesAndAFile(ui);
    QWidget* target = FocusOn(ui, focus);
    QCOMPARE(target->window()->objectName(),
             focus == QLatin1String("Edit1")             ? QStringLiteral("Form2")
                 : focus == QLatin1String("StringGrid1") ? QStringLiteral("Form3")
                                                         : QStringLiteral("Form1"));
    const Seen before = Look(ui);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const Seen after = Look(ui);
    const bool inMain = target->window() == ui.form1.get();
    const bool creates = inMain && key == Qt::Key_N;
    QCOMPARE(after.count, before.count + (creates ? 1 : 0));
    QCOMPARE(after.boxes, QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("Graph.bmp")));
    const bool arrow = key == Qt::Key_Right || key == Qt::Key_Up;
    // A key move of the focused vertex is a drag step of its own.
    QCOMPARE(after.undoIndex, before.undoIndex + (creates || (arrow && focus == QLatin1String("Point2")) ? 1 : 0));
    if (inMain)
        QCOMPARE(after.settings, before.settings);
}

void TestKeyboard::createByKeyFocusesTheNewVertex()
{
    UiFixture ui;
    ui.form2->Edit1->setText(QStringLiteral("2"));
    QWidget* box = FocusOn(ui, QStringLiteral("ComboBox1"));
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(ui.state.PointCount, 2);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(2));
    QCOMPARE(Description(ui.Marker(2)), QStringLiteral("Количество вершин: 2"));
    QCOMPARE(Spoken(ui.Marker(2)).name, QStringLiteral("Point2"));
    // Read with the focus: no notification says it again.
    QCOMPARE(Notified(ui), QString());
    // One step, undone as a press of the button is.
    QCOMPARE(ui.form1->History().Stack().count(), 1);
    // The announcement is heard once: it goes when the focus moves on, and the vertex tells of itself again.
    QTest::keyClick(ui.Marker(2), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(4));
    QCOMPARE(Description(ui.Marker(2)), QStringLiteral("X = 50, Y = 50; ребер нет"));
    QCOMPARE(Description(ui.Marker(4)), QStringLiteral("Количество вершин: 4"));
    // A failing creation leaves the focus where it was; the error box tells.
    ui.form2->Edit1->setText(QStringLiteral("abc"));
    QTest::keyClick(ui.Marker(4), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(4));
    QCOMPARE(ui.boxes.Texts(), QStringList{"'abc' is not a valid integer value."});
}

void TestKeyboard::createByKeyMakingNothingKeepsTheFocus_data()
{
    QTest::addColumn<bool>("pictureMissing"); // else the press makes no vertex: "Создать вершин:" is 0
    QTest::newRow("count 0") << false;
    QTest::newRow("missing vertex picture") << true;
}

// A press that makes no vertex has none to give the focus to: the focus stays, the count is told.
void TestKeyboard::createByKeyMakingNothingKeepsTheFocus()
{
    QFETCH(bool, pictureMissing);
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    QWidget* first = FocusOn(ui, QStringLiteral("Point1"));
    QCOMPARE(first, ui.Marker(1));
    if (pictureMissing)
        QFile::rename(QStringLiteral("Вершина.bmp"), QStringLiteral("away.bmp"));
    ui.form2->Edit1->setText(pictureMissing ? QStringLiteral("1") : QStringLiteral("0"));
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(1));
    // The count the status row shows, though a failed press may have taken a vertex number.
    QCOMPARE(ui.form1->CountLabelText(), QStringLiteral("2"));
    QCOMPARE(Description(ui.Marker(1)), QStringLiteral("Количество вершин: 2"));
}

void TestKeyboard::commandsTakingTheFocusedVertex_data()
{
    QTest::addColumn<QByteArray>("file"); // "Graph.txt", or nothing for none
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus"); // the control that has the focus afterwards
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("told"); // read on that control as the focus comes back
    const QByteArray three = "3\r\n0 1 0 \r\n1 0 0 \r\n0 0 0 \r\n";
    QTest::newRow("F1") << QByteArray() << int(Qt::Key_F1) << 0 << "ComboBox1" << QStringList()
                        << "Новый граф. Количество вершин: 0";
    QTest::newRow("F3 of three vertices")
        << three << int(Qt::Key_F3) << 0 << "Point3" << QStringList{"Граф загружен"} << "Количество вершин: 3";
    QTest::newRow("F3 without Graph.txt")
        << QByteArray() << int(Qt::Key_F3) << 0 << "ComboBox1" << QStringList{"File not found."}
        << "Граф не загружен, граф пуст. Количество вершин: 0";
    QTest::newRow("F3 of 5001 vertices") << QByteArray("5001\r\n") << int(Qt::Key_F3) << 0 << "ComboBox1"
                                         << QStringList{"В файле \"Graph.txt\" 5001 вершина, а граф не может "
                                                        "содержать больше 5000 вершин."}
                                         << "Граф не загружен, граф пуст. Количество вершин: 0";
    QTest::newRow("F3 failing at a cell")
        << QByteArray("2\r\n0 x\r\n") << int(Qt::Key_F3) << 0 << "Point2" << QStringList{"Invalid numeric input."}
        << "Граф загружен не полностью. Количество вершин: 2";
    QTest::newRow("Ctrl+Z of its creation") << QByteArray() << int(Qt::Key_Z) << int(Qt::ControlModifier) << "Point1"
                                            << QStringList() << "Отменено: создание вершины 2. Количество вершин: 1";
}

// The command of a key can delete the marker the key is being delivered to, on its way to success or
// to an error box: the key ends there (it was delivered on to the deleted control, and the program
// crashed), and the focus goes on to a vertex left or to the first box.
void TestKeyboard::commandsTakingTheFocusedVertex()
{
    QFETCH(QByteArray, file);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(QStringList, boxes);
    QFETCH(QString, told);
    UiFixture ui;
    if (!file.isEmpty())
        std::ofstream("Graph.txt", std::ios::binary) << file.toStdString();
    ui.CreateAt(50, 50, 1);
    ui.CreateAt(90, 90, 1);
    QWidget* marker = FocusOn(ui, QStringLiteral("Point2"));
    QCOMPARE(marker, ui.Marker(2));
    const QPointer<QWidget> target = marker;
    // As the window system delivers it, to the focus widget, with its release after it.
    QTest::keyClick(marker->window()->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(target.isNull() || key == Qt::Key_Z);
    QCOMPARE(ui.boxes.Texts(), boxes);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(Description(QApplication::focusWidget()), told);
    // The program goes on taking keys.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(ui.state.PointCount));
}

void TestKeyboard::vertexFocusWalksInNumberOrder()
{
    UiFixture ui;
    QWidget* box = FocusOn(ui, QStringLiteral("ComboBox2"));
    QTest::keyClick(box, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), box);
    QCOMPARE(Description(box), QStringLiteral("Вершин нет"));
    ui.CreateAt(50, 50, 2);
    ui.FailOneCreation();
    ui.CreateAt(90, 90, 1);
    // Number 3 has no marker; the walk goes round; Shift goes back.
    const QList<std::pair<Qt::KeyboardModifiers, int>> walk = {
        {{}, 1}, {{}, 2}, {{}, 4}, {{}, 1}, {Qt::ShiftModifier, 4}, {Qt::ShiftModifier, 2}};
    for (const auto& [modifiers, k] : walk) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, modifiers);
        QCOMPARE(QApplication::focusWidget(), ui.Marker(k));
    }
    // Tab leaves the vertices for the boxes, in their own order; the mouse never gives a vertex the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.form1->ComboBox1);
    ui.Click(ui.Marker(1));
    QCOMPARE(QApplication::focusWidget(), ui.form1->ComboBox1);
    QTest::keyClick(ui.form1->ComboBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.form1->ComboBox2);
}

void TestKeyboard::edgeGestureByKeys()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    ui.CreateAt(250, 150);
    ui.form2->Edit4->setText(QStringLiteral("7"));
    QWidget* p1 = FocusOn(ui, QStringLiteral("Point1"));
    QTest::keyClick(p1, Qt::Key_Space);
    QCOMPARE(ui.state.EdgeStarted, 1);
    QCOMPARE(ui.state.FirstPoint, 1);
    QCOMPARE(Description(p1), QStringLiteral("Начало ребра: вершина 1"));
    // A click on another vertex keeps the first one, and says so.
    ui.Marker(3)->setFocus();
    QTest::keyClick(ui.Marker(3), Qt::Key_Space);
    QCOMPARE(ui.state.FirstPoint, 1);
    QCOMPARE(Description(ui.Marker(3)), QStringLiteral("Начало ребра: вершина 1"));
    // Enter on vertex 2: its click, then its double-click, as the mouse delivers them.
    ui.Marker(2)->setFocus();
    QTest::keyClick(ui.Marker(2), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(ui.state.WeightMatrix[0][1], 7);
    QCOMPARE(ui.state.WeightMatrix[1][0], 7);
    QCOMPARE(ui.state.EdgeStarted, 0);
    QCOMPARE(Description(ui.Marker(2)), QStringLiteral("Ребро 1 - 2, вес 7"));
    QCOMPARE(Notified(ui), QStringLiteral("Ребро 1 - 2, вес 7"));
    QCOMPARE(ui.AreaPicture().pixelColor(100, 50), QColor(Qt::black));
    QCOMPARE(ui.form1->History().Stack().count(), 4);
    // Enter alone on a vertex is a self-loop: nothing is made.
    QTest::keyClick(ui.Marker(2), Qt::Key_Return);
    QCOMPARE(ui.state.EdgeStarted, 0);
    // Its click came first, as the mouse's does: the gesture began at vertex 2.
    QCOMPARE(ui.state.FirstPoint, 2);
    QCOMPARE(Description(ui.Marker(2)), QStringLiteral("Ребро не создано"));
    // Escape forgets a begun edge, as a click on the drawing area does.
    QTest::keyClick(ui.Marker(2), Qt::Key_Space);
    QTest::keyClick(ui.Marker(2), Qt::Key_Escape);
    QCOMPARE(ui.state.EdgeStarted, 0);
    QCOMPARE(Description(ui.Marker(2)), QStringLiteral("Ребро отменено"));
}

void TestKeyboard::arrowsMoveAsUndoableSteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << QPoint(99, 100);
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << QPoint(101, 100);
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << QPoint(100, 99);
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << QPoint(100, 101);
    QTest::newRow("Shift+Left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << QPoint(90, 100);
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPoint(100, 110);
    QTest::newRow("keypad Right") << int(Qt::Key_Right) << int(Qt::KeypadModifier) << QPoint(101, 100);
    QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << int(Qt::ControlModifier) << QPoint(100, 100);
}

void TestKeyboard::arrowsMoveAsUndoableSteps()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPoint, to);
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(200, 200);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;
    QWidget* p1 = FocusOn(ui, QStringLiteral("Point1"));
    const int steps = ui.form1->History().Stack().count();
    // Two presses, two steps.
    QTest::keyClick(p1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyClick(p1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Drawn, and told, once the window has taken the keys.
    QCoreApplication::processEvents();
    const QPoint twice = QPoint(100, 100) + (to - QPoint(100, 100)) * 2;
    QCOMPARE(QPoint(ui.Marker(1)->Left(), ui.Marker(1)->Top()), twice);
    const bool moves = to != QPoint(100, 100);
    QCOMPARE(ui.form1->History().Stack().count(), steps + (moves ? 2 : 0));
    if (!moves)
        return;
    QCOMPARE(Description(p1), QStringLiteral("X = %1, Y = %2").arg(twice.x()).arg(twice.y()));
    // The edge follows: the line starts at the moved centre.
    QCOMPARE(ui.AreaPicture().pixelColor(twice.x() + 5, twice.y() + 5 - 28), QColor(Qt::black));
    QTest::keyClick(p1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QPoint(ui.Marker(1)->Left(), ui.Marker(1)->Top()), to);
    QTest::keyClick(p1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QPoint(ui.Marker(1)->Left(), ui.Marker(1)->Top()), QPoint(100, 100));
    QCOMPARE(QApplication::focusWidget(), ui.Marker(1));
}

void TestKeyboard::focusFrameOnTheScreenOnly()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(200, 150);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;
    ui.form1->DrawGraph();
    // Nothing focused, so that only the vertex's frame can differ.
    FocusOn(ui, QStringLiteral("ComboBox1"))->clearFocus();
    const QImage plain = ui.form1->Client()->grab().toImage();
    ui.form1->N3->trigger();
    QFile bmp(QStringLiteral("Graph.bmp"));
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    const QByteArray savedPlain = bmp.readAll();
    bmp.close();
    ui.form1->DrawGraph();

    QTest::keyClick(ui.form1.get(), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(1));
    const QImage framed = ui.form1->Client()->grab().toImage();
    // The frame lies on the marker's own rectangle, its border pixels, and nowhere else.
    const QRect marker = ui.Marker(1)->geometry();
    int changed = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != framed.pixel(x, y)) {
                ++changed;
                QVERIFY2(marker.contains(x, y) && !marker.adjusted(1, 1, -1, -1).contains(x, y),
                         qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            }
    QVERIFY(changed > 0);
    // Black dots on white, all round: seen on the drawing area's white and on the window colour alike.
    QSet<QRgb> border;
    for (int x = marker.left(); x <= marker.right(); ++x)
        border << framed.pixel(x, marker.top()) << framed.pixel(x, marker.bottom());
    for (int y = marker.top(); y <= marker.bottom(); ++y)
        border << framed.pixel(marker.left(), y) << framed.pixel(marker.right(), y);
    QCOMPARE(border, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    // Neither the drawing area's picture nor the saved picture carries it.
    ui.form1->N3->trigger();
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    QCOMPARE(bmp.readAll(), savedPlain);
    // It goes with the focus.
    ui.Marker(1)->clearFocus();
    QCOMPARE(ui.form1->Client()->grab().toImage(), plain);
}

// Read as the focus arrives and by "where am I": the place, then the edges with their weights, the
// rest counted for a dense vertex; an edge either way, a one-way cell included.
void TestKeyboard::vertexTellsItsPlaceAndEdges()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 14);
    auto& m = ui.state.WeightMatrix;
    m[0][1] = m[1][0] = 7;
    m[2][0] = 1;
    QTest::keyClick(FocusOn(ui, QStringLiteral("ComboBox1")), Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(1));
    QCOMPARE(Description(ui.Marker(1)), QStringLiteral("X = 50, Y = 50; ребра: 2 (вес 7), 3 (вес 1)"));
    QCOMPARE(Description(ui.Marker(4)), QStringLiteral("X = 50, Y = 50; ребер нет"));
    for (int k = 0; k < 14; ++k)
        if (k != 3)
            m[3][k] = m[k][3] = k + 1;
    ui.Marker(4)->SetPosition(-3, 2147483647);
    QCOMPARE(Description(ui.Marker(4)),
             QStringLiteral("X = -3, Y = 2147483647; ребра: 1 (вес 1), 2 (вес 2), 3 (вес 3), 5 (вес 5), 6 (вес 6), "
                            "7 (вес 7), 8 (вес 8), 9 (вес 9), 10 (вес 10), 11 (вес 11) и еще 3"));
}

void TestKeyboard::hintOnTheNearestEdge_data()
{
    QTest::addColumn<QPoint>("at"); // in the drawing area
    QTest::addColumn<int>("m13"); // m[0][2]: column 1, row 3
    QTest::addColumn<QString>("hint");
    // Vertex 1 centred at (55, 27), 2 at (255, 27), 3 at (155, 127); edges 1-2 (7), 1-3 (one way,
    // m[2][0] = 4, or both ways with two weights, m[0][2] = 4 and m[2][0] = 9).
    QTest::newRow("on 1 - 2") << QPoint(150, 27) << 0 << "Ребро 1 - 2, вес 7";
    QTest::newRow("3 pixels off 1 - 2") << QPoint(150, 30) << 0 << "Ребро 1 - 2, вес 7";
    QTest::newRow("4 pixels off") << QPoint(150, 31) << 0 << "";
    QTest::newRow("on the one-way 1 - 3") << QPoint(105, 77) << 0 << "Ребро 1 - 3, вес 4";
    QTest::newRow("where both are near, the nearer") << QPoint(62, 30) << 0 << "Ребро 1 - 3, вес 4";
    QTest::newRow("two weights: the smaller number's column") << QPoint(105, 77) << 4 << "Ребро 1 - 3, вес 4";
    QTest::newRow("away from every edge") << QPoint(300, 200) << 0 << "";
}

// A hint with the nearest edge's ends and weight as the pointer rests on it, nothing in the picture.
void TestKeyboard::hintOnTheNearestEdge()
{
    QFETCH(QPoint, at);
    QFETCH(int, m13);
    QFETCH(QString, hint);
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(250, 50);
    ui.CreateAt(150, 150);
    auto& m = ui.state.WeightMatrix;
    m[0][1] = m[1][0] = 7;
    m[0][2] = m13;
    m[2][0] = m13 != 0 ? 9 : 4;
    ui.form1->DrawGraph();
    const QImage before = ui.AreaPicture();
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QHelpEvent event(QEvent::ToolTip, at, ui.form1->Area->mapToGlobal(at));
    QApplication::sendEvent(ui.form1->Area, &event);
    if (hint.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), hint);
    }
    QCOMPARE(ui.AreaPicture(), before);
    QToolTip::hideText();
}

// The keys a user of the keyboard alone needs are read with the main window and its drawing area.
void TestKeyboard::keysCanBeFoundInTheProgram()
{
    UiFixture ui;
    for (QWidget* control : {static_cast<QWidget*>(ui.form1.get()), static_cast<QWidget*>(ui.form1->Area)}) {
        const QString keys = Description(control);
        for (const char* key : {"F6", "Shift+F6", "Ctrl+N", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+T", "Ctrl+Enter",
                                "Ctrl+Z", "Ctrl+Y", "Enter", "Escape"})
            QVERIFY2(keys.contains(QLatin1String(key)), key);
    }
    // An announcement on the window gives the keys back when it goes.
    const QString keys = Description(ui.form1.get());
    QVERIFY(!keys.isEmpty());
    ui.form1->setFocus();
    QApplication::focusWidget()->clearFocus();
    kit::Announce(ui.form1.get(), QStringLiteral("Вершин нет"));
    QCOMPARE(Description(ui.form1.get()), QStringLiteral("Вершин нет"));
    kit::Announce(ui.form1->ComboBox1, QStringLiteral("Найдено вершин: 0"));
    QCOMPARE(Description(ui.form1.get()), keys);
    // Read with the window's first focus only: once it has been left, the drawing area keeps them.
    ui.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
    kit::ShowModeless(ui.form2.get());
    ui.form2->activateWindow();
    QTRY_VERIFY(!ui.form1->isActiveWindow());
    QCOMPARE(Description(ui.form1.get()), QString());
    QCOMPARE(Description(ui.form1->Area), keys);
}

void TestKeyboard::markersOfferClickAndDoubleClick()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    QAccessibleInterface* p1 = QAccessible::queryAccessibleInterface(ui.Marker(1));
    QAccessibleInterface* p2 = QAccessible::queryAccessibleInterface(ui.Marker(2));
    QVERIFY(p1->actionInterface());
    QCOMPARE(p1->actionInterface()->actionNames(),
             (QStringList{"click", "double click", QAccessibleActionInterface::setFocusAction()}));
    QCOMPARE(p1->actionInterface()->localizedActionName(QStringLiteral("double click")),
             QStringLiteral("Двойной щелчок"));
    QVERIFY(p1->state().focusable);
    // The drawing area takes a click only, and never the focus.
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(ui.form1->Area);
    QCOMPARE(area->actionInterface()->actionNames(), QStringList{"click"});
    QVERIFY(!area->state().focusable);

    // An action runs once the screen reader's call has returned.
    p1->actionInterface()->doAction(QStringLiteral("click"));
    QCOMPARE(ui.state.EdgeStarted, 0);
    QTRY_COMPARE(ui.state.EdgeStarted, 1);
    p2->actionInterface()->doAction(QStringLiteral("double click"));
    QTRY_COMPARE(ui.state.WeightMatrix[0][1], 1);
    QCOMPARE(ui.state.WeightMatrix[1][0], 1);
    QCOMPARE(ui.state.EdgeStarted, 0);
    // The focus stays where it was: a click is no key.
    QVERIFY(!ui.Marker(1)->hasFocus() && !ui.Marker(2)->hasFocus());
    // The screen reader may give a vertex the focus, as F6 does.
    p2->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QCOMPARE(QApplication::focusWidget(), ui.Marker(2));
}

// A modal box keeps the mouse from the window behind it, and a screen reader's clicks as well.
void TestKeyboard::markerActionsWaitBehindAModalBox()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    QAccessibleActionInterface* p1 = QAccessible::queryAccessibleInterface(ui.Marker(1))->actionInterface();
    QAccessibleActionInterface* p2 = QAccessible::queryAccessibleInterface(ui.Marker(2))->actionInterface();
    auto box = std::make_unique<QDialog>(ui.form1.get());
    box->setModal(true);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    p1->doAction(QStringLiteral("click"));
    p2->doAction(QStringLiteral("double click"));
    QTest::qWait(50);
    QCOMPARE(ui.state.EdgeStarted, 0);
    QCOMPARE(ui.state.WeightMatrix[0][1], 0);
    // Once the box has gone, the same actions make the edge.
    box.reset();
    p1->doAction(QStringLiteral("click"));
    QTRY_COMPARE(ui.state.EdgeStarted, 1);
    p2->doAction(QStringLiteral("double click"));
    QTRY_COMPARE(ui.state.WeightMatrix[0][1], 1);
}

// X repeats a held key 25 times a second, faster than a large graph redraws. The repeats that
// reach the window at once are drawn as one frame, and the whole hold is one step of the history.
void TestKeyboard::heldArrowIsOneStepDrawnPerFrame()
{
    UiFixture ui;
    QWidget* marker = TwoJoinedVerticesFocused(ui);
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(marker, &event);
    };
    const QImage before = ui.AreaPicture();
    send(QEvent::KeyPress, false);
    // Moved at once, drawn once the window has taken the keys that came with it.
    QCOMPARE(ui.Marker(1)->Left(), 101);
    QCOMPARE(ui.AreaPicture(), before);
    QCoreApplication::processEvents();
    QVERIFY(ui.AreaPicture() != before);
    const QImage first = ui.AreaPicture();
    for (int i = 0; i < 10; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    // Moved at once, drawn once the window has taken the queued keys.
    QCOMPARE(ui.Marker(1)->Left(), 111);
    QCOMPARE(ui.AreaPicture(), first);
    QCoreApplication::processEvents();
    const QImage held = ui.AreaPicture();
    QVERIFY(held != first);
    QCOMPARE(Description(marker), QStringLiteral("X = 111, Y = 100"));
    // The frame is the graph as it stands.
    ui.form1->DrawGraph();
    QCOMPARE(held, ui.AreaPicture());
    send(QEvent::KeyRelease, false);
    QCOMPARE(ui.form1->History().Stack().count(), 3);
    // A key pressed anew is a step of its own.
    QTest::keyClick(marker, Qt::Key_Down);
    QCOMPARE(ui.form1->History().Stack().count(), 4);
    QTest::keyClick(marker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.Marker(1)->Top(), 100);
    QTest::keyClick(marker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.Marker(1)->Left(), 100);
    QCOMPARE(ui.form1->History().Stack().index(), 2);
    // A repeat whose frame is still to come is drawn before the next command's result.
    send(QEvent::KeyPress, false);
    send(QEvent::KeyPress, true);
    QTest::keyClick(marker, Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(), QStringList{"Граф сохранен"});
    const QImage saved(QStringLiteral("Graph.bmp"));
    QCoreApplication::processEvents();
    ui.form1->DrawGraph();
    QTest::keyClick(marker, Qt::Key_F2);
    QCOMPARE(saved, QImage(QStringLiteral("Graph.bmp")));
}

// The focus can go on to another vertex while an arrow is held (a screen reader's command, a
// click): the repeats that reach the new vertex move it as a step of its own, and the moves of the
// first stay its own step.
void TestKeyboard::heldArrowOnAnotherVertexIsAStepOfItsOwn()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(200, 200);
    const auto send = [&](QWidget* to, QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(to, &event);
    };
    QWidget* first = FocusOn(ui, QStringLiteral("Point1"));
    send(first, QEvent::KeyPress, false);
    send(first, QEvent::KeyRelease, true);
    send(first, QEvent::KeyPress, true);
    QCOMPARE(ui.Marker(1)->Left(), 102);
    QWidget* second = FocusOn(ui, QStringLiteral("Point2"));
    send(second, QEvent::KeyRelease, true);
    send(second, QEvent::KeyPress, true);
    send(second, QEvent::KeyRelease, true);
    send(second, QEvent::KeyPress, true);
    send(second, QEvent::KeyRelease, false);
    QCOMPARE(ui.Marker(1)->Left(), 102);
    QCOMPARE(ui.Marker(2)->Left(), 202);
    QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.Marker(2)->Left(), 200);
    QCOMPARE(ui.Marker(1)->Left(), 102);
    QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.Marker(1)->Left(), 100);
}

// Separate presses of an arrow that come faster than the window draws (5 ms apart on a large graph)
// are drawn as a held key's repeats are: each moves the vertex at once and is a step of its own, and
// the presses the window takes together are drawn as one frame.
void TestKeyboard::quickPressesAreDrawnPerFrame()
{
    UiFixture ui;
    QWidget* marker = TwoJoinedVerticesFocused(ui);
    // Each frame tells the vertex's place once, in the window's notification.
    struct Frames : QObject {
        int told = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("Announcement"))
                ++told;
            return false;
        }
    } frames;
    qApp->installEventFilter(&frames);
    const int steps = ui.form1->History().Stack().index();
    constexpr int kPresses = 60;
    // Queued as X hands them over after a frame that took longer than all of them.
    for (int i = 0; i < kPresses; ++i)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(marker, new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&frames);
    QCOMPARE(ui.Marker(1)->Left(), 100 + kPresses);
    QCOMPARE(frames.told, 1);
    QCOMPARE(Description(marker), QStringLiteral("X = 160, Y = 100"));
    const QImage shown = ui.AreaPicture();
    ui.form1->DrawGraph();
    QCOMPARE(shown, ui.AreaPicture());
    // A step per press: Ctrl+Z takes the last one back.
    QCOMPARE(ui.form1->History().Stack().index(), steps + kPresses);
    QTest::keyClick(marker, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.Marker(1)->Left(), 100 + kPresses - 1);
}

void TestKeyboard::searchesByKey_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QPoint>("blue");
    // Vertex 1 at (50, 50), 2 at (150, 100), 3 at (250, 150); edges 1-2 weight 7, 2-3 weight 7.
    QTest::newRow("Ctrl+1") << "ComboBox1"
                            << "2" << int(Qt::Key_1) << "Найдено вершин: 1: 2" << QPoint(145, 100 - 28 + 5);
    QTest::newRow("Ctrl+2") << "ComboBox2"
                            << "2" << int(Qt::Key_2) << "Найдено вершин: 1: 2" << QPoint(145, 100 - 28 + 5);
    QTest::newRow("Ctrl+3") << "ComboBox3"
                            << "7" << int(Qt::Key_3) << "Найдено ребер: 2: 1 - 2, 2 - 3" << QPoint(100, 50);
    QTest::newRow("Ctrl+Enter in the number box")
        << "ComboBox1"
        << "2" << int(Qt::Key_Return) << "Найдено вершин: 1: 2" << QPoint(145, 100 - 28 + 5);
    QTest::newRow("Ctrl+Enter in the degree box")
        << "ComboBox2"
        << "1" << int(Qt::Key_Return) << "Найдено вершин: 2: 1, 3" << QPoint(45, 50 - 28 + 5);
    QTest::newRow("Ctrl+Enter in the weight box")
        << "ComboBox3"
        << "7" << int(Qt::Key_Return) << "Найдено ребер: 2: 1 - 2, 2 - 3" << QPoint(100, 50);
    QTest::newRow("nothing found") << "ComboBox2"
                                   << "3" << int(Qt::Key_2) << "Найдено вершин: 0" << QPoint();
    QTest::newRow("no number") << "ComboBox1"
                               << "x" << int(Qt::Key_1) << "Найдено вершин: 0" << QPoint();
}

void TestKeyboard::searchesByKey()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, told);
    QFETCH(QPoint, blue);
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    ui.CreateAt(250, 150);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 7;
    ui.state.WeightMatrix[1][2] = ui.state.WeightMatrix[2][1] = 7;
    auto* combo = ui.form1->Components().Find<kit::ComboBox>(box);
    combo->setEditText(text);
    QWidget* focus = FocusOn(ui, box);
    QTest::keyClick(focus, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(Description(combo), told);
    QCOMPARE(Notified(ui), told);
    QCOMPARE(QApplication::focusWidget(), focus);
    // A notification of no size, transparent for the mouse: nothing for a sighted user.
    QWidget* note = Notification(ui);
    QCOMPARE(Spoken(note).role, QAccessible::Notification);
    QVERIFY(note->geometry().isEmpty() && note->findChild<QLabel*>()->geometry().isEmpty());
    QVERIFY(note->testAttribute(Qt::WA_TransparentForMouseEvents));
    Shows shows;
    note->installEventFilter(&shows);
    if (!blue.isNull())
        QCOMPARE(ui.AreaPicture().pixelColor(blue), QColor(0, 0, 255));
    // Said again for the same search, which a screen reader hears as news.
    QTest::keyClick(focus, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(Description(combo), told);
    QCOMPARE(Notified(ui), told);
    QCOMPARE(shows.count, 1);
}

void TestKeyboard::weightSearchTellsEachEdgeOnce_data()
{
    QTest::addColumn<QList<QPoint>>("cells");
    QTest::addColumn<QString>("told");
    // Cells (row, column) of weight 5 among three vertices; a loop, as a loaded "Graph.txt" may hold.
    QTest::newRow("both ways") << QList<QPoint>{{0, 1}, {1, 0}} << "Найдено ребер: 1: 1 - 2";
    QTest::newRow("one way, below the diagonal") << QList<QPoint>{{2, 0}} << "Найдено ребер: 1: 1 - 3";
    QTest::newRow("a loop") << QList<QPoint>{{1, 1}} << "Найдено ребер: 1: 2 - 2";
    QTest::newRow("all three") << QList<QPoint>{{0, 1}, {1, 0}, {2, 0}, {1, 1}}
                               << "Найдено ребер: 3: 1 - 2, 2 - 2, 1 - 3";
}

void TestKeyboard::weightSearchTellsEachEdgeOnce()
{
    QFETCH(QList<QPoint>, cells);
    QFETCH(QString, told);
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    ui.CreateAt(250, 150);
    for (const QPoint& cell : cells)
        ui.state.WeightMatrix[cell.x()][cell.y()] = 5;
    ui.form1->ComboBox3->setEditText(QStringLiteral("5"));
    QWidget* focus = FocusOn(ui, QStringLiteral("ComboBox3"));
    QTest::keyClick(focus, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(Notified(ui), told);
}

// Ten are named, the rest counted.
void TestKeyboard::aLongResultEndsWithACountOfTheRest()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 13);
    for (int k = 1; k < 13; ++k)
        ui.state.WeightMatrix[0][k] = ui.state.WeightMatrix[k][0] = 4;
    ui.form1->ComboBox2->setEditText(QStringLiteral("1"));
    QTest::keyClick(FocusOn(ui, QStringLiteral("ComboBox2")), Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(Notified(ui), QStringLiteral("Найдено вершин: 12: 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 и еще 2"));
    ui.form1->ComboBox3->setEditText(QStringLiteral("4"));
    QTest::keyClick(FocusOn(ui, QStringLiteral("ComboBox3")), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(Notified(ui),
             QStringLiteral("Найдено ребер: 12: 1 - 2, 1 - 3, 1 - 4, 1 - 5, 1 - 6, 1 - 7, 1 - 8, 1 - 9, "
                            "1 - 10, 1 - 11 и еще 2"));
}

// What the last search highlighted stays in the drawing area's description, every one named, until
// a redraw erases the highlights.
void TestKeyboard::drawingAreaRecallsTheHighlights()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 13);
    for (int k = 1; k < 13; ++k)
        ui.state.WeightMatrix[0][k] = ui.state.WeightMatrix[k][0] = 4;
    const QString keys = Description(ui.form1->Area);
    QVERIFY(keys.startsWith(QStringLiteral("Клавиши: ")));
    QStringList vertices, edges;
    for (int k = 2; k <= 13; ++k) {
        vertices << QString::number(k);
        edges << QStringLiteral("1 - %1").arg(k);
    }
    struct Search {
        const char* box;
        const char* value;
        Qt::Key key;
        QString recalled; // empty: nothing highlighted
    };
    const Search searches[] = {
        {"ComboBox2", "1", Qt::Key_2, "Найдено вершин: 12: " + vertices.join(", ")},
        {"ComboBox3", "4", Qt::Key_3, "Найдено ребер: 12: " + edges.join(", ")},
        {"ComboBox1", "13", Qt::Key_1, "Найдено вершин: 1: 13"},
        {"ComboBox1", "14", Qt::Key_1, QString()},
    };
    for (const Search& search : searches) {
        auto* box = ui.form1->Components().Find<QComboBox>(QLatin1String(search.box));
        box->setEditText(QLatin1String(search.value));
        QTest::keyClick(FocusOn(ui, QLatin1String(search.box)), search.key, Qt::ControlModifier);
        QCOMPARE(Description(ui.form1->Area),
                 search.recalled.isEmpty() ? keys : QStringLiteral("Выделено: %1. %2").arg(search.recalled, keys));
    }
    // A redraw erases the highlights, and the description with them.
    QTest::keyClick(FocusOn(ui, QStringLiteral("ComboBox2")), Qt::Key_2, Qt::ControlModifier);
    QVERIFY(Description(ui.form1->Area).startsWith(QStringLiteral("Выделено: ")));
    ui.form1->DrawGraph();
    QCOMPARE(Description(ui.form1->Area), keys);
}

void TestKeyboard::undoTellsAndKeepsAFocus()
{
    UiFixture ui;
    QWidget* box = FocusOn(ui, QStringLiteral("ComboBox1"));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Description(box), QStringLiteral("Нечего отменять"));
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(2));
    // Undoing the creation of the focused vertex: the focus goes to the last vertex left.
    Shows shows;
    Notification(ui)->installEventFilter(&shows);
    QTest::keyClick(ui.Marker(2), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.state.PointCount, 1);
    QCOMPARE(QApplication::focusWidget(), ui.Marker(1));
    QCOMPARE(Description(ui.Marker(1)), QStringLiteral("Отменено: создание вершины 2. Количество вершин: 1"));
    // Read once, with the focus as it arrives: no notification says it again.
    QCOMPARE(shows.count, 0);
    QTest::keyClick(ui.Marker(1), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Description(ui.Marker(1)), QStringLiteral("Повторено: создание вершины 2. Количество вершин: 2"));
    QCOMPARE(Notified(ui), QStringLiteral("Повторено: создание вершины 2. Количество вершин: 2"));
    // A new graph takes every vertex: the focus goes to the first box.
    QTest::keyClick(ui.Marker(1), Qt::Key_F1);
    QCOMPARE(QApplication::focusWidget(), ui.form1->ComboBox1);
}

void TestKeyboard::undoAndRedoNameTheStep_data()
{
    using Step = std::function<void(UiFixture&)>;
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("what");
    QTest::newRow("an edge") << Step([](UiFixture& ui) {
        ui.Click(ui.Marker(1));
        ui.DoubleClick(ui.Marker(2));
    }) << "ребро 1 - 2";
    QTest::newRow("a move") << Step([](UiFixture& ui) {
        QTest::keyClick(FocusOn(ui, QStringLiteral("Point2")), Qt::Key_Left);
    }) << "перемещение вершины 2";
    QTest::newRow("a creation") << Step([](UiFixture& ui) { ui.CreateAt(10, 10, 1); }) << "создание вершины 3";
    QTest::newRow("a creation of three") << Step([](UiFixture& ui) { ui.CreateAt(10, 10, 3); })
                                         << "создание вершин 3 - 5";
    QTest::newRow("a new graph") << Step([](UiFixture& ui) { ui.Key(ui.form1.get(), Qt::Key_F1); }) << "новый граф";
    QTest::newRow("a load") << Step([](UiFixture& ui) {
        std::ofstream("Graph.txt", std::ios::binary) << "1\r\n0 \r\n";
        ui.Key(ui.form1.get(), Qt::Key_F3);
    }) << "загрузка графа";
    QTest::newRow("the weight table") << Step([](UiFixture& ui) {
        ui.form1->RecordMatrixStep([&] { ui.state.WeightMatrix[0][1] = 3; });
    }) << "изменение весов";
}

// Undo and redo say what they undid and redid, and the vertex count after it.
void TestKeyboard::undoAndRedoNameTheStep()
{
    using Step = std::function<void(UiFixture&)>;
    QFETCH(Step, step);
    QFETCH(QString, what);
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    step(ui);
    const int count = ui.state.PointCount;
    QWidget* box = FocusOn(ui, QStringLiteral("ComboBox1"));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Notified(ui), QStringLiteral("Отменено: %1. Количество вершин: %2").arg(what).arg(ui.state.PointCount));
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Notified(ui), QStringLiteral("Повторено: %1. Количество вершин: %2").arg(what).arg(count));
}

void TestKeyboard::settingsKeys()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    QWidget* edit = FocusOn(ui, QStringLiteral("Edit1"));
    // "Настроить веса" with one vertex: its message, the table stays hidden.
    QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(ui.boxes.Texts(), QStringList{"Нарисуй граф!"});
    QVERIFY(!ui.form3->isVisible());
    ui.CreateAt(150, 50);
    edit = FocusOn(ui, QStringLiteral("Edit1"));
    QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(ui.form3->isVisible());
    QVERIFY(ui.form2->isVisible());
    // Ctrl with either Enter is "OK"; Enter alone is not, nor is Shift+Ctrl+Enter.
    for (const auto& [key, modifiers] :
         QList<std::pair<Qt::Key, Qt::KeyboardModifiers>>{{Qt::Key_Return, {}},
                                                          {Qt::Key_Enter, Qt::KeypadModifier},
                                                          {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier}}) {
        QTest::keyClick(FocusOn(ui, QStringLiteral("Edit1")), key, modifiers);
        QVERIFY(ui.form2->isVisible());
    }
    QTest::keyClick(FocusOn(ui, QStringLiteral("Edit1")), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(!ui.form2->isVisible());
    QTest::keyClick(FocusOn(ui, QStringLiteral("Edit1")), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!ui.form2->isVisible());
    QCOMPARE(ui.form2->Edit1->text(), QStringLiteral("1"));
}

// The settings take Ctrl+Enter and Ctrl+T alone: the field's own Ctrl keys still reach it.
void TestKeyboard::settingsFieldsKeepTheirOwnKeys()
{
    UiFixture ui;
    auto* edit = qobject_cast<QLineEdit*>(FocusOn(ui, QStringLiteral("Edit1")));
    QVERIFY(edit);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, '2');
    const QList<std::tuple<Qt::Key, Qt::KeyboardModifiers, const char*>> keys = {
        {Qt::Key_Z, Qt::ControlModifier, "1"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "12"},
        {Qt::Key_A, Qt::ControlModifier, "12"},
        {Qt::Key_5, Qt::NoModifier, "5"}};
    for (const auto& [key, modifiers, text] : keys) {
        QTest::keyClick(edit, key, modifiers);
        QCOMPARE(edit->text(), QString::fromLatin1(text));
    }
    QCOMPARE(ui.form1->History().Stack().count(), 0);
}

void TestKeyboard::tableOkByKeyWhileEditing()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    kit::ShowModeless(ui.form3.get());
    QVERIFY(QTest::qWaitForWindowActive(ui.form3.get()));
    kit::StringGrid* grid = ui.form3->StringGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    // Typing opens the cell's editor; Ctrl+Enter stores what it holds, mirror included.
    QTest::keyClick(grid, '7');
    QLineEdit* editor = nullptr;
    for (QLineEdit* edit : grid->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            editor = edit;
    QVERIFY(editor);
    QCOMPARE(ui.form3->StringGrid1->Cells(1, 2), QStringLiteral("7"));
    QCOMPARE(Spoken(editor).name, QStringLiteral("строка 1, столбец 2"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!ui.form3->isVisible());
    QCOMPARE(ui.state.WeightMatrix[1][0], 7);
    QCOMPARE(ui.state.WeightMatrix[0][1], 7);
    QCOMPARE(ui.form1->History().Stack().count(), 3);
    // A bad cell stops it as "OK" does, and the table stays open.
    kit::ShowModeless(ui.form3.get());
    QVERIFY(QTest::qWaitForWindowActive(ui.form3.get()));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, 'x');
    // Ctrl with Shift or Alt is not "OK", as in the settings.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        QTest::keyClick(grid->window()->focusWidget(), Qt::Key_Return, modifiers);
        QVERIFY(ui.form3->isVisible());
        QCOMPARE(ui.boxes.Texts(), QStringList());
    }
    QTest::keyClick(grid->window()->focusWidget(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(ui.form3->isVisible());
    QCOMPARE(ui.boxes.Texts(), QStringList{"'x' is not a valid integer value."});
}

void TestKeyboard::tableCellsNamedByTheirPlace()
{
    UiFixture ui;
    ui.CreateAt(50, 50);
    ui.CreateAt(150, 100);
    ui.state.WeightMatrix[1][0] = ui.state.WeightMatrix[0][1] = 5;
    kit::ShowModeless(ui.form3.get());
    QVERIFY(QTest::qWaitForWindowExposed(ui.form3.get()));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(ui.form3->StringGrid1);
    QVERIFY(table && table->tableInterface());
    QStringList names;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            names << table->tableInterface()->cellAt(r, c)->text(QAccessible::Name);
    QCOMPARE(names,
             (QStringList{"0, строка 1, столбец 1", "5, строка 1, столбец 2", "5, строка 2, столбец 1",
                          "0, строка 2, столбец 2"}));
    ui.form3->StringGrid1->SetCells(2, 1, QString());
    QCOMPARE(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("строка 1, столбец 2"));
}

QTEST_MAIN(TestKeyboard)
#include "test_Keyboard.moc"
