// SPDX-License-Identifier: MIT
#include "Raster.h"

#include "WorkShare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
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
// The picture's pixels, or a thread's mask of the same size.
template <class P>
struct Plane {
    P* bits;
    std::ptrdiff_t stride;
    int width;
    int height;
};

template <class W, class P>
void Clipped(const Plane<P>& target, int rowBegin, int rowEnd, std::int64_t x0, std::int64_t y0, std::int64_t x1,
             std::int64_t y1, P pixel, const FullTiles* tiles)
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
    // From the first end, as for every line wholly inside, f(0) = 0 and the remainder is c: no division.
    std::int64_t v = v0;
    std::uint64_t rem = static_cast<std::uint64_t>(c);
    if (tLo > 0) {
        const W start = twoA * tLo + c;
        v += s * static_cast<std::int64_t>(start / twoD);
        rem = static_cast<std::uint64_t>(start % twoD);
    }
    const std::uint64_t twoD64 = static_cast<std::uint64_t>(twoD);
    const std::uint64_t twoA64 = static_cast<std::uint64_t>(twoA);

    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(u0 + tLo) * uStep + static_cast<std::ptrdiff_t>(v) * vStep;
    const std::ptrdiff_t jump = s * vStep;
    P* const bits = target.bits;
    std::int64_t count = tHi - tLo + 1;
    // `steps` pixels from `p`, the remainder `r` at the first.
    auto draw = [&](std::ptrdiff_t p, std::uint64_t r, std::int64_t steps) {
        for (; steps > 0; --steps) {
            bits[p] = pixel;
            p += uStep;
            r += twoA64;
            const bool carry = r >= twoD64;
            r -= carry ? twoD64 : 0;
            p += carry ? jump : 0;
        }
    };
    if (tiles) {
        // The pixel `steps` steps on lies floor((rem + 2a steps) / 2D) further along the minor axis.
        const W twoDW = twoD, twoAW = twoA;
        auto cover = [&](std::int64_t u, std::int64_t vFirst, std::int64_t vLast, std::int64_t steps) {
            const std::int64_t vLow = std::min(vFirst, vLast), vHigh = std::max(vFirst, vLast);
            return xMajor ? tiles->Cover(u, vLow, u + steps - 1, vHigh) : tiles->Cover(vLow, u, vHigh, u + steps - 1);
        };
        std::int64_t u = u0 + tLo;
        const std::int64_t vEnd = v + s * static_cast<std::int64_t>((W(rem) + twoAW * (count - 1)) / twoDW);
        const FullTiles::Covered whole = cover(u, v, vEnd, count);
        if (whole == FullTiles::Covered::All)
            return;
        // A line whose box holds no full tile is drawn as it would be without them, with no look at
        // the tiles on the way: the common case of a sparse picture.
        if (whole == FullTiles::Covered::Some) {
            // A run of a whole tile's width moves q or q + 1 along the minor axis, its last pixel
            // qLast or qLast + 1 from its first, as the remainder carries: no division on the way.
            const W across = twoAW * FullTiles::kTile, last = twoAW * (FullTiles::kTile - 1);
            const std::int64_t q = static_cast<std::int64_t>(across / twoDW);
            const std::int64_t qLast = static_cast<std::int64_t>(last / twoDW);
            const std::uint64_t r = static_cast<std::uint64_t>(across - W(q) * twoDW);
            const std::uint64_t rLast = static_cast<std::uint64_t>(last - W(qLast) * twoDW);
            // A tile's width of the major axis at a time, passing over the runs that lie in full tiles.
            while (count > 0) {
                const std::int64_t steps =
                    std::min<std::int64_t>(count, FullTiles::kTile - (u & (FullTiles::kTile - 1)));
                std::int64_t carries, lastCarries;
                std::uint64_t next;
                if (steps == FullTiles::kTile) {
                    // Both below 2^63: the sums do not overflow.
                    const bool carry = rem + r >= twoD64;
                    carries = q + carry;
                    next = rem + r - (carry ? twoD64 : 0);
                    lastCarries = qLast + (rem + rLast >= twoD64);
                } else {
                    const W moved = W(rem) + twoAW * steps;
                    carries = static_cast<std::int64_t>(moved / twoDW);
                    next = static_cast<std::uint64_t>(moved - W(carries) * twoDW);
                    lastCarries = static_cast<std::int64_t>((W(rem) + twoAW * (steps - 1)) / twoDW);
                }
                if (cover(u, v, v + s * lastCarries, steps) != FullTiles::Covered::All)
                    draw(at, rem, steps);
                rem = next;
                at += static_cast<std::ptrdiff_t>(steps) * uStep + static_cast<std::ptrdiff_t>(carries) * jump;
                v += s * carries;
                u += steps;
                count -= steps;
            }
            return;
        }
    }
    if (a == 0) {
        for (; count > 0; --count, at += uStep)
            bits[at] = pixel;
        return;
    }
    draw(at, rem, count);
}

