// SPDX-License-Identifier: MIT
// Vertex markers and edges on the main window, driven by real press/release/double-click sequences.
#include "Files.h"
#include "Pixels.h"
#include "UiFixture.h"

#include "LargePictures.h"
#include "Limits.h"
#include "PeakMemory.h"
#include "PrivateDevice.h"
#include "IntegerText.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QCursor>
#include <QTest>

#include <algorithm>
#include <climits>
#include <fstream>

#include <sys/stat.h>

class TestMarkers : public QObject {
    Q_OBJECT
private slots:
    void createAtTheSetPlace();
    void countsBelowOneOrTooLarge_data();
    void countsBelowOneOrTooLarge();
    void badPositionFieldsMakeNothing();
    void randomPositionsLieInsideTheArea();
    void hintAndDrag();
    void moveWithOtherButtonsOrKeysDoesNotDrag();
    void edgeGesture_data();
    void edgeGesture();
    void badFixedWeightKeepsTheEdgeBegun();
    void clickOnTransparentCornerBelongsToTheMarker();
    void markersStackAboveAllButTheComboBoxes();
    void markersMadeUnderThePointer_data();
    void markersMadeUnderThePointer();
    void creationFailingPartWayLeavesTheMarkersShown();
    void markersOfOnePressReachTheScreen();
    void areaIsWhiteOnlyOnceALineExists();
    void drawGraphFollowsTheMatrix();
    void newGraph();
    void pictureFailures_data();
    void pictureFailures();
    void markerWithoutNumberDrawsNothing();
    void vertexBoundAcrossPresses();
    void extremePositions_data();
    void extremePositions();
    void edgeToAFarVertexGoesTowardsIt_data();
    void edgeToAFarVertexGoesTowardsIt();
    void markersOfOnePictureShareItsCopies_data();
    void markersOfOnePictureShareItsCopies();
    void longFieldsAreReadOncePerPress_data();
    void longFieldsAreReadOncePerPress();
};

void TestMarkers::createAtTheSetPlace()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 3);
    QCOMPARE(ui.state.PointCount, 3);
    QCOMPARE(ui.state.WeightMatrix.size(), 3u);
    const QList<kit::Image*> markers = ui.Markers();
    QCOMPARE(markers.size(), 3);
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(markers[k - 1]->objectName(), QStringLiteral("Point%1").arg(k));
        QCOMPARE(markers[k - 1]->pos(), QPoint(50, 50));
        QCOMPARE(markers[k - 1]->size(), QSize(11, 11));
        QVERIFY(markers[k - 1]->isVisible());
    }
    // The last one made is painted, and clicked, on top.
    QCOMPARE(ui.form1->Client()->childAt(55, 55), markers[2]);
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("3"));
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("3"));
    // A marker at x = -20 is cut off at the client area's left edge.
    ui.CreateAt(-20, 100);
    QCOMPARE(ui.Marker(4)->pos(), QPoint(-20, 100));
}

void TestMarkers::countsBelowOneOrTooLarge_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("0") << "0" << QString();
    QTest::newRow("-5") << "-5" << QString();
    QTest::newRow("-2147483648") << "-2147483648" << QString();
    QTest::newRow("5001") << "5001"
                          << "Граф не может содержать больше 5000 вершин.";
    QTest::newRow("2147483647") << "2147483647"
                                << "Граф не может содержать больше 5000 вершин.";
    QTest::newRow("abc") << "abc"
                         << "'abc' is not a valid integer value.";
}

void TestMarkers::countsBelowOneOrTooLarge()
{
    QFETCH(QString, count);
    QFETCH(QString, error);
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    ui.form1->Label1->setText(QStringLiteral("x"));
    ui.form2->Edit1->setText(count);
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.state.PointCount, 2);
    QCOMPARE(ui.Markers().size(), 2);
    QCOMPARE(ui.boxes.Texts(), error.isEmpty() ? QStringList() : QStringList{error});
    // Only a count that ran to its end updates the status row.
    QCOMPARE(ui.form1->Label1->text(), error.isEmpty() ? QStringLiteral("2") : QStringLiteral("x"));
}

void TestMarkers::badPositionFieldsMakeNothing()
{
    UiFixture ui;
    ui.form2->Edit2->setText(QStringLiteral("1e3"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'1e3' is not a valid integer value.")});
    QCOMPARE(ui.state.PointCount, 0);
    ui.form2->Edit2->setText(QStringLiteral("10"));
    ui.form2->Edit3->setText(QStringLiteral(" 12 "));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.Texts().last(), QStringLiteral("' 12 ' is not a valid integer value."));
    QCOMPARE(ui.state.PointCount, 0);
    // A NUL character pasted into a field stays in the message, with all that follows it.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    ui.form2->Edit3->setText(withNul);
    QCOMPARE(ui.form2->Edit3->text(), withNul);
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.Texts().last(),
             QStringLiteral("'") + withNul + QStringLiteral("' is not a valid integer value."));
    QCOMPARE(ui.state.PointCount, 0);
    QVERIFY(ui.Markers().isEmpty());
}

