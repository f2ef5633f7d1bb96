// SPDX-License-Identifier: MIT
#pragma once
// The doors between the three windows, set once at start-up: each window reaches another only
// through the little it needs of it.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// What the dialogs need of the main window: the window they belong to, and, for the weight table's
// "OK", one step of the history around its store and the drawing of what it stored.
class TableOwner {
public:
    virtual QWidget* Window() = 0;
    virtual void RecordMatrixStep(const std::function<void()>& change) = 0;
    virtual void DrawGraph() = 0;
    virtual void DrawStored(const std::vector<std::int32_t>& stored) = 0;

protected:
    ~TableOwner() = default;
};

// What the main window reads of the creation settings, as typed, at the moment it needs them; and
// the window, which it opens.
class CreationSettings {
public:
    virtual QWidget* Window() = 0;
    virtual QString CountText() const = 0;
    virtual bool RandomPlace() const = 0;
    virtual QString XText() const = 0;
    virtual QString YText() const = 0;
    virtual QString FixedWeightText() const = 0;

protected:
    ~CreationSettings() = default;
};

struct Forms {
    TableOwner* Form1 = nullptr;
    CreationSettings* Form2 = nullptr;
    // The weight table, which the settings open.
    QWidget* Form3 = nullptr;
};
