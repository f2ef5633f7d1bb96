// SPDX-License-Identifier: MIT
// The weight table: its layout, the snapshot it shows, in-place editing driven by real keys with the
// mirror following every keystroke, and "OK" writing the table back in the order of its walk.
#include "Pixels.h"
#include "UiFixture.h"

#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"
#include "kit/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <functional>

namespace {

// Vertices 1, 2 and 3 (as many as asked) with centres at area points (55, 27), (205, 27), (105, 177).
const QPoint kPlaces[] = {QPoint(50, 50), QPoint(200, 50), QPoint(100, 200)};

void Create(UiFixture& ui, int vertices)
{
    for (int k = 0; k < vertices; ++k)
        ui.CreateAt(kPlaces[k].x(), kPlaces[k].y());
}

// Opens the table through "Настроить веса", as the user does, and makes it the active window.
void Open(UiFixture& ui)
{
    kit::ShowModeless(ui.form2.get());
    ui.Click(ui.form2->SpeedButton2);
    QVERIFY(ui.form3->isVisible());
    ui.form3->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form3.get()));
}

// The control of the table window that has the focus: where the window system sends keys.
QWidget* Focused(TForm3& f)
{
    QWidget* w = QApplication::focusWidget();
    return w && w->window() == &f ? w : f.StringGrid1;
}

void Type(TForm3& f, const QString& text)
{
    for (const QChar ch : text)
        QTest::keyClick(Focused(f), ch.toLatin1());
}

void Press(TForm3& f, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(Focused(f), key, modifiers);
    // The grid ends an edit on Enter from the event loop.
    QCoreApplication::processEvents();
}

// The open in-place editor, or null.
QLineEdit* Editor(TForm3& f)
{
    for (QLineEdit* edit : f.StringGrid1->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible())
            return edit;
    return nullptr;
}

QPoint CellCentre(TForm3& f, int c, int r)
{
    return f.StringGrid1->visualRect(f.StringGrid1->model()->index(r - 1, c - 1)).center();
}

// Selects data cell (c, r) with a click, as the user does.
void Select(UiFixture& ui, int c, int r)
{
    ui.Click(ui.form3->StringGrid1->viewport(), CellCentre(*ui.form3, c, r));
    QCOMPARE(ui.form3->StringGrid1->currentIndex(), ui.form3->StringGrid1->model()->index(r - 1, c - 1));
}

// Types `text` on selected cell (c, r) and ends the edit with Enter.
void TypeInto(UiFixture& ui, int c, int r, const QString& text)
{
    Select(ui, c, r);
    Type(*ui.form3, text);
    QVERIFY(Editor(*ui.form3));
    Press(*ui.form3, Qt::Key_Return);
    QVERIFY(!Editor(*ui.form3));
}

QStringList Row(TForm3& f, int r)
{
    QStringList texts;
    for (int c = 0; c < f.StringGrid1->ColCount(); ++c)
        texts << f.StringGrid1->Cells(c, r);
    return texts;
}

// Midpoints of the lines between the vertices' centres.
const QPoint kLine12(130, 27);
const QPoint kLine13(80, 102);

// A weight matrix by its cells: Cells[a][b] is WeightMatrix[a][b].
using Cells = QList<QList<int>>;

Cells MatrixCells(const plexaro::WeightMatrixT& m)
{
    Cells cells;
    for (std::size_t a = 0; a < m.size(); ++a)
        cells << QList<int>(m[a], m[a] + m.size());
    return cells;
}

// Writes "Graph.txt" for these cells and presses F3 in the main window, as the user does while the
// table stays open.
void Load(UiFixture& ui, const Cells& cells)
{
    QByteArray text = QByteArray::number(cells.size()) + "\r\n";
    for (int b = 0; b < cells.size(); ++b) {
        for (int a = 0; a < cells.size(); ++a)
            text += QByteArray::number(cells[a][b]) + ' ';
        text += "\r\n";
    }
    QFile file(QStringLiteral("Graph.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
    file.close();
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts().last(), QStringLiteral("Граф загружен"));
    QCOMPARE(MatrixCells(ui.state.WeightMatrix), cells);
}

// Every cell distinct and other than 0, the diagonal included, each pair different each way.
Cells Distinct(int n)
{
    Cells cells(n, QList<int>(n));
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            cells[a][b] = 100 + 10 * a + b;
    return cells;
}

// A cell typed into the table: column, row, text.
struct Typed {
    int c;
    int r;
    QString text;
};

// What the user does in the main window while the table stays open.
using Behind = std::function<void(UiFixture&)>;

} // namespace

Q_DECLARE_METATYPE(Cells)
Q_DECLARE_METATYPE(QList<Typed>)
Q_DECLARE_METATYPE(Behind)