void TestMarkers::randomPositionsLieInsideTheArea()
{
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit2->setText(QStringLiteral("bad"));
    ui.form2->Edit3->clear();
    ui.form2->Edit1->setText(QStringLiteral("300"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QVERIFY(ui.boxes.boxes.isEmpty());
    QCOMPARE(ui.Markers().size(), 300);
    QSet<QPoint> places;
    for (kit::Image* m : ui.Markers()) {
        QVERIFY(m->x() >= 0 && m->x() <= 494);
        QVERIFY(m->y() >= 28 && m->y() <= 325);
        places.insert(m->pos());
    }
    QVERIFY(places.size() > 250);
}

void TestMarkers::hintAndDrag()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 200);
    kit::Image* m = ui.Marker(1);
    QVERIFY(m->Hint().isEmpty());
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;

    ui.MoveTo(m, QPoint(3, 3));
    QCOMPARE(m->Hint(), QStringLiteral("Point1"));
    QCOMPARE(m->toolTip(), QStringLiteral("Point1"));
    QCOMPARE(m->pos(), QPoint(100, 100));

    ui.Press(m, QPoint(5, 5));
    ui.MoveTo(m, QPoint(9, 2));
    QCOMPARE(m->pos(), QPoint(104, 97));
    // The edges follow: the line now starts at the new centre (109, 102 - 28).
    QImage picture = ui.AreaPicture();
    QVERIFY(!picture.isNull());
    QVERIFY(IsBlack(picture, QPoint(109, 74)));
    // The marker keeps the mouse outside its rectangle.
    ui.MoveTo(m, QPoint(-40, 60));
    QCOMPARE(m->pos(), QPoint(104 - 45, 97 + 55));
    ui.Release(m, QPoint(5, 5));
    // The release over the dragged marker is a click on it: it becomes the first vertex.
    QCOMPARE(ui.state.EdgeStarted, 1);
    QCOMPARE(ui.state.FirstPoint, 1);
}

void TestMarkers::moveWithOtherButtonsOrKeysDoesNotDrag()
{
    struct Hold {
        const char* name;
        QList<Qt::MouseButton> buttons;
        Qt::KeyboardModifiers modifiers;
    };
    const Hold holds[] = {
        {"left and Shift", {Qt::LeftButton}, Qt::ShiftModifier},
        {"left and Ctrl", {Qt::LeftButton}, Qt::ControlModifier},
        {"left and Alt", {Qt::LeftButton}, Qt::AltModifier},
        {"right", {Qt::RightButton}, {}},
        {"left and right", {Qt::LeftButton, Qt::RightButton}, {}},
        {"no button", {}, {}},
    };
    for (const Hold& hold : holds) {
        UiFixture ui;
        ui.CreateAt(100, 100);
        kit::Image* m = ui.Marker(1);
        for (Qt::MouseButton button : hold.buttons)
            ui.Press(m, QPoint(5, 5), hold.modifiers, button);
        ui.MoveTo(m, QPoint(9, 2), hold.modifiers);
        QVERIFY2(m->pos() == QPoint(100, 100), hold.name);
        QVERIFY2(m->Hint() == QStringLiteral("Point1"), hold.name);
        // Released away from the marker, which stayed put: no click, so no edge begins.
        ui.MoveTo(m, QPoint(40, 40), hold.modifiers);
        for (Qt::MouseButton button : hold.buttons)
            ui.Release(m, QPoint(40, 40), button);
        QVERIFY2(ui.state.EdgeStarted == 0, hold.name);
    }
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.Press(ui.Marker(1), QPoint(5, 5));
    ui.MoveTo(ui.Marker(1), QPoint(9, 2));
    QCOMPARE(ui.Marker(1)->pos(), QPoint(104, 97));
}

// Actions: "cK" click on marker K, "dK" double-click on marker K, "a" click on the drawing area.
void TestMarkers::edgeGesture_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("edges"); // "a-b=w" for each edge expected, space-separated
    QTest::addColumn<int>("edgeStarted");
    QTest::newRow("A then double-click B") << QStringList{"c1", "d2"} << "1"
                                           << "1-2=1" << 0;
    QTest::newRow("A, B, double-click C") << QStringList{"c1", "c2", "d3"} << "1"
                                          << "1-3=1" << 0;
    QTest::newRow("A, area, double-click B") << QStringList{"c1", "a", "d2"} << "1"
                                             << "" << 0;
    QTest::newRow("double-click alone") << QStringList{"d2"} << "1"
                                        << "" << 0;
    QTest::newRow("A, double-click A") << QStringList{"c1", "d1"} << "1"
                                       << "" << 0;
    QTest::newRow("click only") << QStringList{"c3"} << "1"
                                << "" << 1;
    QTest::newRow("weight 0") << QStringList{"c1", "d2"} << "0"
                              << "" << 0;
    QTest::newRow("weight -2") << QStringList{"c2", "d3"} << "-2"
                               << "2-3=-2" << 0;
    QTest::newRow("two edges") << QStringList{"c1", "d2", "c2", "d3"} << "5"
                               << "1-2=5 2-3=5" << 0;
    QTest::newRow("overwrite existing") << QStringList{"c1", "d2", "c2", "d1"} << "7"
                                        << "1-2=7" << 0;
}

