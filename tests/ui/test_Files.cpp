// SPDX-License-Identifier: MIT
// Save, load and the picture export through the main window's keys and menu.
#include "UiFixture.h"

#include "BlockedPool.h"
#include "Files.h"
#include "GraphTextFile.h"
#include "kit/WorkShare.h"
#include "Limits.h"
#include "OpenFiles.h"
#include "PeakMemory.h"
#include "PrivateDevice.h"
#include "SafeFile.h"
#include "Sanitizers.h"
#include "StandInFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QGuiApplication>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Read(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

quint32 U32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

// The picture's write fails: its bytes are told apart by the "BM" they begin with.
ssize_t PictureWriteFails(int fd, const void* data, size_t size)
{
    if (size >= 2 && std::memcmp(data, "BM", 2) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

// The rename that puts the new picture in place fails with g_renameErr.
int g_renameErr = 0;

int PictureRenameFails(const char* from, const char* to)
{
    const char* slash = std::strrchr(to, '/');
    if (std::strcmp(slash ? slash + 1 : to, "Graph.bmp") != 0)
        return ::rename(from, to);
    errno = g_renameErr;
    return -1;
}

// read(2) gives one byte at a time and fails with EIO at call g_failAtRead (1-based).
int g_failAtRead = 0;
int g_reads = 0;

ssize_t ReadFailsAtByte(int fd, void* data, size_t size)
{
    if (++g_reads == g_failAtRead) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, data, size > 0 ? 1 : 0);
}

// Puts the system calls back however a test ends.
struct SystemCallsRestored {
    ~SystemCallsRestored()
    {
        plexaro::detail::SetWriteForTesting(nullptr);
        plexaro::detail::SetRenameForTesting(nullptr);
    }
};

// The graph text SaveGraph writes for n vertices and the cells in file order.
QByteArray GraphText(int n, const QList<int>& cells)
{
    QByteArray text = QByteArray::number(n) + "\r\n";
    for (int b = 0; b < n; ++b) {
        for (int a = 0; a < n; ++a)
            text += QByteArray::number(cells.value(b * n + a)) + ' ';
        text += "\r\n";
    }
    return text;
}

// The pointer's shape at the moments that show it: each vertex marker taking its place on the main
// window while a command runs, and each box the command shows.
class PointerWatch : public kit::MessageRecorder {
public:
    explicit PointerWatch(QWidget* client)
        : client_(client)
    {
        client->installEventFilter(&filter_);
    }
    ~PointerWatch() override { client_->removeEventFilter(&filter_); }
    void Show(kit::BoxKind kind, const QString& title, const QString& text, QWidget* owner) override
    {
        atBoxes << Now();
        MessageRecorder::Show(kind, title, text, owner);
    }
    static QString Now()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return !cursor                          ? QStringLiteral("normal")
            : cursor->shape() == Qt::WaitCursor ? QStringLiteral("busy")
                                                : QStringLiteral("other");
    }
    QStringList atMarkers;
    QStringList atBoxes;

private:
    class Filter : public QObject {
    public:
        explicit Filter(PointerWatch& watch)
            : watch_(watch)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Markers only: a style's animation is a child too.
            if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
                watch_.atMarkers << Now();
            return false;
        }

    private:
        PointerWatch& watch_;
    };
    QWidget* client_;
    Filter filter_{*this};
};

} // namespace

Q_DECLARE_METATYPE(std::function<void(UiFixture&)>)

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void saveRightAfterStart();
    void saveWritesTextAndPicture();
    void saveWaitsForNoThreadOfQtsPool();
    void stampsVanishAtTheNextRedraw();
    void saveFailures();
    void saveRefusesWhatIsNoRegularFile_data();
    void saveRefusesWhatIsNoRegularFile();
    void pictureWriteFailures_data();
    void pictureWriteFailures();
    void menuItemsShowNoMessage();
    void loadPlacesVerticesAtRandom();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void loadFailures_data();
    void loadFailures();
    void loadFailingAtACellDrawsOnTheNextRedraw();
    void loadFailingAtThePicture();
    void loadFailingAtAnyByte();
    void loadFailingInABandOfLines_data();
    void loadFailingInABandOfLines();
    void hugeCountFailsWithLittleMemory();
    void loadOutOfMemoryKeepsTheWindowConsistent();
    void saveAfterAFailedLoad();
    void roundTrip();
    void busyPointerWhileACommandRuns_data();
    void busyPointerWhileACommandRuns();
};

