// SPDX-License-Identifier: MIT
#include "Unit3.h"

#include "GraphState.h"
#include "IntegerText.h"
#include "kit/BusyCursor.h"
#include "kit/DesignScale.h"
#include "kit/SpeedButton.h"
#include "kit/KeyPreview.h"
#include "kit/ErrorGuard.h"
#include "kit/Platform.h"
#include "kit/StringGrid.h"

#include <QShowEvent>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// From this many vertices on (a million cells), "OK" shows the busy pointer.
constexpr std::size_t kBusyVertices = 1000;

} // namespace

TForm3::TForm3(plexaro::GraphState& state, Forms& forms)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , state_(state)
    , forms_(forms)
{
    // Laid out at 120 pixels per inch, rescaled to the screen when created; the cells keep their size.
    const kit::DesignScale scale = kit::DesignScale::ForScreen();
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Таблица весов"));
    setFont(kit::SansFont(scale.FontHeight()));
    setFixedSize(scale.Scale(492), scale.Scale(353));
    kit::KeepNormalState(this);
    // Made before the main window is wired up (the benchmarks), a dialog belongs to no window.
    kit::BelongTo(this, forms.Form1 ? forms.Form1->Window() : nullptr);

    StringGrid1 = new kit::StringGrid(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // 2 pixels wider than the window: its right border lies just outside.
    StringGrid1->setGeometry(scale.Rect(0, 0, 494, 313));
    StringGrid1->OnSetEditText = [this](int ACol, int ARow, const QString& Value) {
        kit::Guard([&] { StringGrid1SetEditText(StringGrid1, ACol, ARow, Value); });
    };

    SpeedButton1 = new kit::SpeedButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(scale.Rect(200, 320, 113, 25));
    SpeedButton1->SetCaption(QStringLiteral("OK"));
    connect(SpeedButton1, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton1Click(SpeedButton1); }));
    kit::PreviewKeys(this, [this](std::uint16_t& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(this, Key, Shift); });
}

TForm3::~TForm3()
{
    // QWidget's destructor closes the window, which ends an open edit: by then this is no TForm3
    // to mirror the cell into.
    StringGrid1->OnSetEditText = nullptr;
}

void TForm3::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from minimised is spontaneous; only hidden to visible fills the table.
    if (!event->spontaneous())
        kit::Guard([this] { FormShow(this); });
}

void TForm3::FormShow(QObject*)
{
    const plexaro::WeightMatrixT& m = state_.WeightMatrix;
    const int n = static_cast<int>(m.size());
    // Column c belongs to vertex c and gives the outer index, so it is the matrix's row c - 1.
    StringGrid1->FillNumbers(n, [&m, n](int c, std::int32_t* column) { std::copy_n(m[c - 1], n, column); });
}

void TForm3::StringGrid1SetEditText(QObject*, std::int32_t ACol, std::int32_t ARow, const QString&)
{
    StringGrid1->SetCells(ARow, ACol, StringGrid1->Cells(ACol, ARow));
}

void TForm3::FormKeyDown(QObject*, std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    if (Key == kit::vk::Return && Shift == Qt::ControlModifier) {
        Key = 0;
        SpeedButton1Click(SpeedButton1);
    }
}

void TForm3::SpeedButton1Click(QObject*)
{
    // A table of a million cells takes a while to walk and redraw: the busy pointer shows meanwhile.
    std::optional<kit::BusyCursor> busy;
    if (state_.WeightMatrix.size() >= kBusyVertices)
        busy.emplace();
    // One undo step, also when the walk stops at a bad cell after storing the cells before it.
    forms_.Form1->RecordMatrixStep([this] { StoreTable(); });
    close();
    forms_.Form1->DrawGraph();
}

std::int32_t TForm3::CellValue(std::int32_t c, std::int32_t r)
{
    // A cell the table does not have (its vertex was made while the table was open) keeps the
    // matrix's value, so "OK" never erases an edge it did not show.
    if (c >= StringGrid1->ColCount() || r >= StringGrid1->RowCount())
        return state_.WeightMatrix[c - 1][r - 1];
    std::int32_t value = 0;
    if (StringGrid1->Number(c, r, value))
        return value;
    QString text = StringGrid1->Cells(c, r);
    if (text.isEmpty()) {
        text = QStringLiteral("0");
        StringGrid1->SetCells(c, r, text);
    }
    return plexaro::StrToInt(text.toStdString());
}

void TForm3::StoreTable()
{
    plexaro::WeightMatrixT& m = state_.WeightMatrix;
    const int n = static_cast<int>(m.size());

    // The filled numbers always convert, so only a written text can stop the walk, which goes row
    // by row (r), left to right (c): find the first one that fails.
    std::vector<std::pair<int, int>> written;
    int stopCol = 0;
    int stopRow = 0;
    StringGrid1->ForEachText([&](int c, int r, const QString& text) {
        if (c < 1 || r < 1 || c > n || r > n)
            return;
        written.emplace_back(c, r);
        std::int32_t value = 0;
        if (text.isEmpty() || plexaro::TryStrToInt(text.toStdString(), value))
            return;
        if (stopRow == 0 || r < stopRow || (r == stopRow && c < stopCol)) {
            stopCol = c;
            stopRow = r;
        }
    });

    // The walk goes row by row (r), left to right (c), up to the failing cell: it stores rows 1 to
    // stored[c - 1] of column c. Stored a column at a time, along the matrix's rows, to the same end.
    std::vector<std::int32_t> stored(static_cast<std::size_t>(n), n);
    if (stopRow != 0)
        for (int c = 1; c <= n; ++c)
            stored[c - 1] = c < stopCol ? stopRow : stopRow - 1;
    const int numbered = std::min(n, StringGrid1->Numbered());
    for (int c = 1; c <= numbered; ++c)
        std::copy_n(StringGrid1->NumberColumn(c), std::min(numbered, stored[c - 1]), m[c - 1]);
    for (const auto& [c, r] : written)
        if (r <= stored[c - 1])
            m[c - 1][r - 1] = CellValue(c, r);
    // Cells of a table never filled are empty, and read "0". Cells the table does not have keep
    // the matrix's values.
    const int shownCols = std::min(n, StringGrid1->ColCount() - 1);
    const int shownRows = std::min(n, StringGrid1->RowCount() - 1);
    if (numbered < shownCols || numbered < shownRows)
        for (int c = 1; c <= shownCols; ++c)
            for (int r = 1; r <= std::min(shownRows, stored[c - 1]); ++r)
                if (c > numbered || r > numbered)
                    m[c - 1][r - 1] = CellValue(c, r);
    // The lines of a walk that stops stay on the picture, a diagonal cell's included; after a walk
    // that completes, the redraw that follows draws them all.
    if (stopRow != 0)
        forms_.Form1->DrawStored(stored);
    for (int k = 0; k < n; ++k)
        if (stored[k] > k)
            m[k][k] = 0;
    // The failing cell's conversion raises the error.
    if (stopRow != 0)
        CellValue(stopCol, stopRow);
}