class TestUnit3 : public QObject {
    Q_OBJECT
private slots:
    void layoutBeforeTheFirstShowing();
    void twoVerticesAndNoEdge();
    void threeVerticesAndOneEdge();
    void typingIsMirroredKeyByKey_data();
    void typingIsMirroredKeyByKey();
    void pasteAndCutAreMirrored();
    void endingAnEditMirrorsTheCell();
    void okStoresTypedWeight();
    void erasingACellRemovesTheEdge();
    void diagonalIsStoredAsZero();
    void negativeWeightIsDrawn();
    void badTextStopsTheWalk_data();
    void badTextStopsTheWalk();
    void failingWalkKeepsTheCellsOfNewVertices_data();
    void failingWalkKeepsTheCellsOfNewVertices();
    void emptyCellsBeforeTheFailureReadZero();
    void failureDrawsOverThePicture();
    void closeButtonStoresNothing();
    void showingAgainWhileOpenKeepsTheTexts();
    void enterAndEscapeDoNotPressOk();
    void doubleClickAndF2OpenOnTheOldText();
    void typingInTheMiddleKeepsTheCaret_data();
    void typingInTheMiddleKeepsTheCaret();
    void fixedCellsAreNeverEdited();
    void arrowsMoveTheSelection();
    void tableFollowsTheGraphSize();
    void tabAndShiftTabWalkTheCells_data();
    void tabAndShiftTabWalkTheCells();
    void okAfterNewGraphWithNoVertex();
    void okKeepsAnEdgeMadeWhileOpen();
    void okWritesEveryShownCell_data();
    void okWritesEveryShownCell();
    void okAfterTheGraphShrank();
    void destroyedWhileEditing();
    void cornerIsDrawnLikeTheOtherFixedCells();
    void okOverAMillionCellsShowsTheBusyPointer_data();
    void okOverAMillionCellsShowsTheBusyPointer();
};

void TestUnit3::layoutBeforeTheFirstShowing()
{
    UiFixture ui;
    TForm3& f = *ui.form3;
    QCOMPARE(f.windowTitle(), QStringLiteral("Таблица весов"));
    // The test screen has 96 pixels per inch: 13/16 of the design sizes, cells excepted.
    QCOMPARE(f.size(), QSize(400, 287));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.font().pixelSize(), 11);
    QCOMPARE(f.StringGrid1->geometry(), QRect(0, 0, 401, 254));
    QCOMPARE(f.SpeedButton1->geometry(), QRect(163, 260, 91, 20));
    QCOMPARE(f.SpeedButton1->text(), QStringLiteral("OK"));
    QCOMPARE(f.SpeedButton1->focusPolicy(), Qt::NoFocus);
    QVERIFY(f.StringGrid1->focusPolicy() & Qt::TabFocus);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));

    kit::StringGrid& g = *f.StringGrid1;
    QCOMPARE(g.ColCount(), 5);
    QCOMPARE(g.RowCount(), 5);
    for (int r = 0; r < 5; ++r)
        QCOMPARE(Row(f, r), QStringList(5, QString()));
    // Each cell is 25 x 25 with its grid line beside it; the fixed row and column alike.
    QCOMPARE(g.visualRect(g.model()->index(2, 3)).size(), QSize(25, 25));
    QCOMPARE(g.columnWidth(0), 26);
    QCOMPARE(g.rowHeight(0), 26);
    QCOMPARE(g.horizontalHeader()->height(), 26);
    QCOMPARE(g.verticalHeader()->width(), 26);
    QVERIFY(g.showGrid());
    for (QHeaderView* header : {g.horizontalHeader(), g.verticalHeader()}) {
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
        QVERIFY(!header->sectionsMovable());
        QVERIFY(!header->sectionsClickable());
    }
    QCOMPARE(g.selectionMode(), QAbstractItemView::SingleSelection);
}

void TestUnit3::twoVerticesAndNoEdge()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    QCOMPARE(f.StringGrid1->ColCount(), 3);
    QCOMPARE(f.StringGrid1->RowCount(), 3);
    QCOMPARE(Row(f, 0), (QStringList{QString(), QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(Row(f, 1), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
    QCOMPARE(Row(f, 2), (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")}));
    // The fixed row and column are the view's headers, which a screen reader reads as such.
    QAbstractItemModel* model = f.StringGrid1->model();
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("2"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QVERIFY(!f.StringGrid1->isCornerButtonEnabled());
    // First showing: centred on the desktop.
    const QRect screen = f.screen()->availableGeometry();
    // Centred before showing, when the frame the window system adds was not yet known.
    QVERIFY(qAbs(f.geometry().center().x() - screen.center().x()) <= 2);
    QVERIFY(qAbs(f.geometry().center().y() - screen.center().y()) <= 2);
}

void TestUnit3::threeVerticesAndOneEdge()
{
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 3);
    Open(ui);
    TForm3& f = *ui.form3;
    QCOMPARE(Row(f, 1), (QStringList{"1", "0", "0", "1"}));
    QCOMPARE(Row(f, 2), (QStringList{"2", "0", "0", "0"}));
    QCOMPARE(Row(f, 3), (QStringList{"3", "1", "0", "0"}));
}

void TestUnit3::typingIsMirroredKeyByKey_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("afterEachKey");
    QTest::newRow("7") << "7" << QStringList{"7"};
    QTest::newRow("-12") << "-12" << QStringList{"-", "-1", "-12"};
    QTest::newRow("7 then backspace") << "7\b" << QStringList{"7", ""};
    QTest::newRow("ab") << "ab" << QStringList{"a", "ab"};
}

void TestUnit3::typingIsMirroredKeyByKey()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, afterEachKey);
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    Select(ui, 2, 1);
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i] == QLatin1Char('\b'))
            Press(f, Qt::Key_Backspace);
        else
            Type(f, keys.mid(i, 1));
        // The first key replaces the old "1"; the mirror cell follows before the edit ends.
        QVERIFY(Editor(f));
        QCOMPARE(Editor(f)->text(), afterEachKey[i]);
        QCOMPARE(f.StringGrid1->Cells(2, 1), afterEachKey[i]);
        QCOMPARE(f.StringGrid1->Cells(1, 2), afterEachKey[i]);
    }
    Press(f, Qt::Key_Return);
    QVERIFY(!Editor(f));
    QCOMPARE(f.StringGrid1->Cells(1, 2), afterEachKey.last());
    // Nothing else moved, and the matrix waits for "OK".
    QCOMPARE(f.StringGrid1->Cells(3, 1), QStringLiteral("0"));
    QCOMPARE(f.StringGrid1->Cells(1, 1), QStringLiteral("0"));
    QCOMPARE(ui.state.WeightMatrix[1][0], 1);
}