template <class P>
void Line(const Plane<P>& target, int rowBegin, int rowEnd, const Segment& segment, P pixel,
          const FullTiles* tiles = nullptr)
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
        Clipped<std::int64_t>(target, rowBegin, rowEnd, x0, y0, x1, y1, pixel, tiles);
    else
        Clipped<Int128>(target, rowBegin, rowEnd, x0, y0, x1, y1, pixel, tiles);
}

} // namespace

FullTiles::FullTiles(const RasterTarget& target, std::uint32_t pixel)
    : target_(target)
    , pixel_(pixel)
    , columns_((std::max(target.width, 0) + kTile - 1) >> kShift)
    , rows_((std::max(target.height, 0) + kTile - 1) >> kShift)
    , full_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0)
{
    for (int i = 0; i < columns_ * rows_; ++i)
        open_.push_back(i);
    Refresh();
}

void FullTiles::Refresh()
{
    std::size_t kept = 0;
    bool changed = false;
    for (const int tile : open_) {
        if (Filled(tile)) {
            full_[static_cast<std::size_t>(tile)] = 1;
            changed = true;
        } else {
            open_[kept++] = tile;
        }
    }
    open_.resize(kept);
    if (!changed && !sums_.empty())
        return;
    ++generation_;
    const std::size_t across = static_cast<std::size_t>(columns_) + 1;
    sums_.assign(across * (static_cast<std::size_t>(rows_) + 1), 0);
    for (std::size_t ty = 0; ty < static_cast<std::size_t>(rows_); ++ty)
        for (std::size_t tx = 0; tx < static_cast<std::size_t>(columns_); ++tx)
            sums_[(ty + 1) * across + tx + 1] = sums_[(ty + 1) * across + tx] + sums_[ty * across + tx + 1]
                - sums_[ty * across + tx] + (full_[ty * static_cast<std::size_t>(columns_) + tx] ? 0 : 1);
}

bool FullTiles::Shows(const Segment& s) const
{
    const std::int64_t x0 = std::max<std::int64_t>(0, std::min(s.x0, s.x1));
    const std::int64_t x1 = std::min<std::int64_t>(target_.width - 1, std::max(s.x0, s.x1));
    const std::int64_t y0 = std::max<std::int64_t>(0, std::min(s.y0, s.y1));
    const std::int64_t y1 = std::min<std::int64_t>(target_.height - 1, std::max(s.y0, s.y1));
    // Every pixel of a line lies in the box of its ends.
    return x0 <= x1 && y0 <= y1 && !Full(x0, y0, x1, y1);
}

