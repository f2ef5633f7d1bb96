// SPDX-License-Identifier: MIT
// Undo and redo: every kind of step brought back exactly, random chains of steps, the keys and where
// they act, and the bounds of the history.
#include "Files.h"
#include "UiFixture.h"
#include "kit/StringGrid.h"

#include "Undo.h"
#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

using Action = std::function<void(UiFixture&)>;
Q_DECLARE_METATYPE(Action)

namespace {

// Everything undo and redo must bring back, and the drawing they leave.
struct Shown {
    std::int32_t pointCount = 0;
    std::size_t n = 0;
    std::vector<std::int32_t> cells;
    // Name and position of each marker in ownership order; the remains of a failed creation show as
    // an empty name. Hints are not the graph's: a drag's own moves set one.
    QStringList markers;
    QList<QImage> pictures;
    // Names from the bottom of the window's stacking order to the top.
    QStringList stacking;
    QString label;
    QString combo;
    QImage area;
};

Shown Capture(UiFixture& ui)
{
    Shown s;
    s.pointCount = ui.state.PointCount;
    s.n = ui.state.WeightMatrix.size();
    for (std::size_t a = 0; a < s.n; ++a)
        s.cells.insert(s.cells.end(), ui.state.WeightMatrix[a], ui.state.WeightMatrix[a] + s.n);
    for (kit::Image* m : ui.Markers()) {
        // A named marker is shown; the remains of a failed creation are not.
        s.markers << QStringLiteral("%1@%2,%3%4")
                         .arg(m->objectName())
                         .arg(m->x())
                         .arg(m->y())
                         .arg(m->isVisibleTo(ui.form1.get()) ? QString() : QStringLiteral(" hidden"));
        s.pictures << m->Picture();
    }
    for (QObject* child : ui.form1->Client()->children())
        if (child->objectName().startsWith(QLatin1String("Point")))
            s.stacking << child->objectName();
    s.label = ui.form1->Label1->text();
    s.combo = ui.form1->ComboBox1->currentText();
    s.area = ui.AreaPicture();
    return s;
}

// The first difference, or an empty text.
QString Difference(const Shown& got, const Shown& want)
{
    if (got.pointCount != want.pointCount)
        return QStringLiteral("PointCount %1, want %2").arg(got.pointCount).arg(want.pointCount);
    if (got.n != want.n)
        return QStringLiteral("matrix size %1, want %2").arg(got.n).arg(want.n);
    for (std::size_t i = 0; i < got.cells.size(); ++i)
        if (got.cells[i] != want.cells[i])
            return QStringLiteral("cell %1,%2 is %3, want %4")
                .arg(i / got.n)
                .arg(i % got.n)
                .arg(got.cells[i])
                .arg(want.cells[i]);
    if (got.markers != want.markers)
        return QStringLiteral("markers %1, want %2").arg(got.markers.join(' '), want.markers.join(' '));
    if (got.pictures != want.pictures)
        return QStringLiteral("marker pictures differ");
    if (got.stacking != want.stacking)
        return QStringLiteral("stacking %1, want %2").arg(got.stacking.join(' '), want.stacking.join(' '));
    if (got.label != want.label || got.combo != want.combo)
        return QStringLiteral("texts %1/%2, want %3/%4").arg(got.label, got.combo, want.label, want.combo);
    if (got.area != want.area)
        return QStringLiteral("the drawing differs");
    return QString();
}

#define COMPARE_SHOWN(got, want) \
    do { \
        const QString difference = Difference(got, want); \
        QVERIFY2(difference.isEmpty(), qPrintable(difference)); \
    } while (false)

void Undo(UiFixture& ui)
{
    ui.Key(ui.form1->ComboBox1, Qt::Key_Z, Qt::ControlModifier);
}

void Redo(UiFixture& ui, bool withY = false)
{
    ui.Key(ui.form1->ComboBox3, withY ? Qt::Key_Y : Qt::Key_Z,
           withY ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
}

void Drag(UiFixture& ui, kit::Image* marker, QPoint to)
{
    ui.Press(marker, QPoint(5, 5));
    ui.MoveTo(ui.form1->Client(), (QPoint(marker->x(), marker->y()) + to) / 2);
    ui.MoveTo(ui.form1->Client(), to);
    ui.Release(ui.form1->Client(), to);
}

// A graph of n vertices with every cell an edge, of weights from `first` on.
std::string DenseGraph(int n, int first)
{
    std::string text = std::to_string(n) + "\r\n";
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b)
            text += std::to_string(first + (a * n + b) % 97) + " ";
        text += "\r\n";
    }
    return text;
}

// Three vertices apart, one edge, a drag (so one marker has its hint) and a fresh full redraw.
void ThreeVertices(UiFixture& ui)
{
    ui.CreateAt(60, 60);
    ui.CreateAt(200, 100);
    ui.CreateAt(300, 250);
    ui.Join(1, 2, QStringLiteral("4"));
    Drag(ui, ui.Marker(3), QPoint(320, 240));
    ui.form1->AreaClick(nullptr);
}

