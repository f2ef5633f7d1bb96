// SPDX-License-Identifier: MIT
// The search toolbar: the drop-down lists opened with real mouse and key input, and the three
// searches with their highlights checked on the drawing area's picture.
#include "UiFixture.h"

#include "Errors.h"
#include "PeakMemory.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QStringListModel>
#include <QTest>

#include <set>
#include <unordered_set>

namespace {

const QColor kBlue(0, 0, 255);

// The centre of vertex k's marker in drawing-area coordinates.
QPoint Centre(const UiFixture& ui, int k)
{
    const kit::Image* m = ui.Marker(k);
    return QPoint(m->x() + 5, m->y() + 5 - 28);
}

// Whether p or one of its eight neighbours has the colour; lines two pixels wide may fall either side.
bool Near(const QImage& picture, QPoint p, const QColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (picture.pixelColor(p + QPoint(dx, dy)) == colour)
                return true;
    return false;
}

// A blue ring of radius 10 round the centre: blue at its four compass points.
bool RingAround(const QImage& picture, QPoint c)
{
    for (const QPoint d : {QPoint(10, 0), QPoint(-10, 0), QPoint(0, 10), QPoint(0, -10)})
        if (!Near(picture, c + d, kBlue))
            return false;
    return true;
}

bool AnyRingPixel(const QImage& picture, QPoint c)
{
    for (const QPoint d : {QPoint(10, 0), QPoint(-10, 0), QPoint(0, 10), QPoint(0, -10)})
        if (Near(picture, c + d, kBlue))
            return true;
    return false;
}

// The vertices of the five-vertex graph that are ringed and should not be, or the other way round.
QString WrongRings(const UiFixture& ui, const QImage& picture, const QList<int>& ringed)
{
    QStringList wrong;
    for (int k = 1; k <= 5; ++k)
        if (ringed.contains(k) ? !RingAround(picture, Centre(ui, k)) : AnyRingPixel(picture, Centre(ui, k)))
            wrong << QString::number(k);
    return wrong.join(QLatin1Char(' '));
}

QPoint Midpoint(const UiFixture& ui, int p, int q)
{
    return (Centre(ui, p) + Centre(ui, q)) / 2;
}

// Five vertices: 1-2 and 2-3 of weight 5, 1-3 of weight 2, 2-4 of weight -4, vertex 5 alone.
// Degrees 2, 3, 2, 1, 0. The lines cross nowhere near their midpoints or the vertices.
void BuildGraph(UiFixture& ui)
{
    for (const QPoint at : {QPoint(100, 100), QPoint(300, 100), QPoint(100, 250), QPoint(300, 250), QPoint(200, 250)})
        ui.CreateAt(at.x(), at.y());
    ui.Join(1, 2, QStringLiteral("5"));
    ui.Join(1, 3, QStringLiteral("2"));
    ui.Join(2, 3, QStringLiteral("5"));
    ui.Join(2, 4, QStringLiteral("-4"));
}

const QList<QPair<int, int>> kEdges = {{1, 2}, {1, 3}, {2, 3}, {2, 4}};

QStringList Entries(const QComboBox* box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

// The real ways to open a combo box's list: a press on its arrow, Alt+Down.
void Open(UiFixture& ui, QComboBox* box, const QString& way)
{
    if (way == QLatin1String("mouse"))
        ui.Click(box, QPoint(box->width() - 7, box->height() / 2));
    else
        ui.Key(box, Qt::Key_Down, Qt::AltModifier);
}

// The list opens on its first row, at the top, though the field then shows the vertex count, the
// text of the last entry; the box's own entry stays none.
void OpenedOnTheFirstRow(QComboBox* box, int vertices)
{
    QAbstractItemView* view = box->view();
    QCOMPARE(box->currentText(), QString::number(vertices));
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(box->currentIndex(), -1);
}

// Clicks an entry of the open list with the mouse, through the list's own window.
void Pick(QComboBox* box, int row)
{
    QAbstractItemView* view = box->view();
    const QPoint at = view->viewport()->mapTo(view->window(), view->visualRect(view->model()->index(row, 0)).center());
    QTest::mouseMove(view->window()->windowHandle(), at);
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!view->isVisible());
}

// Rows without end, whose texts are their numbers; keeps the rows whose index or text was asked for.
class CountedRows : public QAbstractListModel {
public:
    explicit CountedRows(int rows)
        : rows_(rows)
    {
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        asked.insert(row);
        return QAbstractListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        asked.insert(index.row());
        return role == Qt::DisplayRole ? QVariant(QString::number(index.row())) : QVariant();
    }
    mutable std::set<int> asked;

private:
    int rows_;
};

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void openingFillsTheList_data();
    void openingFillsTheList();
    void numberListAfterAFailedCreation_data();
    void numberListAfterAFailedCreation();
    void f4InABoxIsTheCommandKeyAlone();
    void anEmptyListOpensOnOneEmptyRow();
    void listShowsAtMostEightRows();
    void listRowsAreThirteenPixelsHigh_data();
    void listRowsAreThirteenPixelsHigh();
    void keysKeepTheCurrentRowWhollyInSight();
    void listsKeepTheirEntriesAfterANewGraph();
    void openingErasesTypedTextAndPickingSetsIt();
    void typingCompletesFromTheCurrentList();
    void numberSearch_data();
    void numberSearch();
    void degreeSearch_data();
    void degreeSearch();
    void weightSearch_data();
    void weightSearch();
    void ringHidesTheEdgeEndsAndLeavesTheBlackPen();
    void ringIsThreePixelsWideRoundATwentyPixelBox_data();
    void ringIsThreePixelsWideRoundATwentyPixelBox();
    void edgeHighlightIsTwoPixelsWide_data();
    void edgeHighlightIsTwoPixelsWide();
    void edgeAddedAfterAHighlightIsBlack();
    void weightSearchWithMoreEntriesThanVertices();
    void vertexWithoutAMarkerHighlightsNothing();
    void publishedDoubleNumAndEnter();
    void boxesAreNamedOnceByTheirButtons();
    void listsReadAsListsOfTheirRows_data();
    void listsReadAsListsOfTheirRows();
    void aFarRowIsReadAlone();
    void glyphs_data();
    void glyphs();
    void buttonsShowTheirGlyphsPixelForPixel_data();
    void buttonsShowTheirGlyphsPixelForPixel();
    void valueEntriesReadAsTheirDecimalTexts();
    void valueEntriesCompleteAsTexts_data();
    void valueEntriesCompleteAsTexts();
    void aListOfHalfAMillionWeights();
    void valueEntriesMatchAsQtsOwnList();
};

void TestSearch::openingFillsTheList_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    for (const QString& way : {QStringLiteral("mouse"), QStringLiteral("Alt+Down")}) {
        QTest::newRow(qPrintable("ComboBox1 " + way))
            << "ComboBox1" << way << "5" << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow(qPrintable("ComboBox2 " + way)) << "ComboBox2" << way << "" << QStringList{"2", "3", "1", "0"};
        QTest::newRow(qPrintable("ComboBox3 " + way)) << "ComboBox3" << way << "" << QStringList{"5", "2", "-4"};
    }
}

