// SPDX-License-Identifier: MIT
// The real program in a real X window, used with the mouse and keyboard.
#include "Desktop.h"
#include "../common/Sanitizers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QtMath>

#include <cmath>
#include <memory>
#include <QTest>

#include <csignal>

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Centres of the vertex markers on a screenshot: runs of the marker's fill colour, grouped.
QList<QPoint> MarkerCentres(const QImage& shot)
{
    const QColor fill(220, 50, 40);
    QList<QPoint> centres;
    QList<int> counts;
    for (int y = 28; y < 326; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) != fill)
                continue;
            int i = 0;
            while (i < centres.size()
                   && (qAbs(centres[i].x() / counts[i] - x) > 6 || qAbs(centres[i].y() / counts[i] - y) > 6))
                ++i;
            if (i == centres.size()) {
                centres << QPoint();
                counts << 0;
            }
            centres[i] += QPoint(x, y);
            ++counts[i];
        }
    for (int i = 0; i < centres.size(); ++i)
        centres[i] /= counts[i];
    return centres;
}

// Distance from p to the segment from a to b.
double DistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t = length2 > 0 ? qBound(0.0, QPointF::dotProduct(p - a, ab) / length2, 1.0) : 0.0;
    const QPointF gap = p - (a + t * ab);
    return std::sqrt(QPointF::dotProduct(gap, gap));
}

// Three markers, none of them within 12 pixels of the segment between the other two, nor of the
// drawing area's top, bottom or right edge, where a marker stands out of the area and its lines are cut.
bool ClearLayout(const QList<QPoint>& centres)
{
    if (centres.size() != 3)
        return false;
    for (const QPoint& c : centres)
        if (c.y() < 28 + 12 || c.y() > 325 - 12 || c.x() > 495 - 12)
            return false;
    for (int k = 0; k < 3; ++k) {
        if (DistanceToSegment(centres[k], centres[(k + 1) % 3], centres[(k + 2) % 3]) < 12.0)
            return false;
    }
    return true;
}

bool Black(const QImage& image, QPoint p)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(p + QPoint(dx, dy)) == QColor(Qt::black))
                return true;
    return false;
}

// Vertex 1 centred at (300, 220), vertex 2 at (55, 55), joined with the mouse (client coordinates).
void DrawTwoJoinedVertices(Desktop& desktop)
{
    const QPoint button(430, 342);
    // Vertex 1 at (50, 50), dragged so its centre lands at (300, 220); vertex 2 at (50, 50).
    desktop.Click(button);
    desktop.Drag(QPoint(55, 55), QPoint(300, 220));
    desktop.Click(button);
    // Forget the edge that the drag's release began, then click vertex 1 and double-click vertex 2.
    desktop.Click(QPoint(450, 100));
    desktop.Click(QPoint(300, 220));
    desktop.DoubleClick(QPoint(55, 55));
}

// The window that has come up last since `before` was taken, waited for up to five seconds; empty
// if none.
QString NewWindow(const QStringList& before)
{
    QString found;
    for (int wait = 0; wait < 50 && found.isEmpty(); ++wait, Desktop::Settle(100))
        for (const QString& window : Desktop::VisibleWindows())
            if (!before.contains(window))
                found = window;
    return found;
}

bool Blue(const QImage& image, QPoint p)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(p + QPoint(dx, dy)) == QColor(0, 0, 255))
                return true;
    return false;
}

// A user that owns no process on this machine: a limit on processes counts every thread of the user.
uid_t IdleUser()
{
    QSet<uint> owners;
    for (const QFileInfo& process : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        owners.insert(process.ownerId());
    uid_t user = 1987654321;
    while (owners.contains(user))
        ++user;
    return user;
}

// n vertices, every cell between two of them an edge: the redraw after F3 shares its lines out
// among threads.
QByteArray DenseGraph(int n)
{
    QByteArray text = QByteArray::number(n) + "\r\n";
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b)
            text += a == b ? "0 " : "1 ";
        text += "\r\n";
    }
    return text;
}