// The gestures of a script, two characters each: what, then the vertex. d a drag (a press, two moves,
// the release); b a drag that comes back where it began; k a press of an arrow; h an arrow held
// (repeats); m a move recorded with no press before it, as a held key's repeat is.
void Gesture(UiFixture& ui, QChar what, kit::Image* marker)
{
    const QPoint grip = marker->pos() + QPoint(5, 5);
    const auto key = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(marker, &event);
    };
    switch (what.toLatin1()) {
    case 'd': Drag(ui, marker, grip + QPoint(17, 11)); break;
    case 'b':
        ui.Press(marker, QPoint(5, 5));
        ui.MoveTo(ui.form1->Client(), grip + QPoint(30, 0));
        ui.MoveTo(ui.form1->Client(), grip);
        ui.Release(ui.form1->Client(), grip);
        break;
    case 'k':
    case 'h':
        ui.form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
        marker->setFocus();
        key(QEvent::KeyPress, false);
        for (int i = 0; what == QLatin1Char('h') && i < 3; ++i) {
            key(QEvent::KeyRelease, true);
            key(QEvent::KeyPress, true);
        }
        key(QEvent::KeyRelease, false);
        QCoreApplication::processEvents();
        break;
    case 'm':
        ui.form1->History().RecordMove(marker,
                                       [marker] { marker->SetPosition(marker->Left() + 7, marker->Top() + 3); });
        break;
    default: QFAIL("no such gesture");
    }
}

QList<QPoint> Positions(UiFixture& ui)
{
    QList<QPoint> positions;
    for (kit::Image* marker : ui.Markers())
        positions << marker->pos();
    return positions;
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void eachKindOfStep_data();
    void eachKindOfStep();
    void randomChainUndoneAndRedone();
    void newGraphOfAThousandVerticesComesBack();
    void keysActInTheMainWindowOnly();
    void keysDuringADrag();
    void undoAndRedoWhileADragIsHeld_data();
    void undoAndRedoWhileADragIsHeld();
    void undoingALoadRestoresTheHints_data();
    void undoingALoadRestoresTheHints();
    void whatIsNoStep();
    void aNewChangeDropsTheRedoSteps();
    void recordMatrixStepRecordsAndRethrows();
    void graphStepsOverDenseMatrices_data();
    void graphStepsOverDenseMatrices();
    void loadsOfOneFileKeepItsMatrixOnce();
    void movesMergeIntoSteps_data();
    void movesMergeIntoSteps();
    void aDragOverTheByteBudgetIsOneStep();
    void atMostAHundredSteps();
    void oldestStepsGoOverTheByteBudget();
};

void TestUndo::eachKindOfStep_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("create two") << Action([](UiFixture& ui) { ui.CreateAt(100, 150, 2); });
    QTest::newRow("create three at random") << Action([](UiFixture& ui) {
        ui.form2->CheckBox1->setChecked(true);
        ui.form2->Edit1->setText(QStringLiteral("3"));
        ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    });
    QTest::newRow("create without the vertex picture") << Action([](UiFixture& ui) {
        QFile::remove(QStringLiteral("Вершина.bmp"));
        ui.CreateAt(100, 150, 2);
        QCOMPARE(ui.boxes.boxes.size(), 1);
    });
    QTest::newRow("create failing after two vertices") << Action([](UiFixture& ui) {
        // The picture goes away between two vertices of one press.
        QVERIFY_THROWS_EXCEPTION(std::exception, ui.form1->History().RecordCreation([&] {
            ui.form1->CreatePoint(10, 40);
            ui.form1->CreatePoint(20, 50);
            QFile::remove(QStringLiteral("Вершина.bmp"));
            ui.form1->CreatePoint(30, 60);
        }));
        QCOMPARE(ui.Markers().size(), 6);
    });
    QTest::newRow("drag") << Action([](UiFixture& ui) { Drag(ui, ui.Marker(1), QPoint(150, 200)); });
    QTest::newRow("edge") << Action([](UiFixture& ui) { ui.Join(3, 1, QStringLiteral("-7")); });
    QTest::newRow("edge of weight 0 over an edge") << Action([](UiFixture& ui) { ui.Join(2, 1, QStringLiteral("0")); });
    QTest::newRow("F1") << Action([](UiFixture& ui) { ui.Key(ui.form1->ComboBox2, Qt::Key_F1); });
    QTest::newRow("Новый граф") << Action([](UiFixture& ui) { ui.form1->N2->trigger(); });
    QTest::newRow("F3") << Action([](UiFixture& ui) {
        WriteFile("Graph.txt", "4\r\n0 1 0 2 \r\n1 0 0 0 \r\n0 0 0 -3 \r\n2 0 -3 0 \r\n");
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф загружен")});
    });
    QTest::newRow("F3 without Graph.txt") << Action([](UiFixture& ui) {
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("File not found.")});
    });
    QTest::newRow("F3 failing at a cell") << Action([](UiFixture& ui) {
        WriteFile("Graph.txt", "3\r\n0 5 6 \r\n5 x 0 \r\n");
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Invalid numeric input.")});
    });
    QTest::newRow("Загрузить граф without the vertex picture") << Action([](UiFixture& ui) {
        WriteFile("Graph.txt", "2\r\n0 1 \r\n1 0 \r\n");
        QFile::remove(QStringLiteral("Вершина.bmp"));
        ui.form1->N10->trigger();
        QCOMPARE(ui.boxes.boxes.size(), 1);
    });
    QTest::newRow("weight table OK") << Action([](UiFixture& ui) {
        kit::ShowModeless(ui.form3.get());
        ui.form3->StringGrid1->SetCells(3, 1, QStringLiteral("5"));
        ui.form3->StringGrid1->SetCells(2, 1, QString());
        ui.form3->StringGrid1->SetCells(2, 3, QStringLiteral("9"));
        ui.Click(ui.form3->SpeedButton1, QPoint(10, 10));
        QVERIFY(ui.boxes.Texts().isEmpty());
        QVERIFY(!ui.form3->isVisible());
    });
    QTest::newRow("weight table OK stopping at a bad cell") << Action([](UiFixture& ui) {
        kit::ShowModeless(ui.form3.get());
        ui.form3->StringGrid1->SetCells(1, 2, QStringLiteral("8"));
        ui.form3->StringGrid1->SetCells(3, 2, QStringLiteral("x"));
        ui.Click(ui.form3->SpeedButton1, QPoint(10, 10));
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'x' is not a valid integer value.")});
        QCOMPARE(ui.state.WeightMatrix[0][1], 8);
        QVERIFY(ui.form3->isVisible());
    });
}

