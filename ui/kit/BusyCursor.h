// SPDX-License-Identifier: MIT
#pragma once
// The busy pointer over the application's windows while a long command runs, restored however the
// command ends, a failure included.
#include <QGuiApplication>

namespace kit {

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace kit
