// SPDX-License-Identifier: MIT
// The drawing area, the markers, the focus frame and the toolbar glyphs on a screen of other than
// one device pixel to a logical one (run under QT_SCALE_FACTOR), read from what the controls paint
// there; and the saved picture, the same as at one to one.
#include "UiFixture.h"

#include "kit/SpeedButton.h"
#include "kit/Image.h"
#include "kit/Raster.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

struct Vertex {
    int left, top;
};

// Eight vertices, numbered from 1, two to a line: horizontal, vertical, shallow and steep diagonals,
// far enough apart that no line passes near another or a marker in its middle part.
const Vertex kVertices[] = {{40, 60}, {230, 60}, {280, 40}, {280, 300}, {30, 150}, {230, 230}, {360, 60}, {440, 290}};

void BuildScene(UiFixture& ui)
{
    for (const Vertex& v : kVertices)
        ui.CreateAt(v.left, v.top);
    auto& m = ui.state.WeightMatrix;
    for (std::size_t a = 0; a < std::size(kVertices); a += 2)
        m[a][a + 1] = m[a + 1][a] = int(a) + 1;
    ui.form1->DrawGraph();
}

// What the control paints on the screen, at the screen's resolution.
QImage Shown(QWidget* control)
{
    return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of `colour` across the line at each step of its middle part: along a column for a
// line more across than down, along a row otherwise. Each count is of the unbroken run through the
// pixel of that colour nearest the ideal line.
std::vector<int> Across(const QImage& shown, QPointF from, QPointF to, QRgb colour)
{
    const bool xMajor = std::abs(to.x() - from.x()) >= std::abs(to.y() - from.y());
    const auto is = [&](int x, int y) {
        return shown.rect().contains(x, y) && (shown.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    };
    std::vector<int> counts;
    const double u0 = xMajor ? from.x() : from.y(), u1 = xMajor ? to.x() : to.y();
    const double length = u1 - u0;
    for (int u = int(std::ceil(std::min(u0, u1) + std::abs(length) * 0.25));
         u <= int(std::floor(std::max(u0, u1) - std::abs(length) * 0.25)); ++u) {
        const double t = (u - u0) / length;
        const double v = xMajor ? from.y() + t * (to.y() - from.y()) : from.x() + t * (to.x() - from.x());
        auto at = [&](int along, int across) { return xMajor ? is(along, across) : is(across, along); };
        // The nearest pixel of the colour within a few pixels of the ideal line.
        int centre = INT_MIN;
        for (int d = 0; d <= 6 && centre == INT_MIN; ++d)
            for (int s : {int(std::floor(v)) - d, int(std::floor(v)) + d})
                if (at(u, s)) {
                    centre = s;
                    break;
                }
        if (centre == INT_MIN) {
            counts.push_back(0);
            continue;
        }
        int low = centre, high = centre;
        while (at(u, low - 1))
            --low;
        while (at(u, high + 1))
            ++high;
        counts.push_back(high - low + 1);
    }
    return counts;
}

QString Counts(const std::vector<int>& counts)
{
    std::map<int, int> often;
    for (int c : counts)
        ++often[c];
    QStringList parts;
    for (const auto& [count, times] : often)
        parts << QStringLiteral("%1 pixels %2 times").arg(count).arg(times);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestScale : public QObject {
    Q_OBJECT
private slots:
    void linesKeepOneWidth_data();
    void linesKeepOneWidth();
    void linesLieWhereTheyBelong_data();
    void linesLieWhereTheyBelong();
    void markersAreRound();
    void focusFrameIsEven();
    void glyphsShowPixelForPixel_data();
    void glyphsShowPixelForPixel();
    void savedPictureIsAsAtOneToOne();
    void saturatedRedrawShowsEveryLine();
    void redrawAfterAMoveShowsTheNewPlaceAlone();
    void writeReference();
};

void TestScale::linesKeepOneWidth_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<QString>("pen");
    for (const char* pen : {"black", "blue"}) {
        QTest::newRow(qPrintable(QStringLiteral("horizontal, %1").arg(pen))) << 1 << pen;
        QTest::newRow(qPrintable(QStringLiteral("vertical, %1").arg(pen))) << 3 << pen;
        QTest::newRow(qPrintable(QStringLiteral("shallow, %1").arg(pen))) << 5 << pen;
        QTest::newRow(qPrintable(QStringLiteral("steep, %1").arg(pen))) << 7 << pen;
    }
}

// Along the middle part of a line, its width in device pixels never changes: no beads, no steps.
// Blue is the search's 2-pixel line drawn over the black one.
void TestScale::linesKeepOneWidth()
{
    QFETCH(int, a);
    QFETCH(QString, pen);
    UiFixture ui;
    BuildScene(ui);
    const qreal ratio = ui.form1->Area->devicePixelRatioF();
    const bool blue = pen == QLatin1String("blue");
    if (blue && ratio == 1 && a >= 5)
        QSKIP("One to one, the screen shows the saved picture, where QPainter's 2-pixel stroke of a slanting "
              "line is 2 or 3 pixels across by design");
    if (blue)
        ui.form1->ShowRebro(a, a + 1);
    const QImage shown = Shown(ui.form1->Area);
    QCOMPARE(shown.size(), ui.form1->Area->size() * ratio);
    auto centre = [&](int k) {
        const kit::Image* marker = ui.Marker(k);
        const QPoint c = marker->pos() + QPoint(5, 5) - ui.form1->Area->pos();
        return QPointF(c) * ratio + QPointF(ratio / 2, ratio / 2);
    };
    const std::vector<int> counts = Across(shown, centre(a), centre(a + 1), blue ? qRgb(0, 0, 255) : qRgb(0, 0, 0));
    QVERIFY(counts.size() > 50);
    const bool even = std::all_of(counts.begin(), counts.end(), [&](int c) { return c == counts.front(); });
    QVERIFY2(even && counts.front() > 0, qPrintable(QStringLiteral("across the line: %1").arg(Counts(counts))));
    // The 1-pixel line, one pixel a step at one to one, is round(ratio) device pixels across.
    if (!blue)
        QCOMPARE(counts.front(), std::max(1, qRound(ratio)));
}

void TestScale::linesLieWhereTheyBelong_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("pen");
    for (const double ratio : {1.25, 1.5, 2.0})
        for (const int pen : {1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2-pixel pen").arg(ratio).arg(pen))) << ratio << pen;
}

// Each line's device pixels across are centred where the line lies at one to one, within half a
// device pixel (an odd count of them about a pixel corner cannot do better): the 1-pixel line on
// its logical pixels' centres, the wider pen on the ideal line between pixel corners.
void TestScale::linesLieWhereTheyBelong()
{
    QFETCH(double, ratio);
    QFETCH(int, pen);
    constexpr int kSize = 64;
    const kit::ScreenScale scale{ratio, pen};
    for (const bool horizontal : {true, false}) {
        for (int v = 2; v < int(kSize / ratio) - 3; ++v) {
            std::vector<std::uint32_t> pixels(kSize * kSize, 0);
            const kit::RasterTarget target{pixels.data(), kSize, kSize, kSize};
            const kit::Segment line = horizontal ? kit::Segment{1, v, 40, v} : kit::Segment{v, 1, v, 40};
            kit::RasterLineScaled(target, line, 1, scale);
            // Across the line in the middle of its length.
            const int along = int(20 * ratio);
            std::vector<int> across;
            for (int d = 0; d < kSize; ++d)
                if (pixels[std::size_t(horizontal ? d * kSize + along : along * kSize + d)] != 0)
                    across.push_back(d);
            QVERIFY(!across.empty());
            QCOMPARE(across.back() - across.front() + 1, int(across.size()));
            const double centre = (across.front() + across.back() + 1) / 2.0;
            const double belongs = (v + (pen == 1 ? 0.5 : 0.0)) * ratio;
            QVERIFY2(std::abs(centre - belongs) <= 0.5,
                     qPrintable(QStringLiteral("%1 line at %2: device pixels %3 to %4, centred at %5, not %6")
                                    .arg(horizontal ? "horizontal" : "vertical")
                                    .arg(v)
                                    .arg(across.front())
                                    .arg(across.back())
                                    .arg(centre)
                                    .arg(belongs)));
        }
    }
}

// A marker shows its round picture as round: each row and each column of the screen covers as
// much of the circle as the rows and columns of the picture under it at one to one, in proportion
// (the same across as down), and the halves are mirror images.
void TestScale::markersAreRound()
{
    UiFixture ui;
    BuildScene(ui);
    kit::Image* marker = ui.Marker(1);
    const qreal ratio = marker->devicePixelRatioF();
    const QImage shown = marker->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), marker->size() * ratio);
    const QImage picture = QImage(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), marker->size());
    const QRgb transparent = picture.pixel(0, picture.height() - 1);
    const int n = picture.width();
    QCOMPARE(shown.width(), shown.height());
    const int device = shown.width();
    // The circle's pixels in each row of the picture, and in each column.
    std::vector<double> rows(std::size_t(n), 0), columns(std::size_t(n), 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (picture.pixel(x, y) != transparent)
                ++rows[std::size_t(y)], ++columns[std::size_t(x)];
    const double scale = double(device) / n;
    // Device row (or column) i covers [i / scale, (i + 1) / scale) of the picture: what it should cover.
    auto expected = [&](const std::vector<double>& counts, int i) {
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            const double overlap = std::min(double(k + 1), (i + 1) / scale) - std::max(double(k), i / scale);
            if (overlap > 0)
                sum += overlap * counts[std::size_t(k)];
        }
        return sum * scale * scale;
    };
    for (int i = 0; i < device; ++i) {
        double row = 0, column = 0;
        for (int j = 0; j < device; ++j) {
            row += qAlpha(shown.pixel(j, i)) / 255.0;
            column += qAlpha(shown.pixel(i, j)) / 255.0;
        }
        const double wantRow = expected(rows, i), wantColumn = expected(columns, i);
        QVERIFY2(std::abs(row - wantRow) < 0.25 && std::abs(column - wantColumn) < 0.25,
                 qPrintable(QStringLiteral("line %1 covers %2 across and %3 down, not %4 and %5")
                                .arg(i)
                                .arg(row)
                                .arg(column)
                                .arg(wantRow)
                                .arg(wantColumn)));
    }
    // Colours resampled in another order may differ by one.
    auto near = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 1 && std::abs(qGreen(p) - qGreen(q)) <= 1
            && std::abs(qBlue(p) - qBlue(q)) <= 1 && std::abs(qAlpha(p) - qAlpha(q)) <= 1;
    };
    for (int y = 0; y < device; ++y)
        for (int x = 0; x < device; ++x) {
            const QRgb p = shown.pixel(x, y);
            for (const QPoint& mirror : {QPoint(device - 1 - x, y), QPoint(x, device - 1 - y), QPoint(y, x)})
                QVERIFY2(near(p, shown.pixel(mirror)),
                         qPrintable(QStringLiteral("(%1, %2) is %3, (%4, %5) is %6")
                                        .arg(x)
                                        .arg(y)
                                        .arg(p, 8, 16)
                                        .arg(mirror.x())
                                        .arg(mirror.y())
                                        .arg(shown.pixel(mirror), 8, 16)));
        }
}