void TestUndo::eachKindOfStep()
{
    QFETCH(Action, action);
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    const int steps = stack.count();
    const Shown before = Capture(ui);

    action(ui);
    QCOMPARE(stack.count(), steps + 1);
    QVERIFY(!stack.canRedo());
    // Undo and redo redraw in full; an edge's own line, or a stopped walk's, is drawn over the old
    // picture, so the state after the step is taken with its drawing redrawn.
    ui.form1->DrawGraph();
    const Shown after = Capture(ui);
    QVERIFY(!Difference(after, before).isEmpty());

    ui.state.EdgeStarted = 1;
    Undo(ui);
    COMPARE_SHOWN(Capture(ui), before);
    QCOMPARE(ui.state.EdgeStarted, 0);
    ui.state.EdgeStarted = 1;
    Redo(ui);
    COMPARE_SHOWN(Capture(ui), after);
    QCOMPARE(ui.state.EdgeStarted, 0);
    Undo(ui);
    COMPARE_SHOWN(Capture(ui), before);
    Redo(ui, true);
    COMPARE_SHOWN(Capture(ui), after);
    QCOMPARE(stack.count(), steps + 1);
}

void TestUndo::randomChainUndoneAndRedone()
{
    UiFixture ui;
    std::mt19937 random(20261222);
    auto below = [&](int m) { return std::uniform_int_distribution<int>(0, m - 1)(random); };
    auto placed = [&] {
        QList<kit::Image*> markers;
        for (kit::Image* m : ui.Markers())
            if (!m->objectName().isEmpty())
                markers << m;
        return markers;
    };
    const QUndoStack& stack = ui.form1->History().Stack();
    QList<Shown> states{Capture(ui)};
    int kinds[7] = {};
    while (stack.count() < 60) {
        const int steps = stack.count();
        const QList<kit::Image*> markers = placed();
        const int kind = markers.size() < 2 ? 0 : below(20);
        if (kind < 4) {
            ui.CreateAt(below(480), 30 + below(280), 1 + below(3));
        } else if (kind < 9) {
            Drag(ui, markers[below(markers.size())], QPoint(5 + below(480), 35 + below(280)));
        } else if (kind < 14) {
            const int a = below(markers.size());
            const int b = below(markers.size());
            ui.Join(a + 1, b + 1, QString::number(below(12) - 3));
        } else if (kind == 14) {
            ui.Key(ui.form1->ComboBox2, Qt::Key_F1);
        } else if (kind < 17) {
            const int n = below(6);
            std::string text = std::to_string(n) + "\r\n";
            for (int i = 0; i < n * n; ++i)
                text += std::to_string(below(3) == 0 ? below(9) - 2 : 0) + " ";
            WriteFile("Graph.txt", QByteArray::fromStdString(text));
            ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        } else if (kind < 19) {
            auto& m = ui.state.WeightMatrix;
            const auto n = static_cast<int>(m.size());
            const bool stops = below(3) == 0;
            try {
                ui.form1->RecordMatrixStep([&] {
                    for (int i = 0; i < 4; ++i)
                        m[below(n)][below(n)] = below(7) - 2;
                    if (stops)
                        throw std::runtime_error("stop");
                    ui.form1->DrawGraph();
                });
            } catch (const std::runtime_error&) {
            }
        } else {
            ui.Key(ui.form1->ComboBox1, Qt::Key_F2);
            QCOMPARE(stack.count(), steps);
        }
        if (stack.count() == steps)
            continue;
        QCOMPARE(stack.count(), steps + 1);
        ++kinds[kind < 4 ? 0 : kind < 9 ? 1 : kind < 14 ? 2 : kind == 14 ? 3 : kind < 17 ? 4 : 5];
        ui.form1->DrawGraph();
        states << Capture(ui);
    }
    for (int k = 0; k < 6; ++k)
        QVERIFY2(kinds[k] > 0, qPrintable(QStringLiteral("no step of kind %1 in the chain").arg(k)));

    for (int i = states.size() - 1; i > 0; --i) {
        Undo(ui);
        const QString difference = Difference(Capture(ui), states[i - 1]);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("undo to %1: %2").arg(i - 1).arg(difference)));
    }
    QVERIFY(!stack.canUndo());
    for (int i = 1; i < states.size(); ++i) {
        Redo(ui, i % 2 == 0);
        const QString difference = Difference(Capture(ui), states[i]);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("redo to %1: %2").arg(i).arg(difference)));
    }
}