void TestSearch::openingFillsTheList()
{
    QFETCH(QString, box);
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    UiFixture ui;
    BuildGraph(ui);
    auto* combo = ui.form1->Components().Find<QComboBox>(box);
    // What stood in the box before is gone: the handler clears list and text first.
    combo->addItems({QStringLiteral("9"), QStringLiteral("8")});
    combo->setEditText(QStringLiteral("77"));
    Open(ui, combo, way);
    QTRY_VERIFY(combo->view()->isVisible());
    QCOMPARE(Entries(combo), entries);
    QCOMPARE(combo->currentText(), text);
    QVERIFY(!ui.form2->isVisible());
    QVERIFY(ui.boxes.boxes.isEmpty());
    combo->hidePopup();
}

void TestSearch::numberListAfterAFailedCreation_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    // A press that fails on the vertex picture counts its vertex, and the matrix grows only with the
    // next creation that gets as far.
    QTest::newRow("2, failed") << 2 << 0 << "2" << QStringList{"1", "2", "3"};
    QTest::newRow("0, failed") << 0 << 0 << "0" << QStringList{"1"};
    QTest::newRow("2, failed, 1 more") << 2 << 1 << "4" << QStringList{"1", "2", "3", "4"};
}

// Opened, ComboBox1 reads the matrix's size and lists 1 to the vertex count: after a creation that
// failed on the vertex picture the two differ.
void TestSearch::numberListAfterAFailedCreation()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    UiFixture ui;
    if (before)
        ui.CreateAt(100, 100, before);
    ui.FailOneCreation();
    QCOMPARE(ui.boxes.boxes.size(), 1);
    if (after)
        ui.CreateAt(300, 100, after);
    QCOMPARE(ui.state.PointCount, entries.size());
    QCOMPARE(int(ui.state.WeightMatrix.size()), text.toInt());
    for (const QString& way : {QStringLiteral("mouse"), QStringLiteral("Alt+Down")}) {
        QComboBox* box = ui.form1->ComboBox1;
        Open(ui, box, way);
        QTRY_VERIFY(box->view()->isVisible());
        QCOMPARE(box->currentText(), text);
        QCOMPARE(Entries(box), entries);
        box->hidePopup();
        QTRY_VERIFY(!box->view()->isVisible());
    }
}

void TestSearch::f4InABoxIsTheCommandKeyAlone()
{
    UiFixture ui;
    BuildGraph(ui);
    for (QComboBox* box : {ui.form1->ComboBox1, ui.form1->ComboBox2, ui.form1->ComboBox3}) {
        box->setEditText(QStringLiteral("77"));
        ui.Key(box, Qt::Key_F4);
        QVERIFY(ui.form2->isVisible());
        // No list opens to take the first click meant for the settings, and nothing is filled.
        QVERIFY(!box->view()->isVisible());
        QCOMPARE(box->count(), 0);
        QCOMPARE(box->currentText(), QStringLiteral("77"));
        ui.form2->hide();
    }
}

void TestSearch::anEmptyListOpensOnOneEmptyRow()
{
    UiFixture ui;
    QComboBox* box = ui.form1->ComboBox1;
    for (const QString& way : {QStringLiteral("mouse"), QStringLiteral("Alt+Down")}) {
        box->setEditText(QStringLiteral("7"));
        Open(ui, box, way);
        QTRY_VERIFY(box->view()->isVisible());
        QCOMPARE(box->count(), 0);
        QCOMPARE(box->currentText(), QStringLiteral("0"));
        QVERIFY(box->view()->viewport()->height() >= 13);
        QVERIFY(box->view()->viewport()->height() < 26);
        box->hidePopup();
    }
    // Every search on an empty graph only resets the drawing area.
    for (kit::SpeedButton* button : {ui.form1->SpeedButton2, ui.form1->SpeedButton3, ui.form1->SpeedButton4}) {
        ui.Click(button, QPoint(12, 12));
        QVERIFY(!ui.form1->Area->HasPicture());
    }
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestSearch::listShowsAtMostEightRows()
{
    UiFixture ui;
    QComboBox* box = ui.form1->ComboBox1;
    for (const int vertices : {3, 12}) {
        ui.form1->NewGraph();
        ui.CreateAt(50, 50, vertices);
        Open(ui, box, QStringLiteral("Alt+Down"));
        QTRY_VERIFY(box->view()->isVisible());
        QCOMPARE(box->count(), vertices);
        QCOMPARE(box->view()->viewport()->height() / 13, std::min(vertices, 8));
        box->hidePopup();
    }
}

void TestSearch::listRowsAreThirteenPixelsHigh_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("shown");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("9") << 9 << 8;
    QTest::newRow("20") << 20 << 8;
}

// The open list is as high as its rows, at most 8 of them, and every row is 13 pixels high; on the
// screen, the row under the pointer is highlighted over exactly its 13 pixels.
void TestSearch::listRowsAreThirteenPixelsHigh()
{
    QFETCH(int, vertices);
    QFETCH(int, shown);
    UiFixture ui;
    ui.CreateAt(50, 50, vertices);
    QComboBox* box = ui.form1->ComboBox1;
    Open(ui, box, QStringLiteral("mouse"));
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    OpenedOnTheFirstRow(box, vertices);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(box->count(), vertices);
    QWidget* rows = view->viewport();
    QCOMPARE(rows->height(), 13 * shown);
    for (int i = 0; i < vertices; ++i)
        QCOMPARE(view->visualRect(view->model()->index(i, 0)), QRect(0, 13 * i, rows->width(), 13));

    for (const int row : {0, shown - 1}) {
        const QPoint at = rows->mapTo(view->window(), QPoint(rows->width() / 2, 13 * row + 6));
        QTest::mouseMove(view->window()->windowHandle(), at - QPoint(1, 0));
        QTest::mouseMove(view->window()->windowHandle(), at);
        QTRY_COMPARE(view->currentIndex().row(), row);
        const QImage picture = rows->grab().toImage();
        // Right of the row's text, the list's base colour where no row is highlighted.
        const QColor base = view->palette().color(QPalette::Base);
        QList<int> lit;
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixelColor(picture.width() - 3, y) != base)
                lit << y;
        QCOMPARE(lit.size(), 13);
        QCOMPARE(lit.first(), 13 * row);
        QCOMPARE(lit.last(), 13 * row + 12);
    }
    box->hidePopup();
}

