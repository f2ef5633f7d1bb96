// Start-up: the application, the three windows in their order, the message loop.
#include "GraphState.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/ErrorGuard.h"
#include "kit/Platform.h"

#include <csignal>

int main(int argc, char** argv)
{
    // Beyond a file size limit (ulimit -f) a write then fails with EFBIG, which the save reports,
    // instead of the signal ending the program with the graph unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    kit::PreferX11WhereReachable(argc, argv);
    kit::Application app(argc, argv);
    app.setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/assets/plexaro-app.bmp")))));
    // Names the installed desktop entry, whose icon Wayland compositors show for the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.plexaro.Plexaro"));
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
