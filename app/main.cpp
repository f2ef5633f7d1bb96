// SPDX-License-Identifier: MIT
// Start-up: the application, the three windows in their order, the message loop.
#include "GraphState.h"
#include "SafeFile.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/ErrorGuard.h"
#include "kit/Messages.h"
#include "kit/Platform.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

// The icon and the desktop entry the window system shows with the program's windows, its boxes included.
void Identify(QApplication& app)
{
    app.setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/assets/plexaro-app.bmp")))));
    // Names the installed desktop entry, whose icon Wayland compositors show for the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.plexaro.Plexaro"));
}

// Whether a box can be shown: the platform the user chose, the X server that answered the probe, or
// a Wayland compositor's socket. Where there is none, Qt's own start would end the program with an
// abort instead of a message.
bool DisplayReachable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (wayland.isEmpty() || (runtime.isEmpty() && !QDir::isAbsolutePath(wayland)))
        return false;
    if (!QFileInfo::exists(QDir(runtime).filePath(wayland)))
        return false;
    // Away from a Wayland session Qt would choose xcb, and no X server answered.
    qputenv("QT_QPA_PLATFORM", "wayland");
    return true;
}

// plexaro --show-error TEXT: how plexaro-launch, started from the desktop where nobody reads its
// standard error, tells the user why the editor did not start. Shows one error box and exits 1;
// without a display, writes the text to standard error instead.
int ShowErrorAndExit(char* program, const char* text)
{
    const QString message = kit::WithFullStop(QString::fromLocal8Bit(text));
    if (!DisplayReachable()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return 1;
    }
    // Qt reads its own options from the arguments: the text, whatever it says, is not one of them.
    int argc = 1;
    char* argv[] = {program, nullptr};
    kit::Application app(argc, argv);
    Identify(app);
    kit::ShowError(message);
    return 1;
}

// Whether two more threads can be made: Qt's xcb platform makes one for its event queue and Qt's
// D-Bus one for its connection (the accessibility bridge asks for the session bus), and Qt waits
// for good for a thread that it could not make, so under a user's process limit that leaves fewer
// (prlimit --nproc=2) the window would never show. A thread just ended still counts against the
// limit until the system has released it, so a failed try is made once more after that.
bool ThreadsForQt()
{
    constexpr int kWanted = 2;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int made = 0;
        {
            std::mutex mutex;
            std::condition_variable released;
            bool release = false;
            std::vector<std::thread> threads;
            for (int i = 0; i < kWanted; ++i) {
                try {
                    threads.emplace_back([&] {
                        std::unique_lock lock(mutex);
                        released.wait(lock, [&] { return release; });
                    });
                } catch (const std::system_error&) {
                    break;
                }
            }
            made = int(threads.size());
            {
                const std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
            for (std::thread& thread : threads)
                thread.join();
        }
        // Until only this thread is left, for at most a fifth of a second.
        for (int wait = 0; wait < 20 && QDir(QStringLiteral("/proc/self/task")).count() > 3; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (made == kWanted)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // A few malloc arenas, not one for each thread on up to 8 per core: each reserves 64 MiB of
    // address space, which an address-space limit (ulimit -v) runs out of before the memory.
    mallopt(M_ARENA_MAX, 2);
    // Beyond a file size limit (ulimit -f) a write then fails with EFBIG, which the save reports,
    // instead of the signal ending the program with the graph unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    // A save ended by SIGTERM, SIGINT or SIGHUP (a logout) leaves no new file beside the old one.
    plexaro::EndSavesOnSignals();
    kit::PreferX11WhereReachable(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--show-error") == 0) {
        if (argc != 3) {
            std::fputs("plexaro: после --show-error нужен один аргумент: текст сообщения.\n", stderr);
            return 2;
        }
        return ShowErrorAndExit(argv[0], argv[2]);
    }
    // Offscreen (the tests' platform) needs no thread of Qt's own.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen" && !ThreadsForQt()) {
        std::fputs("Plexaro: Qt не может создать нужные ему потоки: исчерпан предел числа процессов "
                   "пользователя (ulimit -u).\n",
                   stderr);
        return 1;
    }
    kit::Application app(argc, argv);
    Identify(app);
    // Closing the main window ends the program, whether or not the dialogs are open.
    app.setQuitOnLastWindowClosed(false);

    plexaro::GraphState state;
    Forms forms;
    TForm1 form1(state, forms);
    forms.Form1 = &form1;
    TForm2 form2(state, forms);
    forms.Form2 = &form2;
    TForm3 form3(state, forms);
    forms.Form3 = &form3;
    QObject::connect(&form1, &TForm1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);

    form1.show();
    return app.exec();
}