// Down and Up through a list of 20 entries, 8 in sight: after every key the current row lies wholly
// inside the rows shown, neither cut at an edge nor one row beyond it.
void TestSearch::keysKeepTheCurrentRowWhollyInSight()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 20);
    QComboBox* box = ui.form1->ComboBox1;
    Open(ui, box, QStringLiteral("Alt+Down"));
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->viewport()->height(), 8 * 13);
    // The list opens on its first row, in sight; then Down to the last row, and Up back to the first.
    OpenedOnTheFirstRow(box, 20);
    if (QTest::currentTestFailed())
        return;
    QList<QPair<Qt::Key, int>> steps;
    for (int row = 1; row < 20; ++row)
        steps.append({Qt::Key_Down, row});
    for (int row = 18; row >= 0; --row)
        steps.append({Qt::Key_Up, row});
    for (const auto& [key, row] : steps) {
        QTest::keyClick(view, key);
        QCOMPARE(view->currentIndex().row(), row);
        const QRect shown = view->visualRect(view->currentIndex());
        QVERIFY2(view->viewport()->rect().contains(shown),
                 qPrintable(QStringLiteral("row %1 at %2..%3 of 0..%4")
                                .arg(row)
                                .arg(shown.top())
                                .arg(shown.bottom())
                                .arg(view->viewport()->height() - 1)));
    }
    box->hidePopup();
}

void TestSearch::listsKeepTheirEntriesAfterANewGraph()
{
    UiFixture ui;
    BuildGraph(ui);
    for (QComboBox* box : {ui.form1->ComboBox1, ui.form1->ComboBox2, ui.form1->ComboBox3}) {
        Open(ui, box, QStringLiteral("Alt+Down"));
        QTRY_VERIFY(box->view()->isVisible());
        box->hidePopup();
    }
    ui.form1->ComboBox3->setEditText(QStringLiteral("5"));
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    QCOMPARE(ui.state.PointCount, 0);
    QCOMPARE(Entries(ui.form1->ComboBox1), QStringList({"1", "2", "3", "4", "5"}));
    QCOMPARE(Entries(ui.form1->ComboBox2), QStringList({"2", "3", "1", "0"}));
    QCOMPARE(Entries(ui.form1->ComboBox3), QStringList({"5", "2", "-4"}));
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("0"));
    QCOMPARE(ui.form1->ComboBox2->currentText(), QString());
    QCOMPARE(ui.form1->ComboBox3->currentText(), QStringLiteral("5"));
    // Opened again, a list shows the graph of now.
    ui.CreateAt(50, 50, 2);
    Open(ui, ui.form1->ComboBox2, QStringLiteral("mouse"));
    QTRY_VERIFY(ui.form1->ComboBox2->view()->isVisible());
    QCOMPARE(Entries(ui.form1->ComboBox2), QStringList{"0"});
    ui.form1->ComboBox2->hidePopup();
}

void TestSearch::openingErasesTypedTextAndPickingSetsIt()
{
    UiFixture ui;
    BuildGraph(ui);
    QComboBox* box = ui.form1->ComboBox3;
    box->setFocus();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("-4"));
    QCOMPARE(box->currentText(), QStringLiteral("-4"));
    Open(ui, box, QStringLiteral("Alt+Down"));
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->currentText(), QString());
    // Closed without a pick, the field stays empty and a search only redraws the edges.
    QTest::keyClick(box->view(), Qt::Key_Escape);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentText(), QString());
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    QImage picture = ui.AreaPicture();
    for (const auto& [p, q] : kEdges)
        QVERIFY(Near(picture, Midpoint(ui, p, q), Qt::black) && !Near(picture, Midpoint(ui, p, q), kBlue));

    // Picking the second entry sets the text to it.
    Open(ui, box, QStringLiteral("Alt+Down"));
    QTRY_VERIFY(box->view()->isVisible());
    Pick(box, 1);
    QCOMPARE(box->currentText(), QStringLiteral("2"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    picture = ui.AreaPicture();
    QVERIFY(Near(picture, Midpoint(ui, 1, 3), kBlue));
    QVERIFY(!Near(picture, Midpoint(ui, 1, 2), kBlue));
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestSearch::typingCompletesFromTheCurrentList()
{
    UiFixture ui;
    ui.CreateAt(100, 100, 2);
    // Weights in list order 25, 12, 1 (inner index outer).
    ui.state.WeightMatrix[1][0] = 25;
    ui.state.WeightMatrix[0][1] = 12;
    ui.state.WeightMatrix[1][1] = 1;
    QComboBox* box = ui.form1->ComboBox3;
    Open(ui, box, QStringLiteral("mouse"));
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    box->setFocus();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("1"));
    // The first entry that begins with the typed text, its untyped rest selected.
    QCOMPARE(box->currentText(), QStringLiteral("12"));
    QCOMPARE(box->lineEdit()->selectedText(), QStringLiteral("2"));
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("3"));
    QCOMPARE(box->currentText(), QStringLiteral("3"));
    QVERIFY(!box->lineEdit()->hasSelectedText());
    // Return searches nothing and adds nothing: the list changes only when it opens.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(Entries(box), QStringList({"25", "12", "1"}));
    QVERIFY(!ui.form1->Area->HasPicture());

    // Completion follows the list as it was last filled.
    ui.state.WeightMatrix[0][1] = 0;
    ui.state.WeightMatrix[1][0] = 30;
    Open(ui, box, QStringLiteral("mouse"));
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    QCOMPARE(Entries(box), QStringList({"30", "1"}));
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("3"));
    QCOMPARE(box->currentText(), QStringLiteral("30"));
    QCOMPARE(box->lineEdit()->selectedText(), QStringLiteral("0"));

    // Letters match in their own case only, so what is filled in is always an entry as it stands.
    kit::ComboBox letters(ui.form1->Client());
    letters.AddItems({QStringLiteral("Ab")});
    letters.show();
    letters.setFocus();
    QTest::keyClicks(letters.lineEdit(), QStringLiteral("a"));
    QCOMPARE(letters.currentText(), QStringLiteral("a"));
    letters.lineEdit()->clear();
    QTest::keyClicks(letters.lineEdit(), QStringLiteral("A"));
    QCOMPARE(letters.currentText(), QStringLiteral("Ab"));
}

void TestSearch::numberSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("vertex");
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("$2") << "$2" << 2;
    QTest::newRow("leading space") << " 2" << 2;
    QTest::newRow("trailing space") << "2 " << 0;
    QTest::newRow("n") << "5" << 5;
    QTest::newRow("n + 1") << "6" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("-1") << "-1" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("huge") << "99999999999" << 0;
    QTest::newRow("largest") << "2147483647" << 0;
}

void TestSearch::numberSearch()
{
    QFETCH(QString, text);
    QFETCH(int, vertex);
    UiFixture ui;
    BuildGraph(ui);
    // An earlier highlight, which every search erases first.
    ui.form1->ComboBox1->setEditText(QStringLiteral("1"));
    ui.Click(ui.form1->SpeedButton2, QPoint(12, 12));
    QVERIFY(RingAround(ui.AreaPicture(), Centre(ui, 1)));

    ui.form1->ComboBox1->setEditText(text);
    ui.Click(ui.form1->SpeedButton2, QPoint(12, 12));
    const QImage picture = ui.AreaPicture();
    const QString wrong = WrongRings(ui, picture, vertex ? QList<int>{vertex} : QList<int>{});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    for (const auto& [p, q] : kEdges)
        QVERIFY(Near(picture, Midpoint(ui, p, q), Qt::black));
    QVERIFY(ui.boxes.boxes.isEmpty());
    QCOMPARE(ui.form1->ComboBox1->currentText(), text);
    QCOMPARE(ui.state.PointCount, 5);
}