// Points the sanitizers' suppressions options of `environment` at copies in `home` owned by `user`:
// the program run as that user may not read the source tree (a clone in a home of mode 0700), and a
// sanitizer that cannot read its suppressions stops the program. False when a copy failed.
bool HandOverSuppressions(QProcessEnvironment& environment, const QString& home, uid_t user)
{
    int copies = 0;
    for (const QString& name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"),
                                QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("TSAN_OPTIONS")}) {
        if (!environment.contains(name))
            continue;
        QStringList options = environment.value(name).split(QLatin1Char(':'));
        for (QString& option : options) {
            static const QString key = QStringLiteral("suppressions=");
            if (!option.startsWith(key))
                continue;
            const QString copy = QStringLiteral("%1/suppressions-%2.txt").arg(home).arg(++copies);
            if (!QFile::copy(option.mid(key.size()), copy) || ::chown(QFile::encodeName(copy), user, user) != 0)
                return false;
            option = key + copy;
        }
        environment.insert(name, options.join(QLatin1Char(':')));
    }
    return true;
}

// Runs the program as `user`, held to `threads` processes and threads, in a home of its own that
// holds a copy of the program (the build folder may be closed to the user), of the X server's key
// and of the sanitizers' suppressions.
Desktop::Prepare AsUser(uid_t user, int threads, const QString& home)
{
    return [=](QProcess& program, const QString& folder) {
        const QString binary = home + QStringLiteral("/plexaro");
        const QString key = home + QStringLiteral("/Xauthority");
        QProcessEnvironment environment = Desktop::Environment();
        if (!HandOverSuppressions(environment, home, user))
            return;
        const QString serverKey = environment.value(QStringLiteral("XAUTHORITY"));
        if (!QFile::copy(program.program(), binary)
            || (!serverKey.isEmpty()
                && (!QFile::copy(serverKey, key) || ::chown(QFile::encodeName(key), user, user) != 0)))
            return;
        for (const QString& own : {home, folder})
            if (::chown(QFile::encodeName(own), user, user) != 0 || ::chmod(QFile::encodeName(own), 0700) != 0)
                return;
        // The user's own files too, so that a save may replace them.
        for (const QString& file : QDir(folder).entryList(QDir::Files))
            if (::chown(QFile::encodeName(folder + QLatin1Char('/') + file), user, user) != 0)
                return;
        if (!serverKey.isEmpty())
            environment.insert(QStringLiteral("XAUTHORITY"), key);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        // The test's session bus is not the user's.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program.setProcessEnvironment(environment);
        program.setProgram(binary);
        program.setChildProcessModifier([user, threads] {
            const rlimit limit{rlim_t(threads), rlim_t(threads)};
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0
                || ::setrlimit(RLIMIT_NPROC, &limit) != 0)
                ::_exit(127);
        });
    };
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsWindow();
    void writesItsFilesOnlyWhenSaving();
    void drawsAnEdgeWithTheMouse();
    void savesAndLoadsWithTheKeys();
    void snapsToTheScreenEdges();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();
    void saveAfterF3UnderAThreadLimit();
    void threeLoadsOfTheDense5000FileUnderAnAddressSpaceLimit();
    void undoBringsANewGraphBack();
    void weightTypedIntoTheTable();
    void searchesWithTheToolbar();
    void fileSizeLimitFailsTheSaveAndTheProgramGoesOn_data();
    void fileSizeLimitFailsTheSaveAndTheProgramGoesOn();
    void noFolderOfItsOwnStartsNoProgram();
    void aSignalDuringASaveLeavesNoNewFile_data();
    void aSignalDuringASaveLeavesNoNewFile();
};

void TestEndToEnd::startsWithItsWindow()
{
    Desktop desktop;
    QVERIFY2(desktop.Started(), "no window named Plexaro appeared");
    QString name;
    QVERIFY(Desktop::Xdotool({QStringLiteral("getwindowname"), desktop.WindowId()}, &name));
    QCOMPARE(name.trimmed(), QStringLiteral("Plexaro"));
    const QImage shot = desktop.Screenshot();
    // The status row and the empty drawing area in the window's colour, not white.
    QVERIFY(shot.pixelColor(250, 150) != QColor(Qt::white));
}

