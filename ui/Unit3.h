// SPDX-License-Identifier: MIT
#pragma once
// The weight table: every cell of the matrix as an editable table of texts, a snapshot taken each
// time the window goes from hidden to visible and written back by "OK".
#include "Forms.h"

#include <QWidget>

#include <cstdint>

namespace kit {
class SpeedButton;
class StringGrid;
} // namespace kit

namespace plexaro {
class GraphState;
}

class TForm3 : public QWidget {
public:
    TForm3(plexaro::GraphState& state, Forms& forms);
    ~TForm3() override;

    kit::StringGrid* StringGrid1; // the weights, a row and a column per vertex
    kit::SpeedButton* SpeedButton1; // "OK"

    void FormShow(QObject* Sender);
    void StringGrid1SetEditText(QObject* Sender, std::int32_t ACol, std::int32_t ARow, const QString& Value);
    void SpeedButton1Click(QObject* Sender);
    // "OK" takes no focus: Ctrl+Enter presses it, also while a cell is being edited. Nothing else;
    // the main window's keys do nothing here.
    void FormKeyDown(QObject* Sender, std::uint16_t& Key, Qt::KeyboardModifiers Shift);

    // The walk of "OK" over the matrix as it stands: every cell of the table stored, diagonal 0. A
    // text that is not integer text stops it with the conversion error; the cells before it are
    // stored and their lines drawn. A walk that completes leaves its lines to the caller's full redraw.
    void StoreTable();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The value the walk reads from cell (c, r); an empty cell is written "0" first.
    std::int32_t CellValue(std::int32_t c, std::int32_t r);

    plexaro::GraphState& state_;
    Forms& forms_;
};
