// SPDX-License-Identifier: MIT
// The canvas's line rasteriser, checked against its rule by an independent judge: one pixel per
// step along the major axis, within half a pixel of the ideal line along the minor axis, both end
// points drawn, nothing outside the picture touched; exact pixels where the ideal line passes
// halfway between two. Then the batches shared out among threads, which must give the picture of
// the same lines drawn one by one: when no thread can be made, with every helper drawing a share,
// in a redraw of a dense graph and in a weight search's highlights.
#include "CellsOfWeight.h"
#include "GraphQueries.h"
#include "UiFixture.h"
#include "kit/Image.h"
#include "kit/Raster.h"
#include "kit/WorkShare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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
                return QStringLiteral("pixel %1,%2 (major, minor) is more than half a pixel off the line")
                    .arg(u)
                    .arg(v);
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
    // First: helper threads once made are kept, and a limit binds only the making of new ones.
    void batchCompletesWhenNoThreadCanBeMade_data();
    void batchCompletesWhenNoThreadCanBeMade();
    void aWorkersFailureReachesTheCallerOnceAllAreDone_data();
    void aWorkersFailureReachesTheCallerOnceAllAreDone();
    void segmentsFollowTheRule_data();
    void segmentsFollowTheRule();
    void bandsOfRowsDrawTheWholeLine_data() { segmentsFollowTheRule_data(); }
    void bandsOfRowsDrawTheWholeLine();
    void manyLinesOnThreadsGiveTheSequentialPicture();
    void linesPassedOverInFullTilesChangeNothing_data();
    void linesPassedOverInFullTilesChangeNothing();
    void linesThroughFullAndOpenTilesKeepTheirPixels_data();
    void linesThroughFullAndOpenTilesKeepTheirPixels();
    void halfwayTiesTakeThePixelAbove_data();
    void halfwayTiesTakeThePixelAbove();
    void canvasMixesRasterisedLinesWithPainterShapes();
    void canvasWidePenKeepsPainterLines();
    void everyLineOfAThreadedBatchShows_data();
    void everyLineOfAThreadedBatchShows();
    void wideLinesPassedOverOnlyWhereTheyShowWhole();
    void wideLinesInsideThePictureDrawTheSameBothWays();
    void denseRedrawEqualsLinesOneByOne();
    void redrawOfSeveralBatchesEqualsLinesOneByOne();
    void linesOutOfTheFullRegionShow();
    void aWalkSharedAmongThreadsDrawsEveryLine_data();
    void aWalkSharedAmongThreadsDrawsEveryLine();
    void denseWeightSearchEqualsEveryMatchInTurn_data();
    void denseWeightSearchEqualsEveryMatchInTurn();
    void weightSearchShowsBothMirrorCellsOfALineFromOutside_data();
    void weightSearchShowsBothMirrorCellsOfALineFromOutside();
};

void TestRaster::halfwayTiesTakeThePixelAbove_data()
{
    // Where the ideal line passes exactly halfway between two pixels, the larger coordinate is taken,
    // whichever way the line is drawn. The pixels as "x,y" in rows from the top.
    QTest::addColumn<kit::Segment>("segment");
    QTest::addColumn<QString>("pixels");
    auto row = [](const char* name, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  const char* pixels) {
        QTest::newRow(name) << kit::Segment{x0, y0, x1, y1} << QString(pixels);
    };
    row("shallow rising", 0, 0, 2, 1, "0,0 1,1 2,1");
    row("shallow falling", 0, 1, 2, 0, "2,0 0,1 1,1");
    row("steep, x falling", 5, 5, 4, 7, "5,5 5,6 4,7");
    row("two ties", 0, 0, 4, 2, "0,0 1,1 2,1 3,2 4,2");
    row("three ties", 10, 10, 16, 13, "10,10 11,11 12,11 13,12 14,12 15,13 16,13");
    row("entering from the left, falling", -1, 3, 3, 1, "3,1 1,2 2,2 0,3");
    row("steep, three ties", 3, 0, 0, 6, "3,0 3,1 2,2 2,3 1,4 1,5 0,6");
    row("steep, entering from the top", 3, -2, 0, 4, "2,0 2,1 1,2 1,3 0,4");
    row("leaving at the top right corner", 37, -3, 39, 1, "39,0 39,1");
    row("one tie far from both ends", -1000, 1, 1000, 0,
        "1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 9,0 10,0 11,0 12,0 13,0 14,0 15,0 16,0 17,0 18,0 19,0 20,0 21,0 22,0 23,0 "
        "24,0 25,0 26,0 27,0 28,0 29,0 30,0 31,0 32,0 33,0 34,0 35,0 36,0 37,0 38,0 39,0 0,1");
    row("one tie, ends beyond 2^40", -(std::int64_t(1) << 40), 1, std::int64_t(1) << 40, 0,
        "1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 9,0 10,0 11,0 12,0 13,0 14,0 15,0 16,0 17,0 18,0 19,0 20,0 21,0 22,0 23,0 "
        "24,0 25,0 26,0 27,0 28,0 29,0 30,0 31,0 32,0 33,0 34,0 35,0 36,0 37,0 38,0 39,0 0,1");
}

