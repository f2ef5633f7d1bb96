// SPDX-License-Identifier: MIT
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

std::uint16_t VirtualKeyFromQt(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_F1: return vk::F1;
    case Qt::Key_F2: return vk::F2;
    case Qt::Key_F3: return vk::F3;
    case Qt::Key_F4: return vk::F4;
    case Qt::Key_F6: return vk::F6;
    case Qt::Key_Y: return vk::Y;
    case Qt::Key_Z: return vk::Z;
    case Qt::Key_N: return vk::N;
    case Qt::Key_T: return vk::T;
    case Qt::Key_1: return vk::Key1;
    case Qt::Key_2: return vk::Key2;
    case Qt::Key_3: return vk::Key3;
    // The main Enter and the keypad's alike.
    case Qt::Key_Return: return vk::Return;
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    default: return 0;
    }
}

KeyPreview* PreviewKeys(QWidget* window, std::function<void(std::uint16_t& Key, Qt::KeyboardModifiers Shift)> keyDown)
{
    return new KeyPreview(window, [keyDown = std::move(keyDown)](int qtKey, Qt::KeyboardModifiers modifiers) {
        std::uint16_t key = VirtualKeyFromQt(qtKey);
        const std::uint16_t pressed = key;
        // The keypad's keys (its Enter, its arrows) act as the main ones.
        keyDown(key, modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier));
        // A handler consumes a key by setting it to 0.
        return pressed != 0 && key == 0;
    });
}

} // namespace kit