// The dotted frame round a focused control is round(ratio) device pixels across on every side, all
// along: white under black dots, over a picture it leaves whole inside.
void TestScale::focusFrameIsEven()
{
    UiFixture ui;
    kit::Image image(ui.form1->Client());
    QImage grey(23, 15, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    image.SetAutoSize(true);
    image.SetPicture(grey);
    image.SetPosition(101, 203);
    image.SetKeyFocusable(true);
    image.show();
    image.setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(image.hasFocus());
    const qreal ratio = image.devicePixelRatioF();
    const QImage shown = Shown(&image);
    QCOMPARE(shown.size(), image.size() * ratio);
    const int across = std::max(1, qRound(ratio));
    int wrong = 0, black = 0;
    QString first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const bool frame = x < across || y < across || x >= shown.width() - across || y >= shown.height() - across;
            const QRgb p = shown.pixel(x, y) & 0xFFFFFFu;
            black += p == 0;
            if (frame ? (p != 0 && p != 0xFFFFFFu) : p != 0x808080u)
                if (wrong++ == 0)
                    first = QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(p, 6, 16);
        }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, the first %2").arg(wrong).arg(first)));
    QVERIFY(black > 0);
}

void TestScale::glyphsShowPixelForPixel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file");
    QTest::newRow("SpeedButton2") << "SpeedButton2"
                                  << "search-number.bmp";
    QTest::newRow("SpeedButton3") << "SpeedButton3"
                                  << "search-degree.bmp";
    QTest::newRow("SpeedButton4") << "SpeedButton4"
                                  << "search-weight.bmp";
}