bool FullTiles::LargestFull(int& x0, int& y0, int& x1, int& y1) const
{
    // Row by row, the height of full tiles standing on each; the largest rectangle under that
    // skyline, by the stack of rising heights.
    std::vector<int> height(static_cast<std::size_t>(columns_) + 1, 0);
    std::vector<int> stack;
    long best = 0;
    for (int ty = 0; ty < rows_; ++ty) {
        for (int tx = 0; tx < columns_; ++tx)
            height[static_cast<std::size_t>(tx)] =
                full_[static_cast<std::size_t>(ty * columns_ + tx)] ? height[static_cast<std::size_t>(tx)] + 1 : 0;
        stack.clear();
        for (int tx = 0; tx <= columns_; ++tx) {
            while (!stack.empty()
                   && height[static_cast<std::size_t>(stack.back())] >= height[static_cast<std::size_t>(tx)]) {
                const int h = height[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const long area = long(h) * (tx - left);
                if (h > 0 && area > best) {
                    best = area;
                    x0 = left << kShift;
                    x1 = std::min(target_.width, tx << kShift) - 1;
                    y0 = (ty - h + 1) << kShift;
                    y1 = std::min(target_.height, (ty + 1) << kShift) - 1;
                }
            }
            stack.push_back(tx);
        }
    }
    return best > 0;
}

void FullTiles::Bounds(int tile, int& x0, int& y0, int& x1, int& y1) const
{
    x0 = (tile % columns_) << kShift;
    y0 = (tile / columns_) << kShift;
    x1 = std::min(target_.width, x0 + kTile);
    y1 = std::min(target_.height, y0 + kTile);
}

bool FullTiles::Filled(int tile) const
{
    int x0, y0, x1, y1;
    Bounds(tile, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = target_.bits + static_cast<std::ptrdiff_t>(y) * target_.stride;
        for (int x = x0; x < x1; ++x)
            if (row[x] != pixel_)
                return false;
    }
    return true;
}

void RasterLine(const RasterTarget& target, int rowBegin, int rowEnd, const Segment& segment, std::uint32_t pixel)
{
    Line(Plane<std::uint32_t>{target.bits, target.stride, target.width, target.height}, rowBegin, rowEnd, segment,
         pixel);
}

namespace {

// Every segment in one colour, each drawn as the lines pieces(segment, draw) hands to draw; `known`,
// when given, the tiles of this picture already full of the pixel, kept from an earlier batch.
template <class Pieces>
void SharedLines(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel,
                 FullTiles* known, Pieces pieces)
{
    // Below this many segments, sharing them out or looking for full tiles costs more than it saves.
    constexpr std::size_t kParallelFrom = 32768;
    // Masks beyond this size would no longer stay in a core's cache.
    constexpr std::size_t kMaskLimit = std::size_t(1) << 22;
    const std::size_t area = static_cast<std::size_t>(std::max(target.width, 0)) * std::max(target.height, 0);
    const Plane<std::uint32_t> picture{target.bits, target.stride, target.width, target.height};
    if (segments.size() < kParallelFrom || area == 0 || area > kMaskLimit) {
        // While no tile is full, looking at them passes over nothing.
        const FullTiles* tiles = known && known->Of(target, pixel) && known->AnyFull() ? known : nullptr;
        for (const Segment& segment : segments)
            pieces(segment, [&](const Segment& piece) { Line(picture, 0, target.height, piece, pixel, tiles); });
        return;
    }
    std::optional<FullTiles> own;
    if (!known || !known->Of(target, pixel))
        own.emplace(target, pixel);
    FullTiles& tiles = own ? *own : *known;
    const int workers = WorkerCount();
    // Each line is clipped once, by whichever thread takes it. One colour: a pixel that any thread
    // marks turns that colour, whatever the order, so the masks laid over the picture give the
    // picture of the lines drawn in turn. The masks are each thread's own: no two threads write
    // the same memory, and a mask of a byte a pixel stays in the core's cache.
    const std::size_t helpers = static_cast<std::size_t>(std::max(workers - 1, 0));
    const std::unique_ptr<std::uint8_t[]> masks(new std::uint8_t[area * helpers]);
    // A byte for each helper, not std::vector<bool>: its bits share one word, and the helpers write
    // their own entries at once.
    std::vector<char> cleared(helpers, 0);
    // The batch goes in rounds, the tiles looked at anew after each: short while the picture fills,
    // then longer.
    std::size_t round = 4096;
    for (std::size_t begin = 0; begin < segments.size();) {
        const std::size_t end = std::min(segments.size(), begin + round);
        round *= 4;
        if (workers < 2) {
            for (std::size_t i = begin; i < end; ++i)
                pieces(segments[i],
                       [&](const Segment& piece) { Line(picture, 0, target.height, piece, pixel, &tiles); });
            begin = end;
            tiles.Refresh();
            continue;
        }
        Shares shares(end - begin, 256);
        const std::vector<bool> ran = ShareOut(workers - 1, [&](int worker) {
            auto each = [&](auto&& draw) {
                for (std::size_t from, to; shares.Take(worker, from, to);)
                    for (std::size_t i = begin + from; i < begin + to; ++i)
                        pieces(segments[i], draw);
            };
            if (worker == 0) {
                each([&](const Segment& piece) { Line(picture, 0, target.height, piece, pixel, &tiles); });
                return;
            }
            std::uint8_t* mask = masks.get() + area * static_cast<std::size_t>(worker - 1);
            if (!cleared[static_cast<std::size_t>(worker - 1)]) {
                std::memset(mask, 0, area);
                cleared[static_cast<std::size_t>(worker - 1)] = 1;
            }
            const Plane<std::uint8_t> plane{mask, target.width, target.width, target.height};
            each([&](const Segment& piece) { Line<std::uint8_t>(plane, 0, target.height, piece, 1, &tiles); });
        });
        begin = end;
        // Only the tiles open at the round's start can have taken marks that the picture lacks; the
        // marks a mask keeps from an earlier round are laid over again, which changes nothing.
        std::vector<const std::uint8_t*> marked;
        for (std::size_t k = 0; k < helpers; ++k)
            if (ran[k + 1] && cleared[k])
                marked.push_back(masks.get() + area * k);
        if (!marked.empty()) {
            for (const int tile : tiles.Open()) {
                int x0, y0, x1, y1;
                tiles.Bounds(tile, x0, y0, x1, y1);
                for (int y = y0; y < y1; ++y) {
                    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width);
                    std::uint32_t* line = target.bits + static_cast<std::ptrdiff_t>(y) * target.stride;
                    for (int x = x0; x < x1; ++x) {
                        std::uint8_t any = 0;
                        for (const std::uint8_t* mask : marked)
                            any |= mask[offset + static_cast<std::size_t>(x)];
                        if (any)
                            line[x] = pixel;
                    }
                }
            }
        }
        tiles.Refresh();
    }
}

// The device lines that stand for the segment in `scale`, each handed to draw.
template <class Draw>
void ScreenPieces(const Segment& s, const ScreenScale& scale, Draw&& draw)
{
    const double ratio = scale.ratio;
    long width;
    double centre;
    if (scale.penWidth <= 1) {
        width = std::max(1L, std::lround(ratio));
        centre = 0.5;
    } else {
        // QPainter's stroke of width w covers about w * sqrt(1 + slope^2) pixels across the minor axis.
        const double du = std::abs(double(s.x1) - double(s.x0)), dv = std::abs(double(s.y1) - double(s.y0));
        const double major = std::max(du, dv), slope = major > 0 ? std::min(du, dv) / major : 0;
        width = std::max(1L, std::lround(scale.penWidth * ratio * std::sqrt(1 + slope * slope)));
        centre = 0;
    }
    // The first of the `width` device pixels across that stand for logical position v.
    const double limit = double(kRasterLimit - 1);
    auto device = [&](std::int64_t v) {
        const double d = std::floor((double(v) + centre) * ratio - double(width) / 2 + 0.5);
        return static_cast<std::int64_t>(std::clamp(d, -limit, limit));
    };
    Segment piece{device(s.x0), device(s.y0), device(s.x1), device(s.y1)};
    const bool xMajor = std::abs(piece.x1 - piece.x0) >= std::abs(piece.y1 - piece.y0);
    for (long k = 0; k < width; ++k) {
        draw(piece);
        if (xMajor)
            ++piece.y0, ++piece.y1;
        else
            ++piece.x0, ++piece.x1;
    }
}

} // namespace

void RasterLines(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel,
                 FullTiles* known)
{
    SharedLines(target, segments, pixel, known, [](const Segment& segment, auto&& draw) { draw(segment); });
}

void RasterLineScaled(const RasterTarget& target, const Segment& segment, std::uint32_t pixel, const ScreenScale& scale)
{
    ScreenPieces(segment, scale, [&](const Segment& piece) { RasterLine(target, 0, target.height, piece, pixel); });
}

void RasterLinesScaled(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel,
                       const ScreenScale& scale)
{
    SharedLines(target, segments, pixel, nullptr,
                [&](const Segment& segment, auto&& draw) { ScreenPieces(segment, scale, draw); });
}

} // namespace kit