void TestEndToEnd::writesItsFilesOnlyWhenSaving()
{
    // Neither the start, nor the first input the window gets, nor the end writes "Graph.txt" or
    // "Graph.bmp": only F2 and the menu's save do.
    const QByteArray text("2\r\n0 5 \r\n5 0 \r\n"), picture("no picture");
    Desktop desktop({{QStringLiteral("Graph.txt"), text}, {QStringLiteral("Graph.bmp"), picture}});
    QVERIFY(desktop.Started());
    const QString dir = desktop.WorkDir();
    desktop.Click(QPoint(450, 100));
    desktop.Key(QStringLiteral("Escape"));
    desktop.Key(QStringLiteral("Return"));
    Desktop::Settle(1000);
    auto unchanged = [&] {
        return Read(dir + QStringLiteral("/Graph.txt")) == text && Read(dir + QStringLiteral("/Graph.bmp")) == picture
            && QDir(dir).entryList(QDir::Files | QDir::Hidden).size() == 3;
    };
    QVERIFY(unchanged());
    QProcess& program = desktop.Program();
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QVERIFY(unchanged());
}

void TestEndToEnd::drawsAnEdgeWithTheMouse()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    DrawTwoJoinedVertices(desktop);
    const QImage shot = desktop.Screenshot();
    shot.save(desktop.WorkDir() + QStringLiteral("/edge.png"));
    // The line runs between the centres: look along it, away from the markers.
    for (double t : {0.25, 0.5, 0.75}) {
        const QPoint p(qRound(55 + t * (300 - 55)), qRound(55 + t * (220 - 55)));
        QVERIFY2(Black(shot, p), qPrintable(QStringLiteral("no line at %1,%2").arg(p.x()).arg(p.y())));
    }
    QCOMPARE(shot.pixelColor(450, 300), QColor(Qt::white));

    // Dragged elsewhere, vertex 1 takes its edge along: on the screen the line runs from vertex 2 to
    // the new place, and none is left where it ran before.
    desktop.Drag(QPoint(300, 220), QPoint(420, 110));
    const QImage moved = desktop.Screenshot();
    moved.save(desktop.WorkDir() + QStringLiteral("/dragged.png"));
    for (double t : {0.25, 0.5, 0.75}) {
        const QPoint now(qRound(55 + t * (420 - 55)), qRound(55 + t * (110 - 55)));
        QVERIFY2(Black(moved, now), qPrintable(QStringLiteral("no line at %1,%2").arg(now.x()).arg(now.y())));
        const QPoint before(qRound(55 + t * (300 - 55)), qRound(55 + t * (220 - 55)));
        QVERIFY2(!Black(moved, before),
                 qPrintable(QStringLiteral("old line left at %1,%2").arg(before.x()).arg(before.y())));
    }
}

void TestEndToEnd::savesAndLoadsWithTheKeys()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    DrawTwoJoinedVertices(desktop);

    desktop.Key(QStringLiteral("F2"));
    QVERIFY2(desktop.DismissMessageBox(), "no \"Граф сохранен\" box");
    QCOMPARE(Read(desktop.WorkDir() + QStringLiteral("/Graph.txt")), QByteArray("2\r\n0 1 \r\n1 0 \r\n"));
    QImage picture;
    QVERIFY(picture.load(desktop.WorkDir() + QStringLiteral("/Graph.bmp"), "BMP"));
    QCOMPARE(picture.size(), QSize(495, 298));
    QCOMPARE(picture.pixelColor(300, 220 - 28), QColor(220, 50, 40));

    // A prepared file: edges 1-2 and 2-3 only. Markers land at random; load again if two overlap.
    QFile file(desktop.WorkDir() + QStringLiteral("/Graph.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("3\r\n0 4 0 \r\n4 0 -7 \r\n0 -7 0 \r\n");
    file.close();
    // Load again while two markers overlap or one lies near the line between the others.
    QList<QPoint> centres;
    QImage shot;
    for (int attempt = 0; attempt < 12 && !ClearLayout(centres); ++attempt) {
        desktop.Key(QStringLiteral("F3"));
        QVERIFY2(desktop.DismissMessageBox(), "no \"Граф загружен\" box");
        shot = desktop.Screenshot();
        centres = MarkerCentres(shot);
    }
    QVERIFY2(ClearLayout(centres), "no clear layout of the three markers in twelve loads");
    int joined = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            bool line = true;
            for (double t : {0.3, 0.5, 0.7}) {
                const QPointF p = QPointF(centres[i]) + t * QPointF(centres[j] - centres[i]);
                line = line && Black(shot, p.toPoint());
            }
            joined += line;
        }
    shot.save(desktop.WorkDir() + QStringLiteral("/loaded.png"));
    // Edges 1-2 and 2-3 are drawn, and no line joins the third pair.
    QVERIFY2(joined == 2, qPrintable(QStringLiteral("%1 of the 3 pairs joined").arg(joined)));
}

