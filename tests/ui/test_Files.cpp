// Save, load and the picture export through the main window's keys and menu.
#include "UiFixture.h"

#include "Limits.h"
#include "OpenFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QTest>

namespace {

QByteArray Read(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

quint32 U32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void saveRightAfterStart();
    void saveWritesTextAndPicture();
    void stampsVanishAtTheNextRedraw();
    void saveFailures();
    void menuItemsShowNoMessage();
    void loadPlacesVerticesAtRandom();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void loadFailures_data();
    void loadFailures();
    void loadFailingAtACellDrawsOnTheNextRedraw();
    void loadFailingAtThePicture();
    void saveAfterAFailedLoad();
    void roundTrip();
};

void TestFiles::saveRightAfterStart()
{
    UiFixture ui;
    Write(QStringLiteral("Graph.bmp"), "older");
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
    QCOMPARE(U32(bmp, 14), 40u);                     // information header
    QCOMPARE(U32(bmp, 18), 495u);
    QCOMPARE(U32(bmp, 22), 298u);
    QCOMPARE(quint8(bmp[28]) | quint8(bmp[29]) << 8, 24);   // bits per pixel
    QCOMPARE(U32(bmp, 30), 0u);                      // uncompressed
    QImage picture;
    QVERIFY(picture.loadFromData(bmp, "BMP"));
    // Markers stamped at their places with their background left out; the line between 1 and 2.
    QCOMPARE(picture.pixelColor(105, 77), QColor(220, 50, 40));
    QCOMPARE(picture.pixelColor(205, 27), QColor(220, 50, 40));
    QCOMPARE(picture.pixelColor(200, 22), QColor(Qt::white));   // corner of marker 3
    QCOMPARE(picture.pixelColor(400, 250), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(205, 127), QColor(Qt::black));
    // The graph state is unchanged.
    QCOMPARE(ui.state.PointCount, 3);
    QCOMPARE(ui.state.WeightMatrix[0][1], -7);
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
        Write(QStringLiteral("Graph.txt"), "1\r\n0 \r\n");
        QVERIFY(QFile::setPermissions(QStringLiteral("Graph.txt"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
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
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        // A device that is always full: the picture opens, and its first write fails.
        UiFixture ui;
        ui.CreateAt(100, 100, 2);
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("Graph.bmp")));
        ui.Key(ui.form1.get(), Qt::Key_F2);
        QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Stream write error.")});
        QCOMPARE(Read(QStringLiteral("Graph.txt")), QByteArray("2\r\n0 0 \r\n0 0 \r\n"));
        QCOMPARE(OpenDescriptorsOn("Graph.bmp"), 0);
    }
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
    Write(QStringLiteral("Graph.txt"), "3\r\n0 4 0 \r\n4 0 -7 \r\n0 -7 0 \r\n");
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
    QTest::addColumn<QList<int>>("cells");   // in file order: m[0][0], m[1][0], ..., m[n-1][n-1]
    QTest::newRow("count 0") << QByteArray("0\r\n") << 0 << QList<int>{};
    QTest::newRow("negative count") << QByteArray("-4\r\n1 2 3") << 0 << QList<int>{};
    QTest::newRow("empty file") << QByteArray("") << 0 << QList<int>{};
    QTest::newRow("ends early") << QByteArray("3 1 2 3 4") << 3 << QList<int>{1, 2, 3, 4, 0, 0, 0, 0, 0};
    QTest::newRow("one line, tabs, hex") << QByteArray("2\t0 $A\t+10 0 trailing words") << 2 << QList<int>{0, 10, 10, 0};
    QTest::newRow("Ctrl+Z ends the data") << QByteArray("2 5 6\x1a 7 8") << 2 << QList<int>{5, 6, 0, 0};
    QTest::newRow("diagonal and one-sided cells") << QByteArray("2\n9 0\n3 -1\n") << 2 << QList<int>{9, 0, 3, -1};
}

void TestFiles::loadEdgeCases()
{
    QFETCH(QByteArray, file);
    QFETCH(int, vertices);
    QFETCH(QList<int>, cells);
    UiFixture ui;
    Write(QStringLiteral("Graph.txt"), file);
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
    QTest::addColumn<QByteArray>("file");     // "<none>" for no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray("<none>") << "File not found.";
    QTest::newRow("bad count") << QByteArray("abc\r\n") << "Invalid numeric input.";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "2\r\n0 0 \r\n0 0 \r\n") << "Invalid numeric input.";
    QTest::newRow("count too large") << QByteArray("2147483647\r\n0 0")
                                     << "В файле \"Graph.txt\" 2147483647 вершин, а граф не может содержать больше "
                                        "5000 вершин.";
    QTest::newRow("count just above the bound") << QByteArray("5001 ")
                                                << "В файле \"Graph.txt\" 5001 вершин, а граф не может содержать "
                                                   "больше 5000 вершин.";
}

void TestFiles::loadFailures()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    if (file != "<none>")
        Write(QStringLiteral("Graph.txt"), file);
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
    Write(QStringLiteral("Graph.txt"), "3\r\n0 4 0 \r\n4 x -7 \r\n0 -7 0 \r\n");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(), QStringList{QStringLiteral("Invalid numeric input.")});
    QCOMPARE(ui.Markers().size(), 3);
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("3"));
    QCOMPARE(ui.state.WeightMatrix[1][0], 4);
    QCOMPARE(ui.state.WeightMatrix[0][1], 4);
    QCOMPARE(ui.state.WeightMatrix[1][1], 0);
    QCOMPARE(ui.state.WeightMatrix[2][1], 0);
    QVERIFY(!ui.form1->Area->HasPicture());
    ui.Press(ui.Marker(3), QPoint(5, 5));
    ui.MoveTo(ui.Marker(3), QPoint(6, 6));
    ui.Release(ui.Marker(3), QPoint(6, 6));
    QVERIFY(ui.form1->Area->HasPicture());
}

void TestFiles::loadFailingAtThePicture()
{
    UiFixture ui(false);
    Write(QStringLiteral("Graph.txt"), "2\r\n0 1 \r\n1 0 \r\n");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(ui.boxes.Texts(),
             QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                             .arg(QDir::current().absoluteFilePath(QStringLiteral("Вершина.bmp")))});
    QCOMPARE(ui.state.PointCount, 1);
    QCOMPARE(ui.state.WeightMatrix.size(), 0u);
    QVERIFY(!ui.form1->Area->HasPicture());
    QCOMPARE(ui.form1->Label1->text(), QStringLiteral("0"));
}

void TestFiles::saveAfterAFailedLoad()
{
    UiFixture ui;
    Write(QStringLiteral("Graph.txt"), "2 0 bad");
    ui.Key(ui.form1.get(), Qt::Key_F3);
    QCOMPARE(OpenDescriptorsOn("Graph.txt"), 0);
    ui.Key(ui.form1.get(), Qt::Key_F2);
    QCOMPARE(ui.boxes.Texts(), (QStringList{QStringLiteral("Invalid numeric input."), QStringLiteral("Граф сохранен")}));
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

QTEST_MAIN(TestFiles)
#include "test_Files.moc"