void TestMarkers::edgeGesture()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, weight);
    QFETCH(QString, edges);
    QFETCH(int, edgeStarted);
    UiFixture ui;
    ui.CreateAt(40, 60);
    ui.CreateAt(200, 90);
    ui.CreateAt(120, 250);
    ui.form2->Edit4->setText(weight);
    for (const QString& action : actions) {
        if (action == QLatin1String("a"))
            ui.Click(ui.form1->Area, QPoint(400, 250));
        else if (action.startsWith(QLatin1Char('c')))
            ui.Click(ui.Marker(action.mid(1).toInt()));
        else
            ui.DoubleClick(ui.Marker(action.mid(1).toInt()));
    }
    QVERIFY(ui.boxes.boxes.isEmpty());
    QMap<QPair<int, int>, int> expected;
    for (const QString& edge : edges.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int a = edge.section(QLatin1Char('-'), 0, 0).toInt();
        const int b = edge.section(QLatin1Char('-'), 1).section(QLatin1Char('='), 0, 0).toInt();
        const int w = edge.section(QLatin1Char('='), 1).toInt();
        expected[{a - 1, b - 1}] = expected[{b - 1, a - 1}] = w;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            QCOMPARE(ui.state.WeightMatrix[a][b], expected.value({a, b}, 0));
    QCOMPARE(ui.state.EdgeStarted, edgeStarted);
    // Every edge made shows as a line between centres, weight 0 included (until the next redraw).
    const bool drew = actions.filter(QStringLiteral("d")).size() > 0 && (!edges.isEmpty() || weight == "0");
    QCOMPARE(ui.form1->Area->HasPicture(), drew);
}

void TestMarkers::badFixedWeightKeepsTheEdgeBegun()
{
    UiFixture ui;
    ui.CreateAt(40, 60);
    ui.CreateAt(200, 90);
    ui.form2->Edit4->setText(QStringLiteral("abc"));
    ui.Click(ui.Marker(1));
    ui.DoubleClick(ui.Marker(2));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'abc' is not a valid integer value.")});
    QCOMPARE(ui.boxes.boxes[0].kind, kit::BoxKind::Error);
    QCOMPARE(ui.state.WeightMatrix[0][1], 0);
    QCOMPARE(ui.state.EdgeStarted, 1);
    QCOMPARE(ui.state.FirstPoint, 1);
    QVERIFY(!ui.form1->Area->HasPicture());
    ui.form2->Edit4->setText(QStringLiteral("3"));
    ui.DoubleClick(ui.Marker(2));
    QCOMPARE(ui.state.WeightMatrix[0][1], 3);
    QCOMPARE(ui.state.WeightMatrix[1][0], 3);
}

void TestMarkers::clickOnTransparentCornerBelongsToTheMarker()
{
    UiFixture ui;
    ui.CreateAt(40, 60);
    ui.CreateAt(200, 90);
    ui.Click(ui.Marker(1), QPoint(0, 0));
    QCOMPARE(ui.state.FirstPoint, 1);
    ui.Click(ui.Marker(2), QPoint(10, 10));
    QCOMPARE(ui.state.EdgeStarted, 1);
    ui.DoubleClick(ui.Marker(2), QPoint(0, 10));
    QCOMPARE(ui.state.WeightMatrix[0][1], 1);
    // Just outside the marker is the drawing area.
    ui.Click(ui.Marker(1));
    ui.Click(ui.Marker(1), QPoint(11, 5));
    QCOMPARE(ui.state.EdgeStarted, 0);
}

void TestMarkers::markersStackAboveAllButTheComboBoxes()
{
    UiFixture ui;
    ui.CreateAt(200, 100, 2);
    QWidget* client = ui.form1->Client();
    // The later of two stacked markers is on top.
    QCOMPARE(client->childAt(205, 105), ui.Marker(2));
    // Dragged onto the toolbar: over the glyph button and the bevel, under the combo box.
    ui.Marker(1)->move(5, 8);
    ui.Marker(2)->move(30, 8);
    QCOMPARE(client->childAt(8, 12), ui.Marker(1));
    QWidget* atCombo = client->childAt(35, 13);
    QVERIFY(atCombo == ui.form1->ComboBox1 || ui.form1->ComboBox1->isAncestorOf(atCombo));
    ui.Click(ui.form1->ComboBox1, QPoint(10, 10));
    QCOMPARE(ui.state.EdgeStarted, 0);
    // A marker made after the move still goes under the combo boxes.
    ui.CreateAt(92, 8);
    QWidget* atCombo2 = client->childAt(97, 13);
    QVERIFY(atCombo2 == ui.form1->ComboBox2 || ui.form1->ComboBox2->isAncestorOf(atCombo2));
}