void TestEndToEnd::snapsToTheScreenEdges()
{
    // The display is 1024 x 768 with no window manager, so the window has no frame.
    Desktop desktop;
    QVERIFY(desktop.Started());
    const QSize size = desktop.Geometry().size();
    QCOMPARE(desktop.MoveWindow(QPoint(6, 300)), QPoint(0, 300));
    QCOMPARE(desktop.MoveWindow(QPoint(300, 300)), QPoint(300, 300));
    QCOMPARE(desktop.MoveWindow(QPoint(1024 - size.width() - 9, 768 - size.height() - 6)),
             QPoint(1024 - size.width(), 768 - size.height()));
}

// The processes and threads a row lets the program's user have: no limit, or none at all while
// the program loads and redraws (threads of its own already made stay), or a number.
constexpr int kNoLimit = 0;
constexpr int kNoneWhileLoading = -1;

void TestEndToEnd::exitEndsTheProgram_data()
{
    QTest::addColumn<int>("threads"); // kNoLimit, kNoneWhileLoading, or the processes and threads of a user of its own
    QTest::addColumn<bool>("settingsOpen");
    QTest::newRow("with the settings open") << kNoLimit << true;
    // Threads that cannot be made must not hold the exit up. A limit on threads does not bind root:
    // root runs the program as a user that owns no process; any other user lowers the limit of the
    // program alone (it counts every process of the user) for the while.
    QTest::newRow("after F3 of 1000 vertices, every cell an edge, as a user held to 8 threads") << 8 << false;
    QTest::newRow("after F3 of 1000 vertices, every cell an edge, with no thread to be made meanwhile")
        << kNoneWhileLoading << false;
}