void TestSearch::degreeSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("vertices");
    QTest::newRow("2") << "2" << QList<int>{1, 3};
    QTest::newRow("3") << "3" << QList<int>{2};
    QTest::newRow("1") << "1" << QList<int>{4};
    QTest::newRow("0 is offered but finds nothing") << "0" << QList<int>{};
    QTest::newRow("n") << "5" << QList<int>{};
    QTest::newRow("4") << "4" << QList<int>{};
    QTest::newRow("$3") << "$3" << QList<int>{2};
    QTest::newRow("abc") << "abc" << QList<int>{};
}

void TestSearch::degreeSearch()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, vertices);
    UiFixture ui;
    BuildGraph(ui);
    ui.form1->ComboBox2->setEditText(text);
    ui.Click(ui.form1->SpeedButton3, QPoint(12, 12));
    const QImage picture = ui.AreaPicture();
    const QString wrong = WrongRings(ui, picture, vertices);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestSearch::weightSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("blueEdges"); // indices into kEdges
    QTest::newRow("shared by two edges") << "5" << QList<int>{0, 2};
    QTest::newRow("2") << "2" << QList<int>{1};
    QTest::newRow("negative") << "-4" << QList<int>{3};
    QTest::newRow("$5") << "$5" << QList<int>{0, 2};
    QTest::newRow("0") << "0" << QList<int>{};
    QTest::newRow("absent") << "7" << QList<int>{};
    QTest::newRow("trailing space") << "5 " << QList<int>{};
    QTest::newRow("huge") << "99999999999" << QList<int>{};
}

void TestSearch::weightSearch()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, blueEdges);
    UiFixture ui;
    BuildGraph(ui);
    // An earlier highlight, which every search erases first.
    ui.form1->ComboBox3->setEditText(QStringLiteral("-4"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    QVERIFY(Near(ui.AreaPicture(), Midpoint(ui, 2, 4), kBlue));

    ui.form1->ComboBox3->setEditText(text);
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    const QImage picture = ui.AreaPicture();
    for (int i = 0; i < kEdges.size(); ++i) {
        const QPoint mid = Midpoint(ui, kEdges[i].first, kEdges[i].second);
        if (blueEdges.contains(i))
            QVERIFY2(Near(picture, mid, kBlue) && !Near(picture, mid, Qt::black), qPrintable(QString::number(i)));
        else
            QVERIFY2(Near(picture, mid, Qt::black) && !Near(picture, mid, kBlue), qPrintable(QString::number(i)));
    }
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestSearch::ringHidesTheEdgeEndsAndLeavesTheBlackPen()
{
    UiFixture ui;
    BuildGraph(ui);
    ui.form1->ComboBox1->setEditText(QStringLiteral("2"));
    ui.Click(ui.form1->SpeedButton2, QPoint(12, 12));
    const QImage picture = ui.AreaPicture();
    const QPoint c = Centre(ui, 2);
    QVERIFY(RingAround(picture, c));
    // Edges 1-2 and 2-4 end at the centre; the white disc hides their last pixels.
    QCOMPARE(picture.pixelColor(c + QPoint(-5, 0)), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(c + QPoint(0, 5)), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(c), QColor(Qt::white));
    // Outside the ring the edges stay black.
    QCOMPARE(picture.pixelColor(c + QPoint(-20, 0)), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(c + QPoint(0, 20)), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(c + QPoint(-14, -14)), QColor(Qt::white));
    QCOMPARE(ui.form1->Area->GetCanvas().PenColor(), QColor(Qt::black));
    QCOMPARE(ui.form1->Area->GetCanvas().PenWidth(), 1);

    ui.form1->ShowRebro(1, 3);
    QCOMPARE(ui.form1->Area->GetCanvas().PenColor(), QColor(Qt::black));
    QCOMPARE(ui.form1->Area->GetCanvas().PenWidth(), 1);
    QVERIFY(Near(ui.AreaPicture(), Midpoint(ui, 1, 3), kBlue));
}

void TestSearch::ringIsThreePixelsWideRoundATwentyPixelBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("vertex");
    QTest::newRow("number 1") << "SpeedButton2"
                              << "1" << 1;
    QTest::newRow("number 4") << "SpeedButton2"
                              << "4" << 4;
    QTest::newRow("degree 3") << "SpeedButton3"
                              << "3" << 2;
    QTest::newRow("degree 1") << "SpeedButton3"
                              << "1" << 4;
}

// Across the ring, through the marker's centre c in each of the four directions: the box is the 20
// pixels c - 10 to c + 9, and the pen, 3 pixels wide, lies across its edge pixels: blue from c - 11
// to c - 9 and from c + 8 to c + 10, with no blue just inside or just outside.
void TestSearch::ringIsThreePixelsWideRoundATwentyPixelBox()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, vertex);
    UiFixture ui;
    BuildGraph(ui);
    auto* search = ui.form1->Components().Find<kit::SpeedButton>(button);
    auto* box = button == QLatin1String("SpeedButton2") ? ui.form1->ComboBox1 : ui.form1->ComboBox2;
    box->setEditText(text);
    ui.Click(search, QPoint(12, 12));
    const QImage picture = ui.AreaPicture();
    const QPoint c = Centre(ui, vertex);
    for (const QPoint along : {QPoint(1, 0), QPoint(0, 1)}) {
        QString profile;
        for (int d = -13; d <= 12; ++d)
            profile += picture.pixelColor(c + d * along) == kBlue ? QLatin1Char('B') : QLatin1Char('-');
        // d = -13 .. 12
        QCOMPARE(profile, QStringLiteral("--BBB----------------BBB--"));
    }
    // Inside the ring the white disc, the marker's own pixels aside.
    for (const QPoint d : {QPoint(-8, 0), QPoint(7, 0), QPoint(0, -8), QPoint(0, 7), QPoint(-5, -5), QPoint(4, 4)})
        QCOMPARE(picture.pixelColor(c + d), QColor(Qt::white));
}

void TestSearch::edgeHighlightIsTwoPixelsWide_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("q");
    // Vertices 1 and 2 share a row, 1 and 3 a column. Without a text, ShowRebro itself draws.
    QTest::newRow("search along a row") << "5" << 1 << 2;
    QTest::newRow("search along a column") << "2" << 1 << 3;
    QTest::newRow("ShowRebro along a row") << "" << 2 << 1;
    QTest::newRow("ShowRebro along a column") << "" << 3 << 1;
}