void TestFiles::saveRightAfterStart()
{
    UiFixture ui;
    WriteFile(QStringLiteral("Graph.bmp"), "older");
    ui.Key(ui.form1.get(), Qt::Key_F2);
    QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("0\r\n"));
    QCOMPARE(Read(QStringLiteral("Graph.bmp")), QByteArray("older"));
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
}

void TestFiles::saveWritesTextAndPicture()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 200);
    ui.CreateAt(200, 50);
    ui.form2->Edit4->setText(QStringLiteral("-7"));
    ui.Click(ui.Marker(1));
    ui.DoubleClick(ui.Marker(2));
    ui.Key(ui.form1->ComboBox2, Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("3\r\n0 -7 0 \r\n-7 0 0 \r\n0 0 0 \r\n"));

    const QByteArray bmp = Read(QStringLiteral("Graph.bmp"));
    QVERIFY(bmp.startsWith("BM"));
    QCOMPARE(U32(bmp, 2), quint32(bmp.size()));
    QCOMPARE(U32(bmp, 14), 40u); // information header
    QCOMPARE(U32(bmp, 18), 495u);
    QCOMPARE(U32(bmp, 22), 298u);
    QCOMPARE(quint8(bmp[28]) | quint8(bmp[29]) << 8, 24); // bits per pixel
    QCOMPARE(U32(bmp, 30), 0u); // uncompressed
    QImage picture;
    QVERIFY(picture.loadFromData(bmp, "BMP"));
    // Markers stamped at their places with their background left out; the line between 1 and 2.
    QCOMPARE(picture.pixelColor(105, 77), QColor(220, 50, 40));
    QCOMPARE(picture.pixelColor(205, 27), QColor(220, 50, 40));
    QCOMPARE(picture.pixelColor(200, 22), QColor(Qt::white)); // corner of marker 3
    QCOMPARE(picture.pixelColor(400, 250), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(205, 127), QColor(Qt::black));
    // The graph state is unchanged.
    QCOMPARE(ui.state.PointCount, 3);
    QCOMPARE(ui.state.WeightMatrix[0][1], -7);
}

void TestFiles::saveWaitsForNoThreadOfQtsPool()
{
    // With no thread to be had, F2 still writes both files: the picture, of more than Qt's 2^17
    // pixels, is not converted on Qt's pool.
    if (!kPoolBlockable)
        QSKIP("Qt's own pool threads are not instrumented for ThreadSanitizer");
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 200);
    ui.Click(ui.Marker(1));
    ui.DoubleClick(ui.Marker(2));
    QVERIFY(qsizetype(ui.form1->Area->width()) * ui.form1->Area->height() >= (qsizetype(1) << 17));
    {
        BlockedPool pool;
        ui.Key(ui.form1->ComboBox2, Qt::Key_F2);
        QVERIFY2(pool.Free(), "the save waited for Qt's thread pool");
    }
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    QImage picture;
    QVERIFY(picture.loadFromData(Read(QStringLiteral("Graph.bmp")), "BMP"));
    QCOMPARE(picture.size(), ui.form1->Area->Picture().size());
    QVERIFY(picture.convertToFormat(QImage::Format_RGB32)
            == ui.form1->Area->Picture().convertToFormat(QImage::Format_RGB32));
}

void TestFiles::stampsVanishAtTheNextRedraw()
{
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.form1->N3->trigger();
    // Vertices without edges: the picture is white with the marker on it.
    QVERIFY(ui.form1->Area->HasPicture());
    QCOMPARE(ui.AreaPicture().pixelColor(105, 77), QColor(220, 50, 40));
    ui.Press(ui.Marker(1), QPoint(5, 5));
    ui.MoveTo(ui.Marker(1), QPoint(60, 60));
    ui.Release(ui.Marker(1), QPoint(5, 5));
    // No copy stays at the old place.
    QVERIFY(!ui.form1->Area->HasPicture());
}

