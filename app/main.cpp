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

#include <csignal>
#include <cstdio>
#include <cstring>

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

} // namespace

int main(int argc, char** argv)
{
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