void TestEndToEnd::exitEndsTheProgram()
{
    QFETCH(int, threads);
    QFETCH(bool, settingsOpen);
    const bool root = ::geteuid() == 0;
    if (threads > 0 && !root)
        QSKIP("needs root, to run the program as a user of its own; the row \"with no thread to be made "
              "meanwhile\" shows the same as this user");
    if (threads == kNoneWhileLoading && root)
        QSKIP("a limit on threads does not bind root; the row \"as a user held to 8 threads\" shows the same as "
              "root");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const uid_t user = threads > 0 ? IdleUser() : ::getuid();
    Desktop desktop(threads != kNoLimit
                        ? QList<QPair<QString, QByteArray>>{{QStringLiteral("Graph.txt"), DenseGraph(1000)}}
                        : QList<QPair<QString, QByteArray>>{},
                    threads > 0 ? AsUser(user, threads, home.path()) : Desktop::Prepare());
    QVERIFY(desktop.Started());
    const pid_t pid = static_cast<pid_t>(desktop.Program().processId());
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    QCOMPARE(QFileInfo(process).ownerId(), uint(user));
    rlimit saved{};
    if (threads == kNoneWhileLoading) {
        QCOMPARE(::prlimit(pid, RLIMIT_NPROC, nullptr, &saved), 0);
        rlimit none = saved;
        none.rlim_cur = 0;
        QCOMPARE(::prlimit(pid, RLIMIT_NPROC, &none, nullptr), 0);
        QVERIFY(Read(process + QStringLiteral("/limits")).contains(QByteArray("Max processes             0  ")));
    } else if (threads > 0) {
        QVERIFY(Read(process + QStringLiteral("/limits")).contains(QByteArray("Max processes             8  ")));
    }
    if (threads != kNoLimit) {
        desktop.Key(QStringLiteral("F3"));
        QVERIFY2(desktop.DismissMessageBox(), "no \"Граф загружен\" box");
    }
    // The user's limit again for the exit, where the leak check of a sanitizer build makes a thread of
    // its own: what must not hold the exit up is the threads that the redraw could not make.
    if (threads == kNoneWhileLoading)
        QCOMPARE(::prlimit(pid, RLIMIT_NPROC, &saved, nullptr), 0);
    if (settingsOpen) {
        desktop.Key(QStringLiteral("F4"));
        QVERIFY(!Desktop::FindWindow(QStringLiteral("Создать...")).isEmpty());
    }
    // "Файл" on the menu bar above the client area, then its last item, "Выход".
    const int menuBar = desktop.Geometry().height() - 354;
    const QStringList before = Desktop::VisibleWindows();
    desktop.Click(QPoint(20, -menuBar / 2));
    // The drop-down menu is the window that has come up.
    const QString menu = NewWindow(before);
    QVERIFY2(!menu.isEmpty(), "the menu did not open");
    const QRect items = desktop.Geometry(menu);
    Desktop::Xdotool({QStringLiteral("mousemove"), QString::number(items.x() + 30), QString::number(items.bottom() - 8),
                      QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY2(desktop.Program().waitForFinished(10000), "the program is still running");
    QCOMPARE(desktop.Program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.Program().exitCode(), 0);
}

// F2 after F3 of a dense graph, for a user held to 8 threads: the program's helpers then hold every
// thread the user may have, and nothing in the save may wait for one more.
void TestEndToEnd::saveAfterF3UnderAThreadLimit()
{
    if (::geteuid() != 0)
        QSKIP("the program runs as another user held to 8 threads, which only root can start");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const uid_t user = IdleUser();
    Desktop desktop({{QStringLiteral("Graph.txt"), DenseGraph(1000)}}, AsUser(user, 8, home.path()));
    QVERIFY(desktop.Started());
    const QString process = QStringLiteral("/proc/%1").arg(desktop.Program().processId());
    QCOMPARE(QFileInfo(process).ownerId(), uint(user));
    QVERIFY(Read(process + QStringLiteral("/limits")).contains(QByteArray("Max processes             8  ")));
    desktop.Key(QStringLiteral("F3"));
    QVERIFY2(desktop.DismissMessageBox(), "no \"Граф загружен\" box");
    desktop.Key(QStringLiteral("F2"));
    QVERIFY2(desktop.DismissMessageBox(), "no \"Граф сохранен\" box within seconds of F2");
    QImage picture;
    QVERIFY(picture.loadFromData(Read(desktop.WorkDir() + QStringLiteral("/Graph.bmp")), "BMP"));
    QCOMPARE(desktop.Program().state(), QProcess::Running);
}

// Three F3 of the dense 5000-vertex file under ulimit -v 1000000 (976 MiB, about 3.4 times the
// resident peak): the threads' stacks and malloc arenas must not take the address space the graph
// needs. A limit that binds root too.
void TestEndToEnd::threeLoadsOfTheDense5000FileUnderAnAddressSpaceLimit()
{
    if (kUnderSanitizer)
        QSKIP("the sanitizers reserve terabytes of address space for their shadow memory");
    const QByteArray dense = DenseGraph(5000);
    Desktop desktop({{QStringLiteral("Graph.txt"), dense}}, [](QProcess& program, const QString&) {
        program.setChildProcessModifier([] {
            const rlimit limit{rlim_t(1000000) * 1024, rlim_t(1000000) * 1024};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(127);
        });
    });
    QVERIFY(desktop.Started());
    const QString process = QStringLiteral("/proc/%1").arg(desktop.Program().processId());
    QVERIFY(Read(process + QStringLiteral("/limits")).contains(QByteArray("Max address space         1024000000")));
    for (int load = 1; load <= 3; ++load) {
        desktop.Key(QStringLiteral("F3"));
        QVERIFY2(desktop.DismissMessageBox(), qPrintable(QStringLiteral("no box after F3 number %1").arg(load)));
        QCOMPARE(desktop.Program().state(), QProcess::Running);
    }
    // The graph saved is the whole graph loaded: a load cut short by a failure would give less.
    desktop.Key(QStringLiteral("F2"));
    QVERIFY2(desktop.DismissMessageBox(), "no box after F2");
    QVERIFY(Read(desktop.WorkDir() + QStringLiteral("/Graph.txt")) == dense);
}

void TestEndToEnd::undoBringsANewGraphBack()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    DrawTwoJoinedVertices(desktop);
    const QImage drawn = desktop.Screenshot();
    const QList<QPoint> centres = MarkerCentres(drawn);
    QCOMPARE(centres.size(), 2);
    auto lineShown = [](const QImage& shot) {
        for (double t : {0.25, 0.5, 0.75})
            if (!Black(shot, QPoint(qRound(55 + t * (300 - 55)), qRound(55 + t * (220 - 55)))))
                return false;
        return true;
    };
    QVERIFY(lineShown(drawn));

    desktop.Key(QStringLiteral("F1"));
    const QImage cleared = desktop.Screenshot();
    QVERIFY(MarkerCentres(cleared).isEmpty());
    QVERIFY(!lineShown(cleared));

    desktop.Key(QStringLiteral("ctrl+z"));
    const QImage back = desktop.Screenshot();
    back.save(desktop.WorkDir() + QStringLiteral("/undone.png"));
    QCOMPARE(MarkerCentres(back), centres);
    QVERIFY(lineShown(back));
    // The drawing area as it was: the redraw draws the edge both ways, so at most the pixels next to
    // the line may differ.
    for (int y = 28; y < 326; ++y)
        for (int x = 0; x < 495; ++x)
            if (back.pixelColor(x, y) != drawn.pixelColor(x, y))
                QVERIFY2(DistanceToSegment(QPointF(x, y), QPointF(55, 55), QPointF(300, 220)) < 1.5,
                         qPrintable(QStringLiteral("%1,%2 differs").arg(x).arg(y)));

    desktop.Key(QStringLiteral("ctrl+shift+z"));
    QVERIFY(MarkerCentres(desktop.Screenshot()).isEmpty());
}

void TestEndToEnd::weightTypedIntoTheTable()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    DrawTwoJoinedVertices(desktop);
    desktop.Key(QStringLiteral("F4"));
    const QString settings = Desktop::FindWindow(QStringLiteral("Создать..."));
    QVERIFY(!settings.isEmpty());
    // The dialogs are laid out at 120 pixels per inch and scaled to the screen: "Настроить веса"
    // has its centre at (284, 126) of the 377 pixels wide design.
    const double settingsScale = desktop.Geometry(settings).width() / 377.0;
    desktop.ClickIn(settings, QPoint(qRound(284 * settingsScale), qRound(126 * settingsScale)));
    const QString table = Desktop::FindWindow(QStringLiteral("Таблица весов"));
    QVERIFY2(!table.isEmpty(), "the weight table did not open");

    // Cells keep 25 pixels and a grid line: (2, 1) has its centre near (65, 39). Typing replaces
    // its "1", and the mirror (1, 2) follows.
    desktop.ClickIn(table, QPoint(65, 39));
    desktop.Type(QStringLiteral("-37"), table);
    desktop.Key(QStringLiteral("Return"), table);
    const double tableScale = desktop.Geometry(table).width() / 492.0;
    desktop.ClickIn(table, QPoint(qRound(256 * tableScale), qRound(332 * tableScale)));
    QVERIFY2(!Desktop::VisibleWindows(QStringLiteral("^Таблица весов$")).contains(table), "OK left the table open");

    desktop.Key(QStringLiteral("F2"));
    QVERIFY2(desktop.DismissMessageBox(), "no \"Граф сохранен\" box");
    QCOMPARE(Read(desktop.WorkDir() + QStringLiteral("/Graph.txt")), QByteArray("2\r\n0 -37 \r\n-37 0 \r\n"));
}

