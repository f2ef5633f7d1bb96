#include "Raster.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

namespace kit {

namespace {

__extension__ typedef __int128 Int128;

// Below this magnitude every product the clipping forms fits in 64 bits.
constexpr std::int64_t kNarrow = std::int64_t(1) << 28;

std::int64_t Clamp(std::int64_t v)
{
    return std::clamp(v, -(kRasterLimit - 1), kRasterLimit - 1);
}

// The pixel at major step t (0 to D) lies f(t) = floor((2ta + c) / 2D) from v0 along the minor
// axis, away from v0 towards v1; c is D when the minor coordinate grows and D - 1 when it falls,
// which rounds the ideal coordinate half up in both cases.
template <class W>
void Clipped(const RasterTarget& target, int rowBegin, int rowEnd, std::int64_t x0, std::int64_t y0,
             std::int64_t x1, std::int64_t y1, std::uint32_t pixel)
{
    const bool xMajor = (x1 >= x0 ? x1 - x0 : x0 - x1) >= (y1 >= y0 ? y1 - y0 : y0 - y1);
    std::int64_t u0, v0, u1, v1, uMin, uMax, vMin, vMax;
    std::ptrdiff_t uStep, vStep;
    if (xMajor) {
        u0 = x0, v0 = y0, u1 = x1, v1 = y1;
        uMin = 0, uMax = target.width - 1, vMin = rowBegin, vMax = rowEnd - 1;
        uStep = 1, vStep = target.stride;
    } else {
        u0 = y0, v0 = x0, u1 = y1, v1 = x1;
        uMin = rowBegin, uMax = rowEnd - 1, vMin = 0, vMax = target.width - 1;
        uStep = target.stride, vStep = 1;
    }
    // Walk the major axis upwards; the pixels are the same either way.
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const std::int64_t d = u1 - u0;
    const std::int64_t a = v1 >= v0 ? v1 - v0 : v0 - v1;
    const int s = v1 >= v0 ? 1 : -1;
    const std::int64_t c = s > 0 ? d : d - 1;

    std::int64_t tLo = std::max<std::int64_t>(0, uMin - u0);
    std::int64_t tHi = std::min<std::int64_t>(d, uMax - u0);
    if (tLo > tHi)
        return;
    // f(t) must stay within [lo, hi] for the pixel to lie inside the minor axis's limits.
    const std::int64_t lo = s > 0 ? vMin - v0 : v0 - vMax;
    const std::int64_t hi = s > 0 ? vMax - v0 : v0 - vMin;
    if (lo > a || hi < 0)
        return;
    if (d == 0) {
        target.bits[static_cast<std::ptrdiff_t>(u0) * uStep + static_cast<std::ptrdiff_t>(v0) * vStep] = pixel;
        return;
    }
    const W twoD = W(2) * d;
    const W twoA = W(2) * a;
    if (a != 0) {
        // f(t) >= lo from t = ceil((2D lo - c) / 2a); f(t) <= hi up to t = floor((2D (hi + 1) - c - 1) / 2a).
        // Both numerators are positive where they are used.
        if (lo > 0)
            tLo = std::max<std::int64_t>(tLo, static_cast<std::int64_t>((twoD * lo - c + twoA - 1) / twoA));
        if (hi < a)
            tHi = std::min<std::int64_t>(tHi, static_cast<std::int64_t>((twoD * (hi + 1) - c - 1) / twoA));
        if (tLo > tHi)
            return;
    }
    const W start = twoA * tLo + c;
    const std::int64_t v = v0 + s * static_cast<std::int64_t>(start / twoD);
    std::uint64_t rem = static_cast<std::uint64_t>(start % twoD);
    const std::uint64_t twoD64 = static_cast<std::uint64_t>(twoD);
    const std::uint64_t twoA64 = static_cast<std::uint64_t>(twoA);

    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(u0 + tLo) * uStep + static_cast<std::ptrdiff_t>(v) * vStep;
    const std::ptrdiff_t jump = s * vStep;
    std::uint32_t* const bits = target.bits;
    std::int64_t count = tHi - tLo + 1;
    if (a == 0) {
        for (; count > 0; --count, at += uStep)
            bits[at] = pixel;
        return;
    }
    for (; count > 0; --count) {
        bits[at] = pixel;
        at += uStep;
        rem += twoA64;
        const bool carry = rem >= twoD64;
        rem -= carry ? twoD64 : 0;
        at += carry ? jump : 0;
    }
}

} // namespace

void RasterLine(const RasterTarget& target, int rowBegin, int rowEnd, const Segment& segment, std::uint32_t pixel)
{
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, target.height);
    // Wholly beside the picture or the band: nothing to do. Clamping moves no end across an edge.
    if (rowBegin >= rowEnd || std::max(segment.x0, segment.x1) < 0 || std::min(segment.x0, segment.x1) >= target.width
        || std::max(segment.y0, segment.y1) < rowBegin || std::min(segment.y0, segment.y1) >= rowEnd)
        return;
    const std::int64_t x0 = Clamp(segment.x0), y0 = Clamp(segment.y0), x1 = Clamp(segment.x1), y1 = Clamp(segment.y1);
    const bool narrow = std::max({x0, -x0, y0, -y0, x1, -x1, y1, -y1}) < kNarrow;
    if (narrow)
        Clipped<std::int64_t>(target, rowBegin, rowEnd, x0, y0, x1, y1, pixel);
    else
        Clipped<Int128>(target, rowBegin, rowEnd, x0, y0, x1, y1, pixel);
}

void RasterLines(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel)
{
    // Below this many segments, handing bands to other threads costs more than it saves.
    constexpr std::size_t kParallelFrom = 32768;
    constexpr int kMinBandRows = 8;
    const int threads = std::min(QThread::idealThreadCount(), target.height / kMinBandRows);
    if (segments.size() < kParallelFrom || threads < 2) {
        for (const Segment& segment : segments)
            RasterLine(target, 0, target.height, segment, pixel);
        return;
    }
    // Twice as many bands as threads, taken in turn, so that a band dense with lines holds no one up.
    const int bands = std::min(2 * threads, target.height / kMinBandRows);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int band = next++; band < bands; band = next++) {
            const int begin = static_cast<int>(static_cast<std::int64_t>(target.height) * band / bands);
            const int end = static_cast<int>(static_cast<std::int64_t>(target.height) * (band + 1) / bands);
            for (const Segment& segment : segments)
                RasterLine(target, begin, end, segment, pixel);
        }
    };
    QSemaphore finished;
    int helpers = 0;
    for (; helpers < threads - 1; ++helpers)
        QThreadPool::globalInstance()->start([&] {
            work();
            finished.release();
        });
    work();
    finished.acquire(helpers);
}

} // namespace kit