void TestMarkers::markersMadeUnderThePointer_data()
{
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<bool>("entered");
    // Three markers stacked where the pointer rests: the top one is entered, as the pointer now lies
    // on it, and the next move over it gives it its hint.
    QTest::newRow("on the drawing area") << QPoint(100, 100) << true;
    // Under a combo box the pointer stays on the box: no marker is entered.
    QTest::newRow("under a combo box") << QPoint(30, 8) << false;
}

void TestMarkers::markersMadeUnderThePointer()
{
    QFETCH(QPoint, place);
    QFETCH(bool, entered);
    UiFixture ui;
    ui.CreateAt(300, 200);
    QWidget* client = ui.form1->Client();
    const QPoint rest = place + QPoint(5, 5);
    QCursor::setPos(client->mapToGlobal(rest));
    ui.MoveTo(client, rest);
    QWidget* before = client->childAt(rest);
    QVERIFY(before && before->underMouse());
    ui.form2->Edit1->setText(QStringLiteral("3"));
    ui.form2->Edit2->setText(QString::number(place.x()));
    ui.form2->Edit3->setText(QString::number(place.y()));
    ui.form1->SpeedButton1Click(nullptr);
    QCOMPARE(ui.Markers().size(), 4);
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(ui.Marker(k)->underMouse(), entered && k == 4);
    QCOMPARE(before->underMouse(), !entered);
    ui.MoveTo(client, rest + QPoint(1, 0));
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(ui.Marker(k)->Hint(), entered && k == 4 ? QStringLiteral("Point4") : QString());
}