void TestRaster::halfwayTiesTakeThePixelAbove()
{
    QFETCH(kit::Segment, segment);
    QFETCH(QString, pixels);
    auto drawn = [](Framed& f) {
        QStringList found;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (f.At(x, y) == kInk)
                    found << QStringLiteral("%1,%2").arg(x).arg(y);
        return found.join(QLatin1Char(' '));
    };
    const kit::Segment backwards{segment.x1, segment.y1, segment.x0, segment.y0};
    for (const kit::Segment& s : {segment, backwards}) {
        Framed one;
        kit::RasterLine(one.target, 0, kHeight, s, kInk);
        QCOMPARE(drawn(one), pixels);
        // A batch large enough to be shared out draws it the same on every thread.
        Framed many;
        kit::RasterLines(many.target, std::vector<kit::Segment>(40000, s), kInk);
        QVERIFY(many.FrameIntact());
        QCOMPARE(drawn(many), pixels);
    }
}

void TestRaster::segmentsFollowTheRule_data()
{
    QTest::addColumn<kit::Segment>("segment");
    QTest::addColumn<int>("pixels"); // how many pixels the picture shows, -1 when not counted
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

void TestRaster::linesPassedOverInFullTilesChangeNothing_data()
{
    QTest::addColumn<bool>("sieved");
    QTest::addColumn<int>("workers");
    // The batch finding its own full tiles, or given tiles that the caller sieves lines by first, as
    // a redraw does; on threads and on the calling thread alone.
    QTest::newRow("own tiles, threads") << false << 0;
    QTest::newRow("given tiles, threads") << true << 0;
    QTest::newRow("given tiles, one thread") << true << 1;
}

void TestRaster::linesPassedOverInFullTilesChangeNothing()
{
    QFETCH(bool, sieved);
    QFETCH(int, workers);
    // The top-left region fills long before the batch ends; the rest of the picture never does.
    // Between them run lines from inside the region to anywhere, far outside the picture too, and
    // steep, flat and single-pixel ones: a line through full tiles and open ones keeps its pixels
    // in the open ones.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> regionX(0, 21), regionY(0, 14), anywhere(-30, 70), kind(0, 499);
    std::vector<kit::Segment> segments;
    for (int i = 0; i < 120000; ++i) {
        const std::int64_t x = regionX(random), y = regionY(random);
        switch (kind(random)) {
        case 0: segments.push_back({x, y, anywhere(random), anywhere(random)}); break;
        case 1: segments.push_back({x, y, x, anywhere(random)}); break;
        case 2: segments.push_back({anywhere(random), y, x, y}); break;
        case 3: segments.push_back({x, y, x, y}); break;
        case 4: segments.push_back({x, y, kMax32, kMin32}); break;
        default: segments.push_back({x, y, regionX(random), regionY(random)});
        }
    }
    Framed sequential;
    for (const kit::Segment& s : segments)
        kit::RasterLine(sequential.target, 0, kHeight, s, kInk);
    Framed batched;
    struct Workers {
        explicit Workers(int n) { kit::WorkerCountForTesting = n; }
        ~Workers() { kit::WorkerCountForTesting = 0; }
    } only(workers);
    if (sieved) {
        kit::FullTiles tiles(batched.target, kInk);
        std::vector<kit::Segment> batch;
        for (const kit::Segment& s : segments) {
            if (tiles.Shows(s))
                batch.push_back(s);
            if (batch.size() == 40000) {
                kit::RasterLines(batched.target, batch, kInk, &tiles);
                batch.clear();
            }
        }
        kit::RasterLines(batched.target, batch, kInk, &tiles);
    } else {
        kit::RasterLines(batched.target, segments, kInk);
    }
    QVERIFY(batched.FrameIntact());
    QVERIFY(batched.Pixels() == sequential.Pixels());
    // The region filled and the rest did not: the shortcut was taken, and not everywhere.
    const kit::FullTiles tiles(batched.target, kInk);
    int x0, y0, x1, y1;
    QVERIFY(tiles.LargestFull(x0, y0, x1, y1));
    QVERIFY(!tiles.Open().empty());
}

void TestRaster::linesThroughFullAndOpenTilesKeepTheirPixels_data()
{
    QTest::addColumn<std::int64_t>("far");
    // Ends near the picture, and ends far beyond it, whose steps need more than 64 bits.
    QTest::newRow("near") << std::int64_t(0);
    QTest::newRow("far") << kMax32;
}

void TestRaster::linesThroughFullAndOpenTilesKeepTheirPixels()
{
    QFETCH(std::int64_t, far);
    // Full tiles in a checkerboard, so that nearly every line runs through full and open tiles in
    // turn, its runs' boxes ending on tile edges at every slope. A batch this small keeps its tiles
    // as given, and must leave each line's pixels in the open tiles as drawing it alone does. The
    // picture is laid out anew every few lines, before the open tiles fill.
    Framed given, alone;
    auto layOut = [](Framed& f) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                f.At(x, y) = ((x / kit::FullTiles::kTile) + (y / kit::FullTiles::kTile)) % 2 == 0 ? kInk : kBlank;
    };
    layOut(given);
    const kit::FullTiles tiles(given.target, kInk);
    QVERIFY(tiles.AnyFull());
    QVERIFY(!tiles.Open().empty());
    std::mt19937 random(5);
    std::uniform_int_distribution<int> near(-12, 52), pick(0, 9);
    for (int i = 0; i < 20000; ++i) {
        if (i % 8 == 0) {
            layOut(given);
            layOut(alone);
        }
        kit::Segment s{near(random), near(random), near(random), near(random)};
        if (far != 0 && pick(random) == 0)
            s.x1 = pick(random) < 5 ? far : -far;
        kit::RasterLines(given.target, {s}, kInk, const_cast<kit::FullTiles*>(&tiles));
        kit::RasterLine(alone.target, 0, kHeight, s, kInk);
        if (given.Pixels() != alone.Pixels())
            QFAIL(qPrintable(QStringLiteral("the line from %1,%2 to %3,%4 lost or gained a pixel")
                                 .arg(s.x0)
                                 .arg(s.y0)
                                 .arg(s.x1)
                                 .arg(s.y1)));
    }
    QVERIFY(given.FrameIntact());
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
    QCOMPARE(picture.pixelColor(10, 20), QColor(Qt::blue)); // left of the first ring
    QCOMPARE(picture.pixelColor(15, 20), QColor(Qt::white)); // its white disc
    QCOMPARE(picture.pixelColor(20, 20), QColor(Qt::black)); // the later line lies over it
    QCOMPARE(picture.pixelColor(20, 10), QColor(Qt::black));
    QCOMPARE(picture.pixelColor(40, 18), QColor(Qt::blue)); // the ring drawn after the line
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

namespace {

// Segments from anywhere near the picture to anywhere near it, some far beyond.
std::vector<kit::Segment> Scattered(int count, QSize size)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(-30, size.width() + 30), y(-30, size.height() + 30);
    std::vector<kit::Segment> segments;
    for (int i = 0; i < count; ++i)
        segments.push_back({x(random), y(random), x(random), y(random)});
    segments.push_back({-100000, 3, 100000, size.height() - 3});
    return segments;
}

// The lines drawn one by one with MoveTo and LineTo, in that pen, on a picture of that size.
QImage OneByOne(const std::vector<kit::Segment>& segments, QSize size, int penWidth)
{
    kit::Image image;
    image.resize(size);
    kit::Canvas& canvas = image.GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), penWidth);
    for (const kit::Segment& s : segments) {
        canvas.MoveTo(s.x0, s.y0);
        canvas.LineTo(s.x1, s.y1);
    }
    return image.Picture();
}

