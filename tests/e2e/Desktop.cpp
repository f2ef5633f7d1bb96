// SPDX-License-Identifier: MIT
#include "Desktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>

// Prepares a scratch folder, runs the program in it and finds its main window; the other methods
// then steer that window through xdotool. An early return leaves `windowId_` empty, which is what
// Started() reports, so a caller checks that before sending input. `clientOrigin_` is the state
// the mouse actions and Screenshot() share: it turns client coordinates into screen ones and has
// to be worked out again once the window moves. Input is followed by a Settle(), because xdotool
// returns without knowing whether the program has handled it.
Desktop::Desktop(const QList<QPair<QString, QByteArray>>& files, const Prepare& prepare)
{
    // Without a folder of its own the program would work in the test's, and a save there would
    // replace the files it finds: it is not started at all.
    if (!dir_.isValid())
        return;
    QFile::copy(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"), dir_.filePath(QStringLiteral("Вершина.bmp")));
    for (const auto& [name, contents] : files) {
        QFile file(dir_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return;
    }
    program_.setWorkingDirectory(dir_.path());
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_.setProgram(QStringLiteral(PLEXARO_BIN));
    program_.setProcessEnvironment(Environment());
    // Runs last before the start because it may override what was set above and needs the files in
    // place: AsUser copies the program named here, swaps in its own path and environment, and
    // changes the owner of the files in the folder.
    if (prepare)
        prepare(program_, dir_.path());
    program_.start();
    if (!program_.waitForStarted(10000))
        return;
    windowId_ = FindWindow(QStringLiteral("Plexaro"));
    if (windowId_.isEmpty())
        return;
    // QRect::bottom() is y + height - 1, hence the + 1 below: a window at y 100 with height 380
    // has bottom 479, so its client area starts at 480 - 354 = 126.
    const QRect window = Geometry();
    // The client area is the bottom 354 rows of the window, under its menu bar.
    clientOrigin_ = QPoint(window.x(), window.bottom() + 1 - 354);
    Xdotool({QStringLiteral("mousemove"), QString::number(window.x() + 400), QString::number(clientOrigin_.y() + 200)});
    Settle();
}

// Parses the NAME=value lines that xdotool prints with --shell. If the query fails, the result is
// a rectangle of zeros.
QRect Desktop::Geometry(const QString& window) const
{
    QString shell;
    Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.isEmpty() ? windowId_ : window},
            &shell);
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            x = line.mid(2).toInt();
        if (line.startsWith(QLatin1String("Y=")))
            y = line.mid(2).toInt();
        if (line.startsWith(QLatin1String("WIDTH=")))
            width = line.mid(6).toInt();
        if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    return QRect(x, y, width, height);
}

// Reads the position back instead of trusting `to`, since the program may shift the window itself:
// the snapping test asks for (6, 300) and expects (0, 300).
QPoint Desktop::MoveWindow(QPoint to)
{
    Xdotool({QStringLiteral("windowmove"), windowId_, QString::number(to.x()), QString::number(to.y())});
    Settle(500);
    const QRect window = Geometry();
    clientOrigin_ = QPoint(window.x(), window.bottom() + 1 - 354);
    return window.topLeft();
}

// Waits for the process to end, so that it is gone before `dir_` removes the working folder. A
// program that ignores the polite request for five seconds is killed.
Desktop::~Desktop()
{
    if (program_.state() != QProcess::NotRunning) {
        program_.terminate();
        if (!program_.waitForFinished(5000))
            program_.kill();
        program_.waitForFinished(5000);
    }
}

QProcessEnvironment Desktop::Environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the caller's settings need
    // no clearing.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// A start that fails or a run over 15 seconds gives false and leaves `output` untouched; a nonzero
// exit code also gives false, but `output` is filled by then.
bool Desktop::Xdotool(const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(15000))
        return false;
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Desktop::FindWindow(const QString& name, const QString& except)
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // xdotool takes the name as a regular expression; the anchors keep a longer title that
        // merely contains it from matching.
        QStringList found = VisibleWindows(QLatin1Char('^') + name + QLatin1Char('$'));
        found.removeAll(except);
        if (!found.isEmpty())
            return found.last();
        QThread::msleep(100);
    }
    return QString();
}

QStringList Desktop::VisibleWindows(const QString& name)
{
    QString ids;
    Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, &ids);
    return ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Desktop::Settle(int ms)
{
    // qWait() keeps this process's own event loop running during the pause, which a plain sleep
    // would not.
    QTest::qWait(ms);
}

void Desktop::Click(QPoint client)
{
    // Points outside the client area work too: the exit test clicks the menu bar with a negative
    // y.
    const QPoint p = clientOrigin_ + client;
    Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    Settle();
}

void Desktop::DoubleClick(QPoint client)
{
    // Press, release, press, release within the double-click time: what X delivers for a double-click.
    const QPoint p = clientOrigin_ + client;
    Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"),
             QStringLiteral("1")});
    Settle();
}

void Desktop::Drag(QPoint from, QPoint to)
{
    const QPoint a = clientOrigin_ + from;
    const QPoint b = clientOrigin_ + to;
    const QPoint mid = (a + b) / 2;
    // A single xdotool command holds the button through the whole path. The stop halfway and the
    // pauses give the program motion to handle before the release, rather than one jump.
    Xdotool({QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()), QStringLiteral("mousedown"),
             QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(mid.x()), QString::number(mid.y()),
             QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousemove"), QString::number(b.x()),
             QString::number(b.y()), QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"),
             QStringLiteral("1")});
    Settle();
}

void Desktop::ClickIn(const QString& window, QPoint at)
{
    // The position is asked for at each click, because only the main window's origin is
    // remembered.
    const QPoint p = Geometry(window).topLeft() + at;
    Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    Settle();
}

void Desktop::Key(const QString& key, const QString& window)
{
    // The key goes to whichever window has the focus, so --sync waits for the focus to change
    // first.
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.isEmpty() ? windowId_ : window});
    Xdotool({QStringLiteral("key"), key});
    Settle(500);
}

void Desktop::Type(const QString& text, const QString& window)
{
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.isEmpty() ? windowId_ : window});
    // The "--" ends the options; without it a text such as "-37" would be read as one.
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("--"), text});
    Settle(500);
}

bool Desktop::DismissMessageBox()
{
    // Matching ignores letter case, so the main window "Plexaro" fits this name as well and has to
    // be excluded by its id.
    const QString box = FindWindow(QStringLiteral("plexaro"), windowId_);
    if (box.isEmpty())
        return false;
    // A key can reach the box before it has the focus; press again until the box is gone, so that the
    // window under it has repainted before anyone looks at it.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
        Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        Settle();
        const QString boxes = QStringLiteral("^plexaro$");
        // Looks for this box's id, not for an empty list, since the main window matches the
        // pattern too.
        if (!VisibleWindows(boxes).contains(box)) {
            // One command, one box: nothing else may come up once it has gone.
            Settle();
            QStringList left = VisibleWindows(boxes);
            left.removeAll(windowId_);
            return left.isEmpty();
        }
    }
    return false;
}

QImage Desktop::Screenshot() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 is the whole screen, so menus or boxes lying over the client area are captured as
    // well. Pixel (x, y) of the picture is the same client point that Click() takes.
    return screen->grabWindow(0, clientOrigin_.x(), clientOrigin_.y(), 495, 354).toImage();
}
