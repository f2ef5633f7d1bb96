// The canvas's line rasteriser, checked against its rule by an independent judge: one pixel per
// step along the major axis, within half a pixel of the ideal line along the minor axis, both end
// points drawn, nothing outside the picture touched.
#include "kit/Image.h"
#include "kit/Raster.h"

#include <QTest>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

__extension__ typedef __int128 Int128;

constexpr int kWidth = 40;
constexpr int kHeight = 30;
// Sentinel pixels all around the picture show any write outside it.
constexpr int kMargin = 8;
constexpr std::uint32_t kBlank = 0xFFFFFFFF;
constexpr std::uint32_t kGuard = 0x12345678;
constexpr std::uint32_t kInk = 0xFF000000;
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// The picture inside its frame of sentinels.
struct Framed {
    std::vector<std::uint32_t> memory;
    kit::RasterTarget target;

    Framed()
        : memory(static_cast<std::size_t>((kWidth + 2 * kMargin) * (kHeight + 2 * kMargin)), kGuard)
    {
        target.stride = kWidth + 2 * kMargin;
        target.width = kWidth;
        target.height = kHeight;
        target.bits = memory.data() + kMargin * target.stride + kMargin;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                At(x, y) = kBlank;
    }
    std::uint32_t& At(int x, int y) { return target.bits[y * target.stride + x]; }
    bool FrameIntact() const
    {
        for (std::size_t i = 0; i < memory.size(); ++i) {
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) - (target.bits - memory.data());
            const std::ptrdiff_t y = offset >= 0 ? offset / target.stride : -1;
            const std::ptrdiff_t x = offset >= 0 ? offset % target.stride : -1;
            const bool inside = y >= 0 && y < kHeight && x >= 0 && x < kWidth;
            if (!inside && memory[i] != kGuard)
                return false;
        }
        return true;
    }
    std::vector<std::uint32_t> Pixels()
    {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(At(x, y));
        return pixels;
    }
};

// Whether minor coordinate v at major coordinate u lies within half a pixel of the ideal line:
// |v - (v0 + (u - u0) (v1 - v0) / (u1 - u0))| <= 1/2, in exact integers.
bool NearIdeal(Int128 u, Int128 v, Int128 u0, Int128 v0, Int128 u1, Int128 v1)
{
    const Int128 du = u1 - u0;
    Int128 gap = 2 * ((v - v0) * du - (u - u0) * (v1 - v0));
    if (gap < 0)
        gap = -gap;
    return gap <= (du < 0 ? -du : du);
}

// Judges the picture against the rule; an empty string when it holds.
QString Judge(Framed& f, const kit::Segment& s)
{
    if (!f.FrameIntact())
        return QStringLiteral("a pixel outside the picture was written");
    const Int128 dx = Int128(s.x1) - s.x0, dy = Int128(s.y1) - s.y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const Int128 u0 = xMajor ? s.x0 : s.y0, v0 = xMajor ? s.y0 : s.x0;
    const Int128 u1 = xMajor ? s.x1 : s.y1, v1 = xMajor ? s.y1 : s.x1;
    const Int128 uLow = u0 < u1 ? u0 : u1, uHigh = u0 < u1 ? u1 : u0;
    const int majorSize = xMajor ? kWidth : kHeight, minorSize = xMajor ? kHeight : kWidth;
    auto drawn = [&](int u, int v) { return xMajor ? f.At(u, v) : f.At(v, u); };

    for (int u = 0; u < majorSize; ++u)
        for (int v = 0; v < minorSize; ++v) {
            const std::uint32_t p = drawn(u, v);
            if (p != kBlank && p != kInk)
                return QStringLiteral("pixel %1,%2 holds a stray value").arg(u).arg(v);
            if (p != kInk)
                continue;
            if (u < uLow || u > uHigh)
                return QStringLiteral("pixel at major %1 lies beyond the end points").arg(u);
            if (u0 == u1 ? v != v0 : !NearIdeal(u, v, u0, v0, u1, v1))
                return QStringLiteral("pixel %1,%2 (major, minor) is more than half a pixel off the line").arg(u).arg(v);
        }
    // One pixel per major step: exactly one where every candidate lies inside, at most one at the edge.
    for (int u = 0; u < majorSize; ++u) {
        if (u < uLow || u > uHigh)
            continue;
        int count = 0;
        for (int v = 0; v < minorSize; ++v)
            count += drawn(u, v) == kInk;
        bool candidateOutside = false;
        bool candidateInside = false;
        // The candidates lie next to where the ideal line crosses this step.
        const Int128 ideal = u0 == u1 ? v0 : v0 + ((u - u0) * (v1 - v0)) / (u1 - u0);
        for (Int128 v = ideal - 2; v <= ideal + 2; ++v) {
            if (!(u0 == u1 ? v == v0 : NearIdeal(u, v, u0, v0, u1, v1)))
                continue;
            (v >= 0 && v < minorSize ? candidateInside : candidateOutside) = true;
        }
        if (count > 1)
            return QStringLiteral("%1 pixels at major %2").arg(count).arg(u);
        if (count == 0 && candidateInside && !candidateOutside)
            return QStringLiteral("no pixel at major %1").arg(u);
    }
    // Both end points, where they lie inside.
    for (const auto& [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}})
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight && f.At(int(x), int(y)) != kInk)
            return QStringLiteral("end point %1,%2 not drawn").arg(x).arg(y);
    return QString();
}