void TestFiles::saveFailures()
{
    {
        UiFixture ui;
        ui.CreateAt(100, 100, 2);
        // A directory in the file's place is refused.
        QVERIFY(QDir().mkdir(QStringLiteral("Graph.txt")));
        ui.Key(ui.form1.get(), Qt::Key_F2);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("File access denied.")});
        QVERIFY(QFileInfo(QStringLiteral("Graph.txt")).isDir());
        QVERIFY(!QFile::exists(QStringLiteral("Graph.bmp")));
        QVERIFY2(!ui.form1->Area->HasPicture(), "no marker is stamped");
    }
    {
        UiFixture ui;
        ui.CreateAt(100, 100, 2);
        // No write bit at all makes the file read-only for root too, so this holds in CI.
        WriteFile(QStringLiteral("Graph.txt"), "1\r\n0 \r\n");
        QVERIFY(
            QFile::setPermissions(QStringLiteral("Graph.txt"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        ui.Key(ui.form1.get(), Qt::Key_F2);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("File access denied.")});
        QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("1\r\n0 \r\n"));
        QVERIFY(!QFile::exists(QStringLiteral("Graph.bmp")));
    }
    {
        UiFixture ui;
        ui.CreateAt(100, 100, 2);
        QVERIFY(QDir().mkdir(QStringLiteral("Graph.bmp")));
        ui.Key(ui.form1.get(), Qt::Key_F2);
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("Graph.bmp"));
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Cannot create file \"%1\". Is a directory.").arg(path)});
        QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("2\r\n0 0 \r\n0 0 \r\n"));
        QVERIFY2(ui.form1->Area->HasPicture(), "the stamps are on the drawing area");
    }
}

void TestFiles::saveRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind"); // pipe, device (a link to a null device) or read-only (no write bit)
    QTest::addColumn<QString>("message"); // %1 stands for the file's full path
    const QString txt = QStringLiteral("File access denied.");
    const QString bmp = QStringLiteral("Cannot create file \"%1\". Permission denied.");
    // A pipe would hold the save until someone reads it; a device takes the bytes and keeps none.
    QTest::newRow("Graph.txt, pipe") << "Graph.txt"
                                     << "pipe" << txt;
    QTest::newRow("Graph.txt, link to a null device") << "Graph.txt"
                                                      << "device" << txt;
    QTest::newRow("Graph.bmp, pipe") << "Graph.bmp"
                                     << "pipe" << bmp;
    QTest::newRow("Graph.bmp, link to a null device") << "Graph.bmp"
                                                      << "device" << bmp;
    // No write bit at all makes the file read-only for root too, so this holds in CI.
    QTest::newRow("Graph.bmp, read-only") << "Graph.bmp"
                                          << "read-only" << bmp;
}

void TestFiles::saveRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    UiFixture ui;
    ui.CreateAt(100, 100, 2);
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0666), 0);
    } else if (kind == "device") {
        // The null device is the test's own: a save that went wrong would replace it, not the machine's.
        MakePrivateDevice("null", DeviceKind::Null);
        QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("null")), file));
    } else {
        WriteFile(file, "older");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    ui.Key(ui.form1.get(), Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(), QStringList{message.arg(QDir::current().absoluteFilePath(file))});
    const QFileInfo info(file);
    if (kind == "pipe")
        QVERIFY(!info.isFile() && info.exists() && !info.isSymLink());
    else if (kind == "device")
        QVERIFY(info.symLinkTarget() == QDir::current().absoluteFilePath(QStringLiteral("null"))
                && IsPrivateDevice("null"));
    else
        QCOMPARE(Read(file), QByteArray("older"));
    if (file == "Graph.txt") {
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        QVERIFY(!ui.form1->Area->HasPicture());
    } else {
        QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("2\r\n0 0 \r\n0 0 \r\n"));
    }
}