void TestEndToEnd::searchesWithTheToolbar()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    // With no vertex, the list opens on one empty row; Escape closes it.
    QStringList before = Desktop::VisibleWindows();
    desktop.Click(QPoint(25 + 34, 13));
    const QString empty = NewWindow(before);
    QVERIFY2(!empty.isEmpty(), "the empty list did not open");
    QCOMPARE(desktop.Geometry(empty).height() / 13, 1);
    desktop.Key(QStringLiteral("Escape"));
    QVERIFY(!Desktop::VisibleWindows().contains(empty));

    DrawTwoJoinedVertices(desktop);
    // A press on ComboBox1's arrow opens its list, filled as it opens with "1" and "2".
    before = Desktop::VisibleWindows();
    desktop.Click(QPoint(25 + 34, 13));
    const QString list = NewWindow(before);
    QVERIFY2(!list.isEmpty(), "the list did not open");
    const QRect rows = desktop.Geometry(list);
    QVERIFY2(rows.height() >= 2 * 13 && rows.height() < 3 * 13, qPrintable(QString::number(rows.height())));
    // Pick "2", the second row, and search: vertex 2, centred at (55, 55), gets a blue ring.
    Desktop::Xdotool({QStringLiteral("mousemove"), QString::number(rows.x() + 10),
                      QString::number(rows.y() + rows.height() - 7), QStringLiteral("click"), QStringLiteral("1")});
    Desktop::Settle();
    desktop.Click(QPoint(12, 13));
    QImage shot = desktop.Screenshot();
    shot.save(desktop.WorkDir() + QStringLiteral("/search.png"));
    for (const QPoint d : {QPoint(10, 0), QPoint(-10, 0), QPoint(0, 10), QPoint(0, -10)}) {
        QVERIFY2(Blue(shot, QPoint(55, 55) + d), qPrintable(QStringLiteral("no ring at %1,%2").arg(d.x()).arg(d.y())));
        QVERIFY(!Blue(shot, QPoint(300, 220) + d));
    }

    // F4 in ComboBox3 is the command key alone: the settings open, and no list comes up to take the
    // first click meant for them.
    desktop.Click(QPoint(157 + 10, 13));
    before = Desktop::VisibleWindows();
    desktop.Key(QStringLiteral("F4"));
    const QString settings = Desktop::FindWindow(QStringLiteral("Создать..."));
    QVERIFY(!settings.isEmpty());
    Desktop::Settle();
    QStringList now = Desktop::VisibleWindows();
    before << settings;
    now.sort();
    before.sort();
    QCOMPARE(now, before);
    // Alt+Down opens the weight list, filled as it opens with the graph's one weight.
    desktop.Click(QPoint(157 + 10, 13));
    before = Desktop::VisibleWindows();
    desktop.Key(QStringLiteral("alt+Down"));
    const QString weights = NewWindow(before);
    QVERIFY2(!weights.isEmpty(), "Alt+Down opened no list");
    QCOMPARE(desktop.Geometry(weights).height() / 13, 1);
}

