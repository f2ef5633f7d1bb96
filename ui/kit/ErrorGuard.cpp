// SPDX-License-Identifier: MIT
#include "ErrorGuard.h"

#include "Errors.h"
#include "Messages.h"

#include <QPointer>

#include <new>
#include <optional>

namespace kit {

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// The widget whose event is being handled, the innermost one. Guarded: a widget may be deleted
// while its own event is handled. Widgets live in the GUI thread alone, the only one that sets it.
QPointer<QWidget> receiving;

// The window a box over `widget` belongs to: a popup (a menu, a list) closes, its owner stays.
QWidget* OwnerWindow(QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    while (window && window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

void HandleException(std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const plexaro::Exception& e) {
        // The whole text with its length: a NUL character pasted into a field stays in it.
        message = QString::fromUtf8(e.Message().data(), qsizetype(e.Message().size()));
    } catch (const std::bad_alloc&) {
        // Worded as the other system messages are ("File not found."), not the library's own text.
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Неизвестная ошибка");
    }
    // On Wayland only the compositor makes a window active, and where it has not, a box without an
    // owner has no window to stay above: the window of the event's widget is where the command came
    // from.
    ShowError(WithFullStop(message), QApplication::activeWindow() ? nullptr : OwnerWindow(receiving));
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    struct Scope {
        QPointer<QWidget> outer;
        explicit Scope(QWidget* widget)
            : outer(receiving)
        {
            receiving = widget;
        }
        ~Scope() { receiving = outer; }
    };
    std::optional<Scope> scope;
    if (receiver->isWidgetType())
        scope.emplace(static_cast<QWidget*>(receiver));
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

} // namespace kit