void TestFiles::pictureWriteFailures_data()
{
    QTest::addColumn<QString>("fault"); // write, rename, or rename-refused (a sticky folder)
    QTest::addColumn<QString>("message"); // empty: the save succeeds
    QTest::newRow("a write fails") << "write"
                                   << "Stream write error.";
    QTest::newRow("the rename fails") << "rename"
                                      << "Stream write error.";
    QTest::newRow("the rename is refused, the file rewritten in place") << "rename-refused" << QString();
}

void TestFiles::pictureWriteFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    UiFixture ui;
    const SystemCallsRestored restored;
    ui.CreateAt(100, 100, 2);
    WriteFile(QStringLiteral("Graph.bmp"), "older");
    struct stat before;
    QCOMPARE(::stat("Graph.bmp", &before), 0);
    if (fault == "write") {
        plexaro::detail::SetWriteForTesting(&PictureWriteFails);
    } else {
        g_renameErr = fault == "rename" ? EIO : EPERM;
        plexaro::detail::SetRenameForTesting(&PictureRenameFails);
    }
    ui.Key(ui.form1.get(), Qt::Key_F2);

    QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("2\r\n0 0 \r\n0 0 \r\n"));
    QCOMPARE(OpenDescriptorsOn("Graph.bmp"), 0);
    // No new file is left beside the old one.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("Graph.bmp"), QStringLiteral("Graph.txt"), QStringLiteral("Вершина.bmp")}));
    if (!message.isEmpty()) {
        QCOMPARE(ui.boxes.Texts(), QStringList{message});
        QCOMPARE(Read(QStringLiteral("Graph.bmp")), QByteArray("older"));
        return;
    }
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    struct stat after;
    QCOMPARE(::stat("Graph.bmp", &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QImage picture;
    QVERIFY(picture.loadFromData(Read(QStringLiteral("Graph.bmp")), "BMP"));
    QCOMPARE(picture.size(), QSize(495, 298));
}

void TestFiles::menuItemsShowNoMessage()
{
    UiFixture ui;
    ui.CreateAt(100, 100, 2);
    ui.form1->N3->trigger();
    QVERIFY(QFile::exists(QStringLiteral("Graph.txt")));
    ui.form1->N10->trigger();
    QCOMPARE(ui.state.PointCount, 2);
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void TestFiles::loadPlacesVerticesAtRandom()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 5);
    ui.Click(ui.Marker(1));
    WriteFile(QStringLiteral("Graph.txt"), "3\r\n0 4 0 \r\n4 0 -7 \r\n0 -7 0 \r\n");
    ui.Key(ui.form1->ComboBox1, Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф загружен")});
    QCOMPARE(ui.state.PointCount, 3);
    QCOMPARE(ui.state.EdgeStarted, 0);
    QCOMPARE(ui.Markers().size(), 3);
    for (int k = 1; k <= 3; ++k) {
        kit::Image* m = ui.Marker(k);
        QVERIFY(m && m->isVisible());
        QVERIFY(m->x() >= 0 && m->x() <= 494);
        QVERIFY(m->y() >= 28 && m->y() <= 325);
    }
    const int expected[3][3] = {{0, 4, 0}, {4, 0, -7}, {0, -7, 0}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            QCOMPARE(ui.state.WeightMatrix[a][b], expected[a][b]);
    QVERIFY(ui.form1->Area->HasPicture());
    // The count label and the number combo show the loaded vertices, as after creating them.
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("3"));
    QCOMPARE(ui.form1->ComboBox1->currentText(), QStringLiteral("3"));
}

void TestFiles::loadEdgeCases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<QList<int>>("cells"); // in file order: m[0][0], m[1][0], ..., m[n-1][n-1]
    QTest::newRow("count 0") << QByteArray("0\r\n") << 0 << QList<int>{};
    QTest::newRow("negative count") << QByteArray("-4\r\n1 2 3") << 0 << QList<int>{};
    QTest::newRow("empty file") << QByteArray("") << 0 << QList<int>{};
    QTest::newRow("ends early") << QByteArray("3 1 2 3 4") << 3 << QList<int>{1, 2, 3, 4, 0, 0, 0, 0, 0};
    QTest::newRow("one line, tabs, hex") << QByteArray("2\t0 $A\t+10 0 trailing words") << 2
                                         << QList<int>{0, 10, 10, 0};
    QTest::newRow("Ctrl+Z ends the data") << QByteArray("2 5 6\x1a 7 8") << 2 << QList<int>{5, 6, 0, 0};
    QTest::newRow("diagonal and one-sided cells") << QByteArray("2\n9 0\n3 -1\n") << 2 << QList<int>{9, 0, 3, -1};
    QTest::newRow("count at the vertex bound") << QByteArray("5000\r\n") << 5000 << QList<int>{};
}