void TestUnit3::pasteAndCutAreMirrored()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    Select(ui, 1, 2);
    Press(f, Qt::Key_F2);
    QVERIFY(Editor(f));
    QApplication::clipboard()->setText(QStringLiteral("345"));
    Press(f, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.StringGrid1->Cells(2, 1), QStringLiteral("345"));
    Press(f, Qt::Key_A, Qt::ControlModifier);
    Press(f, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(f.StringGrid1->Cells(1, 2), QString());
    QCOMPARE(f.StringGrid1->Cells(2, 1), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("345"));
}

void TestUnit3::endingAnEditMirrorsTheCell()
{
    UiFixture ui;
    Create(ui, 3);
    // A loaded file need not be symmetric; the table shows it as it is.
    ui.state.WeightMatrix[1][0] = 4;
    ui.state.WeightMatrix[2][0] = 5;
    Open(ui);
    TForm3& f = *ui.form3;
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("0"));
    // Opened and ended without a change: the end of the edit alone copies (2, 1) into (1, 2).
    Select(ui, 2, 1);
    Press(f, Qt::Key_F2);
    QVERIFY(Editor(f));
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("0"));
    Press(f, Qt::Key_Return);
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("4"));
    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.state.WeightMatrix[0][1], 4);
    // The pair nobody edited keeps its asymmetry.
    QCOMPARE(ui.state.WeightMatrix[2][0], 5);
    QCOMPARE(ui.state.WeightMatrix[0][2], 0);
}

void TestUnit3::okStoresTypedWeight()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    QCOMPARE(ui.form3->StringGrid1->Cells(1, 2), QStringLiteral("7"));
    ui.Click(ui.form3->SpeedButton1);
    QVERIFY(!ui.form3->isVisible());
    QCOMPARE(ui.state.WeightMatrix[1][0], 7);
    QCOMPARE(ui.state.WeightMatrix[0][1], 7);
    QVERIFY(IsBlack(ui.AreaPicture(), kLine12));
    QVERIFY(ui.boxes.Texts().isEmpty());
}

void TestUnit3::erasingACellRemovesTheEdge()
{
    UiFixture ui;
    Create(ui, 2);
    ui.Join(1, 2);
    QVERIFY(IsBlack(ui.AreaPicture(), kLine12));
    Open(ui);
    TForm3& f = *ui.form3;
    Select(ui, 2, 1);
    Press(f, Qt::Key_F2);
    // F2 opens on the old text, selected, so Delete erases it.
    Press(f, Qt::Key_Delete);
    QCOMPARE(f.StringGrid1->Cells(2, 1), QString());
    QCOMPARE(f.StringGrid1->Cells(1, 2), QString());
    Press(f, Qt::Key_Return);
    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.state.WeightMatrix[1][0], 0);
    QCOMPARE(ui.state.WeightMatrix[0][1], 0);
    // No edge left: the redraw leaves the drawing area empty.
    QVERIFY(ui.AreaPicture().isNull());
}

void TestUnit3::diagonalIsStoredAsZero()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 2, QStringLiteral("9"));
    QCOMPARE(ui.form3->StringGrid1->Cells(2, 2), QStringLiteral("9"));
    ui.Click(ui.form3->SpeedButton1);
    QCOMPARE(ui.state.WeightMatrix[1][1], 0);
    Open(ui);
    QCOMPARE(ui.form3->StringGrid1->Cells(2, 2), QStringLiteral("0"));
}

void TestUnit3::negativeWeightIsDrawn()
{
    UiFixture ui;
    Create(ui, 3);
    Open(ui);
    TypeInto(ui, 1, 3, QStringLiteral("-5"));
    ui.Click(ui.form3->SpeedButton1);
    QCOMPARE(ui.state.WeightMatrix[0][2], -5);
    QCOMPARE(ui.state.WeightMatrix[2][0], -5);
    QVERIFY(IsBlack(ui.AreaPicture(), kLine13));
    QVERIFY(!IsBlack(ui.AreaPicture(), kLine12));
    Open(ui);
    QCOMPARE(ui.form3->StringGrid1->Cells(3, 1), QStringLiteral("-5"));
}

