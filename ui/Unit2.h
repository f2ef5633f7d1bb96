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

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit2;
    QLabel* Label4;
    QLineEdit* Edit3;
    QCheckBox* CheckBox1;
    QGroupBox* GroupBox2;
    QLabel* Label5;
    QLineEdit* Edit4;
    kit::SpeedButton* SpeedButton2;
    kit::SpeedButton* SpeedButton1;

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