void TestFiles::loadEdgeCases()
{
    QFETCH(QByteArray, file);
    QFETCH(int, vertices);
    QFETCH(QList<int>, cells);
    UiFixture ui;
    WriteFile(QStringLiteral("Graph.txt"), file);
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Граф загружен")});
    QCOMPARE(ui.state.PointCount, vertices);
    QCOMPARE(int(ui.state.WeightMatrix.size()), vertices);
    QCOMPARE(ui.Markers().size(), vertices);
    for (int k = 0; k < cells.size(); ++k)
        QCOMPARE(ui.state.WeightMatrix[k % vertices][k / vertices], cells[k]);
}

void TestFiles::loadFailures_data()
{
    QTest::addColumn<QByteArray>("file"); // "<none>" for no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray("<none>") << "File not found.";
    QTest::newRow("bad count") << QByteArray("abc\r\n") << "Invalid numeric input.";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "2\r\n0 0 \r\n0 0 \r\n")
                                     << "Invalid numeric input.";
    QTest::newRow("count too large") << QByteArray("2147483647\r\n0 0")
                                     << "В файле \"Graph.txt\" 2147483647 вершин, а граф не может содержать больше "
                                        "5000 вершин.";
    // The count's noun agrees with it; after "больше" the bound's stays "вершин".
    const QList<QPair<const char*, const char*>> counts = {{"5001", "5001 вершина"},
                                                           {"5002", "5002 вершины"},
                                                           {"5005", "5005 вершин"},
                                                           {"5011", "5011 вершин"},
                                                           {"5024", "5024 вершины"}};
    for (const auto& [count, words] : counts)
        QTest::newRow(count) << (QByteArray(count) + ' ')
                             << QStringLiteral(
                                    "В файле \"Graph.txt\" %1, а граф не может содержать больше 5000 вершин.")
                                    .arg(QString::fromUtf8(words));
}

void TestFiles::loadFailures()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    if (file != "<none>")
        WriteFile(QStringLiteral("Graph.txt"), file);
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), QStringList{message});
    QCOMPARE(OpenDescriptorsOn("Graph.txt"), 0);
    // The new graph ran first; nothing was made after it.
    QCOMPARE(ui.state.PointCount, 0);
    QCOMPARE(ui.state.WeightMatrix.size(), 0u);
    QVERIFY(ui.Markers().isEmpty());
}

void TestFiles::loadFailingAtACellDrawsOnTheNextRedraw()
{
    UiFixture ui;
    // The loaded vertices' random places the same in every run.
    std::mt19937 seeds(3);
    ui.form1->SeedSource = [&seeds] { return seeds(); };
    WriteFile(QStringLiteral("Graph.txt"), "3\r\n0 4 0 \r\n4 x -7 \r\n0 -7 0 \r\n");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Invalid numeric input.")});
    QCOMPARE(ui.Markers().size(), 3);
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("3"));
    QCOMPARE(ui.state.WeightMatrix[1][0], 4);
    QCOMPARE(ui.state.WeightMatrix[0][1], 4);
    QCOMPARE(ui.state.WeightMatrix[1][1], 0);
    QCOMPARE(ui.state.WeightMatrix[2][1], 0);
    QVERIFY(!ui.form1->Area->HasPicture());
    // A marker at the window's right edge has the pressed point outside the window, where no press
    // reaches it: drag the last one a press reaches.
    int k = 3;
    while (ui.Marker(k)->x() + 6 >= ui.form1->Client()->width())
        --k;
    const QPoint from = ui.Marker(k)->pos();
    ui.Press(ui.Marker(k), QPoint(5, 5));
    ui.MoveTo(ui.Marker(k), QPoint(6, 6));
    ui.Release(ui.Marker(k), QPoint(6, 6));
    QVERIFY(ui.Marker(k)->pos() != from);
    QVERIFY(ui.form1->Area->HasPicture());
}