// Across the blue line, everywhere between the two rings: two blue pixels, the black line's own
// and the one before it, and no black pixel of the edge left beside them.
void TestSearch::edgeHighlightIsTwoPixelsWide()
{
    QFETCH(QString, text);
    QFETCH(int, p);
    QFETCH(int, q);
    UiFixture ui;
    BuildGraph(ui);
    ui.form1->ComboBox3->setEditText(text);
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    if (text.isEmpty())
        ui.form1->ShowRebro(p, q);
    const QImage picture = ui.AreaPicture();
    const QPoint from = Centre(ui, std::min(p, q));
    const QPoint to = Centre(ui, std::max(p, q));
    const bool horizontal = from.y() == to.y();
    QVERIFY(horizontal || from.x() == to.x());
    const QPoint along = horizontal ? QPoint(1, 0) : QPoint(0, 1);
    const QPoint across = horizontal ? QPoint(0, 1) : QPoint(1, 0);
    const int length = horizontal ? to.x() - from.x() : to.y() - from.y();
    QVERIFY(length > 40);
    for (int t = 12; t <= length - 12; ++t) {
        QString profile;
        for (int d = -3; d <= 2; ++d) {
            const QColor colour = picture.pixelColor(from + t * along + d * across);
            profile += colour == kBlue        ? QLatin1Char('B')
                : colour == QColor(Qt::white) ? QLatin1Char('.')
                                              : QLatin1Char('?');
        }
        // d = -3 .. 2
        QVERIFY2(profile == QLatin1String("..BB.."), qPrintable(QStringLiteral("%1 at %2").arg(profile).arg(t)));
    }
}