// While it lives, counts the shares each worker of a batch takes from the batch's store. Holding,
// it keeps each worker after its first take until every worker has taken once (or, should one never
// come, until a bound that shows the hang), so that no worker can take a second share before the
// last has its first.
class WorkerTakes {
public:
    WorkerTakes(int workers, bool hold)
    {
        hold_ = hold;
        const std::lock_guard lock(mutex_);
        asked_.assign(static_cast<std::size_t>(workers), false);
        taken_.assign(static_cast<std::size_t>(workers), 0);
        arrived_ = 0;
        kit::Shares::onTake = &Take;
    }
    ~WorkerTakes() { kit::Shares::onTake = nullptr; }
    // The workers that took at least one share.
    int Takers() const
    {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(taken_.begin(), taken_.end(), [](int n) { return n > 0; }));
    }

private:
    static void Take(int worker, bool taken)
    {
        std::unique_lock lock(mutex_);
        if (worker < 0 || static_cast<std::size_t>(worker) >= taken_.size())
            return;
        taken_[static_cast<std::size_t>(worker)] += taken;
        if (!hold_ || asked_[static_cast<std::size_t>(worker)])
            return;
        asked_[static_cast<std::size_t>(worker)] = true;
        ++arrived_;
        all_.notify_all();
        all_.wait_for(lock, std::chrono::seconds(10), [] { return arrived_ == taken_.size(); });
    }
    static inline std::mutex mutex_;
    static inline std::condition_variable all_;
    static inline std::vector<bool> asked_;
    static inline std::vector<int> taken_;
    static inline std::size_t arrived_ = 0;
    static inline bool hold_ = false;
};

} // namespace