int InkCount(Framed& f)
{
    int count = 0;
    for (std::uint32_t p : f.Pixels())
        count += p == kInk;
    return count;
}

} // namespace

Q_DECLARE_METATYPE(kit::Segment)

class TestRaster : public QObject {
    Q_OBJECT
private slots:
    void segmentsFollowTheRule_data();
    void segmentsFollowTheRule();
    void bandsOfRowsDrawTheWholeLine_data() { segmentsFollowTheRule_data(); }
    void bandsOfRowsDrawTheWholeLine();
    void manyLinesOnThreadsGiveTheSequentialPicture();
    void canvasMixesRasterisedLinesWithPainterShapes();
    void canvasWidePenKeepsPainterLines();
};

void TestRaster::segmentsFollowTheRule_data()
{
    QTest::addColumn<kit::Segment>("segment");
    QTest::addColumn<int>("pixels");   // how many pixels the picture shows, -1 when not counted
    auto row = [](const char* name, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int pixels) {
        QTest::newRow(name) << kit::Segment{x0, y0, x1, y1} << pixels;
    };
    row("horizontal", 2, 5, 30, 5, 29);
    row("horizontal leftwards", 30, 7, 2, 7, 29);
    row("vertical", 4, 1, 4, 25, 25);
    row("vertical upwards", 4, 25, 4, 1, 25);
    row("diagonal", 0, 0, 29, 29, 30);
    row("anti-diagonal", 39, 0, 10, 29, 30);
    row("shallow", 1, 2, 38, 13, 38);
    row("shallow falling", 1, 13, 38, 2, 38);
    row("steep", 3, 1, 10, 28, 28);
    row("steep upwards and left", 10, 28, 3, 1, 28);
    row("half-pixel ties, shallow", 0, 0, 2, 1, 3);
    row("half-pixel ties, steep", 5, 5, 4, 7, 3);
    row("half-pixel ties, long", 0, 10, 38, 29, 39);
    row("zero length", 7, 9, 7, 9, 1);
    row("zero length on the corner", 39, 29, 39, 29, 1);
    row("zero length outside", -3, 5, -3, 5, 0);
    row("last row", 0, 29, 39, 29, 40);
    row("last column", 39, 0, 39, 29, 30);
    row("one step", 5, 5, 6, 6, 2);
    row("partly outside, left and top", -20, -10, 20, 15, -1);
    row("partly outside, both ends", -50, 40, 90, -20, -1);
    row("partly outside, steep through the bottom", 12, 20, 18, 60, -1);
    row("wholly outside, above", 0, -5, 39, -1, 0);
    row("wholly outside, right", 45, 0, 100, 29, 0);
    row("wholly outside, past the corner", 35, -10, 45, 0, 0);
    row("wholly outside, across the corner box", -30, 10, 10, -30, 0);
    row("32-bit limits, diagonal through the picture", kMin32, kMin32, kMax32, kMax32, 30);
    row("32-bit limits, nearly horizontal", kMin32, 15, kMax32, 16, 40);
    row("32-bit limits, nearly vertical", 20, kMin32, 21, kMax32, 30);
    row("32-bit limits, far outside", kMax32, kMax32, kMax32, kMin32, 0);
    row("32-bit limits, end inside", 5, 6, kMax32, kMax32 / 2, -1);
    row("near 2^40", -(std::int64_t(1) << 40), 3, std::int64_t(1) << 40, 27, 40);
}