void TestSearch::edgeAddedAfterAHighlightIsBlack()
{
    UiFixture ui;
    BuildGraph(ui);
    ui.form1->ComboBox3->setEditText(QStringLiteral("5"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    ui.Join(3, 5, QStringLiteral("8"));
    const QImage picture = ui.AreaPicture();
    // Vertices 3 and 5 lie on one row: the new line is one black pixel high, over white.
    const QPoint mid = Midpoint(ui, 3, 5);
    QCOMPARE(picture.pixelColor(mid), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(mid + QPoint(0, -1)), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(mid + QPoint(0, 1)), QColor(Qt::white));
    // The highlights stay until the next full redraw.
    QVERIFY(Near(picture, Midpoint(ui, 1, 2), kBlue));
    QVERIFY(Near(picture, Midpoint(ui, 2, 3), kBlue));
}

void TestSearch::weightSearchWithMoreEntriesThanVertices()
{
    UiFixture ui;
    // Two vertices, one edge of weight 5 and two diagonal cells, as a loaded file may hold them.
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 100);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 5;
    ui.state.WeightMatrix[0][0] = 8;
    ui.state.WeightMatrix[1][1] = 9;
    QComboBox* box = ui.form1->ComboBox3;
    Open(ui, box, QStringLiteral("mouse"));
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(Entries(box), QStringList({"8", "5", "9"}));
    Pick(box, 1);
    QCOMPARE(box->currentText(), QStringLiteral("5"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    QVERIFY(Near(ui.AreaPicture(), Midpoint(ui, 1, 2), kBlue));

    // A stale list after a new graph holds more entries than the new graph has vertices.
    ui.Key(ui.form1->ComboBox1, Qt::Key_F1);
    ui.CreateAt(100, 200);
    ui.CreateAt(300, 200);
    ui.Join(1, 2, QStringLiteral("9"));
    QCOMPARE(box->count(), 3);
    box->setEditText(QStringLiteral("9"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    QVERIFY(Near(ui.AreaPicture(), Midpoint(ui, 1, 2), kBlue));
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestSearch::vertexWithoutAMarkerHighlightsNothing()
{
    UiFixture ui;
    ui.CreateAt(100, 100, 2);
    // A creation that fails on the picture leaves vertex 3 without a marker.
    ui.FailOneCreation();
    ui.CreateAt(300, 200);
    QVERIFY(!ui.Marker(3));
    QCOMPARE(ui.state.WeightMatrix.size(), 4u);
    ui.Marker(2)->move(300, 100);
    ui.state.WeightMatrix[0][2] = ui.state.WeightMatrix[2][0] = 6;
    ui.state.WeightMatrix[1][3] = ui.state.WeightMatrix[3][1] = 7;
    const int boxes = ui.boxes.boxes.size();

    ui.form1->ComboBox1->setEditText(QStringLiteral("3"));
    ui.Click(ui.form1->SpeedButton2, QPoint(12, 12));
    ui.form1->ComboBox3->setEditText(QStringLiteral("6"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    QImage picture = ui.AreaPicture();
    QVERIFY(!Near(picture, Midpoint(ui, 2, 4), kBlue));
    QVERIFY(!AnyRingPixel(picture, Centre(ui, 1)));
    // Every vertex has degree 1: the three with markers are ringed.
    ui.form1->ComboBox2->setEditText(QStringLiteral("1"));
    ui.Click(ui.form1->SpeedButton3, QPoint(12, 12));
    picture = ui.AreaPicture();
    for (const int k : {1, 2, 4})
        QVERIFY(RingAround(picture, Centre(ui, k)));
    QCOMPARE(ui.boxes.boxes.size(), boxes);
}

void TestSearch::publishedDoubleNumAndEnter()
{
    UiFixture ui;
    QComboBox* box = ui.form1->ComboBox2;
    QVERIFY(!ui.form1->DoubleNum(box, 0));
    box->addItems({QStringLiteral("3"), QStringLiteral("007"), QStringLiteral("x")});
    QVERIFY(ui.form1->DoubleNum(box, 7));
    QVERIFY(ui.form1->DoubleNum(box, 3));
    QVERIFY_THROWS_EXCEPTION(plexaro::EConvertError, ui.form1->DoubleNum(box, 4));
    QVERIFY(ui.form1->Enter(QStringLiteral(" 2")));
    QVERIFY(ui.form1->Enter(QStringLiteral("$2")));
    QVERIFY(!ui.form1->Enter(QStringLiteral("2 ")));
    QVERIFY(!ui.form1->Enter(QString()));
}

// Each search box is named once, by the hint of its button: the box is labelled by it, and the edit
// field inside, read with the box, has no name of its own to read a second time.
void TestSearch::boxesAreNamedOnceByTheirButtons()
{
    UiFixture ui;
    const QList<std::pair<QComboBox*, kit::SpeedButton*>> boxes = {{ui.form1->ComboBox1, ui.form1->SpeedButton2},
                                                                   {ui.form1->ComboBox2, ui.form1->SpeedButton3},
                                                                   {ui.form1->ComboBox3, ui.form1->SpeedButton4}};
    for (const auto& [box, button] : boxes) {
        const QString hint = button->toolTip();
        QVERIFY(!hint.isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QVERIFY(iface);
        QAccessibleInterface* field = nullptr;
        for (int i = 0; i < iface->childCount(); ++i)
            if (iface->child(i) && iface->child(i)->role() == QAccessible::EditableText)
                field = iface->child(i);
        QVERIFY2(field, qPrintable(box->objectName()));
        QCOMPARE(field->object(), box->lineEdit());
        QCOMPARE(field->text(QAccessible::Name), QString());
        QCOMPARE(Spoken(box).name, hint);
        QCOMPARE(Spoken(box).labels, QStringList{hint});
        // Typing keeps the label; the text is the field's value.
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("12"));
        QCOMPARE(Spoken(box).labels, QStringList{hint});
        QCOMPARE(field->text(QAccessible::Name), QString());
        QCOMPARE(field->text(QAccessible::Value), QStringLiteral("12"));
    }
}

void TestSearch::listsReadAsListsOfTheirRows_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("numbers") << "ComboBox1" << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("degrees") << "ComboBox2" << QStringList{"2", "3", "1", "0"};
    QTest::newRow("weights") << "ComboBox3" << QStringList{"5", "2", "-4"};
}

// An open list reads as a list, a child of its box, with an item per row named by the row's text;
// the focus within it is on the current row as the list opens and as the keys move it. (The focus
// events a screen reader hears go only to a listening one: tests/e2e/test_ScreenReader.py.)
void TestSearch::listsReadAsListsOfTheirRows()
{
    QFETCH(QString, box);
    QFETCH(QStringList, entries);
    UiFixture ui;
    BuildGraph(ui);
    auto* combo = ui.form1->Components().Find<QComboBox>(box);
    QAbstractItemView* view = combo->view();
    Open(ui, combo, QStringLiteral("Alt+Down"));
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(Entries(combo), entries);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QAccessibleInterface* boxSpoken = QAccessible::queryAccessibleInterface(combo);
    QCOMPARE(list->parent(), boxSpoken);
    QCOMPARE(boxSpoken->child(0), list);
    QCOMPARE(list->childCount(), entries.size());
    QVERIFY(list->tableInterface());
    QCOMPARE(list->tableInterface()->rowCount(), entries.size());
    QCOMPARE(list->tableInterface()->columnCount(), 1);
    QStringList names;
    for (int row = 0; row < list->childCount(); ++row) {
        QAccessibleInterface* item = list->child(row);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), row);
        QCOMPARE(list->child(row), item);
        QCOMPARE(list->tableInterface()->cellAt(row, 0), item);
        QCOMPARE(item->tableCellInterface()->rowIndex(), row);
        QVERIFY(!item->state().invisible);
        names << item->text(QAccessible::Name);
    }
    QCOMPARE(names, entries);
    QVERIFY(!list->child(entries.size()));
    QVERIFY(list->child(0)->state().focused);

    QCOMPARE(list->focusChild(), list->child(0));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(list->focusChild(), list->child(1));
    QVERIFY(list->child(1)->state().focused && list->child(1)->state().selected);
    QVERIFY(!list->child(0)->state().focused && !list->child(0)->state().selected);
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(list->focusChild(), list->child(entries.size() - 1));
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!view->isVisible());

    // Opened anew on other entries, the rows read the new ones.
    ui.CreateAt(200, 50);
    Open(ui, combo, QStringLiteral("Alt+Down"));
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(list->childCount(), Entries(combo).size());
    names.clear();
    for (int row = 0; row < list->childCount(); ++row)
        names << list->child(row)->text(QAccessible::Name);
    QCOMPARE(names, Entries(combo));
}

// The weight list of a dense graph of 5000 vertices holds 12,497,500 rows: its last row reads as
// its text, and only that row's index and text are made for it.
void TestSearch::aFarRowIsReadAlone()
{
    const int rows = 12497500;
    QComboBox combo;
    CountedRows model(rows);
    combo.setModel(&model);
    combo.setView(new kit::EntryView(&combo));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo.view());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), rows);
    model.asked.clear();
    QAccessibleInterface* last = list->child(rows - 1);
    QVERIFY(last);
    QCOMPARE(last->text(QAccessible::Name), QString::number(rows - 1));
    QCOMPARE(list->indexOfChild(last), rows - 1);
    QCOMPARE(list->child(rows - 1), last);
    QCOMPARE(model.asked, std::set<int>{rows - 1});
}

void TestSearch::glyphs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");
    const QColor red(255, 0, 0);
    QTest::newRow("number: red disc") << "search-number.bmp" << QPoint(12, 12) << red;
    QTest::newRow("number: dark-red rim") << "search-number.bmp" << QPoint(12, 5) << QColor(128, 0, 0);
    QTest::newRow("number: gap") << "search-number.bmp" << QPoint(12, 4) << QColor(Qt::white);
    QTest::newRow("number: black ring") << "search-number.bmp" << QPoint(12, 1) << QColor(Qt::black);
    QTest::newRow("degree: red disc") << "search-degree.bmp" << QPoint(10, 14) << red;
    QTest::newRow("degree: black rim") << "search-degree.bmp" << QPoint(10, 7) << QColor(Qt::black);
    QTest::newRow("degree: navy N") << "search-degree.bmp" << QPoint(18, 1) << QColor(0, 0, 128);
    QTest::newRow("weight: black line") << "search-weight.bmp" << QPoint(12, 12) << QColor(Qt::black);
    QTest::newRow("weight: blue edge") << "search-weight.bmp" << QPoint(13, 11) << QColor(0, 0, 255);
    QTest::newRow("weight: blue edge below") << "search-weight.bmp" << QPoint(11, 13) << QColor(0, 0, 255);
    QTest::newRow("weight: red W") << "search-weight.bmp" << QPoint(16, 1) << red;
    QTest::newRow("weight: lower left") << "search-weight.bmp" << QPoint(2, 20) << QColor(Qt::white);
}

void TestSearch::glyphs()
{
    QFETCH(QString, file);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    QFile bmp(QStringLiteral(PLEXARO_ASSETS "/") + file);
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    const QByteArray header = bmp.read(30);
    QCOMPARE(int(quint8(header[28])), 24);
    const QImage glyph(bmp.fileName());
    QCOMPARE(glyph.size(), QSize(25, 25));
    // White is the colour the button leaves out: the bottom-left pixel's.
    QCOMPARE(glyph.pixelColor(0, 24), QColor(Qt::white));
    QCOMPARE(glyph.pixelColor(at), colour);
}

void TestSearch::buttonsShowTheirGlyphsPixelForPixel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("state");
    const QList<std::pair<QString, QString>> buttons = {{"SpeedButton2", "search-number.bmp"},
                                                        {"SpeedButton3", "search-degree.bmp"},
                                                        {"SpeedButton4", "search-weight.bmp"}};
    for (const auto& [button, file] : buttons)
        for (const QString state : {"raised", "hovered", "pressed"})
            QTest::newRow(qPrintable(button + QLatin1Char(' ') + state)) << button << file << state;
}