void TestRaster::batchCompletesWhenNoThreadCanBeMade_data()
{
    QTest::addColumn<int>("penWidth");
    QTest::newRow("rasterised 1-pixel pen") << 1;
    QTest::newRow("2-pixel pen through QPainter") << 2;
}

void TestRaster::batchCompletesWhenNoThreadCanBeMade()
{
    // Under a limit of no more processes for the user (which root is not held to, so root becomes
    // another user for the while, keeping the right to come back) no helper thread can be made: the
    // calling thread draws the whole batch, and nothing waits for the helpers. This runs before any
    // other batch of the process has made the helpers' threads, which are then kept.
    QFETCH(int, penWidth);
    if (kit::WorkerCount() < 2)
        QSKIP("one core: nothing is handed to other threads");
    const QSize size(120, 80);
    const std::vector<kit::Segment> segments = Scattered(40000, size);
    kit::Image image;
    image.resize(size);
    kit::Canvas& canvas = image.GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), penWidth);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NPROC, &saved), 0);
    const bool root = ::geteuid() == 0;
    int takers = 0;
    {
        const WorkerTakes takes(kit::WorkerCount(), false);
        if (root)
            QCOMPARE(::setresuid(65534, 65534, 0), 0);
        rlimit none = saved;
        none.rlim_cur = 0;
        const bool limited = ::setrlimit(RLIMIT_NPROC, &none) == 0;
        canvas.Lines(segments);
        takers = takes.Takers();
        const bool restored = ::setrlimit(RLIMIT_NPROC, &saved) == 0 && (!root || ::setresuid(0, 0, 0) == 0);
        QVERIFY(restored);
        QVERIFY(limited);
    }
    QCOMPARE(takers, 1);
    QVERIFY(image.Picture() == OneByOne(segments, size, penWidth));
}

void TestRaster::aWorkersFailureReachesTheCallerOnceAllAreDone_data()
{
    QTest::addColumn<bool>("helperFails");
    QTest::newRow("a helper fails") << true;
    QTest::newRow("the calling thread fails") << false;
}

void TestRaster::aWorkersFailureReachesTheCallerOnceAllAreDone()
{
    // Whichever worker fails, its exception is thrown on the calling thread, never left to end the
    // program on a helper's, and only once every helper that began is done: they use the caller's data.
    QFETCH(bool, helperFails);
    if (kit::WorkerCount() < 2)
        QSKIP("one core: nothing is handed to other threads");
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        bool helperIn = false, callerOn = false, helperDone = false;
    };
    // Shared: with a fault, the helper would still be running after the call.
    const auto meeting = std::make_shared<Meeting>();
    QString thrown;
    try {
        kit::ShareOut(1, [meeting, helperFails](int worker) {
            std::unique_lock lock(meeting->mutex);
            if (worker == 1) {
                meeting->helperIn = true;
                meeting->changed.notify_all();
                if (helperFails)
                    throw std::bad_alloc();
                // Long enough for a caller that does not wait to go on first.
                meeting->changed.wait_for(lock, std::chrono::seconds(2), [&] { return meeting->callerOn; });
                meeting->helperDone = true;
                return;
            }
            // The helper's thread is kept from the earlier batches: it starts.
            if (!meeting->changed.wait_for(lock, std::chrono::seconds(60), [&] { return meeting->helperIn; }))
                throw std::runtime_error("no helper");
            if (!helperFails)
                throw std::runtime_error("the caller's");
        });
    } catch (const std::bad_alloc&) {
        thrown = QStringLiteral("bad_alloc");
    } catch (const std::runtime_error& e) {
        thrown = QString::fromUtf8(e.what());
    }
    bool doneAtReturn = false;
    {
        const std::lock_guard lock(meeting->mutex);
        doneAtReturn = meeting->helperDone;
        meeting->callerOn = true;
        meeting->changed.notify_all();
    }
    QCOMPARE(thrown, helperFails ? QStringLiteral("bad_alloc") : QStringLiteral("the caller's"));
    if (!helperFails)
        QVERIFY2(doneAtReturn, "the call returned while its helper was still running");
}

void TestRaster::everyLineOfAThreadedBatchShows_data()
{
    // Points apart, each alone on its pixels, the batch's first and last among them: a line the
    // threads leave out at either end of the batch or of a thread's share shows as a point missing.
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<int>("spacing");
    QTest::newRow("rasterised 1-pixel pen, a point at every pixel") << 1 << 1;
    QTest::newRow("2-pixel pen through QPainter, a point every third pixel") << 2 << 3;
}