void TestUnit3::badTextStopsTheWalk_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("above the 32-bit range") << "2147483648";
    QTest::newRow("below the 32-bit range") << "-2147483649";
    QTest::newRow("blank after the digits") << "12 ";
    QTest::newRow("one blank") << " ";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("decimal point") << "1.0";
    QTest::newRow("pasted 100000 digits") << QString(100000, QLatin1Char('9'));
}

void TestUnit3::badTextStopsTheWalk()
{
    QFETCH(QString, text);
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 3);
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    // A loaded file may give the diagonal a value: (1, 1) is stored, drawn and set to 0.
    m[0][0] = 5;
    m[2][2] = 6;
    Open(ui);
    TForm3& f = *ui.form3;
    Select(ui, 2, 1);
    QApplication::clipboard()->setText(text);
    Press(f, Qt::Key_F2);
    Press(f, Qt::Key_V, Qt::ControlModifier);
    Press(f, Qt::Key_Return);
    QCOMPARE(f.StringGrid1->Cells(1, 2), text);
    // Changed behind the table's back; the walk never gets there.
    m[1][2] = 8;
    // An empty drawing area shows what the walk draws and whether a full redraw came after.
    ui.form1->Area->AssignPicture(*ui.form1->Empty);

    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'%1' is not a valid integer value.").arg(text)});
    QVERIFY(f.isVisible());
    QCOMPARE(f.StringGrid1->Cells(2, 1), text);
    QCOMPARE(f.StringGrid1->Cells(1, 2), text);
    QCOMPARE(m[0][0], 0);
    QCOMPARE(m[1][0], 0);
    QCOMPARE(m[0][2], 1);
    QCOMPARE(m[2][0], 1);
    QCOMPARE(m[2][2], 6);
    QCOMPARE(m[1][2], 8);
    // Draw (1, 1) made the white picture and drew no length; the edge 1-3 was not redrawn.
    QVERIFY(!ui.AreaPicture().isNull());
    QVERIFY(!IsBlack(ui.AreaPicture(), kLine13));

    // Corrected, "OK" walks again from (1, 1) and closes.
    TypeInto(ui, 2, 1, QStringLiteral("4"));
    ui.Click(f.SpeedButton1);
    QVERIFY(!f.isVisible());
    QCOMPARE(m[1][0], 4);
    QCOMPARE(m[0][1], 4);
    QCOMPARE(m[1][2], 0);
    QCOMPARE(m[2][2], 0);
    QVERIFY(IsBlack(ui.AreaPicture(), kLine12));
    QVERIFY(IsBlack(ui.AreaPicture(), kLine13));
}

void TestUnit3::failingWalkKeepsTheCellsOfNewVertices_data()
{
    QTest::addColumn<Behind>("behind");
    QTest::addColumn<Cells>("expected");
    // Opened on vertices 1 and 2 joined by 1, (2, 1) typed over with 3 and (2, 2) with a bad text:
    // the walk stores (1, 1), (2, 1), the cells of the new vertices in row 1, then (1, 2), and stops.
    QTest::newRow("made with the button, joined with the mouse") << Behind([](UiFixture& ui) {
        ui.CreateAt(kPlaces[2].x(), kPlaces[2].y());
        ui.CreateAt(300, 150);
        ui.form2->Edit4->setText(QStringLiteral("-4"));
        ui.Join(1, 3);
        ui.form2->Edit4->setText(QStringLiteral("6"));
        ui.Join(4, 1);
    }) << Cells{{0, 3, -4, 6}, {3, 0, 0, 0}, {-4, 0, 0, 0}, {6, 0, 0, 0}};
    // A loaded file gives each cell of a pair its own weight.
    Cells loaded = Distinct(3);
    loaded[0][0] = 0;
    loaded[1][0] = loaded[0][1] = 3;
    QTest::newRow("loaded, each way its own weight") << Behind([](UiFixture& ui) { Load(ui, Distinct(3)); }) << loaded;
}

void TestUnit3::failingWalkKeepsTheCellsOfNewVertices()
{
    QFETCH(Behind, behind);
    QFETCH(Cells, expected);
    UiFixture ui;
    Create(ui, 2);
    ui.Join(1, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    TypeInto(ui, 2, 1, QStringLiteral("3"));
    TypeInto(ui, 2, 2, QStringLiteral("x"));
    behind(ui);
    if (QTest::currentTestFailed())
        return;
    const int n = expected.size();
    QCOMPARE(static_cast<int>(ui.state.WeightMatrix.size()), n);
    for (int c = 3; c <= n; ++c)
        QVERIFY(expected[c - 1][0] != 0);
    // An empty drawing area shows exactly the lines the walk draws.
    ui.form1->Area->AssignPicture(*ui.form1->Empty);

    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.boxes.Texts().last(), QStringLiteral("'x' is not a valid integer value."));
    QVERIFY(f.isVisible());
    QCOMPARE(f.StringGrid1->ColCount(), 3);
    QCOMPARE(f.StringGrid1->Cells(2, 2), QStringLiteral("x"));
    QCOMPARE(MatrixCells(ui.state.WeightMatrix), expected);
    // The same lines, in the walk's order: the cells up to (2, 2) with a weight.
    const QImage walked = ui.AreaPicture();
    ui.form1->Area->AssignPicture(*ui.form1->Empty);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= (r == 1 ? n : 1); ++c)
            if (expected[c - 1][r - 1] != 0)
                ui.form1->Draw(c, r);
    QVERIFY(!walked.isNull());
    QCOMPARE(walked, ui.AreaPicture());
}

