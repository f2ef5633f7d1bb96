#include "KeyPreview.h"

#include "ErrorGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace kit {

KeyPreview::KeyPreview(QWidget* window, Handler handler)
    : QObject(window)
    , window_(window)
    , handler_(std::move(handler))
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
    qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::KeyRelease) || !watched->isWidgetType())
        return false;
    // A key that the focused control ignores travels on to its parents; only its first delivery
    // counts, which goes to the focus widget (or to the window itself when nothing has the focus).
    // The window's own focus child is asked, not the application's: a modal box opened by the
    // command takes the activation, and on a real display the window gets it back only after the
    // key has gone on to the parents, which would otherwise run the command a second time.
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = widget->window()->focusWidget();
    if (focus ? widget != focus : widget != widget->window())
        return false;
    // A combo box's drop-down list is a window of its own in Qt, yet the box keeps the keys while it
    // is open. Menus and the program's message boxes are windows of their own where the command
    // keys do nothing, although their parent is the main window.
    QWidget* top = widget->window();
    while (top != window_ && top->windowType() == Qt::Popup && !qobject_cast<QMenu*>(top) && top->parentWidget())
        top = top->parentWidget()->window();
    if (top != window_)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!press) {
        if (!key->isAutoRepeat() && OnRelease)
            Guard([&] { OnRelease(key->key()); });
        return false;
    }
    bool consumed = false;
    // The command may delete the control the key is being delivered to (a new graph takes the
    // focused vertex's marker with it), on its way to success or to an error box alike. The key's
    // delivery ends here then: Qt would go on to hand it to the deleted control.
    const QPointer<QObject> receiver = watched;
    const bool outer = autoRepeat_;
    autoRepeat_ = key->isAutoRepeat();
    Guard([&] { consumed = handler_(key->key(), key->modifiers()); });
    autoRepeat_ = outer;
    if (receiver.isNull()) {
        event->accept();
        return true;
    }
    return consumed;
}

} // namespace kit