void TestRaster::everyLineOfAThreadedBatchShows()
{
    // Every thread, the last helper's included, draws a share: its lines must show.
    QFETCH(int, penWidth);
    QFETCH(int, spacing);
    const int workers = kit::WorkerCount();
    if (workers < 2)
        QSKIP("one core: nothing is handed to other threads");
    const QSize size(241, 157);
    std::vector<kit::Segment> points;
    for (int y = 0; y < size.height(); y += spacing)
        for (int x = 0; x < size.width(); x += spacing)
            points.push_back({x, y, x, y});
    // Enough for the threads: 32768 lines for the 1-pixel pen, 4096 for QPainter.
    QVERIFY(points.size() > (penWidth == 1 ? 32768u : 4096u));
    kit::Image image;
    image.resize(size);
    kit::Canvas& canvas = image.GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), penWidth);
    {
        const WorkerTakes takes(workers, true);
        canvas.Lines(points);
        QCOMPARE(takes.Takers(), workers);
    }
    QVERIFY(image.Picture() == OneByOne(points, size, penWidth));
}

void TestRaster::wideLinesPassedOverOnlyWhereTheyShowWhole()
{
    // A blue picture but for three white pixels, each of which only a 2-pixel line drawn late in a
    // large batch covers, with its edge or its cap alone, across a border of the tiles the threads
    // watch. Before it, points (2 x 2 pixels each) cover the whole picture but the white pixels
    // again and again, so that every thread soon sees its own picture blue wherever they can make
    // it and passes over lines there; the late lines must still be drawn.
    const QSize size(64, 48);
    QImage start(size, QImage::Format_RGB32);
    start.fill(QColor(0, 0, 255));
    const QList<QPoint> holes{{20, 15}, {39, 29}, {55, 10}};
    for (const QPoint& hole : holes)
        start.setPixelColor(hole, Qt::white);
    std::vector<kit::Segment> points;
    for (int y = 1; y < size.height(); y += 2)
        for (int x = 1; x < size.width(); x += 2)
            if (std::none_of(holes.begin(), holes.end(),
                             [&](QPoint h) { return (h.x() | 1) == x && (h.y() | 1) == y; }))
                points.push_back({x, y, x, y});
    std::vector<kit::Segment> segments;
    while (segments.size() < 200000)
        segments.insert(segments.end(), points.begin(), points.end());
    const std::size_t late = segments.size();
    for (const kit::Segment& s :
         {kit::Segment{10, 16, 30, 16}, kit::Segment{40, 30, 50, 30}, kit::Segment{56, 2, 56, 20}})
        segments.push_back(s);
    auto draw = [&](bool batch, std::size_t count) {
        kit::Image image;
        image.resize(size);
        image.SetPicture(start);
        kit::Canvas& canvas = image.GetCanvas();
        canvas.SetPen(QColor(0, 0, 255), 2);
        const std::vector<kit::Segment> some(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(count));
        if (batch) {
            canvas.Lines(some);
        } else {
            for (const kit::Segment& s : some) {
                canvas.MoveTo(s.x0, s.y0);
                canvas.LineTo(s.x1, s.y1);
            }
        }
        return image.Picture();
    };
    const QImage pointsOnly = draw(false, points.size());
    const QImage inTurn = draw(false, segments.size());
    for (const QPoint& hole : holes) {
        QCOMPARE(pointsOnly.pixelColor(hole), QColor(Qt::white));
        QCOMPARE(inTurn.pixelColor(hole), QColor(0, 0, 255));
    }
    QVERIFY(draw(true, late) == pointsOnly);
    QVERIFY(draw(true, segments.size()) == inTurn);
}

void TestRaster::wideLinesInsideThePictureDrawTheSameBothWays()
{
    // Why a weight search may draw an edge of two matching mirror cells once: QPainter's 2-pixel
    // line between two points of the picture covers the same pixels either way (a line reaching
    // outside may not, and is drawn both ways).
    const QSize size(495, 298);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> x(0, size.width() - 1), y(0, size.height() - 1);
    kit::Image image;
    image.resize(size);
    for (int i = 0; i < 2000; ++i) {
        const kit::Segment s{x(random), y(random), x(random), y(random)};
        QVERIFY(image.GetCanvas().SameBothWays(s));
        const QImage forwards = OneByOne({s}, size, 2);
        const QImage backwards = OneByOne({{s.x1, s.y1, s.x0, s.y0}}, size, 2);
        QVERIFY2(forwards == backwards,
                 qPrintable(QStringLiteral("%1,%2 %3,%4").arg(s.x0).arg(s.y0).arg(s.x1).arg(s.y1)));
    }
    image.GetCanvas().SetPen(QColor(0, 0, 255), 2);
    QVERIFY(image.GetCanvas().SameBothWays({0, 0, size.width() - 1, size.height() - 1}));
    QVERIFY(!image.GetCanvas().SameBothWays({0, 0, size.width(), 5}));
    QVERIFY(!image.GetCanvas().SameBothWays({-1, 0, 5, 5}));
}