void TestUnit3::emptyCellsBeforeTheFailureReadZero()
{
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 3);
    ui.Join(2, 3);
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    Open(ui);
    TForm3& f = *ui.form3;
    // Erase (3, 1) and its mirror (1, 3), then a bad text on the diagonal at (2, 2).
    Select(ui, 3, 1);
    Press(f, Qt::Key_F2);
    Press(f, Qt::Key_Backspace);
    Press(f, Qt::Key_Return);
    TypeInto(ui, 2, 2, QStringLiteral("x"));
    ui.form1->Area->AssignPicture(*ui.form1->Empty);

    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'x' is not a valid integer value.")});
    // Row 1 and (1, 2) were stored; the empty (3, 1) became "0", unmirrored.
    QCOMPARE(f.StringGrid1->Cells(3, 1), QStringLiteral("0"));
    QCOMPARE(f.StringGrid1->Cells(1, 3), QString());
    QCOMPARE(m[2][0], 0);
    QCOMPARE(m[0][2], 1);
    QCOMPARE(m[2][1], 1);
    // No cell before the failure had a value, so nothing was drawn.
    QVERIFY(ui.AreaPicture().isNull());
}

void TestUnit3::failureDrawsOverThePicture()
{
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 2);
    Open(ui);
    TypeInto(ui, 3, 3, QStringLiteral("x"));
    // The picture before "OK": a line 1-3 that no cell holds, which a full redraw would drop.
    ui.form1->Area->AssignPicture(*ui.form1->Empty);
    ui.form1->Draw(1, 3);
    QVERIFY(!IsBlack(ui.AreaPicture(), kLine12));

    ui.Click(ui.form3->SpeedButton1);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("'x' is not a valid integer value.")});
    QVERIFY(ui.form3->isVisible());
    // The walk drew (2, 1) and (1, 2) over it; no redraw came after.
    QVERIFY(IsBlack(ui.AreaPicture(), kLine12));
    QVERIFY(IsBlack(ui.AreaPicture(), kLine13));
}

void TestUnit3::closeButtonStoresNothing()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    ui.form3->close();
    QVERIFY(!ui.form3->isVisible());
    QCOMPARE(ui.state.WeightMatrix[1][0], 0);
    QVERIFY(ui.AreaPicture().isNull());
    // Opened again: the matrix, not the discarded edit, where the window was last.
    ui.form3->move(ui.form3->pos() + QPoint(40, 30));
    const QPoint moved = ui.form3->pos();
    ui.form3->close();
    Open(ui);
    QCOMPARE(ui.form3->pos(), moved);
    QCOMPARE(ui.form3->StringGrid1->Cells(2, 1), QStringLiteral("0"));
    QCOMPARE(ui.form3->StringGrid1->Cells(1, 2), QStringLiteral("0"));
}

void TestUnit3::showingAgainWhileOpenKeepsTheTexts()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    ui.Join(1, 2);
    ui.Click(ui.form2->SpeedButton2);
    QCOMPARE(ui.form3->StringGrid1->Cells(2, 1), QStringLiteral("7"));
    // Minimised and restored: a spontaneous showing, which does not fill the table either.
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // notify() keeps the event spontaneous; sendEvent() would clear it.
    qApp->notify(ui.form3.get(), &restored);
    QCOMPARE(ui.form3->StringGrid1->Cells(2, 1), QStringLiteral("7"));
}

void TestUnit3::enterAndEscapeDoNotPressOk()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    ui.state.WeightMatrix[1][0] = 3;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        Press(f, key);
        QVERIFY(f.isVisible());
    }
    QCOMPARE(ui.state.WeightMatrix[1][0], 3);
    // Escape in the editor ends the edit; the text typed stays, mirrored.
    Select(ui, 2, 1);
    Type(f, QStringLiteral("6"));
    Press(f, Qt::Key_Escape);
    QVERIFY(!Editor(f));
    QVERIFY(f.isVisible());
    QCOMPARE(f.StringGrid1->Cells(2, 1), QStringLiteral("6"));
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("6"));
}

void TestUnit3::doubleClickAndF2OpenOnTheOldText()
{
    UiFixture ui;
    Create(ui, 3);
    ui.Join(1, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    ui.DoubleClick(f.StringGrid1->viewport(), CellCentre(f, 2, 1));
    QVERIFY(Editor(f));
    QCOMPARE(Editor(f)->text(), QStringLiteral("1"));
    Press(f, Qt::Key_End);
    Type(f, QStringLiteral("5"));
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("15"));
    Press(f, Qt::Key_Return);

    Select(ui, 3, 2);
    Press(f, Qt::Key_F2);
    QVERIFY(Editor(f));
    QCOMPARE(Editor(f)->text(), QStringLiteral("0"));
    Press(f, Qt::Key_End);
    Type(f, QStringLiteral("3"));
    QCOMPARE(f.StringGrid1->Cells(2, 3), QStringLiteral("03"));
    Press(f, Qt::Key_Return);
    // The command keys belong to the main window: F1 and F2 here neither empty nor save the graph.
    Press(f, Qt::Key_F1);
    QCOMPARE(ui.state.PointCount, 3);
    QVERIFY(ui.boxes.Texts().isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("Graph.txt")));
    ui.Click(f.SpeedButton1);
    QCOMPARE(ui.state.WeightMatrix[0][1], 15);
    QCOMPARE(ui.state.WeightMatrix[2][1], 3);
    QCOMPARE(ui.state.WeightMatrix[1][2], 3);
}