void TestRaster::segmentsFollowTheRule()
{
    QFETCH(kit::Segment, segment);
    QFETCH(int, pixels);
    Framed forwards;
    kit::RasterLine(forwards.target, 0, kHeight, segment, kInk);
    const QString verdict = Judge(forwards, segment);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    if (pixels >= 0)
        QCOMPARE(InkCount(forwards), pixels);
    // The same pixels drawn the other way.
    Framed backwards;
    kit::RasterLine(backwards.target, 0, kHeight, {segment.x1, segment.y1, segment.x0, segment.y0}, kInk);
    QVERIFY(backwards.Pixels() == forwards.Pixels());
}

void TestRaster::bandsOfRowsDrawTheWholeLine()
{
    QFETCH(kit::Segment, segment);
    Framed whole;
    kit::RasterLine(whole.target, 0, kHeight, segment, kInk);
    Framed banded;
    const int cuts[] = {0, 1, 7, 8, 19, 29, kHeight};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
        kit::RasterLine(banded.target, cuts[i], cuts[i + 1], segment, kInk);
    QVERIFY(banded.FrameIntact());
    QVERIFY(banded.Pixels() == whole.Pixels());
    // A band writes its own rows alone.
    Framed band;
    kit::RasterLine(band.target, 8, 19, segment, kInk);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            QCOMPARE(band.At(x, y), y >= 8 && y < 19 ? whole.At(x, y) : kBlank);
}

void TestRaster::manyLinesOnThreadsGiveTheSequentialPicture()
{
    // Enough segments for the threaded bands, reaching past every edge.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-20, 60);
    std::vector<kit::Segment> segments;
    for (int i = 0; i < 40000; ++i)
        segments.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
    Framed sequential;
    for (const kit::Segment& s : segments)
        kit::RasterLine(sequential.target, 0, kHeight, s, kInk);
    Framed threaded;
    kit::RasterLines(threaded.target, segments, kInk);
    QVERIFY(threaded.FrameIntact());
    QVERIFY(threaded.Pixels() == sequential.Pixels());
    QVERIFY(InkCount(threaded) > 0);
}

void TestRaster::canvasMixesRasterisedLinesWithPainterShapes()
{
    kit::Image image;
    image.resize(60, 40);
    kit::Canvas& canvas = image.GetCanvas();
    canvas.MoveTo(0, 5);
    canvas.LineTo(59, 5);
    // A blue 3-pixel ring over a white disc, then a black line across it, then another ring.
    canvas.SetPen(QColor(Qt::blue), 3);
    canvas.Ellipse(10, 10, 30, 30);
    canvas.SetPen(QColor(Qt::black), 1);
    canvas.MoveTo(20, 0);
    canvas.LineTo(20, 39);
    canvas.SetPen(QColor(Qt::blue), 3);
    canvas.Ellipse(40, 10, 56, 26);
    const QImage picture = image.Picture();
    QCOMPARE(picture.size(), QSize(60, 40));
    QCOMPARE(picture.pixelColor(30, 5), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(10, 20), QColor(Qt::blue));   // left of the first ring
    QCOMPARE(picture.pixelColor(15, 20), QColor(Qt::white));  // its white disc
    QCOMPARE(picture.pixelColor(20, 20), QColor(Qt::black));  // the later line lies over it
    QCOMPARE(picture.pixelColor(20, 10), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(40, 18), QColor(Qt::blue));   // the ring drawn after the line
    QCOMPARE(picture.pixelColor(5, 30), QColor(Qt::white));
    // Lines after the picture was read go on the same picture.
    canvas.SetPen(QColor(Qt::red), 1);
    canvas.MoveTo(0, 38);
    canvas.LineTo(59, 38);
    QCOMPARE(image.Picture().pixelColor(30, 38), QColor(Qt::red));
    QCOMPARE(image.Picture().pixelColor(30, 5), QColor(Qt::black));
}

void TestRaster::canvasWidePenKeepsPainterLines()
{
    kit::Image image;
    image.resize(40, 30);
    kit::Canvas& canvas = image.GetCanvas();
    canvas.SetPen(QColor(Qt::blue), 2);
    canvas.MoveTo(0, 10);
    canvas.LineTo(39, 10);
    const QImage picture = image.Picture();
    // Two rows thick, unlike the 1-pixel pen's single row.
    int rows = 0;
    for (int y = 0; y < 30; ++y)
        rows += picture.pixelColor(20, y) == QColor(Qt::blue);
    QCOMPARE(rows, 2);
}

QTEST_MAIN(TestRaster)
#include "test_Raster.moc"