void TestMarkers::creationFailingPartWayLeavesTheMarkersShown()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    // Once the third marker of the press has taken its place, the X field stops being a number.
    class SpoilX : public QObject {
    public:
        explicit SpoilX(UiFixture& ui)
            : ui_(ui)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded && ++added_ == 2)
                ui_.form2->Edit2->setText(QStringLiteral("abc"));
            return false;
        }

    private:
        UiFixture& ui_;
        int added_ = 0;
    } spoil(ui);
    ui.form1->Client()->installEventFilter(&spoil);
    ui.form2->Edit1->setText(QStringLiteral("5"));
    ui.form2->Edit2->setText(QStringLiteral("200"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    ui.form1->Client()->removeEventFilter(&spoil);

    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'abc' is not a valid integer value.")});
    QCOMPARE(ui.state.PointCount, 3);
    // The markers made before the failure are shown, each above the ones before it and under the
    // combo boxes, as one made by itself is.
    const QList<kit::Image*> markers = ui.Markers();
    QCOMPARE(markers.size(), 3);
    const QObjectList& stack = ui.form1->Client()->children();
    for (int k = 0; k < 3; ++k) {
        QVERIFY(markers[k]->isVisible());
        QCOMPARE(markers[k]->objectName(), QStringLiteral("Point%1").arg(k + 1));
        if (k > 0)
            QVERIFY(stack.indexOf(markers[k - 1]) < stack.indexOf(markers[k]));
    }
    QVERIFY(stack.indexOf(markers[2]) < stack.indexOf(ui.form1->ComboBox1));
    QCOMPARE(ui.form1->Client()->childAt(205, 105), markers[2]);
    QCOMPARE(ui.form1->Client()->childAt(105, 105), markers[0]);
    // A later single creation goes on top of them, still under the combo boxes.
    ui.form2->Edit2->setText(QStringLiteral("200"));
    ui.form2->Edit1->setText(QStringLiteral("1"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.form1->Client()->childAt(205, 105), ui.Marker(4));
    QVERIFY(stack.indexOf(ui.Marker(4)) < stack.indexOf(ui.form1->ComboBox1));
}

void TestMarkers::markersOfOnePressReachTheScreen()
{
    // The markers of one press are shown without the repaint Qt gives each child it shows: what the
    // window has painted must still hold every one of them, as the window drawn afresh does.
    UiFixture ui;
    QVERIFY(QTest::qWaitForWindowExposed(ui.form1.get()));
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QStringLiteral("40"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.Markers().size(), 40);
    QApplication::processEvents();
    const QWidget* client = ui.form1->Client();
    const QRect at(client->mapTo(ui.form1.get(), QPoint(0, 0)), client->size());
    const QImage painted = ui.form1->screen()
                               ->grabWindow(ui.form1->winId(), at.x(), at.y(), at.width(), at.height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
    const QImage afresh = ui.form1->grab(at).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(painted.size(), afresh.size());
    for (kit::Image* m : ui.Markers()) {
        const QRect r = m->geometry() & client->rect();
        QVERIFY2(painted.copy(r) == afresh.copy(r), qPrintable(m->objectName()));
    }
}

void TestMarkers::areaIsWhiteOnlyOnceALineExists()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 200);
    ui.form1->DrawGraph();
    QVERIFY(!ui.form1->Area->HasPicture());
    ui.Press(ui.Marker(1), QPoint(5, 5));
    ui.MoveTo(ui.Marker(1), QPoint(6, 6));
    ui.Release(ui.Marker(1), QPoint(5, 5));
    QVERIFY(!ui.form1->Area->HasPicture());

    ui.Click(ui.form1->Area, QPoint(400, 20));
    ui.Click(ui.Marker(1));
    ui.DoubleClick(ui.Marker(2));
    const QImage picture = ui.AreaPicture();
    QCOMPARE(picture.size(), QSize(495, 298));
    // Centres: (101 + 5, 101 + 5 - 28) and (305, 177); the midpoint of the line is black.
    QVERIFY(IsBlack(picture, QPoint(106, 78)));
    QVERIFY(IsBlack(picture, QPoint(305, 177)));
    QVERIFY(IsBlack(picture, QPoint(205, 127)) || IsBlack(picture, QPoint(206, 128))
            || IsBlack(picture, QPoint(205, 128)));
    QCOMPARE(picture.pixelColor(10, 280), QColor(Qt::white));
    // The marker is painted over the line, which shows only around the circle.
    const QImage shown = ui.form1->Client()->grab(QRect(101, 101, 11, 11)).toImage();
    QCOMPARE(shown.pixelColor(5, 5), QColor(220, 50, 40));
}

void TestMarkers::drawGraphFollowsTheMatrix()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 100);
    ui.CreateAt(100, 250);
    // A cell whose mirror is 0 (as a loaded file may give) is drawn all the same.
    ui.state.WeightMatrix[2][0] = 4;
    ui.form1->DrawGraph();
    QImage picture = ui.AreaPicture();
    QVERIFY(IsBlack(picture, QPoint(105, 150)));
    QCOMPARE(picture.pixelColor(200, 77), QColor(Qt::white));
    // A diagonal cell draws a line of no length; an all-zero matrix leaves no picture.
    ui.state.WeightMatrix[2][0] = 0;
    ui.state.WeightMatrix[1][1] = 9;
    ui.form1->DrawGraph();
    QVERIFY(ui.form1->Area->HasPicture());
    ui.state.WeightMatrix[1][1] = 0;
    ui.form1->DrawGraph();
    QVERIFY(!ui.form1->Area->HasPicture());

    // Many vertices: cells in far columns and rows, one-sided ones included, are all found.
    ui.CreateAt(20, 40, 197);
    const QList<QPair<int, QPoint>> moved = {{1, {100, 100}}, {71, {300, 100}}, {66, {100, 250}}, {200, {300, 250}}};
    for (const auto& [k, at] : moved)
        ui.Marker(k)->move(at);
    ui.state.WeightMatrix[0][70] = 1; // 1 - 71, along the top
    ui.state.WeightMatrix[199][65] = -3; // 200 - 66, along the bottom
    ui.form1->DrawGraph();
    picture = ui.AreaPicture();
    QVERIFY(IsBlack(picture, QPoint(200, 77)));
    QVERIFY(IsBlack(picture, QPoint(200, 227)));
    QCOMPARE(picture.pixelColor(105, 150), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(305, 150), QColor(Qt::white));
}