namespace {

// The drawing area's top in the client area, where the vertex positions are counted from.
constexpr int kTopOfArea = 28;

// n vertices at random places, made by one press of "Создать вершину"; the matrix, of that size.
plexaro::WeightMatrixT& PressCreating(UiFixture& ui, int n)
{
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QString::number(n));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    return ui.state.WeightMatrix;
}

// 300 vertices at random places, six at the edges and far outside, and 24 up to a few hundred
// pixels outside, where QPainter's clipping of a wide line depends on its direction; a failed
// creation between them. Every cell an edge, mostly of weight 7, some of 5, some pairs of mirror cells of 7 and 3,
// some vertices' own cells 7.
void BuildDense(UiFixture& ui)
{
    PressCreating(ui, 300);
    ui.FailOneCreation();
    for (const QPoint at : {QPoint(489, 320), QPoint(492, 300), QPoint(-3, 20), QPoint(100000, 50),
                            QPoint(-2000000000, 200), QPoint(250, 2000000000)})
        ui.CreateAt(at.x(), at.y());
    for (int i = 0; i < 24; ++i)
        ui.CreateAt(-700 + (i * 397) % 1900, -600 + (i * 571) % 1500 + kTopOfArea);
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = a; b < m.size(); ++b) {
            const std::int32_t w = a == b ? (a % 5 == 0 ? 7 : 0) : (a * 7 + b * 3) % 11 == 0 ? 5 : 7;
            m[a][b] = m[b][a] = w;
            if (a != b && (a + b) % 13 == 0)
                m[b][a] = 3;
        }
}

// Clears the drawing area and draws each nonzero cell's line in turn; returns how many.
int RedrawnLineByLine(UiFixture& ui)
{
    const plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    ui.form1->Area->AssignPicture(*ui.form1->Empty);
    int lines = 0;
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = 0; b < m.size(); ++b)
            if (m[a][b] != 0) {
                ui.form1->Draw(static_cast<std::int32_t>(a + 1), static_cast<std::int32_t>(b + 1));
                ++lines;
            }
    return lines;
}

} // namespace

void TestRaster::denseRedrawEqualsLinesOneByOne()
{
    UiFixture ui;
    BuildDense(ui);
    // A drag step redraws the graph: some 46,000 lines, shared out among threads. The marker is
    // first put wholly inside the window, where the mouse reaches it.
    kit::Image* marker = ui.Marker(1);
    marker->SetPosition(200, 150);
    marker->raise();
    ui.Press(marker, QPoint(5, 5));
    ui.MoveTo(marker, QPoint(9, 7));
    ui.Release(marker, QPoint(9, 7));
    QVERIFY(marker->pos() != QPoint(200, 150));
    const QImage redrawn = ui.AreaPicture();
    QVERIFY(!redrawn.isNull());
    QVERIFY(RedrawnLineByLine(ui) > 2 * 32768);
    QVERIFY(redrawn == ui.AreaPicture());
}

void TestRaster::redrawOfSeveralBatchesEqualsLinesOneByOne()
{
    // 800 vertices, every cell an edge: 319,600 lines, each pair drawn once, handed to the canvas
    // in two batches. All but four vertices lie far to the right, so that only the lines of those
    // four cross the picture: those of the first two come first, those of the last two with every
    // row. A batch left out shows.
    UiFixture ui;
    plexaro::WeightMatrixT& m = PressCreating(ui, 800);
    QCOMPARE(m.size(), std::size_t(800));
    for (int i = 0; i < 800; ++i)
        ui.Marker(i + 1)->SetPosition(3000 + i % 40 * 25, -2000 + i / 40 * 200 + kTopOfArea);
    const QPoint shown[] = {QPoint(40, 60), QPoint(420, 250), QPoint(300, 30), QPoint(90, 270)};
    for (int k = 0; k < 4; ++k)
        ui.Marker(k < 2 ? k + 1 : 797 + k)->SetPosition(shown[k].x(), shown[k].y() + kTopOfArea);
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = 0; b < m.size(); ++b)
            m[a][b] = a == b ? 0 : 1;
    ui.form1->DrawGraph();
    const QImage redrawn = ui.AreaPicture();
    QVERIFY(RedrawnLineByLine(ui) > 2 * (1 << 18)); // both ways
    QVERIFY(redrawn == ui.AreaPicture());
}