void TestUndo::newGraphOfAThousandVerticesComesBack()
{
    UiFixture ui;
    // The random places the same in every run.
    std::mt19937 seeds(1000);
    ui.form1->SeedSource = [&seeds] { return seeds(); };
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QStringLiteral("1000"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.Markers().size(), 1000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> vertex(0, 999);
    std::uniform_int_distribution<int> weight(-50, 50);
    ui.form1->RecordMatrixStep([&] {
        for (int e = 0; e < 3000; ++e) {
            const int a = vertex(random);
            const int b = vertex(random);
            if (a != b)
                ui.state.WeightMatrix[a][b] = ui.state.WeightMatrix[b][a] = weight(random);
        }
    });
    // A marker placed at the window's right edge has the point a drag presses outside the window,
    // where no press reaches it: drag the first from vertex 500 on that a press reaches.
    int dragged = 500;
    while (ui.Marker(dragged)->x() + 5 >= ui.form1->Client()->width())
        ++dragged;
    Drag(ui, ui.Marker(dragged), QPoint(250, 150));
    QCOMPARE(ui.Marker(dragged)->pos(), QPoint(245, 145));
    ui.form1->AreaClick(nullptr);
    const Shown before = Capture(ui);
    QVERIFY(!before.area.isNull());

    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QVERIFY(ui.Markers().isEmpty());
    QCOMPARE(ui.state.WeightMatrix.size(), 0u);
    Undo(ui);
    COMPARE_SHOWN(Capture(ui), before);
}

void TestUndo::keysActInTheMainWindowOnly()
{
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    const int steps = stack.count();
    const Shown shown = Capture(ui);

    // The settings dialog: its field undoes its own typing, the graph stays.
    ui.Key(ui.form1->ComboBox1, Qt::Key_F4);
    ui.form2->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form2.get()));
    ui.form2->Edit4->setFocus();
    QTest::keyClicks(ui.form2->Edit4, QStringLiteral("5"));
    QTest::keyClick(ui.form2->Edit4, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(ui.form2->Edit4, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(ui.form2->Edit4, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(stack.index(), steps);
    COMPARE_SHOWN(Capture(ui), shown);
    ui.form2->hide();
    // Nor in the weight table.
    kit::ShowModeless(ui.form3.get());
    QVERIFY(QTest::qWaitForWindowActive(ui.form3.get()));
    QWidget* inTable = ui.form3->focusWidget() ? ui.form3->focusWidget() : ui.form3.get();
    QTest::keyClick(inTable, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(inTable, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(stack.index(), steps);
    ui.form3->hide();

    // A message box and an open menu are windows of their own.
    ui.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
    const auto box = kit::MakeBox(kit::BoxKind::Message, kit::ApplicationTitle(), QStringLiteral("x"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.get(), Qt::Key_Z, Qt::ControlModifier);
    box->hide();
    ui.form1->N1->popup(ui.form1->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(ui.form1->N1));
    QTest::keyClick(ui.form1->N1, Qt::Key_Z, Qt::ControlModifier);
    ui.form1->N1->hide();
    QCOMPARE(stack.index(), steps);
    COMPARE_SHOWN(Capture(ui), shown);

    // Plain Z and Ctrl+Alt+Z are not undo.
    ui.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
    ui.Key(ui.form1->ComboBox1, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    ui.form1->ComboBox1->setEditText(QString());
    ui.Key(ui.form1->ComboBox1, Qt::Key_Z);
    QCOMPARE(stack.index(), steps);
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("z"));

    // In the window, from a search box, the key undoes the drag and the box keeps its typing.
    ui.Key(ui.form1->ComboBox1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(stack.index(), steps - 1);
    QCOMPARE(ui.Marker(3)->pos(), QPoint(300, 250));
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("z"));
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestUndo::keysDuringADrag()
{
    // F1 and Ctrl+Z while the button is still held: the drag so far is a step of its own first.
    UiFixture ui;
    ThreeVertices(ui);
    const Shown start = Capture(ui);
    kit::Image* m = ui.Marker(1);
    ui.Press(m, QPoint(5, 5));
    ui.MoveTo(ui.form1->Client(), QPoint(100, 120));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QVERIFY(ui.Markers().isEmpty());
    Undo(ui);
    QCOMPARE(ui.Marker(1)->pos(), QPoint(95, 115));
    Undo(ui);
    ui.Release(ui.form1->Client(), QPoint(100, 120));
    COMPARE_SHOWN(Capture(ui), start);
    Redo(ui);
    Redo(ui);
    QVERIFY(ui.Markers().isEmpty());
    QVERIFY(!ui.form1->History().Stack().canRedo());
}

void TestUndo::undoAndRedoWhileADragIsHeld_data()
{
    // z Ctrl+Z, y Ctrl+Y, Y Ctrl+Shift+Z, r the release of the held button.
    QTest::addColumn<QString>("keys");
    QTest::newRow("undo, release, redo") << "zry";
    QTest::newRow("undo, release, redo by Ctrl+Shift+Z") << "zrY";
    QTest::newRow("undo, redo, release") << "zyr";
    QTest::newRow("undo twice, release, redo twice") << "zzryy";
}

void TestUndo::undoAndRedoWhileADragIsHeld()
{
    // The drag so far becomes a step at the first undo; the release after it adds none, so every
    // step undone meanwhile can still be redone.
    QFETCH(QString, keys);
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    const int steps = stack.count();
    const Shown start = Capture(ui);
    kit::Image* m = ui.Marker(1);
    const QPoint from = m->pos();
    ui.Press(m, QPoint(5, 5));
    ui.MoveTo(ui.form1->Client(), QPoint(100, 120));
    QCOMPARE(m->pos(), QPoint(95, 115));
    for (const QChar key : keys) {
        if (key == QLatin1Char('z'))
            Undo(ui);
        else if (key == QLatin1Char('r'))
            ui.Release(ui.form1->Client(), QPoint(100, 120));
        else
            Redo(ui, key == QLatin1Char('y'));
        // The marker stands where the steps done so far put it, never where the pointer is.
        QCOMPARE(m->pos(), stack.index() > steps ? QPoint(95, 115) : from);
    }
    QCOMPARE(stack.count(), steps + 1);
    QCOMPARE(stack.index(), steps + 1);
    QCOMPARE(ui.Marker(3)->pos(), QPoint(315, 235));
    const Shown moved = Capture(ui);
    Undo(ui);
    COMPARE_SHOWN(Capture(ui), start);
    Redo(ui);
    COMPARE_SHOWN(Capture(ui), moved);
    QCOMPARE(stack.count(), steps + 1);
}

void TestUndo::undoingALoadRestoresTheHints_data()
{
    // Vertices given their hint by resting the pointer on them, before and after a load.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("hints from before the load") << QList<int>{1, 3} << 3 << QList<int>{};
    QTest::newRow("a hint from after the load") << QList<int>{} << 3 << QList<int>{2};
    QTest::newRow("a larger file") << QList<int>{2} << 4 << QList<int>{1, 4};
    QTest::newRow("a smaller file") << QList<int>{3, 1} << 2 << QList<int>{2};
}

void TestUndo::undoingALoadRestoresTheHints()
{
    QFETCH(QList<int>, before);
    QFETCH(int, loaded);
    QFETCH(QList<int>, after);
    UiFixture ui;
    // The loaded vertices' random places, the same in every run.
    std::mt19937 seeds(4);
    ui.form1->SeedSource = [&seeds] { return seeds(); };
    ui.CreateAt(60, 60);
    ui.CreateAt(200, 100);
    ui.CreateAt(300, 250);
    // The pointer rests on a point where the marker is on top.
    const auto rest = [&ui](int k) {
        kit::Image* marker = ui.Marker(k);
        for (int y = 0; y < marker->height(); ++y)
            for (int x = 0; x < marker->width(); ++x)
                if (ui.form1->Client()->childAt(marker->pos() + QPoint(x, y)) == marker) {
                    ui.MoveTo(marker, QPoint(x, y));
                    QCOMPARE(marker->Hint(), marker->objectName());
                    return;
                }
        QFAIL("marker covered");
    };
    for (const int k : before)
        rest(k);
    ui.MoveTo(ui.form1->Client(), QPoint(450, 20));
    std::string text = std::to_string(loaded) + "\r\n";
    for (int i = 0; i < loaded * loaded; ++i)
        text += i % (loaded + 1) == 1 ? "2 " : "0 ";
    WriteFile("Graph.txt", QByteArray::fromStdString(text));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    QCOMPARE(ui.Markers().size(), loaded);
    for (const int k : after)
        rest(k);
    ui.MoveTo(ui.form1->Client(), QPoint(450, 20));
    for (kit::Image* marker : ui.Markers())
        QCOMPARE(marker->Hint().isEmpty(), !after.contains(marker->objectName().mid(5).toInt()));

    Undo(ui);
    QCOMPARE(ui.Markers().size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const QString hint = before.contains(k) ? QStringLiteral("Point%1").arg(k) : QString();
        QCOMPARE(ui.Marker(k)->Hint(), hint);
        QCOMPARE(ui.Marker(k)->toolTip(), hint);
    }
}

void TestUndo::whatIsNoStep()
{
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    const int steps = stack.count();
    // A press and release without movement, a hint, a begun edge forgotten, an edge written again
    // with its own weight, saving, the settings.
    ui.Click(ui.Marker(2));
    ui.MoveTo(ui.Marker(1), QPoint(3, 3));
    ui.Click(ui.form1->Area, QPoint(450, 20));
    ui.Join(1, 2, QStringLiteral("4"));
    ui.Join(2, 2, QStringLiteral("9"));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F2);
    ui.Key(ui.form1->ComboBox1, Qt::Key_F4);
    ui.form2->hide();
    ui.form1->activateWindow();
    ui.form1->RecordMatrixStep([] {});
    QCOMPARE(stack.count(), steps);
    // A new graph of an empty graph, and a failed load of one, change nothing.
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QCOMPARE(stack.count(), steps + 1);
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QFile::remove(QStringLiteral("Graph.txt"));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    QCOMPARE(stack.count(), steps + 1);
    QCOMPARE(ui.boxes.Texts(), QStringList({QStringLiteral("Граф сохранен"), QStringLiteral("File not found.")}));
}

void TestUndo::aNewChangeDropsTheRedoSteps()
{
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    Undo(ui);
    QVERIFY(stack.canRedo());
    ui.CreateAt(10, 40);
    QVERIFY(!stack.canRedo());
    const Shown shown = Capture(ui);
    Redo(ui);
    Redo(ui, true);
    COMPARE_SHOWN(Capture(ui), shown);
    // Undone to the start: nothing left, and more undoing does nothing.
    while (stack.canUndo())
        Undo(ui);
    QVERIFY(ui.Markers().isEmpty());
    Undo(ui);
    QVERIFY(ui.Markers().isEmpty());
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("0"));
}

void TestUndo::recordMatrixStepRecordsAndRethrows()
{
    UiFixture ui;
    ui.CreateAt(60, 60, 3);
    auto& m = ui.state.WeightMatrix;
    m[0][1] = m[1][0] = 2;
    const int steps = ui.form1->History().Stack().count();
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ui.form1->RecordMatrixStep([&] {
        m[0][1] = 0;
        m[2][1] = 6;
        throw std::logic_error("stopped");
    }));
    QCOMPARE(ui.form1->History().Stack().count(), steps + 1);
    Undo(ui);
    QCOMPARE(m[0][1], 2);
    QCOMPARE(m[1][0], 2);
    QCOMPARE(m[2][1], 0);
    Redo(ui);
    QCOMPARE(m[0][1], 0);
    QCOMPARE(m[1][0], 2);
    QCOMPARE(m[2][1], 6);
    // The step holds the two changed cells, not the matrix.
    QVERIFY(ui.form1->History().MatrixBytes() <= 2 * 12);
}

void TestUndo::graphStepsOverDenseMatrices_data()
{
    // A graph with every cell an edge replaced in each way; the step keeps the matrix it replaced as
    // it was, not a copy of its cells, and undo and redo swap it with the graph's own.
    QTest::addColumn<Action>("replace");
    QTest::addColumn<bool>("keepsWholeMatrix");
    QTest::newRow("F3 of another dense graph") << Action([](UiFixture& ui) {
        WriteFile("Graph.txt", QByteArray::fromStdString(DenseGraph(40, -50)));
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    }) << true;
    QTest::newRow("F3 of a small graph") << Action([](UiFixture& ui) {
        WriteFile("Graph.txt", "2\r\n0 1 \r\n1 0 \r\n");
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    }) << true;
    QTest::newRow("F3 failing at a cell") << Action([](UiFixture& ui) {
        std::string text = DenseGraph(40, 3);
        text[text.size() / 2] = 'x';
        WriteFile("Graph.txt", QByteArray::fromStdString(text));
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        QCOMPARE(ui.boxes.Texts().last(), QStringLiteral("Invalid numeric input."));
    }) << true;
    QTest::newRow("F3 of the same graph but its last cell, at the same places") << Action([](UiFixture& ui) {
        std::string text = DenseGraph(40, 1);
        text[text.size() - 4] += 1; // "48 \r\n" at the end: the last cell 49
        WriteFile("Graph.txt", QByteArray::fromStdString(text));
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    }) << true;
    QTest::newRow("F1") << Action([](UiFixture& ui) { ui.Key(ui.form1->ComboBox2, Qt::Key_F1); }) << true;
    QTest::newRow("a weight table OK, cells alone") << Action([](UiFixture& ui) {
        kit::ShowModeless(ui.form3.get());
        ui.form3->StringGrid1->SetCells(3, 1, QStringLiteral("0"));
        ui.Click(ui.form3->SpeedButton1, QPoint(10, 10));
    }) << false;
}

void TestUndo::graphStepsOverDenseMatrices()
{
    QFETCH(Action, replace);
    QFETCH(bool, keepsWholeMatrix);
    UiFixture ui;
    ThreeVertices(ui);
    const Shown start = Capture(ui);
    const int steps = ui.form1->History().Stack().count();
    // Every load puts its vertices at the same places.
    ui.form1->SeedSource = [] { return 1u; };
    WriteFile("Graph.txt", QByteArray::fromStdString(DenseGraph(40, 1)));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    const Shown dense = Capture(ui);
    GraphHistory& history = ui.form1->History();
    const std::size_t matrixBytes = history.MatrixBytes();
    replace(ui);
    ui.form1->DrawGraph();
    const Shown replaced = Capture(ui);
    QVERIFY(!Difference(replaced, dense).isEmpty());
    // The 40 x 40 cells of 4 bytes, less than their list of nonzero cells would take.
    if (keepsWholeMatrix)
        QCOMPARE(history.MatrixBytes() - matrixBytes, std::size_t(40 * 40 * 4));
    for (int round = 0; round < 2; ++round) {
        Undo(ui);
        COMPARE_SHOWN(Capture(ui), dense);
        Undo(ui);
        COMPARE_SHOWN(Capture(ui), start);
        Redo(ui);
        COMPARE_SHOWN(Capture(ui), dense);
        Redo(ui);
        COMPARE_SHOWN(Capture(ui), replaced);
    }
    QCOMPARE(history.Stack().count(), steps + 2);
}

void TestUndo::loadsOfOneFileKeepItsMatrixOnce()
{
    UiFixture ui;
    ThreeVertices(ui);
    GraphHistory& history = ui.form1->History();
    QList<Shown> states{Capture(ui)};
    auto load = [&](const std::string& text) {
        WriteFile("Graph.txt", QByteArray::fromStdString(text));
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        states << Capture(ui);
        return history.MatrixBytes();
    };
    std::string other = DenseGraph(40, 1);
    other[other.size() - 4] += 1; // "48 \r\n" at the end: the last cell 49
    const std::size_t first = load(DenseGraph(40, 1));
    // The second load keeps the first one's matrix; the third, and a load of another graph after
    // it, keep one equal to it: held once.
    const std::size_t second = load(DenseGraph(40, 1));
    QCOMPARE(second - first, std::size_t(40 * 40 * 4));
    QCOMPARE(load(DenseGraph(40, 1)), second);
    QCOMPARE(load(other), second);
    // Then the other graph's matrix, which differs, is kept apart.
    QCOMPARE(load(DenseGraph(40, 1)), second + 40 * 40 * 4);
    QCOMPARE(history.Bytes() >= history.MatrixBytes(), true);
    for (int round = 0; round < 2; ++round) {
        for (int i = int(states.size()) - 1; i > 0; --i) {
            Undo(ui);
            COMPARE_SHOWN(Capture(ui), states[i - 1]);
        }
        for (int i = 1; i < int(states.size()); ++i) {
            Redo(ui);
            COMPARE_SHOWN(Capture(ui), states[i]);
        }
    }
}

void TestUndo::movesMergeIntoSteps_data()
{
    QTest::addColumn<QString>("script");
    // The steps the script makes, and how many gestures come before the last step's first.
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("lastFrom");
    QTest::newRow("one drag") << "d1" << 1 << 0;
    QTest::newRow("drag, drag of the same vertex") << "d1d1" << 2 << 1;
    QTest::newRow("drag, drag of another") << "d1d2" << 2 << 1;
    QTest::newRow("drag back where it began") << "b1" << 0 << 0;
    QTest::newRow("drag back, then a drag") << "b1d1" << 1 << 1;
    QTest::newRow("arrow, drag of the same vertex") << "k1d1" << 2 << 1;
    QTest::newRow("drag, arrow on the same vertex") << "d1k1" << 2 << 1;
    QTest::newRow("two arrows") << "k1k1" << 2 << 1;
    QTest::newRow("arrow held") << "h1" << 1 << 0;
    QTest::newRow("arrow held, drag") << "h1d1" << 2 << 1;
    QTest::newRow("arrow held twice") << "h1h1" << 2 << 1;
    QTest::newRow("arrow held on one vertex, then another") << "h1h2" << 2 << 1;
    QTest::newRow("moves without a press between") << "m1m1" << 1 << 0;
    QTest::newRow("moves of two vertices without a press") << "m1m2" << 2 << 1;
}

void TestUndo::movesMergeIntoSteps()
{
    QFETCH(QString, script);
    QFETCH(int, steps);
    QFETCH(int, lastFrom);
    UiFixture ui;
    ThreeVertices(ui);
    const QUndoStack& stack = ui.form1->History().Stack();
    const int before = stack.count();
    QList<QList<QPoint>> shown{Positions(ui)};
    for (int i = 0; i < script.size(); i += 2) {
        Gesture(ui, script[i], ui.Marker(script[i + 1].digitValue()));
        shown << Positions(ui);
    }
    QCOMPARE(stack.count(), before + steps);
    if (steps == 0) {
        QCOMPARE(Positions(ui), shown.first());
        return;
    }
    Undo(ui);
    QCOMPARE(Positions(ui), shown[lastFrom]);
    for (int i = 1; i < steps; ++i)
        Undo(ui);
    QCOMPARE(Positions(ui), shown.first());
    QCOMPARE(stack.index(), before);
    for (int i = 0; i < steps; ++i)
        Redo(ui);
    QCOMPARE(Positions(ui), shown.last());
}

void TestUndo::aDragOverTheByteBudgetIsOneStep()
{
    // Each move of the drag goes over the budget, and the oldest steps go; the drag stays one step.
    UiFixture ui;
    ThreeVertices(ui);
    GraphHistory& history = ui.form1->History();
    history.SetByteBudget(history.Bytes());
    kit::Image* m = ui.Marker(1);
    const QPoint from = m->pos();
    ui.Press(m, QPoint(5, 5));
    for (int i = 1; i <= 4; ++i)
        ui.MoveTo(ui.form1->Client(), from + QPoint(5 + 10 * i, 5));
    ui.Release(ui.form1->Client(), from + QPoint(45, 5));
    QVERIFY(history.Bytes() <= history.ByteBudget());
    QCOMPARE(m->pos(), from + QPoint(40, 0));
    Undo(ui);
    QCOMPARE(m->pos(), from);
}

void TestUndo::atMostAHundredSteps()
{
    UiFixture ui;
    ui.CreateAt(60, 60);
    for (int i = 1; i <= 105; ++i)
        Drag(ui, ui.Marker(1), QPoint(10 + i * 4, 100));
    const QUndoStack& stack = ui.form1->History().Stack();
    QCOMPARE(stack.count(), GraphHistory::kStepLimit);
    while (stack.canUndo())
        Undo(ui);
    // The creation and the first five drags have gone; the marker stands where the fifth left it.
    QCOMPARE(ui.Marker(1)->pos(), QPoint(10 + 5 * 4 - 5, 95));
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestUndo::oldestStepsGoOverTheByteBudget()
{
    UiFixture ui;
    WriteFile("Graph.txt", "40\r\n");
    std::string cells;
    for (int i = 0; i < 40 * 40; ++i)
        cells += (i % 3 == 0 ? "1 " : "0 ");
    std::ofstream(QFile::encodeName(QStringLiteral("Graph.txt")).constData(), std::ios::app) << cells;
    GraphHistory& history = ui.form1->History();
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    const std::size_t firstLoad = history.Bytes();
    QVERIFY(firstLoad > 0);
    QList<Shown> states{Capture(ui)};
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    states << Capture(ui);
    // The first load holds the empty graph before it, the later ones the full graph each replaced:
    // room for two and a half of those.
    const std::size_t oneLoad = history.Bytes() - firstLoad;
    QVERIFY(oneLoad > firstLoad);
    history.SetByteBudget(oneLoad * 5 / 2);
    for (int i = 0; i < 4; ++i) {
        ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
        states << Capture(ui);
    }
    const QUndoStack& stack = history.Stack();
    QVERIFY(history.Bytes() <= history.ByteBudget());
    QVERIFY2(stack.count() < 4, qPrintable(QString::number(stack.count())));
    const int kept = stack.count();
    for (int i = 0; i < kept; ++i)
        Undo(ui);
    QVERIFY(!stack.canUndo());
    ui.form1->DrawGraph();
    COMPARE_SHOWN(Capture(ui), states[states.size() - 1 - kept]);
    for (int i = 0; i < kept; ++i)
        Redo(ui);
    COMPARE_SHOWN(Capture(ui), states.last());

    // A step larger than the whole budget is kept alone.
    history.SetByteBudget(1);
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QCOMPARE(stack.count(), 1);
    Undo(ui);
    COMPARE_SHOWN(Capture(ui), states.last());
    QCOMPARE(ui.boxes.Texts(), QStringList(6, QStringLiteral("Граф загружен")));
}

QTEST_MAIN(TestUndo)
#include "test_Undo.moc"