void TestFiles::loadFailingAtThePicture()
{
    UiFixture ui(false);
    WriteFile(QStringLiteral("Graph.txt"), "2\r\n0 1 \r\n1 0 \r\n");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(),
             QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                             .arg(QDir::current().absoluteFilePath(QStringLiteral("Вершина.bmp")))});
    QCOMPARE(ui.state.PointCount, 1);
    QCOMPARE(ui.state.WeightMatrix.size(), 0u);
    QVERIFY(!ui.form1->Area->HasPicture());
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("0"));
}

void TestFiles::loadFailingAtAnyByte()
{
    // Every number of this file is followed by a separator, so number k has been delivered once the
    // byte after it has been read.
    const QByteArray file("3\r\n0 4 0 \r\n4 0 -7 \r\n0 -7 0 \r\n");
    const QList<int> cells{0, 4, 0, 4, 0, -7, 0, -7, 0};
    QList<int> numberEnds; // the index of the byte after each number
    for (int i = 1; i < file.size(); ++i)
        if (quint8(file[i]) <= 32 && quint8(file[i - 1]) > 32)
            numberEnds << i;
    QCOMPARE(numberEnds.size(), 1 + cells.size());

    const StandInFiles files(&ReadFailsAtByte);
    UiFixture ui;
    // Read one byte at a time, the read of byte i fails (call i + 1); from the byte after the last
    // number on nothing more is read and the load succeeds.
    for (int failing = 0; failing <= numberEnds.last() + 1; ++failing) {
        const QByteArray row = "failing at byte " + QByteArray::number(failing);
        WriteFile(QStringLiteral("Graph.txt"), file);
        ui.boxes.boxes.clear();
        g_failAtRead = failing + 1;
        g_reads = 0;
        ui.form1->UseFiles(files);
        ui.Key(ui.form1.get(), Qt::Key_F3);
        ui.form1->UseFiles(plexaro::SystemFiles());

        int delivered = 0;
        while (delivered < numberEnds.size() && numberEnds[delivered] < failing)
            ++delivered;
        const bool loaded = delivered == numberEnds.size();
        QVERIFY2(ui.boxes.Texts()
                     == QStringList{loaded ? QStringLiteral("Граф загружен") : QStringLiteral("I/O error 1117.")},
                 row);
        QVERIFY2(OpenDescriptorsOn("Graph.txt") == 0, row);
        // Before the count the graph is as the new graph left it; after it, every vertex exists and
        // the cells read so far hold their numbers, the rest 0; a failed load draws no edge.
        const int n = delivered == 0 ? 0 : 3;
        QList<int> expected;
        for (int k = 0; k < n * n; ++k)
            expected << (k < delivered - 1 ? cells[k] : 0);
        QVERIFY2(ui.state.PointCount == n && int(ui.state.WeightMatrix.size()) == n && ui.Markers().size() == n, row);
        for (int k = 0; k < n * n; ++k)
            QVERIFY2(ui.state.WeightMatrix[k % n][k / n] == expected[k], row + ", cell " + QByteArray::number(k));
        QVERIFY2(ui.form1->Area->HasPicture() == loaded, row);

        // The file was let go: a save that follows works and writes the state as it is.
        ui.boxes.boxes.clear();
        ui.Key(ui.form1.get(), Qt::Key_F2);
        QVERIFY2(ui.boxes.Texts() == QStringList{QStringLiteral("Граф сохранен")}, row);
        QVERIFY2(Read(QStringLiteral("Graph.txt")) == GraphText(n, expected), row);
    }
}