void TestMarkers::newGraph()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 3);
    ui.Click(ui.Marker(1));
    ui.DoubleClick(ui.Marker(2));
    // Dragging vertex 3 away ends in a click on it, so F1 comes with an edge begun at 3.
    kit::Image* dragged = ui.Marker(3);
    ui.Press(dragged, QPoint(5, 5));
    ui.MoveTo(dragged, QPoint(105, 45));
    ui.Release(dragged, QPoint(5, 5));
    QCOMPARE(dragged->pos(), QPoint(150, 90));
    QCOMPARE(ui.state.EdgeStarted, 1);
    QCOMPARE(ui.state.FirstPoint, 3);
    ui.form1->ComboBox2->setEditText(QStringLiteral("2"));
    ui.form1->ComboBox3->addItem(QStringLiteral("1"));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QVERIFY(ui.Markers().isEmpty());
    QCOMPARE(ui.state.PointCount, 0);
    QCOMPARE(ui.state.WeightMatrix.size(), 0u);
    QCOMPARE(ui.state.EdgeStarted, 0);
    QVERIFY(!ui.form1->Area->HasPicture());
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("0"));
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("0"));
    QCOMPARE(ui.form1->ComboBox2->currentText(), QString());
    QCOMPARE(ui.form1->ComboBox3->count(), 1);
    QVERIFY(ui.form1->Components().FindComponent(QStringLiteral("Area")));
    QVERIFY(ui.form1->Components().FindComponent(QStringLiteral("Empty")));
    ui.CreateAt(60, 60);
    QCOMPARE(ui.Markers().first()->objectName(), QStringLiteral("Point1"));

    // The begun edge is forgotten: a double-click on new vertex 1 joins it to no stale vertex 3.
    ui.CreateAt(200, 60);
    ui.CreateAt(340, 60);
    ui.DoubleClick(ui.Marker(1));
    QCOMPARE(ui.state.EdgeStarted, 0);
    QCOMPARE(ui.state.WeightMatrix.size(), 3u);
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b)
            QVERIFY2(ui.state.WeightMatrix[a][b] == 0, qPrintable(QStringLiteral("cell %1,%2").arg(a).arg(b)));
    QVERIFY(!ui.form1->Area->HasPicture());
    ui.Key(ui.form1.get(), Qt::Key_F2);
    QFile saved(QStringLiteral("Graph.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("3\r\n0 0 0 \r\n0 0 0 \r\n0 0 0 \r\n"));
}

void TestMarkers::pictureFailures_data()
{
    QTest::addColumn<QString>("kind"); // what stands in the picture's place: file, none, directory, pipe, device
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // %1 stands for the picture's full path
    QTest::newRow("missing") << "none" << QByteArray() << "Cannot open file \"%1\". No such file or directory.";
    // A directory in the file's place fails for root too, unlike a file without read permission.
    QTest::newRow("directory") << "directory" << QByteArray() << "Cannot open file \"%1\". Is a directory.";
    // Opening a pipe with no writer would wait forever; a device holds no picture.
    QTest::newRow("named pipe") << "pipe" << QByteArray() << "Bitmap image is not valid.";
    QTest::newRow("link to a zero device") << "device" << QByteArray() << "Bitmap image is not valid.";
    QTest::newRow("empty") << "file" << QByteArray("") << "Bitmap image is not valid.";
    QTest::newRow("not a bitmap") << "file" << QByteArray("GIF89a....") << "Bitmap image is not valid.";
    QTest::newRow("header cut short") << "file" << QByteArray("BM\x10\x00\x00", 5) << "Stream read error.";
}

void TestMarkers::pictureFailures()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    const QString picture = QStringLiteral("Вершина.bmp");
    QFile::remove(picture);
    if (kind == "directory")
        QVERIFY(QDir().mkdir(picture));
    else if (kind == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(picture).constData(), 0666), 0);
    else if (kind == "device") {
        // A zero device of the test's own, never one of the machine's.
        MakePrivateDevice("zero", DeviceKind::Zero);
        QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("zero")), picture));
    } else if (kind == "file")
        WriteFile(picture, bytes);
    ui.form2->Edit1->setText(QStringLiteral("3"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));

    QCOMPARE(ui.boxes.Texts(), QStringList{message.arg(QDir::current().absoluteFilePath(picture))});
    // The counter advanced, the matrix did not grow, an invisible remains and the rest of the command
    // did not run.
    QCOMPARE(ui.state.PointCount, 3);
    QCOMPARE(ui.state.WeightMatrix.size(), 2u);
    QCOMPARE(ui.Markers().size(), 3);
    kit::Image* remains = ui.Markers().last();
    QVERIFY(remains->objectName().isEmpty());
    QVERIFY(!remains->isVisible());
    QVERIFY(!remains->parentWidget());
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("2"));

    // The next new graph destroys it; with the picture back, numbering restarts at 1.
    QPointer<kit::Image> watch(remains);
    ui.form1->NewGraph();
    QVERIFY(watch.isNull());
    QVERIFY(ui.Markers().isEmpty());
    if (kind == "directory")
        QDir().rmdir(picture);
    QFile::remove(picture);
    QFile::copy(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"), picture);
    ui.CreateAt(50, 50);
    QCOMPARE(ui.state.PointCount, 1);
}

void TestMarkers::markerWithoutNumberDrawsNothing()
{
    UiFixture ui;
    ui.CreateAt(100, 100, 2);
    ui.FailOneCreation();
    ui.CreateAt(300, 200);
    // Vertex 3 has cells but no marker.
    QCOMPARE(ui.state.PointCount, 4);
    QCOMPARE(ui.state.WeightMatrix.size(), 4u);
    QVERIFY(!ui.Marker(3));
    ui.state.WeightMatrix[2][0] = ui.state.WeightMatrix[0][2] = 1;
    ui.form1->DrawGraph();
    QVERIFY(!ui.form1->Area->HasPicture());
    ui.state.WeightMatrix[3][0] = 1;
    ui.form1->DrawGraph();
    QVERIFY(ui.form1->Area->HasPicture());
}