// Every pixel of the glyph shows unscaled in the button, a glyph pixel as k x k screen pixels at a
// scale factor of k; a pressed button shows it one pixel down and to the right. Where the glyph is
// white, and where the shift uncovers the button, the button shows what a glyphless speed button in
// the same state shows. Read from the window's picture on the screen and from the button alone.
void TestSearch::buttonsShowTheirGlyphsPixelForPixel()
{
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(QString, state);
    UiFixture ui;
    auto* shown = ui.form1->Components().Find<kit::SpeedButton>(button);
    QVERIFY(shown);
    const QImage glyph = QImage(QStringLiteral(PLEXARO_ASSETS "/") + file).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(glyph.size(), QSize(25, 25));

    // The pointer away from the toolbar, then resting on the button or pressed on it.
    auto into = [&](QToolButton* b) {
        for (const auto& [on, at] : {std::pair<QWidget*, QPoint>{ui.form1->Area, QPoint(250, 150)},
                                     std::pair<QWidget*, QPoint>{b, QPoint(12, 12)}}) {
            if (on == b && state == QLatin1String("raised"))
                break;
            // The pointer is put there, then moved onto the point: Qt passes over a move that does
            // not change the pointer's position.
            QCursor::setPos(on->mapToGlobal(at));
            QApplication::processEvents();
            ui.MoveTo(on, at - QPoint(1, 1));
            ui.MoveTo(on, at);
        }
        QCOMPARE(b->underMouse(), state != QLatin1String("raised"));
        if (state == QLatin1String("pressed")) {
            ui.Press(b, QPoint(12, 12));
            QVERIFY(b->isDown());
        }
        QApplication::processEvents();
    };
    // What the window shows at the button's place, and the button drawn alone.
    auto shot = [&](QWidget* b) {
        const QPoint at = b->mapTo(ui.form1.get(), QPoint(0, 0));
        return std::pair{ui.form1->screen()
                             ->grabWindow(ui.form1->winId(), at.x(), at.y(), b->width(), b->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32),
                         b->grab().toImage().convertToFormat(QImage::Format_RGB32)};
    };
    into(shown);
    const auto [screen, alone] = shot(shown);
    if (state == QLatin1String("pressed"))
        ui.Release(shown, QPoint(12, 12));

    // The same button without a glyph, in its place and in the same state.
    kit::SpeedButton plain(shown->parentWidget());
    plain.setGeometry(shown->geometry());
    shown->hide();
    plain.show();
    into(&plain);
    const auto [bareScreen, bareAlone] = shot(&plain);
    if (state == QLatin1String("pressed"))
        ui.Release(&plain, QPoint(12, 12));

    const int k = qRound(shown->devicePixelRatioF());
    QCOMPARE(alone.size(), QSize(25 * k, 25 * k));
    QCOMPARE(screen.size(), alone.size());
    QCOMPARE(bareScreen.size(), alone.size());
    const int shift = state == QLatin1String("pressed") ? 1 : 0;
    for (const auto& [what, picture, bare] :
         {std::tuple{"on the screen", &screen, &bareScreen}, std::tuple{"the button", &alone, &bareAlone}}) {
        int wrong = 0;
        QString first;
        for (int y = 0; y < 25 * k; ++y)
            for (int x = 0; x < 25 * k; ++x) {
                const QPoint g(x / k - shift, y / k - shift);
                const bool inGlyph = glyph.rect().contains(g) && glyph.pixel(g) != glyph.pixel(0, 24);
                const QRgb want = inGlyph ? glyph.pixel(g) : bare->pixel(x, y);
                if (picture->pixel(x, y) != want && wrong++ == 0)
                    first = QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(x)
                                .arg(y)
                                .arg(picture->pixel(x, y), 8, 16)
                                .arg(want, 8, 16);
            }
        QVERIFY2(
            wrong == 0,
            qPrintable(
                QStringLiteral("%1: %2 pixels wrong, the first at %3").arg(QLatin1String(what)).arg(wrong).arg(first)));
    }
}

// The program lists values; the box's own insertion adds texts, which keep their place after them.
void TestSearch::valueEntriesReadAsTheirDecimalTexts()
{
    UiFixture ui;
    kit::ComboBox box(ui.form1->Client());
    box.setEditText(QStringLiteral("typed"));
    box.AddValues({5, -4, 2147483647, -2147483647 - 1, 0});
    QCOMPARE(Entries(&box), QStringList({"5", "-4", "2147483647", "-2147483648", "0"}));
    QCOMPARE(box.currentText(), QStringLiteral("typed"));
    QVERIFY(box.Values());
    QVERIFY(ui.form1->DoubleNum(&box, -2147483647 - 1));
    QVERIFY(!ui.form1->DoubleNum(&box, 7));
    box.AddValues({9});
    box.addItems({QStringLiteral("x"), QStringLiteral("007")});
    box.AddValues({6});
    QCOMPARE(Entries(&box), QStringList({"5", "-4", "2147483647", "-2147483648", "0", "9", "x", "007", "6"}));
    QVERIFY(!box.Values());
    // Now the entries are texts, converted in order: "x" fails before "007" is reached.
    QVERIFY(ui.form1->DoubleNum(&box, 9));
    QVERIFY_THROWS_EXCEPTION(plexaro::EConvertError, ui.form1->DoubleNum(&box, 7));
    box.removeItem(6);
    QVERIFY(ui.form1->DoubleNum(&box, 7));
    box.Clear();
    QCOMPARE(box.count(), 0);
    QCOMPARE(box.currentText(), QString());
    box.AddValues({3, 1});
    QVERIFY(box.Values());
    QCOMPARE(Entries(&box), QStringList({"3", "1"}));
}

void TestSearch::valueEntriesCompleteAsTexts_data()
{
    QTest::addColumn<QStringList>("keys");
    // Typed text; "^Down" and "^Up" are Ctrl+Down and Ctrl+Up, which go through the completions;
    // "Return" looks the text up among the entries.
    QTest::newRow("1") << QStringList{"1"};
    QTest::newRow("12") << QStringList{"1", "2"};
    QTest::newRow("-") << QStringList{"-"};
    QTest::newRow("-4") << QStringList{"-", "4"};
    QTest::newRow("0") << QStringList{"0"};
    QTest::newRow("01") << QStringList{"0", "1"};
    QTest::newRow("space 1") << QStringList{" ", "1"};
    QTest::newRow("+1") << QStringList{"+", "1"};
    QTest::newRow("$1") << QStringList{"$", "1"};
    QTest::newRow("9") << QStringList{"9"};
    QTest::newRow("1 through") << QStringList{"1", "^Down", "^Down", "^Down", "^Down", "^Up"};
    QTest::newRow("- back") << QStringList{"-", "^Up", "^Up"};
    QTest::newRow("empty through") << QStringList{"^Down", "^Down"};
    QTest::newRow("120 Return") << QStringList{"1", "2", "0", "Return"};
    QTest::newRow("-40 Return") << QStringList{"-", "4", "0", "Return"};
    QTest::newRow("0120 Return") << QStringList{"0", "1", "2", "0", "Return"};
}