void TestFiles::loadFailingInABandOfLines_data()
{
    // 1200 vertices: the lines come in bands of 873, each megabytes of text, parsed in parts on
    // several threads.
    QTest::addColumn<int>("bad"); // the cell, in file order, whose text is not a number
    QTest::newRow("first cell") << 0;
    QTest::newRow("within the first band") << 400000;
    QTest::newRow("last cell of the first band") << 873 * 1200 - 1;
    QTest::newRow("first cell of the second band") << 873 * 1200;
    QTest::newRow("last cell") << 1200 * 1200 - 1;
}

void TestFiles::loadFailingInABandOfLines()
{
    QFETCH(int, bad);
    constexpr int n = 1200;
    const auto weight = [](int k) { return k % 7 - 3 + (k % 7 == 3 ? 5 : 0); };
    QByteArray file = QByteArray::number(n) + "\r\n";
    for (int k = 0; k < n * n; ++k) {
        file += k == bad ? QByteArray("x") : QByteArray::number(weight(k));
        file += k % n == n - 1 ? " \r\n" : " ";
    }
    UiFixture ui;
    WriteFile(QStringLiteral("Graph.txt"), file);
    kit::WorkerCountForTesting = 4;
    ui.Key(ui.form1.get(), Qt::Key_F3);
    kit::WorkerCountForTesting = 0;
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Invalid numeric input.")});
    QCOMPARE(int(ui.state.WeightMatrix.size()), n);
    // The cells before the bad one hold their numbers, every later one 0.
    int wrong = 0;
    int firstWrong = -1;
    for (int k = 0; k < n * n; ++k) {
        if (ui.state.WeightMatrix[k % n][k / n] != (k < bad ? weight(k) : 0) && wrong++ == 0)
            firstWrong = k;
    }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 cells wrong, the first %2").arg(wrong).arg(firstWrong)));
    QVERIFY(!ui.form1->Area->HasPicture());
}

void TestFiles::hugeCountFailsWithLittleMemory()
{
    UiFixture ui;
    // The count alone decides: the file need not hold any cell.
    WriteFile(QStringLiteral("Graph.txt"), "2147483647\r\n");
    const long rise = PeakRiseKiB([&] { ui.Key(ui.form1.get(), Qt::Key_F3); });
    QCOMPARE(ui.boxes.Texts(),
             QStringList{QStringLiteral("В файле \"Graph.txt\" 2147483647 вершин, а граф не может содержать больше "
                                        "5000 вершин.")});
    QCOMPARE(ui.state.PointCount, 0);
    QVERIFY(ui.Markers().isEmpty());
    if (rise < 0)
        QSKIP("the kernel keeps no resettable peak of resident memory");
    // A matrix or markers made for the count before checking it would take gigabytes.
    QVERIFY2(rise < 16 * 1024, qPrintable(QStringLiteral("the load raised the resident peak by %1 KiB").arg(rise)));
}

void TestFiles::loadOutOfMemoryKeepsTheWindowConsistent()
{
    if (kUnderSanitizer)
        QSKIP(
            "the sanitizers reserve their shadow memory, and AddressSanitizer ends the process on a failed allocation");
    // An allocation that fails in F3 (here the room for 5000 vertices, 100 MB, under an address-space
    // limit that binds root too) fails the command with the program's own message, the count shown
    // agrees with the markers made, and Ctrl+Z brings the earlier graph back.
    UiFixture ui;
    ui.CreateAt(100, 100);
    ui.CreateAt(300, 200);
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("2"));
    WriteFile(QStringLiteral("Graph.txt"), "5000\r\n");
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
    const long size = StatusKiB("VmSize");
    QVERIFY(size > 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(size + 48 * 1024) * 1024;
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(::setrlimit(RLIMIT_AS, &saved), 0);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Out of memory.")});
    QCOMPARE(ui.form1->Label1->text(), QString::number(ui.Markers().size()));
    QCOMPARE(ui.state.PointCount, int(ui.Markers().size()));
    ui.Key(ui.form1->ComboBox1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ui.state.PointCount, 2);
    QCOMPARE(ui.Markers().size(), qsizetype(2));
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("2"));
}

