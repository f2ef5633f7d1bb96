// SPDX-License-Identifier: MIT
#pragma once
// A string grid with one fixed row and one fixed column, edited in place one data cell at a time.
// Cells are addressed (column, row) from 0, the fixed ones included; the fixed row and column are
// the view's headers. A table filled with numbers keeps them as numbers: only the texts written
// since (typed or by the program) are held as strings, so 25 million cells cost one int each.
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>

namespace kit {

class StringGridModel;

class StringGrid : public QTableView {
public:
    explicit StringGrid(QWidget* parent);
    ~StringGrid() override;

    // Columns and rows, the fixed ones included.
    int ColCount() const;
    int RowCount() const;

    QString Cells(int col, int row) const;
    // Writes a cell from the program; raises no set-edit-text event. Cells outside the grid are ignored.
    void SetCells(int col, int row, const QString& text);

    // Makes the grid (n + 1) x (n + 1) with the fixed cells reading 1 to n and data cell (c, r)
    // reading the number that fill(c, column) writes at column[r - 1]; earlier texts are dropped.
    void FillNumbers(int n, const std::function<void(int col, std::int32_t* column)>& fill);
    // How many data columns and rows the last fill numbered (0 before the first).
    int Numbered() const;
    // The numbers data column `col` (1 to Numbered()) was filled with, rows 1 to Numbered().
    const std::int32_t* NumberColumn(int col) const;
    // The number a data cell shows from the fill; false once a text was written into it, or
    // outside the numbered block.
    bool Number(int col, int row, std::int32_t& value) const;
    // Every cell written since the fill, in no particular order.
    void ForEachText(const std::function<void(int col, int row, const QString& text)>& visit) const;

    // Raised for the edited cell on every change of its editor's text and once when the edit ends,
    // after the cell holds the editor's text; Value is that text.
    std::function<void(int ACol, int ARow, const QString& Value)> OnSetEditText;

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class StringGridDelegate;
    void EditorTextChanged(int col, int row, const QString& text);

    StringGridModel* model_;
};

} // namespace kit