// A list of values completes, goes through its completions and looks a text up as the same list
// of texts does in Qt's own completer and lookup.
void TestSearch::valueEntriesCompleteAsTexts()
{
    QFETCH(QStringList, keys);
    UiFixture ui;
    const std::vector<std::int32_t> values = {25, 12, 1, -4, 0, 120, -40, 1200000, 12, -4000000};
    kit::ComboBox byValue(ui.form1->Client());
    kit::ComboBox byText(ui.form1->Client());
    byValue.AddValues(values);
    QStringList texts;
    for (const std::int32_t v : values)
        texts << QString::number(v);
    byText.AddItems(texts);
    QVERIFY(byValue.Values());
    QVERIFY(!byText.Values());
    QStringList seen[2];
    for (int i = 0; i < 2; ++i) {
        kit::ComboBox* box = i == 0 ? &byValue : &byText;
        box->show();
        // The completer completes only in the box that has the focus.
        box->setFocus();
        for (const QString& key : keys) {
            if (key == QLatin1String("^Down") || key == QLatin1String("^Up"))
                QTest::keyClick(box->lineEdit(), key == QLatin1String("^Down") ? Qt::Key_Down : Qt::Key_Up,
                                Qt::ControlModifier);
            else if (key == QLatin1String("Return"))
                QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            else
                QTest::keyClicks(box->lineEdit(), key);
            seen[i] << QStringLiteral("%1 [%2] %3")
                           .arg(box->currentText(), box->lineEdit()->selectedText())
                           .arg(box->currentIndex());
        }
    }
    QCOMPARE(seen[0], seen[1]);
    // Something completed, went through or was found in the rows that should show it.
    if (keys == QStringList{"1"})
        QCOMPARE(seen[0].last(), QStringLiteral("12 [2] -1"));
    if (keys.endsWith(QStringLiteral("Return")) && keys.first() != QLatin1String("0"))
        QVERIFY(!seen[0].last().endsWith(QStringLiteral(" -1")));
}

// Every edge of a dense graph of 1000 vertices has a weight of its own: the list holds all 499,500
// and opens as the short lists do, at most 8 rows of 13 pixels, without a string or an item per
// entry; the keys and the mouse reach its far end, and typing completes from the whole of it.
void TestSearch::aListOfHalfAMillionWeights()
{
    UiFixture ui;
    const int n = 1000;
    ui.CreateAt(50, 50, n);
    auto& m = ui.state.WeightMatrix;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            m[a][b] = m[b][a] = a * n + b + 1;
    // The weights in list order, as the rule reads: column by column, each at its first cell.
    QStringList expected;
    std::unordered_set<std::int32_t> listed;
    for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a)
            if (m[a][b] != 0 && listed.insert(m[a][b]).second)
                expected << QString::number(m[a][b]);
    QCOMPARE(expected.size(), n * (n - 1) / 2);

    QComboBox* box = ui.form1->ComboBox3;
    QAbstractItemView* view = box->view();
    box->setFocus();
    // Half a million entries as strings and items took about 150 MB; as values, 2 MB.
    const long rise = PeakRiseKiB([&] {
        Open(ui, box, QStringLiteral("Alt+Down"));
        QTRY_VERIFY(view->isVisible());
    });
    QVERIFY2(rise >= 0 && rise < 20 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(rise)));
    QCOMPARE(Entries(box), expected);
    QCOMPARE(view->viewport()->height(), 8 * 13);

    // End shows the last entries at the bottom of the list; Enter picks the last.
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentIndex().row(), expected.size() - 1);
    const QRect last = view->visualRect(view->currentIndex());
    QCOMPARE(last, QRect(0, 7 * 13, view->viewport()->width(), 13));
    QCOMPARE(view->indexAt(last.center()), view->currentIndex());
    QTest::keyClick(view, Qt::Key_PageUp);
    QCOMPARE(view->currentIndex().row(), expected.size() - 9);
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), expected.size() - 10);
    QCOMPARE(view->visualRect(view->currentIndex()).top(), 0);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(box->currentText(), expected.at(expected.size() - 10));

    // The mouse picks a row of the scrolled list.
    Open(ui, box, QStringLiteral("mouse"));
    QTRY_VERIFY(view->isVisible());
    QTest::keyClick(view, Qt::Key_End);
    Pick(box, expected.size() - 3);
    QCOMPARE(box->currentText(), expected.at(expected.size() - 3));

    // Typed text completes to the first entry in list order that begins with it, however far down.
    auto firstBeginningWith = [&](const QString& text) {
        for (const QString& entry : expected)
            if (entry.startsWith(text))
                return entry;
        return text;
    };
    for (const QString& text :
         {QStringLiteral("9989"), QStringLiteral("4"), QStringLiteral("-"), QStringLiteral("0"), expected.last()}) {
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), text);
        const QString completed = firstBeginningWith(text);
        QCOMPARE(box->currentText(), completed);
        QCOMPARE(box->lineEdit()->selectedText(), completed.mid(text.size()));
    }
    QCOMPARE(box->count(), expected.size());
}

// A list of values is looked up as Qt's own list of the same texts is: from the start row to the
// end, and on from the first row up to it only with MatchWrap.
void TestSearch::valueEntriesMatchAsQtsOwnList()
{
    const std::vector<std::int32_t> values = {12, 5, 123, 1, 12, 7, 120, 12, -1, 1, 51, 12};
    kit::EntryList list;
    list.AppendValues(values);
    QVERIFY(list.Values());
    QStringList texts;
    for (const std::int32_t v : values)
        texts << QString::number(v);
    QStringListModel plain(texts);
    const auto rows = [](const QModelIndexList& found) {
        QList<int> r;
        for (const QModelIndex& index : found)
            r << index.row();
        return r;
    };
    const std::pair<const char*, Qt::MatchFlags> kinds[] = {
        {"starts with", Qt::MatchStartsWith}, {"fixed string", Qt::MatchFixedString}, {"exactly", Qt::MatchExactly}};
    for (const auto& [name, kind] : kinds)
        for (const bool wrap : {false, true})
            for (const int start : {0, 5, int(values.size()) - 1})
                for (const int hits : {1, 2, 3, -1})
                    for (const char* typed : {"1", "12", "5", "-1", "9"}) {
                        const Qt::MatchFlags flags = wrap ? kind | Qt::MatchWrap : kind;
                        const QList<int> got = rows(
                            list.match(list.index(start), Qt::DisplayRole, QString::fromLatin1(typed), hits, flags));
                        const QList<int> expected = rows(
                            plain.match(plain.index(start), Qt::DisplayRole, QString::fromLatin1(typed), hits, flags));
                        QVERIFY2(
                            got == expected,
                            qPrintable(QStringLiteral("%1%2 \"%3\" from row %4, %5 hits: %6, not %7")
                                           .arg(QLatin1String(name), wrap ? QStringLiteral(", wrapping") : QString(),
                                                QLatin1String(typed))
                                           .arg(start)
                                           .arg(hits)
                                           .arg(QDebug::toString(got), QDebug::toString(expected))));
                    }
}

QTEST_MAIN(TestSearch)
#include "test_Search.moc"