void TestMarkers::vertexBoundAcrossPresses()
{
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QString::number(plexaro::kMaxVertices - 1));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.state.PointCount, plexaro::kMaxVertices - 1);
    ui.form2->Edit1->setText(QStringLiteral("2"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф не может содержать больше 5000 вершин.")});
    QCOMPARE(ui.state.PointCount, plexaro::kMaxVertices - 1);
    ui.form2->Edit1->setText(QStringLiteral("1"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.state.PointCount, plexaro::kMaxVertices);
    QCOMPARE(ui.state.WeightMatrix.size(), std::size_t(plexaro::kMaxVertices));
}

void TestMarkers::extremePositions_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("2147483647, 100") << INT_MAX << 100;
    QTest::newRow("100, -2147483648") << 100 << INT_MIN;
    QTest::newRow("-2147483648, 2147483647") << INT_MIN << INT_MAX;
    QTest::newRow("2147483647, -2147483648") << INT_MAX << INT_MIN;
}

// In the sanitizer build a 32-bit overflow anywhere on the way (placing, centre, stamping, dragging,
// Qt's geometry) ends this test.
void TestMarkers::extremePositions()
{
    QFETCH(int, x);
    QFETCH(int, y);
    UiFixture ui;
    ui.CreateAt(x, y);
    ui.CreateAt(300, 100);
    QCOMPARE(ui.boxes.Texts(), QStringList());
    kit::Image* far = ui.Marker(1);
    QCOMPARE(far->Left(), x);
    QCOMPARE(far->Top(), y);
    QVERIFY(!far->geometry().intersects(ui.form1->Client()->rect()));

    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;
    ui.form1->Draw(1, 2);
    ui.form1->DrawGraph();
    ui.Key(ui.form1->SpeedButton1, Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    QImage saved(ui.WorkDir() + QStringLiteral("/Graph.bmp"));
    QCOMPARE(saved.size(), QSize(495, 298));
    // The three searches ring the far vertex and draw the far edge in blue.
    for (const auto& [box, button] : {std::pair{ui.form1->ComboBox1, ui.form1->SpeedButton2},
                                      std::pair{ui.form1->ComboBox2, ui.form1->SpeedButton3},
                                      std::pair{ui.form1->ComboBox3, ui.form1->SpeedButton4}}) {
        box->setEditText(QStringLiteral("1"));
        ui.Click(button, QPoint(12, 12));
    }
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});

    // Drag steps outwards stop at the 32-bit limits; one back moves by the pointer's offset.
    const int outX = x > 0 ? 1000 : -1000;
    const int outY = y > 0 ? 1000 : -1000;
    const auto step = [](qint64 from, int by) { return int(std::clamp<qint64>(from + by - 5, INT_MIN, INT_MAX)); };
    ui.form1->MoveImage(far, {Qt::LeftButton, {}}, outX, outY);
    QCOMPARE(far->Left(), step(x, outX));
    QCOMPARE(far->Top(), step(y, outY));
    ui.form1->MoveImage(far, {Qt::LeftButton, {}}, 5 - outX, 5 - outY);
    QCOMPARE(far->Left(), step(step(x, outX), 5 - outX));
    QCOMPARE(far->Top(), step(step(y, outY), 5 - outY));
    QVERIFY(x != INT_MAX || far->Left() == INT_MAX - 1000);
}

void TestMarkers::edgeToAFarVertexGoesTowardsIt_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QPoint>("black1");
    QTest::addColumn<QPoint>("black2");
    QTest::addColumn<QPoint>("white");
    // The near vertex is at (300, 100): its centre is area point (305, 77).
    QTest::newRow("2147483645, 100") << 2147483645 << 100 << QPoint(400, 77) << QPoint(494, 77) << QPoint(200, 77);
    QTest::newRow("-2147483648, 100") << INT_MIN << 100 << QPoint(200, 77) << QPoint(0, 77) << QPoint(400, 77);
    QTest::newRow("300, 2147483647") << 300 << INT_MAX << QPoint(305, 200) << QPoint(305, 297) << QPoint(305, 20);
    QTest::newRow("300, -2147483648") << 300 << INT_MIN << QPoint(305, 20) << QPoint(305, 0) << QPoint(305, 200);
    QTest::newRow("2147483645, 2147483645")
        << 2147483645 << 2147483645 << QPoint(405, 177) << QPoint(425, 197) << QPoint(200, 177);
}

void TestMarkers::edgeToAFarVertexGoesTowardsIt()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QPoint, black1);
    QFETCH(QPoint, black2);
    QFETCH(QPoint, white);
    UiFixture ui;
    ui.CreateAt(x, y);
    ui.CreateAt(300, 100);
    ui.form1->Draw(2, 1);
    QImage picture = ui.AreaPicture();
    QVERIFY(IsBlack(picture, black1));
    QVERIFY(IsBlack(picture, black2));
    QCOMPARE(picture.pixelColor(white), QColor(Qt::white));

    ui.state.WeightMatrix[0][1] = 1;
    ui.form1->DrawGraph();
    picture = ui.AreaPicture();
    QVERIFY(IsBlack(picture, black1));
    QVERIFY(IsBlack(picture, black2));
    QCOMPARE(picture.pixelColor(white), QColor(Qt::white));
}