void TestUnit3::typingInTheMiddleKeepsTheCaret_data()
{
    // Keys after F2 on the cell's text "123" ("0" on the diagonal): ^ Home, $ End, < Left,
    // > Right, \b Backspace, ~ Delete; anything else is typed.
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("r");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::newRow("typed after the first digit") << 2 << 1 << "^>56"
                                                 << "15623" << 3;
    QTest::newRow("typed before the last digit") << 1 << 2 << "$<78"
                                                 << "12783" << 4;
    QTest::newRow("backspace in the middle") << 2 << 1 << "$<\b9"
                                             << "193" << 2;
    QTest::newRow("delete in the middle") << 1 << 2 << "^~8"
                                          << "823" << 1;
    QTest::newRow("on the diagonal") << 2 << 2 << "^5$<6"
                                     << "560" << 2;
}

void TestUnit3::typingInTheMiddleKeepsTheCaret()
{
    QFETCH(int, c);
    QFETCH(int, r);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, caret);
    UiFixture ui;
    Create(ui, 2);
    ui.form2->Edit4->setText(QStringLiteral("123"));
    ui.Join(1, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    Select(ui, c, r);
    Press(f, Qt::Key_F2);
    QVERIFY(Editor(f));
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case '^': Press(f, Qt::Key_Home); break;
        case '$': Press(f, Qt::Key_End); break;
        case '<': Press(f, Qt::Key_Left); break;
        case '>': Press(f, Qt::Key_Right); break;
        case '\b': Press(f, Qt::Key_Backspace); break;
        case '~': Press(f, Qt::Key_Delete); break;
        default: Type(f, QString(key));
        }
        QVERIFY(Editor(f));
        QCOMPARE(f.StringGrid1->Cells(r, c), Editor(f)->text());
    }
    QCOMPARE(Editor(f)->text(), text);
    QCOMPARE(Editor(f)->cursorPosition(), caret);
    QVERIFY(!Editor(f)->hasSelectedText());
    Press(f, Qt::Key_Return);
    QVERIFY(!Editor(f));
    QCOMPARE(f.StringGrid1->Cells(c, r), text);
    QCOMPARE(f.StringGrid1->Cells(r, c), text);
}

void TestUnit3::fixedCellsAreNeverEdited()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    const QModelIndex before = f.StringGrid1->currentIndex();
    ui.DoubleClick(f.StringGrid1->horizontalHeader(), QPoint(5, 5));
    ui.DoubleClick(f.StringGrid1->verticalHeader(), QPoint(5, 5));
    QVERIFY(!Editor(f));
    QCOMPARE(f.StringGrid1->currentIndex(), before);
    QCOMPARE(Row(f, 0), (QStringList{QString(), "1", "2"}));
}

void TestUnit3::arrowsMoveTheSelection()
{
    UiFixture ui;
    Create(ui, 3);
    Open(ui);
    TForm3& f = *ui.form3;
    QAbstractItemModel* model = f.StringGrid1->model();
    // Every showing starts on the first data cell.
    QCOMPARE(f.StringGrid1->currentIndex(), model->index(0, 0));
    Press(f, Qt::Key_Right);
    Press(f, Qt::Key_Down);
    Press(f, Qt::Key_Down);
    QVERIFY(!Editor(f));
    QCOMPARE(f.StringGrid1->currentIndex(), model->index(2, 1));
    Type(f, QStringLiteral("2"));
    Press(f, Qt::Key_Return);
    QCOMPARE(f.StringGrid1->Cells(2, 3), QStringLiteral("2"));
    QCOMPARE(f.StringGrid1->Cells(3, 2), QStringLiteral("2"));
}

void TestUnit3::tabAndShiftTabWalkTheCells_data()
{
    QTest::addColumn<bool>("editing"); // the keys pressed in the open editor of each cell
    QTest::newRow("selected cells") << false;
    QTest::newRow("in the editor") << true;
}

