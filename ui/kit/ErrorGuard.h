// SPDX-License-Identifier: MIT
#pragma once
// The default exception handler: no failure crosses Qt's event loop. A handler that throws ends
// there, its message is shown in an error box, and the program goes on with whatever state it left.
#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

namespace kit {

// Appends a full stop when the message's last character sorts above '.'.
QString WithFullStop(const QString& message);

// Shows the error box for the exception in flight, over the active window; where no window is
// active, over the window of the widget whose event is being handled.
void HandleException(std::exception_ptr error);

template <class F>
void Guard(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// Wraps a handler for connect(): the slot runs through the guard.
template <class F>
auto Guarded(F handler)
{
    return [handler = std::move(handler)](auto&&...) { Guard(handler); };
}

// The application object; its notify() is the last line of the same guard for any event handler.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kit