void TestFiles::saveAfterAFailedLoad()
{
    UiFixture ui;
    WriteFile(QStringLiteral("Graph.txt"), "2 0 bad");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(OpenDescriptorsOn("Graph.txt"), 0);
    ui.Key(ui.form1.get(), Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(),
             (QStringList{QStringLiteral("Invalid numeric input."), QStringLiteral("Граф сохранен")}));
    QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("2\r\n0 0 \r\n0 0 \r\n"));
}

void TestFiles::roundTrip()
{
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(true);
    ui.CreateAt(0, 0, 40);
    std::srand(7);
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 40; ++b)
            ui.state.WeightMatrix[a][b] = (a * 31 + b * 17) % 5 == 0 ? std::rand() - RAND_MAX / 2 : 0;
    ui.state.WeightMatrix[3][4] = INT_MIN;
    ui.state.WeightMatrix[4][3] = INT_MAX;
    std::vector<int> before;
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 40; ++b)
            before.push_back(ui.state.WeightMatrix[a][b]);
    ui.Key(ui.form1.get(), Qt::Key_F2);
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), (QStringList{QStringLiteral("Граф сохранен"), QStringLiteral("Граф загружен")}));
    std::vector<int> after;
    for (int a = 0; a < 40; ++a)
        for (int b = 0; b < 40; ++b)
            after.push_back(ui.state.WeightMatrix[a][b]);
    QVERIFY(before == after);
}

void TestFiles::busyPointerWhileACommandRuns_data()
{
    using Command = std::function<void(UiFixture&)>;
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("atMarkers"); // the pointer as each marker appears, "" when none does
    QTest::addColumn<QString>("atBoxes");
    auto key = [](Qt::Key k) { return [k](UiFixture& ui) { ui.Key(ui.form1.get(), k); }; };
    auto create = [](int count) {
        return [count](UiFixture& ui) {
            ui.form2->Edit1->setText(QString::number(count));
            ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
        };
    };
    QTest::newRow("F3") << Command([&](UiFixture& ui) {
        WriteFile(QStringLiteral("Graph.txt"), "2\r\n0 1 \r\n1 0 \r\n");
        key(Qt::Key_F3)(ui);
    }) << "busy busy"
                        << "normal";
    QTest::newRow("F3 without Graph.txt") << Command(key(Qt::Key_F3)) << ""
                                          << "normal";
    QTest::newRow("F3 failing at a cell") << Command([&](UiFixture& ui) {
        WriteFile(QStringLiteral("Graph.txt"), "2\r\n0 x \r\n1 0 \r\n");
        key(Qt::Key_F3)(ui);
    }) << "busy busy"
                                          << "normal";
    QTest::newRow("F2") << Command(key(Qt::Key_F2)) << ""
                        << "normal";
    QTest::newRow("F2 onto a folder named Graph.txt") << Command([&](UiFixture& ui) {
        QDir().mkdir(QStringLiteral("Graph.txt"));
        key(Qt::Key_F2)(ui);
    }) << ""
                                                      << "normal";
    QTest::newRow("creating one vertex") << Command(create(1)) << "normal"
                                         << "";
    QTest::newRow("creating 200 vertices")
        << Command(create(200)) << QStringList(200, QStringLiteral("busy")).join(QLatin1Char(' ')) << "";
    QTest::newRow("creating 200 vertices without the vertex picture") << Command([&](UiFixture& ui) {
        QFile::remove(QStringLiteral("Вершина.bmp"));
        create(200)(ui);
    }) << ""
                                                                      << "normal";
}

void TestFiles::busyPointerWhileACommandRuns()
{
    QFETCH(std::function<void(UiFixture&)>, command);
    QFETCH(QString, atMarkers);
    QFETCH(QString, atBoxes);
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(true);
    PointerWatch watch(ui.form1->Client());
    command(ui);
    QCOMPARE(watch.atMarkers.join(QLatin1Char(' ')), atMarkers);
    // A box comes after the command's end, success or failure, with the pointer restored.
    QCOMPARE(watch.atBoxes.join(QLatin1Char(' ')), atBoxes);
    QCOMPARE(PointerWatch::Now(), QStringLiteral("normal"));
}

QTEST_MAIN(TestFiles)
#include "test_Files.moc"
