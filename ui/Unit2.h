// SPDX-License-Identifier: MIT
#pragma once
// The creation settings: a plain holder of texts that the main window reads, and converts, at the
// moment it needs them.
#include "Forms.h"

#include <QWidget>

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace kit {
class SpeedButton;
}

namespace plexaro {
class GraphState;
}

class TForm2 : public QWidget, public CreationSettings {
public:
    TForm2(plexaro::GraphState& state, Forms& forms);

    QWidget* Window() override { return this; }
    QString CountText() const override;
    bool RandomPlace() const override;
    QString XText() const override;
    QString YText() const override;
    QString FixedWeightText() const override;

    QGroupBox* GroupBox1; // "Вершины"
    QLabel* Label1; // "Создать вершин:"
    QLineEdit* Edit1; // how many vertices a press makes
    QLabel* Label2; // "Координаты вершины:"
    QLabel* Label3; // "X ="
    QLineEdit* Edit2; // X
    QLabel* Label4; // "Y ="
    QLineEdit* Edit3; // Y
    QCheckBox* CheckBox1; // "Случайная позиция"
    QGroupBox* GroupBox2; // "Ребра"
    QLabel* Label5; // "Фиксированный вес:"
    QLineEdit* Edit4; // the weight of a new edge
    kit::SpeedButton* SpeedButton2; // "Настроить веса": the weight table
    kit::SpeedButton* SpeedButton1; // "OK"

    void CheckBox1Click(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    // The buttons take no focus: Ctrl+Enter presses "OK" and Ctrl+T "Настроить веса". Nothing else;
    // the main window's keys do nothing here.
    void FormKeyDown(QObject* Sender, std::uint16_t& Key, Qt::KeyboardModifiers Shift);

private:
    plexaro::GraphState& state_;
    Forms& forms_;
};
