#include "Platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <dlfcn.h>

namespace kit {

namespace {

// The connection that found the X server answering, held until the program ends. An X server
// resets when its last client leaves and takes no connection while it does: given back at once,
// as the only client of a server just started (Xvfb, an XWayland started on demand), it left Qt's
// own connection to fail in that moment, about one start in twenty on a busy machine.
class XProbe {
public:
    ~XProbe()
    {
        if (connection_)
            disconnect_(connection_);
        if (library_)
            dlclose(library_);
    }
    void Hold(void* library, void* connection, void (*disconnect)(void*))
    {
        library_ = library;
        connection_ = connection;
        disconnect_ = disconnect;
    }

private:
    void* library_ = nullptr;
    void* connection_ = nullptr;
    void (*disconnect_)(void*) = nullptr;
};

// Asks the X server named by DISPLAY for a connection, through the same libxcb that Qt's xcb
// platform uses: what answers here answers Qt, authorisation included. Loaded only for the question,
// so the program needs no X library of its own where there is no X at all.
bool XServerAnswers()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return false;
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = false;
    if (connect && hasError && disconnect) {
        // Even a failed connection is an object that must be given back.
        void* connection = connect(display.constData(), nullptr);
        answers = connection && hasError(connection) == 0;
        if (answers) {
            static XProbe probe;
            probe.Hold(xcb, connection, disconnect);
            return true;
        }
        disconnect(connection);
    }
    dlclose(xcb);
    return answers;
}

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

constexpr Qt::WindowStates kFilling = Qt::WindowMaximized | Qt::WindowFullScreen;

class NormalState : public QObject {
public:
    explicit NormalState(QWidget* window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            Watch(window_->windowHandle());
            break;
        case QEvent::WindowStateChange:
            // Undone from the event loop: the change is being delivered from inside Qt's own
            // handling of it.
            if (window_->windowState() & kFilling)
                QMetaObject::invokeMethod(
                    this, [this] { window_->setWindowState(window_->windowState() & ~kFilling); },
                    Qt::QueuedConnection);
            break;
        case QEvent::Resize:
            // The compositor has given the normal size back: the window is fixed again.
            if (lifted_ && !(window_->windowState() & kFilling) && window_->size() == fixed_) {
                lifted_ = false;
                if (QLayout* layout = window_->layout(); layout && fixedLayout_)
                    layout->setSizeConstraint(QLayout::SetFixedSize);
                window_->setFixedSize(fixed_);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A request to maximize reaches the window before the compositor answers it with the size to
    // fill. On Wayland the window must then be able to take that size, or the compositor ends the
    // connection; the fixed size comes back once the request is undone.
    void Watch(QWindow* handle)
    {
        if (!handle || handle == watched_)
            return;
        watched_ = handle;
        connect(handle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (!(state & kFilling) || lifted_ || !OnWayland() || window_->minimumSize() != window_->maximumSize())
                return;
            lifted_ = true;
            fixed_ = window_->maximumSize();
            // A layout that fixes the window's size would fix it again at its next activation.
            QLayout* layout = window_->layout();
            fixedLayout_ = layout && layout->sizeConstraint() == QLayout::SetFixedSize;
            if (fixedLayout_)
                layout->setSizeConstraint(QLayout::SetDefaultConstraint);
            window_->setMinimumSize(0, 0);
            window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        });
    }

    QWidget* window_;
    QPointer<QWindow> watched_;
    bool lifted_ = false;
    bool fixedLayout_ = false;
    QSize fixed_;
};

class Belonging : public QObject {
public:
    Belonging(QWidget* dialog, QWidget* owner)
        : QObject(dialog)
        , dialog_(dialog)
        , owner_(owner)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The show event comes before the window is handed to the window system, which reads the
        // transient parent then.
        if (event->type() == QEvent::Show && owner_) {
            QWindow* handle = dialog_->windowHandle();
            QWindow* ownerHandle = owner_->window()->windowHandle();
            if (handle && ownerHandle && handle != ownerHandle)
                handle->setTransientParent(ownerHandle);
        }
        return false;
    }

private:
    QWidget* dialog_;
    QPointer<QWidget> owner_;
};

} // namespace

void PreferX11WhereReachable(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return;
    }
    if (XServerAnswers())
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool CanGrabPointer()
{
    return !OnWayland();
}

void KeepNormalState(QWidget* window)
{
    new NormalState(window);
}

void BelongTo(QWidget* dialog, QWidget* owner)
{
    new Belonging(dialog, owner);
}

} // namespace kit