// Tab goes on along the row and wraps to the next row, the last cell to the first; Shift+Tab walks
// the same way back, as a window system sends it: Backtab with Shift, or Tab with Shift. In an
// editor, the edit ends and the next cell's editor opens.
void TestUnit3::tabAndShiftTabWalkTheCells()
{
    QFETCH(bool, editing);
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    QAbstractItemModel* model = f.StringGrid1->model();
    const QModelIndex order[] = {model->index(0, 0), model->index(0, 1), model->index(1, 0), model->index(1, 1)};
    if (editing)
        Press(f, Qt::Key_F2);
    for (int step = 1; step <= 8; ++step) {
        if (step <= 4)
            Press(f, Qt::Key_Tab);
        else
            Press(f, step % 2 ? Qt::Key_Backtab : Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(bool(Editor(f)), editing);
        const int at = step <= 4 ? step % 4 : (8 - step) % 4;
        QCOMPARE(f.StringGrid1->currentIndex(), order[at]);
    }
    if (editing)
        Press(f, Qt::Key_Escape);
    QVERIFY(!Editor(f));
    // A weight typed after Tab lands off the diagonal, mirrored.
    Press(f, Qt::Key_Tab);
    Type(f, QStringLiteral("7"));
    Press(f, Qt::Key_Return);
    QCOMPARE(f.StringGrid1->Cells(2, 1), QStringLiteral("7"));
    QCOMPARE(f.StringGrid1->Cells(1, 2), QStringLiteral("7"));
    QCOMPARE(f.StringGrid1->Cells(1, 1), QStringLiteral("0"));
}

void TestUnit3::tableFollowsTheGraphSize()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    QCOMPARE(ui.form3->StringGrid1->ColCount(), 3);
    ui.form3->close();
    ui.CreateAt(kPlaces[2].x(), kPlaces[2].y());
    Open(ui);
    QCOMPARE(ui.form3->StringGrid1->ColCount(), 4);
    QCOMPARE(ui.form3->StringGrid1->RowCount(), 4);
    QCOMPARE(Row(*ui.form3, 0).last(), QStringLiteral("3"));
    ui.form3->close();
    ui.form1->NewGraph();
    Create(ui, 2);
    Open(ui);
    QCOMPARE(ui.form3->StringGrid1->ColCount(), 3);
    QCOMPARE(ui.form3->StringGrid1->RowCount(), 3);
}

void TestUnit3::okAfterNewGraphWithNoVertex()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    ui.form1->NewGraph();
    ui.Click(ui.form3->SpeedButton1);
    QVERIFY(!ui.form3->isVisible());
    QCOMPARE(ui.state.WeightMatrix.size(), std::size_t{0});
    QVERIFY(ui.AreaPicture().isNull());
    QVERIFY(ui.boxes.Texts().isEmpty());
}

void TestUnit3::okKeepsAnEdgeMadeWhileOpen()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    // Vertex 3 and the edge 1-3 made with the mouse: the table never showed them.
    ui.CreateAt(kPlaces[2].x(), kPlaces[2].y());
    ui.Join(1, 3);
    QCOMPARE(ui.form3->StringGrid1->ColCount(), 3);
    ui.Click(ui.form3->SpeedButton1);
    const plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    QCOMPARE(m[1][0], 7);
    QCOMPARE(m[0][2], 1);
    QCOMPARE(m[2][0], 1);
    QVERIFY(IsBlack(ui.AreaPicture(), kLine12));
    QVERIFY(IsBlack(ui.AreaPicture(), kLine13));
}

void TestUnit3::okWritesEveryShownCell_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<QList<Typed>>("typed");
    QTest::addColumn<Behind>("behind");
    QTest::addColumn<Cells>("expected");
    // The table is opened on vertices without edges; what the main window changed meanwhile in the
    // cells the table shows is overwritten, the last row and column included.
    QTest::newRow("edges made with the mouse")
        << 3 << QList<Typed>{{3, 1, "4"}, {2, 3, "6"}} << Behind([](UiFixture& ui) {
               ui.form2->Edit4->setText(QStringLiteral("9"));
               ui.Join(1, 2);
               ui.Join(2, 3);
               ui.Join(3, 1);
           })
        << Cells{{0, 0, 4}, {0, 0, 6}, {4, 6, 0}};
    QTest::newRow("loaded over the same size")
        << 3 << QList<Typed>{{3, 3, "8"}, {3, 1, "4"}} << Behind([](UiFixture& ui) { Load(ui, Distinct(3)); })
        << Cells{{0, 0, 4}, {0, 0, 0}, {4, 0, 0}};
    // Cells the table never showed keep the file's weights, but the diagonal is 0 everywhere.
    Cells grown = Distinct(4);
    grown[0][0] = grown[1][1] = grown[2][2] = grown[3][3] = 0;
    grown[1][0] = grown[0][1] = 3;
    QTest::newRow("loaded with two vertices more")
        << 2 << QList<Typed>{{2, 1, "3"}} << Behind([](UiFixture& ui) { Load(ui, Distinct(4)); }) << grown;
    QTest::newRow("loaded with a vertex less")
        << 3 << QList<Typed>{{2, 1, "5"}, {3, 2, "7"}} << Behind([](UiFixture& ui) { Load(ui, Distinct(2)); })
        << Cells{{0, 5}, {5, 0}};
}

void TestUnit3::okWritesEveryShownCell()
{
    QFETCH(int, opened);
    QFETCH(QList<Typed>, typed);
    QFETCH(Behind, behind);
    QFETCH(Cells, expected);
    UiFixture ui;
    Create(ui, opened);
    Open(ui);
    for (const Typed& t : typed)
        TypeInto(ui, t.c, t.r, t.text);
    behind(ui);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(MatrixCells(ui.state.WeightMatrix) != expected);

    ui.Click(ui.form3->SpeedButton1);
    QVERIFY(!ui.form3->isVisible());
    // No conversion error: a load's message at most.
    for (const QString& text : ui.boxes.Texts())
        QCOMPARE(text, QStringLiteral("Граф загружен"));
    QCOMPARE(MatrixCells(ui.state.WeightMatrix), expected);
}