void TestMarkers::markersOfOnePictureShareItsCopies_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QColor>("stampAt5x5"); // in "Graph.bmp", from a marker at the area's corner
    QTest::newRow("4096 x 4096 RLE8, 1084 bytes") << large_pictures::Rle4096() << QColor(Qt::white);
    QTest::newRow("150 x 150 24-bit, 67,854 bytes") << large_pictures::Plain24(150, 150) << QColor(Qt::black);
}

void TestMarkers::markersOfOnePictureShareItsCopies()
{
    QFETCH(QByteArray, picture);
    QFETCH(QColor, stampAt5x5);
    UiFixture ui;
    WriteFile(QStringLiteral("Вершина.bmp"), picture);
    constexpr int kMarkers = 20;
    const long rise = PeakRiseKiB([&] {
        ui.CreateAt(0, 28, kMarkers);
        (void)ui.form1->grab(); // every marker paints its transparent picture
        ui.Key(ui.form1.get(), Qt::Key_F2); // and is stamped onto "Graph.bmp"
    });
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    const QList<kit::Image*> markers = ui.Markers();
    QCOMPARE(markers.size(), kMarkers);
    for (kit::Image* marker : markers) {
        QCOMPARE(marker->Picture().constBits(), markers[0]->Picture().constBits());
        QCOMPARE(marker->ShownPicture().constBits(), markers[0]->ShownPicture().constBits());
    }
    const QImage saved(QStringLiteral("Graph.bmp"));
    QCOMPARE(saved.size(), QSize(495, 298));
    QCOMPARE(saved.pixelColor(5, 5), stampAt5x5);
    QCOMPARE(saved.pixelColor(300, 200), QColor(Qt::white));
    if (rise < 0)
        QSKIP("the kernel keeps no resettable peak of resident memory");
    // One decoded picture and one transparent copy: 128 MiB for the large one, where a copy per
    // marker would take 64 MiB each.
    QVERIFY2(rise < 256 * 1024, qPrintable(QStringLiteral("the markers raised the resident peak by %1 KiB").arg(rise)));
}

void TestMarkers::longFieldsAreReadOncePerPress_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<bool>("random");
    QTest::addColumn<int>("made");
    QTest::addColumn<QString>("error");
    const QString zeros(100000, QLatin1Char('0'));
    const QString spaces(100000, QLatin1Char(' '));
    QTest::newRow("zeros in all three") << zeros + "40"
                                        << "-" + zeros + "3"
                                        << "$" + zeros + "FF" << false << 40 << QString();
    QTest::newRow("spaces before all three")
        << spaces + "40" << spaces + "7" << spaces + "x10" << false << 40 << QString();
    QTest::newRow("random places: X and Y unread") << zeros + "40"
                                                   << "bad"
                                                   << "bad" << true << 40 << QString();
    QTest::newRow("a bad X after zeros") << zeros + "40" << zeros + "7."
                                         << "1" << false << 0 << "'" + zeros + "7.' is not a valid integer value.";
    QTest::newRow("a bad count after zeros") << zeros + "4e1"
                                             << "1"
                                             << "1" << false << 0 << "'" + zeros + "4e1' is not a valid integer value.";
}

// The count is read before each vertex and X and Y for each, as they stand; a text that stays the
// same is converted once per press all the same, with the same outcome as a short text of its value.
void TestMarkers::longFieldsAreReadOncePerPress()
{
    QFETCH(QString, count);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(bool, random);
    QFETCH(int, made);
    QFETCH(QString, error);
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(random);
    ui.form2->Edit1->setText(count);
    ui.form2->Edit2->setText(x);
    ui.form2->Edit3->setText(y);
    const std::uint64_t before = plexaro::detail::ConvertedCharacters();
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    const std::uint64_t read = plexaro::detail::ConvertedCharacters() - before;
    QCOMPARE(ui.boxes.Texts(), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(ui.state.PointCount, made);
    QCOMPARE(ui.Markers().size(), made);
    const qsizetype fields = count.size() + (random ? 0 : x.size() + y.size());
    QVERIFY2(read <= std::uint64_t(fields),
             qPrintable(QStringLiteral("%1 characters converted for fields of %2").arg(read).arg(fields)));
    if (made == 0)
        return;
    QCOMPARE(ui.form1->Label1->text(), QString::number(made));
    for (kit::Image* marker : ui.Markers()) {
        if (random) {
            QVERIFY(marker->Left() >= 0 && marker->Left() < 495);
            QVERIFY(marker->Top() >= 28 && marker->Top() < 326);
        } else {
            QCOMPARE(marker->Left(), plexaro::StrToInt(x.toStdString()));
            QCOMPARE(marker->Top(), plexaro::StrToInt(y.toStdString()));
        }
    }
}

QTEST_MAIN(TestMarkers)
#include "test_Markers.moc"