void TestEndToEnd::fileSizeLimitFailsTheSaveAndTheProgramGoesOn_data()
{
    QTest::addColumn<int>("limit"); // the bytes a file of the program may reach
    QTest::addColumn<bool>("textFits"); // "Graph.txt" fits under it; "Graph.bmp" (443 KB) never does
    QTest::newRow("Graph.txt over the limit") << 1000 << false;
    QTest::newRow("Graph.bmp over the limit") << 100000 << true;
}

// Under a file size limit (ulimit -f, which binds root too) F2 fails with an error box instead of
// the signal ending the program, and leaves no new file beside the old ones.
void TestEndToEnd::fileSizeLimitFailsTheSaveAndTheProgramGoesOn()
{
    QFETCH(int, limit);
    QFETCH(bool, textFits);
    // The program inherits the limit from this process, which lifts it again once it has started.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto desktop = std::make_unique<Desktop>();
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY(desktop->Started());

    // 30 vertices without edges, spaced otherwise than a save writes them, so a replaced file shows.
    QByteArray text("30\r\n");
    for (int row = 0; row < 30; ++row)
        text += QByteArray("0  ").repeated(30) + "\r\n";
    const QString txt = desktop->WorkDir() + QStringLiteral("/Graph.txt");
    {
        QFile file(txt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    desktop->Key(QStringLiteral("F3"));
    QVERIFY2(desktop->DismissMessageBox(), "no \"Граф загружен\" box");
    desktop->Key(QStringLiteral("F2"));
    QVERIFY2(desktop->DismissMessageBox(), "no error box after F2");
    QCOMPARE(desktop->Program().state(), QProcess::Running);

    QByteArray saved30("30\r\n");
    for (int row = 0; row < 30; ++row)
        saved30 += QByteArray("0 ").repeated(30) + "\r\n";
    QCOMPARE(Read(txt), textFits ? saved30 : text);
    const QStringList left = QDir(desktop->WorkDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, (QStringList{QStringLiteral("Graph.txt"), QStringLiteral("Вершина.bmp")}));
}

// Where no scratch folder can be made (here the temporary folder is a plain file), the program is
// not started in the test's own folder instead.
void TestEndToEnd::noFolderOfItsOwnStartsNoProgram()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString notAFolder = scratch.filePath(QStringLiteral("file"));
    {
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray tmp = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    auto desktop = std::make_unique<Desktop>();
    if (hadTmp)
        qputenv("TMPDIR", tmp);
    else
        qunsetenv("TMPDIR");
    QVERIFY(!desktop->Started());
    QCOMPARE(desktop->Program().state(), QProcess::NotRunning);
}

void TestEndToEnd::aSignalDuringASaveLeavesNoNewFile_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP, as at a logout") << int(SIGHUP);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

// A signal that comes while "Graph.txt" of a large graph is being written ends the program as the
// signal asks and leaves no new file beside it (after SIGKILL the new file had no name yet); the
// old file stays whole.
void TestEndToEnd::aSignalDuringASaveLeavesNoNewFile()
{
    QFETCH(int, sig);
    constexpr int n = 2500;
    // Spaced otherwise than a save writes it, so the old file and the new one tell apart.
    QByteArray old = QByteArray::number(n) + "\r\n", saved = old;
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            old += a == b ? "0  " : "1  ";
            saved += a == b ? "0 " : "1 ";
        }
        old += "\r\n";
        saved += "\r\n";
    }
    Desktop desktop({{QStringLiteral("Graph.txt"), old}});
    QVERIFY(desktop.Started());
    desktop.Key(QStringLiteral("F3"));
    QVERIFY2(desktop.DismissMessageBox(), "no \"Граф загружен\" box");
    const QString dir = desktop.WorkDir();
    const QByteArray fds = QStringLiteral("/proc/%1/fd/").arg(desktop.Program().processId()).toLocal8Bit();
    const QByteArray at = QFile::encodeName(QFileInfo(dir).canonicalFilePath());
    // The save's new file, open in the program: named beside the target, or not yet ("#123 (deleted)").
    const auto saving = [&] {
        bool seen = false;
        if (DIR* open = ::opendir(fds.constData())) {
            while (const dirent* fd = ::readdir(open)) {
                char to[4096];
                const ssize_t got = ::readlink((fds + fd->d_name).constData(), to, sizeof to);
                const QByteArray target(to, got > 0 ? int(got) : 0);
                seen = seen || target.startsWith(at + "/#") || target.startsWith(at + "/.Graph.txt.");
            }
            ::closedir(open);
        }
        return seen;
    };
    Desktop::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), desktop.WindowId()});
    Desktop::Xdotool({QStringLiteral("key"), QStringLiteral("F2")});
    QElapsedTimer waited;
    waited.start();
    while (!saving() && waited.elapsed() < 30000)
        QThread::usleep(200);
    QVERIFY2(saving(), "no save seen under way");
    QCOMPARE(::kill(pid_t(desktop.Program().processId()), sig), 0);
    QVERIFY(desktop.Program().waitForFinished(10000));
    QCOMPARE(desktop.Program().exitStatus(), QProcess::CrashExit);
    QCOMPARE(desktop.Program().exitCode(), sig);
    const QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, (QStringList{QStringLiteral("Graph.txt"), QStringLiteral("Вершина.bmp")}));
    const QByteArray now = Read(dir + QStringLiteral("/Graph.txt"));
    QVERIFY2(now == old || now == saved, "Graph.txt is neither the old file nor the new one");
}

QTEST_MAIN(TestEndToEnd)
#include "test_EndToEnd.moc"