void TestRaster::linesOutOfTheFullRegionShow()
{
    // 900 vertices on a grid in the top-left corner, every pair joined: their first batch fills the
    // corner, whose vertices the walk then takes as lying in the region of full tiles. Each of the
    // later ones is joined to one of 100 vertices far to the right as well, a line across open
    // tiles that the walk must still find among the few columns outside the region.
    UiFixture ui;
    plexaro::WeightMatrixT& m = PressCreating(ui, 1000);
    QCOMPARE(m.size(), std::size_t(1000));
    for (int i = 0; i < 900; ++i)
        ui.Marker(i + 1)->SetPosition(i % 30 * 4, i / 30 * 3 + kTopOfArea);
    for (int i = 900; i < 1000; ++i)
        ui.Marker(i + 1)->SetPosition(300 + (i * 37) % 180, 20 + (i * 53) % 260 + kTopOfArea);
    for (std::size_t a = 0; a < 900; ++a)
        for (std::size_t b = 0; b < 900; ++b)
            m[a][b] = a == b ? 0 : 1;
    for (std::size_t a = 500; a < 900; ++a)
        m[a][900 + a % 100] = m[900 + a % 100][a] = 2;
    ui.form1->DrawGraph();
    const QImage redrawn = ui.AreaPicture();
    QVERIFY(RedrawnLineByLine(ui) > 2 * (1 << 18));
    QVERIFY(redrawn == ui.AreaPicture());
}

void TestRaster::aWalkSharedAmongThreadsDrawsEveryLine_data()
{
    // From 2048 vertices on, the squares of each band of the matrix are walked by several threads
    // and their cells drawn afterwards: a redraw, a weight search and a drawing stopped at a cell
    // must still show every line, against the same lines drawn one at a time.
    QTest::addColumn<QString>("drawing");
    QTest::newRow("redraw") << "redraw";
    QTest::newRow("weight search") << "search";
    QTest::newRow("cells stored before a failure") << "stored";
}

void TestRaster::aWalkSharedAmongThreadsDrawsEveryLine()
{
    QFETCH(QString, drawing);
    struct Workers {
        Workers() { kit::WorkerCountForTesting = 4; }
        ~Workers() { kit::WorkerCountForTesting = 0; }
    } four;
    UiFixture ui;
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QStringLiteral("2100"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    QCOMPARE(m.size(), std::size_t(2100));
    // One cell in 40 an edge, a third of them of weight 7: the early bands fill most of the picture,
    // the later ones pass over most of their lines, and some still show.
    std::mt19937 random(11);
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = 0; b < m.size(); ++b)
            if (a != b && random() % 40 == 0)
                m[a][b] = random() % 3 == 0 ? 7 : 5;
    // The rows the drawing stopped at a failure had stored: a row's first cells.
    std::vector<std::int32_t> stored(m.size());
    for (std::size_t a = 0; a < m.size(); ++a)
        stored[a] = static_cast<std::int32_t>((a * 7919) % (m.size() + 1));

    QImage shared;
    if (drawing == QLatin1String("redraw")) {
        ui.form1->DrawGraph();
        shared = ui.AreaPicture();
        QVERIFY(RedrawnLineByLine(ui) > 100000);
    } else if (drawing == QLatin1String("search")) {
        ui.form1->ComboBox3->setEditText(QStringLiteral("7"));
        ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
        shared = ui.AreaPicture();
        ui.form1->DrawGraph();
        for (const auto& [p, q] : CellsOfWeight(7, m))
            ui.form1->ShowRebro(p, q);
    } else {
        ui.form1->Area->AssignPicture(*ui.form1->Empty);
        ui.form1->DrawStored(stored);
        shared = ui.AreaPicture();
        ui.form1->Area->AssignPicture(*ui.form1->Empty);
        for (std::size_t a = 0; a < m.size(); ++a)
            for (std::size_t b = 0; b < std::size_t(stored[a]); ++b)
                if (m[a][b] != 0)
                    ui.form1->Draw(static_cast<std::int32_t>(a + 1), static_cast<std::int32_t>(b + 1));
    }
    QVERIFY(!shared.isNull());
    const QImage inTurn = ui.AreaPicture();
    QVERIFY(shared == inTurn);
    // Neither blank nor full: a line left out could show.
    int ink = 0;
    for (int y = 0; y < inTurn.height(); ++y)
        for (int x = 0; x < inTurn.width(); ++x)
            ink += inTurn.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY(ink > 1000);
}

