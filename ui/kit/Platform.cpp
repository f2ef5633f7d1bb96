// SPDX-License-Identifier: MIT
#include "Platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// How long an X server or a Wayland compositor may take to answer before the program stops waiting
// for it. A live server answers in milliseconds, an XWayland started on demand in a few hundred.
constexpr std::chrono::seconds kAnswerBound{1};

enum class XAnswer { Yes, No, Silent };

// What the caller and the thread that asks on its behalf share; the thread may outlive the wait.
struct XAsking {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    void* connection = nullptr;
};

// Whether the local X server of `display` (":N", ":N.S", "unix:N") replies to a connection setup
// request before the deadline, asked on this thread over a non-blocking socket: where no thread can
// be made to wait on xcb_connect, this bounds the wait instead. Any reply counts, a refusal for want
// of authorisation included: a server that replies at all answers xcb_connect too. False also for a
// display that is not local, which cannot be asked without a blocking name lookup.
bool LocalXReplies(const QByteArray& display, std::chrono::steady_clock::time_point deadline)
{
    QByteArray number = display.startsWith("unix:") ? display.mid(5)
        : display.startsWith(':')                   ? display.mid(1)
                                                    : QByteArray();
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    bool isNumber = false;
    number.toUInt(&isNumber);
    if (!isNumber)
        return false;
    const auto left = [&] {
        return int(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    // libxcb's order: the abstract socket first, then the one on disk.
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), std::size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(path.size()));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        int connected;
        while ((connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length)) != 0 && errno == EAGAIN
               && left() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (connected != 0) {
            close(fd);
            if (errno == EAGAIN)
                return false;
            continue;
        }
        // Byte order, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bool replied = false;
        if (send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup)) {
            for (;;) {
                pollfd readable{fd, POLLIN, 0};
                const int ms = left();
                if (ms <= 0 || poll(&readable, 1, ms) <= 0)
                    break;
                unsigned char first;
                const ssize_t n = recv(fd, &first, 1, 0);
                if (n > 0)
                    replied = true;
                if (n > 0 || !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                    break;
            }
        }
        close(fd);
        return replied;
    }
    return false;
}

// Asks the X server named by DISPLAY for a connection, through the same libxcb that Qt's xcb
// platform uses: what answers here answers Qt, authorisation included. Loaded only for the question,
// so the program needs no X library of its own where there is no X at all. xcb_connect has no
// timeout (a server that is stopped, or takes the connection and never replies, holds it forever),
// so it is asked from a thread of its own, left behind if it has not answered within the bound.
XAnswer AskXServer()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return XAnswer::No;
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return XAnswer::No;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) {
        dlclose(xcb);
        return XAnswer::No;
    }
    const auto asking = std::make_shared<XAsking>();
    auto ask = [asking, display, connect, disconnect] {
        void* connection = connect(display.constData(), nullptr);
        const std::lock_guard lock(asking->mutex);
        // Even a failed connection is an object that must be given back.
        if (asking->abandoned) {
            disconnect(connection);
            return;
        }
        asking->connection = connection;
        asking->done = true;
        asking->finished.notify_one();
    };
    try {
        std::thread(ask).detach();
    } catch (const std::system_error&) {
        // No thread to wait on: asked here, once the server has shown it answers.
        if (!LocalXReplies(display, std::chrono::steady_clock::now() + kAnswerBound)) {
            dlclose(xcb);
            return XAnswer::Silent;
        }
        ask();
    }
    std::unique_lock lock(asking->mutex);
    if (!asking->finished.wait_for(lock, kAnswerBound, [&] { return asking->done; })) {
        // The thread still uses the library: it stays loaded.
        asking->abandoned = true;
        return XAnswer::Silent;
    }
    void* connection = asking->connection;
    if (connection && hasError(connection) == 0) {
        static XProbe probe;
        probe.Hold(xcb, connection, disconnect);
        return XAnswer::Yes;
    }
    disconnect(connection);
    dlclose(xcb);
    return XAnswer::No;
}

// Whether a Wayland compositor answers where libwayland looks for it (WAYLAND_DISPLAY, an absolute
// path or a name in XDG_RUNTIME_DIR, wayland-0 by default): a wl_display.sync is answered by its
// callback's done event before the deadline. A socket that is only listened on takes the connection
// without a compositor behind it; a full backlog refuses a non-blocking one at once, so that is
// asked again until the deadline.
bool WaylandAnswers(std::chrono::steady_clock::time_point deadline)
{
    // A socket handed over by the compositor itself; asking on it would spend the ids that
    // libwayland gives out next.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto left = [&] {
        return int(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EAGAIN || left() <= 0) {
            close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // wl_display@1.sync(new wl_callback@2): object, size and opcode, argument; in the host's order.
    const uint32_t sync[] = {1, 12u << 16 | 0, 2};
    bool answers = false;
    if (send(fd, sync, sizeof sync, MSG_NOSIGNAL) == ssize_t(sizeof sync)) {
        uint32_t header[2];
        size_t got = 0;
        while (got < sizeof header) {
            pollfd readable{fd, POLLIN, 0};
            const int ms = left();
            if (ms <= 0 || poll(&readable, 1, ms) <= 0)
                break;
            const ssize_t n = recv(fd, reinterpret_cast<char*>(header) + got, sizeof header - got, 0);
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                break;
            if (n > 0)
                got += size_t(n);
        }
        // wl_callback@2.done; a protocol error would come from wl_display@1.
        answers = got == sizeof header && header[0] == 2 && (header[1] & 0xffff) == 0;
    }
    close(fd);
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
        case QEvent::Show: Watch(window_->windowHandle()); break;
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
        default: break;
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
    switch (AskXServer()) {
    case XAnswer::Yes: qputenv("QT_QPA_PLATFORM", "xcb"); break;
    case XAnswer::No:
        // Without an X server Qt's xcb platform would end the program with an abort.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            break;
        if (WaylandAnswers(std::chrono::steady_clock::now() + kAnswerBound)) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            break;
        }
        std::fprintf(stderr, "Plexaro: X-сервер дисплея \"%s\" не принял соединение, а Wayland-композитор не найден.\n",
                     qgetenv("DISPLAY").constData());
        std::exit(EXIT_FAILURE);
    case XAnswer::Silent:
        // Qt's xcb platform would wait on the same server forever: it is kept out of Qt's choice.
        if (WaylandAnswers(std::chrono::steady_clock::now() + kAnswerBound)) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            break;
        }
        std::fprintf(stderr, "Plexaro: X-сервер дисплея \"%s\" не ответил за %lld с, а Wayland-композитор не найден.\n",
                     qgetenv("DISPLAY").constData(), static_cast<long long>(kAnswerBound.count()));
        std::exit(EXIT_FAILURE);
    }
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