// A glyph shows each of its pixels as floor(ratio) x floor(ratio) device pixels, centred in the
// button; where it is white, and round it, the button shows what a glyphless one shows: no pixel of
// a mixed colour, so no smoothing.
void TestScale::glyphsShowPixelForPixel()
{
    QFETCH(QString, button);
    QFETCH(QString, file);
    UiFixture ui;
    auto* shown = ui.form1->Components().Find<kit::SpeedButton>(button);
    QVERIFY(shown);
    const QImage glyph = QImage(QStringLiteral(PLEXARO_ASSETS "/") + file).convertToFormat(QImage::Format_RGB32);
    const QImage picture = Shown(shown);
    kit::SpeedButton plain(shown->parentWidget());
    plain.setGeometry(shown->geometry());
    plain.show();
    const QImage bare = Shown(&plain);
    const qreal ratio = shown->devicePixelRatioF();
    const int k = std::max(1, int(ratio));
    QCOMPARE(picture.size(), shown->size() * ratio);
    QCOMPARE(bare.size(), picture.size());
    const QSize size = glyph.size() * k;
    const QPoint at((picture.width() - size.width() + 1) / 2, (picture.height() - size.height() + 1) / 2);
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    int wrong = 0;
    QString first;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QPoint g((x - at.x()) / k, (y - at.y()) / k);
            const bool inGlyph =
                x >= at.x() && y >= at.y() && glyph.rect().contains(g) && glyph.pixel(g) != transparent;
            const QRgb want = inGlyph ? glyph.pixel(g) : bare.pixel(x, y);
            if (picture.pixel(x, y) != want && wrong++ == 0)
                first = QStringLiteral("(%1, %2) is %3, not %4")
                            .arg(x)
                            .arg(y)
                            .arg(picture.pixel(x, y), 8, 16)
                            .arg(want, 8, 16);
        }
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, the first at %2").arg(wrong).arg(first)));
}