void TestUnit3::okAfterTheGraphShrank()
{
    UiFixture ui;
    Create(ui, 3);
    Open(ui);
    TypeInto(ui, 2, 1, QStringLiteral("7"));
    // A bad text outside what is applied does not matter.
    TypeInto(ui, 3, 3, QStringLiteral("bad"));
    ui.form1->NewGraph();
    Create(ui, 2);
    ui.Click(ui.form3->SpeedButton1);
    QVERIFY(ui.boxes.Texts().isEmpty());
    QVERIFY(!ui.form3->isVisible());
    QCOMPARE(ui.state.WeightMatrix.size(), std::size_t{2});
    QCOMPARE(ui.state.WeightMatrix[1][0], 7);
    QCOMPARE(ui.state.WeightMatrix[0][1], 7);
}

// The program's end with a cell's editor open: destroying the window ends the edit. In the
// sanitizer build a call into the half-destroyed window stops this test.
void TestUnit3::destroyedWhileEditing()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    Select(ui, 1, 2);
    Type(*ui.form3, QStringLiteral("7"));
    QVERIFY(Editor(*ui.form3));
    ui.form3.reset();
    ui.forms.Form3 = nullptr;
    QCOMPARE(ui.state.WeightMatrix[0][1], 0);
}

// The corner cell (0, 0) on the screen: the button face of the fixed cells, with the same grid lines
// to its right and below it as cell (0, 1) under it and cell (1, 0) beside it.
void TestUnit3::cornerIsDrawnLikeTheOtherFixedCells()
{
    UiFixture ui;
    Create(ui, 2);
    Open(ui);
    TForm3& f = *ui.form3;
    kit::StringGrid& g = *f.StringGrid1;
    const QPoint origin = g.mapTo(&f, QPoint(g.verticalHeader()->x(), g.horizontalHeader()->y()));
    const QImage shot = f.screen()
                            ->grabWindow(f.winId(), origin.x(), origin.y(), 52, 52)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(52, 52));
    // Cell (0, 1) lies below the corner, cell (1, 0) to its right; their lower right parts hold no text.
    const QRgb face = shot.pixel(20, 26 + 20);
    const QRgb line = shot.pixel(25, 26 + 20);
    QCOMPARE(shot.pixel(26 + 20, 20), face);
    QCOMPARE(shot.pixel(26 + 20, 25), line);
    QCOMPARE(shot.pixel(20, 26 + 25), line);
    QVERIFY(face != line);
    QStringList wrong;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x) {
            const QRgb want = x == 25 || y == 25 ? line : face;
            if (shot.pixel(x, y) != want)
                wrong << QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(shot.pixel(x, y), 8, 16);
        }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QString::number(wrong.size()) + QStringLiteral(" wrong: ")
                        + QStringList(wrong.mid(0, 6)).join(QStringLiteral(", "))));
}

void TestUnit3::okOverAMillionCellsShowsTheBusyPointer_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<QString>("pointer");
    QTest::newRow("999, stopping") << 999 << true << "normal";
    QTest::newRow("1000, stopping") << 1000 << true << "busy";
    QTest::newRow("1000, completing") << 1000 << false << "busy";
}

// The pointer while "OK" walks the table, seen as the walk writes "0" into the two emptied cells,
// and at the error box, which the busy pointer never covers.
void TestUnit3::okOverAMillionCellsShowsTheBusyPointer()
{
    QFETCH(int, vertices);
    QFETCH(bool, bad);
    QFETCH(QString, pointer);
    UiFixture ui;
    ui.CreateAt(50, 50, vertices);
    Open(ui);
    TForm3& f = *ui.form3;
    // Emptied with F2 and Backspace; the mirror (1, 2) follows.
    Select(ui, 2, 1);
    Press(f, Qt::Key_F2);
    Press(f, Qt::Key_Backspace);
    Press(f, Qt::Key_Return);
    QCOMPARE(f.StringGrid1->Cells(1, 2), QString());
    if (bad)
        TypeInto(ui, 3, 2, QStringLiteral("x"));

    auto now = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return !cursor                          ? QStringLiteral("normal")
            : cursor->shape() == Qt::WaitCursor ? QStringLiteral("busy")
                                                : QStringLiteral("other");
    };
    QStringList atWrites;
    connect(f.StringGrid1->model(), &QAbstractItemModel::dataChanged, this, [&] { atWrites << now(); });
    struct Watch : kit::MessageRecorder {
        std::function<QString()> now;
        QStringList atBoxes;
        void Show(kit::BoxKind kind, const QString& title, const QString& text, QWidget* owner) override
        {
            atBoxes << now();
            MessageRecorder::Show(kind, title, text, owner);
        }
    } boxes;
    boxes.now = now;
    ui.Click(f.SpeedButton1);
    disconnect(f.StringGrid1->model(), nullptr, this, nullptr);
    QCOMPARE(atWrites, QStringList(2, pointer));
    QCOMPARE(boxes.atBoxes, bad ? QStringList{QStringLiteral("normal")} : QStringList());
    QCOMPARE(boxes.Texts(), bad ? QStringList{QStringLiteral("'x' is not a valid integer value.")} : QStringList());
    QCOMPARE(now(), QStringLiteral("normal"));
    QCOMPARE(f.isVisible(), bad);
}

QTEST_MAIN(TestUnit3)
#include "test_Unit3.moc"