namespace {

// Blue lines of 2 pixels soon cover the whole picture: most matches here lie wholly beyond it,
// so that the picture still shows each visible one. Of 400 vertices, every fourth lies in the
// picture, every fourth but one up to 150 pixels outside, the rest far to the right.
// Every cell is an edge: weight 7 between far vertices, and for one cell in 200 between a vertex
// in the picture and one in or near it; 5 elsewhere.
void BuildMostlyOutside(UiFixture& ui)
{
    ui.form2->CheckBox1->setChecked(true);
    ui.form2->Edit1->setText(QStringLiteral("400"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    std::mt19937 random(3);
    auto place = [&](int x0, int x1, int y0, int y1) {
        return QPoint(std::uniform_int_distribution<int>(x0, x1)(random),
                      std::uniform_int_distribution<int>(y0, y1)(random) + kTopOfArea);
    };
    std::vector<int> kind(400);
    for (int i = 0; i < 400; ++i) {
        kind[i] = i % 4 < 2 ? i % 4 : 2;
        const QPoint at = kind[i] == 0 ? place(0, 489, 0, 292)
            : kind[i] == 1             ? place(-150, 640, -150, 440)
                                       : place(3000, 4000, -2000, 2000);
        ui.Marker(i + 1)->SetPosition(at.x(), at.y());
    }
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = 0; b < m.size(); ++b) {
            const bool far = kind[a] == 2 && kind[b] == 2;
            const bool shown =
                (kind[a] == 0 || kind[b] == 0) && kind[a] != 2 && kind[b] != 2 && (a * 31 + b * 17) % 200 == 0;
            m[a][b] = far || shown ? 7 : 5;
        }
}

} // namespace

void TestRaster::denseWeightSearchEqualsEveryMatchInTurn_data()
{
    // Mostly outside, the picture shows every line; the dense graph covers nearly all of it, where
    // the threads pass over lines their pictures already show.
    QTest::addColumn<bool>("dense");
    QTest::addColumn<int>("matches"); // at least
    QTest::newRow("mostly outside the picture") << false << 40000;
    QTest::newRow("dense") << true << 80000;
}

void TestRaster::denseWeightSearchEqualsEveryMatchInTurn()
{
    QFETCH(bool, dense);
    QFETCH(int, matches);
    UiFixture ui;
    if (dense)
        BuildDense(ui);
    else
        BuildMostlyOutside(ui);
    ui.form1->ComboBox3->setEditText(QStringLiteral("7"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    const QImage searched = ui.AreaPicture();
    ui.form1->DrawGraph();
    const std::vector<plexaro::VertexPair> found = CellsOfWeight(7, ui.state.WeightMatrix);
    QVERIFY(found.size() > std::size_t(matches));
    for (const auto& [p, q] : found)
        ui.form1->ShowRebro(p, q);
    const QImage inTurn = ui.AreaPicture();
    QVERIFY(searched == inTurn);
    // The lines are there and, but for the dense graph, leave room: the picture tells one line less
    // from the whole.
    int blue = 0;
    for (int y = 0; y < inTurn.height(); ++y)
        for (int x = 0; x < inTurn.width(); ++x)
            blue += inTurn.pixelColor(x, y) == QColor(0, 0, 255);
    QVERIFY(blue > 5000);
    QVERIFY(dense ? blue > inTurn.width() * inTurn.height() * 9 / 10 : blue < inTurn.width() * inTurn.height() / 2);
    QCOMPARE(ui.form1->Area->GetCanvas().PenColor(), QColor(Qt::black));
    QCOMPARE(ui.form1->Area->GetCanvas().PenWidth(), 1);
}

void TestRaster::weightSearchShowsBothMirrorCellsOfALineFromOutside_data()
{
    // Two vertices outside the picture joined both ways by the weight searched: QPainter clips a
    // 2-pixel line across the picture a pixel or two differently in each direction, so the search
    // shows both matches, as drawing them in turn does, whichever vertex comes first.
    QTest::addColumn<QPoint>("first"); // the vertices' centres, in the picture's pixels
    QTest::addColumn<QPoint>("second");
    QTest::newRow("down to the right") << QPoint(61, -208) << QPoint(553, 802);
    QTest::newRow("up to the left") << QPoint(553, 802) << QPoint(61, -208);
}

void TestRaster::weightSearchShowsBothMirrorCellsOfALineFromOutside()
{
    QFETCH(QPoint, first);
    QFETCH(QPoint, second);
    UiFixture ui;
    for (const QPoint centre : {first, second})
        ui.CreateAt(centre.x() - 5, centre.y() - 5 + kTopOfArea);
    const QSize size = ui.form1->Area->size();
    if (OneByOne({{first.x(), first.y(), second.x(), second.y()}}, size, 2)
        == OneByOne({{second.x(), second.y(), first.x(), first.y()}}, size, 2))
        QSKIP("this Qt draws the line the same both ways");
    plexaro::WeightMatrixT& m = ui.state.WeightMatrix;
    m[0][1] = m[1][0] = 7;
    ui.form1->ComboBox3->setEditText(QStringLiteral("7"));
    ui.Click(ui.form1->SpeedButton4, QPoint(12, 12));
    const QImage searched = ui.AreaPicture();
    ui.form1->DrawGraph();
    ui.form1->ShowRebro(1, 2);
    ui.form1->ShowRebro(2, 1);
    QVERIFY(searched == ui.AreaPicture());
}

QTEST_MAIN(TestRaster)
#include "test_Raster.moc"