namespace {

// The scene with a search's highlights over it, saved as "Graph.bmp"; its bytes.
QByteArray SavedScene(UiFixture& ui)
{
    BuildScene(ui);
    ui.form1->ShowRebro(5, 6);
    ui.form1->ShowRebro(1, 2);
    ui.form1->ShowPointNum(7);
    ui.form1->ShowPointNum(3);
    ui.form1->SaveBitmap();
    QFile saved(QStringLiteral("Graph.bmp"));
    if (!saved.open(QIODevice::ReadOnly))
        return {};
    return saved.readAll();
}

} // namespace

// "Graph.bmp" holds the picture of 495 x 298 saved at one to one, byte for byte, whatever the screen:
// the same program run at one to one saves the reference.
void TestScale::savedPictureIsAsAtOneToOne()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reference = dir.filePath(QStringLiteral("reference.bmp"));
    QProcess one;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PLEXARO_SCALE_REFERENCE"), reference);
    one.setProcessEnvironment(env);
    one.setProcessChannelMode(QProcess::ForwardedChannels);
    one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writeReference")});
    QVERIFY(one.waitForFinished(60000));
    QCOMPARE(one.exitCode(), 0);
    QFile file(reference);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray atOne = file.readAll();

    UiFixture ui;
    const QByteArray here = SavedScene(ui);
    QImage picture;
    QVERIFY(picture.loadFromData(here, "BMP"));
    QCOMPARE(picture.size(), QSize(495, 298));
    QVERIFY(here.size() > 1000);
    QCOMPARE(here.size(), atOne.size());
    QVERIFY(here == atOne);
}

// A redraw after a vertex moved starts from white again, on the screen as in the picture, though it
// draws into the memory of the drawing before: it shows what one drawing of the graph with the
// vertex at its new place shows.
void TestScale::redrawAfterAMoveShowsTheNewPlaceAlone()
{
    const QPoint moved(150, 200);
    UiFixture again;
    BuildScene(again);
    (void)Shown(again.form1->Area);
    again.Marker(1)->SetPosition(moved.x(), moved.y());
    again.form1->DrawGraph();
    UiFixture once;
    for (const Vertex& v : kVertices)
        once.CreateAt(v.left, v.top);
    once.Marker(1)->SetPosition(moved.x(), moved.y());
    once.state.WeightMatrix = again.state.WeightMatrix;
    once.form1->DrawGraph();
    QCOMPARE(again.AreaPicture(), once.AreaPicture());
    QCOMPARE(Shown(again.form1->Area), Shown(once.form1->Area));
}

// A redraw passes over the lines whose pixels the picture already shows in the pen's colour, by the
// tiles of it already full. On a scaled screen the screen's picture, at its own resolution, may still
// lack such a line (at 1.25 a 1-pixel line is one device pixel across, and one device row in five
// stands between two logical rows): wherever the screen has a picture of its own, no tiles are
// offered, and every line is drawn.
void TestScale::saturatedRedrawShowsEveryLine()
{
    UiFixture ui;
    ui.CreateAt(40, 60);
    ui.CreateAt(230, 60);
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 1;
    ui.form1->DrawGraph();
    const bool scaled = ui.form1->Area->devicePixelRatioF() != 1;
    QCOMPARE(ui.form1->Area->GetCanvas().Tiles() == nullptr, scaled);
}

// Run by savedPictureIsAsAtOneToOne at one to one; alone, it has nothing to write.
void TestScale::writeReference()
{
    const QString to = qEnvironmentVariable("PLEXARO_SCALE_REFERENCE");
    if (to.isEmpty())
        QSKIP("Run by savedPictureIsAsAtOneToOne");
    UiFixture ui;
    QCOMPARE(ui.form1->devicePixelRatioF(), 1.0);
    const QByteArray bytes = SavedScene(ui);
    QVERIFY(!bytes.isEmpty());
    QFile file(to);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QTEST_MAIN(TestScale)
#include "test_Scale.moc"
