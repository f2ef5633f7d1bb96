// SPDX-License-Identifier: MIT
// The main window's drawing: the graph's lines in the drawing area, the search highlights, and the
// hint on an edge.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "GraphQueries.h"
#include "kit/BusyCursor.h"
#include "kit/Raster.h"
#include "kit/WorkShare.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace plexaro;
using namespace unit1;

namespace {

// Lines go to the canvas in batches, which it may share out among threads. A drawing of 65,536
// lines or more takes a while: the busy pointer shows from then on. With the 1-pixel pen, a line
// whose pixels all lie where the picture is already black is passed over as it comes: a dense
// graph fills the picture long before its last lines.
class SegmentBatches {
public:
    explicit SegmentBatches(kit::Canvas& canvas)
        : canvas_(canvas)
    {
        batch_.swap(Kept());
        batch_.clear();
        batch_.reserve(1024);
    }
    ~SegmentBatches()
    {
        if (batch_.capacity() <= kKept)
            Kept().swap(batch_);
    }
    SegmentBatches(const SegmentBatches&) = delete;
    SegmentBatches& operator=(const SegmentBatches&) = delete;
    void Add(const kit::Segment& segment)
    {
        // Asked for at the first line, as drawing it would: no line, no picture made.
        if (++given_ == 1)
            tiles_ = canvas_.Tiles();
        if (given_ == kBusyFrom && !busy_)
            busy_.emplace();
        if (tiles_ && tiles_->AnyFull() && !tiles_->Shows(segment))
            return;
        batch_.push_back(segment);
        if (batch_.size() < kBatch)
            return;
        canvas_.Lines(batch_, tiles_.get());
        batch_.clear();
    }
    // Lines given and passed over before they came here, for they lay in full tiles.
    void PassedOver(std::size_t count)
    {
        const bool busyBefore = given_ >= kBusyFrom;
        given_ += count;
        if (!busyBefore && given_ >= kBusyFrom && !busy_)
            busy_.emplace();
    }
    const kit::FullTiles* Tiles() const { return tiles_.get(); }
    // Draws what is left.
    void Finish()
    {
        canvas_.Lines(batch_, tiles_.get());
        batch_.clear();
    }

private:
    static constexpr std::size_t kBusyFrom = 1 << 16;
    // Each batch the threads share ends in laying their masks over the picture: few and large.
    static constexpr std::size_t kBatch = 1 << 18;
    // The memory of a batch up to this size, an ordinary graph's, is kept from one drawing to the
    // next: asked of the system anew, it is faulted in page by page every time.
    static constexpr std::size_t kKept = 1 << 14;
    static std::vector<kit::Segment>& Kept()
    {
        static std::vector<kit::Segment> kept;
        return kept;
    }
    kit::Canvas& canvas_;
    std::unique_ptr<kit::FullTiles> tiles_;
    std::vector<kit::Segment> batch_;
    std::size_t given_ = 0;
    std::optional<kit::BusyCursor> busy_;
};

// The vertices whose centres lie in the largest rectangle of tiles already full: a line between two
// of them changes nothing, and their cells need not be looked at.
template <class Centre>
class FullRegion {
public:
    explicit FullRegion(const std::vector<Centre>& centres)
        : centres_(centres)
        , inside_(centres.size(), 0)
    {
        for (std::size_t k = 0; k < centres.size(); ++k)
            outside_.push_back(static_cast<std::uint32_t>(k));
    }
    // Brought up to the tiles as they are now.
    void Update(const kit::FullTiles* tiles)
    {
        if (!tiles || tiles->Generation() == generation_)
            return;
        generation_ = tiles->Generation();
        int x0, y0, x1, y1;
        if (!tiles->LargestFull(x0, y0, x1, y1))
            return;
        outside_.clear();
        for (std::size_t k = 0; k < centres_.size(); ++k) {
            const Centre c = centres_[k];
            inside_[k] = c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1;
            if (!inside_[k])
                outside_.push_back(static_cast<std::uint32_t>(k));
        }
    }
    bool Inside(std::size_t k) const { return inside_[k] != 0; }
    // The others, in number order.
    const std::vector<std::uint32_t>& Outside() const { return outside_; }

private:
    const std::vector<Centre>& centres_;
    std::vector<char> inside_;
    std::vector<std::uint32_t> outside_;
    int generation_ = -1;
};

// A bit for each nonzero cell from row[from] to row[to - 1], at most 64 of them: most runs of an
// ordinary graph's row hold none or one, each then found at once instead of by a test per cell.
std::uint64_t NonzeroCells(const std::int32_t* row, std::size_t from, std::size_t to)
{
    std::uint64_t bits = 0;
    std::size_t b = from;
#if defined(__SSE2__)
    // Sixteen cells at a time: four compares with 0, packed to a byte a cell, one mask of their signs.
    const __m128i zero = _mm_setzero_si128();
    const auto empty4 = [&](std::size_t at) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), zero);
    };
    for (; b + 16 <= to; b += 16) {
        const __m128i low = _mm_packs_epi32(empty4(b), empty4(b + 4));
        const __m128i high = _mm_packs_epi32(empty4(b + 8), empty4(b + 12));
        const auto empty = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        bits |= static_cast<std::uint64_t>(~empty & 0xFFFFu) << (b - from);
    }
#endif
    for (; b < to; ++b)
        bits |= static_cast<std::uint64_t>(row[b] != 0) << (b - from);
    return bits;
}

// The cells (a, b) of row a and columns [columns, end) whose weight `keep` takes, between vertices
// present and not both in the region: when a lies in it, those of the vertices outside it from lo
// to hi (the columns' own), else the nonzero ones of every column, `run` (at most 64) at a time; a
// weight `keep` takes is never 0. Of two mirror cells both taken, only the one above the diagonal
// is visited where `once(a, b)` holds, the line between the two vertices covering the same pixels
// either way.
template <class Region, class Keep, class Once, class Visit, class Outside>
void VisitRow(const WeightMatrixT& m, const std::vector<char>& present, const Region& region, const Keep& keep,
              const Once& once, const Visit& visit, std::size_t a, std::size_t columns, std::size_t end, Outside lo,
              Outside hi, std::size_t run)
{
    if (!present[a])
        return;
    const std::int32_t* row = m[a];
    auto cell = [&](std::size_t b) {
        if (keep(row[b]) && present[b] && !(a > b && keep(m[b][a]) && once(a, b)))
            visit(a, b);
    };
    if (region.Inside(a)) {
        for (auto b = lo; b != hi; ++b)
            cell(*b);
        return;
    }
    for (std::size_t from = columns; from < end; from += run)
        for (std::uint64_t cells = NonzeroCells(row, from, std::min(end, from + run)); cells != 0; cells &= cells - 1)
            cell(from + static_cast<std::size_t>(__builtin_ctzll(cells)));
}

// Those cells of rows [from, to) and columns [columns, end), a square: a thread's share.
template <class Region, class Keep, class Once, class Visit>
void VisitSquare(const WeightMatrixT& m, const std::vector<char>& present, const Region& region, const Keep& keep,
                 const Once& once, const Visit& visit, std::size_t from, std::size_t to, std::size_t columns,
                 std::size_t end)
{
    const std::vector<std::uint32_t>& outside = region.Outside();
    const auto lo = std::lower_bound(outside.begin(), outside.end(), columns);
    const auto hi = std::lower_bound(lo, outside.end(), end);
    for (std::size_t a = from; a < to; ++a)
        VisitRow(m, present, region, keep, once, visit, a, columns, end, lo, hi, end - columns);
}

// Those cells of rows [from, to) and every column, row by row: one thread reads the matrix in the
// order it is stored, runs of `run` columns at a time.
template <class Region, class Keep, class Once, class Visit>
void VisitBand(const WeightMatrixT& m, const std::vector<char>& present, const Region& region, const Keep& keep,
               const Once& once, const Visit& visit, std::size_t from, std::size_t to, std::size_t run)
{
    const std::vector<std::uint32_t>& outside = region.Outside();
    for (std::size_t a = from; a < to; ++a)
        VisitRow(m, present, region, keep, once, visit, a, 0, m.size(), outside.begin(), outside.end(), run);
}

// Every such cell of the matrix, in bands of kSquare rows walked a square of kSquare columns at a
// time: a square and its mirror stay in the cache, where reading a mirror cell straight from the
// matrix strides a whole row. The region is brought up to date before each band. From kSharedFrom
// vertices on, the squares of a band are shared out among threads, each keeping the cells `sort`
// calls Kept; `visit` then takes them on this thread, the band's in no set order (the lines of one
// colour do not depend on it). `sort` only reads: PassedOver is a cell visit would draw a line for
// that changes nothing, and `passedOver(count)` hears how many there were.
enum class Sorted { Untaken, PassedOver, Kept };

template <class Region, class Update, class Keep, class Once, class Sort, class PassedOver, class Visit>
void ForEachCell(const WeightMatrixT& m, const std::vector<char>& present, const Region& region, Update update,
                 Keep keep, Once once, Sort sort, PassedOver passedOver, Visit visit)
{
    constexpr std::size_t kSquare = 64;
    constexpr std::size_t kSharedFrom = 2048;
    const std::size_t n = m.size();
    const int helpers = n >= kSharedFrom ? kit::WorkerCount() - 1 : 0;
    // One store of cells for each worker ShareItems may run; none for a walk on this thread alone,
    // such as every drag step's below the bound.
    struct Found {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
        std::size_t passedOver = 0;
    };
    std::vector<Found> found(helpers > 0 ? static_cast<std::size_t>(helpers) + 1 : 0);
    for (std::size_t from = 0; from < n; from += kSquare) {
        update();
        const std::size_t to = std::min(n, from + kSquare);
        if (helpers == 0) {
            VisitBand(m, present, region, keep, once, visit, from, to, kSquare);
            continue;
        }
        kit::ShareItems((n + kSquare - 1) / kSquare, 1, [&](int worker, std::size_t square) {
            Found& mine = found[static_cast<std::size_t>(worker)];
            const auto keepIt = [&](std::size_t a, std::size_t b) {
                switch (sort(a, b)) {
                case Sorted::Kept:
                    mine.cells.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
                    break;
                case Sorted::PassedOver: ++mine.passedOver; break;
                case Sorted::Untaken: break;
                }
            };
            VisitSquare(m, present, region, keep, once, keepIt, from, to, square * kSquare,
                        std::min(n, (square + 1) * kSquare));
        });
        for (Found& mine : found) {
            passedOver(mine.passedOver);
            for (const auto& [a, b] : mine.cells)
                visit(a, b);
            mine.cells.clear();
            mine.passedOver = 0;
        }
    }
}

// The hint on an edge reaches this far from its line: three whole pixels.
constexpr double kEdgeReach = 3.5;

// The squared distance from p to the segment from a to b.
double SquaredDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

} // namespace

void TForm1::Draw(std::int32_t a, std::int32_t b)
{
    // A vertex number without a marker (left by a failed creation) draws nothing.
    Centre p;
    Centre q;
    if (!MarkerCentre(a, p) || !MarkerCentre(b, q))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.MoveTo(p.x, p.y);
    canvas.LineTo(q.x, q.y);
}

template <class Keep, class Once, class Take>
void TForm1::DrawCells(Keep keep, Once once, Take take)
{
    // Each marker is looked up once per drawing rather than twice per edge.
    std::vector<Centre> centres;
    std::vector<char> present;
    MarkerCentres(centres, present);
    auto segment = [&](std::size_t a, std::size_t b) {
        return kit::Segment{centres[a].x, centres[a].y, centres[b].x, centres[b].y};
    };
    // Lines of one colour: their order does not change the picture.
    SegmentBatches batches(Area->GetCanvas());
    FullRegion<Centre> region(centres);
    // The tiles change only as batches are drawn, between the walk's bands.
    const kit::FullTiles* tiles = nullptr;
    ForEachCell(
        state_.WeightMatrix, present, region,
        [&] {
            region.Update(batches.Tiles());
            tiles = batches.Tiles();
        },
        keep, [&](std::size_t a, std::size_t b) { return once(a, b, segment(a, b)); },
        [&](std::size_t a, std::size_t b) {
            if (!take(a, b))
                return Sorted::Untaken;
            return !tiles || tiles->Shows(segment(a, b)) ? Sorted::Kept : Sorted::PassedOver;
        },
        [&](std::size_t count) { batches.PassedOver(count); },
        [&](std::size_t a, std::size_t b) {
            if (take(a, b))
                batches.Add(segment(a, b));
        });
    batches.Finish();
}

void TForm1::DrawStored(const std::vector<std::int32_t>& stored)
{
    const kit::Canvas& canvas = Area->GetCanvas();
    auto isStored = [&](std::size_t a, std::size_t b) { return a < stored.size() && b < std::size_t(stored[a]); };
    // Of two mirror cells both stored, one line covers the pixels of both.
    DrawCells(
        [](std::int32_t weight) { return weight != 0; },
        [&](std::size_t a, std::size_t b, const kit::Segment& s) { return isStored(b, a) && canvas.SameBothWays(s); },
        isStored);
}

QString TForm1::EdgeHint(QPoint at) const
{
    std::vector<Centre> centres;
    std::vector<char> present;
    MarkerCentres(centres, present);
    const WeightMatrixT& m = state_.WeightMatrix;
    const double px = at.x(), py = at.y();
    double best = kEdgeReach * kEdgeReach;
    std::size_t bestA = 0, bestB = 0;
    bool found = false;
    for (std::size_t a = 0; a < m.size(); ++a) {
        if (!present[a])
            continue;
        const std::int32_t* row = m[a];
        const Centre p = centres[a];
        for (std::size_t b = 0; b < m.size(); ++b) {
            // A vertex's own cell is a point under its marker.
            if (row[b] == 0 || a == b || !present[b])
                continue;
            const Centre q = centres[b];
            if (px < double(std::min(p.x, q.x)) - kEdgeReach || px > double(std::max(p.x, q.x)) + kEdgeReach
                || py < double(std::min(p.y, q.y)) - kEdgeReach || py > double(std::max(p.y, q.y)) + kEdgeReach)
                continue;
            // Nearest first; of lines as near, the first in number order.
            const double d = SquaredDistance(px, py, double(p.x), double(p.y), double(q.x), double(q.y));
            const std::size_t lo = std::min(a, b), hi = std::max(a, b);
            if (d < best || (d == best && found && std::make_pair(lo, hi) < std::make_pair(bestA, bestB))) {
                best = d;
                bestA = lo;
                bestB = hi;
                found = true;
            }
        }
    }
    if (!found)
        return QString();
    const std::int32_t w = m[bestA][bestB] != 0 ? m[bestA][bestB] : m[bestB][bestA];
    return QStringLiteral("Ребро %1 - %2, вес %3").arg(bestA + 1).arg(bestB + 1).arg(w);
}

void TForm1::DrawGraph()
{
    // The redraw erases every highlight.
    highlighted_.clear();
    Area->AssignPicture(*Empty);
    // The 1-pixel pen covers the same pixels both ways: an edge stored in both mirror cells is drawn once.
    DrawCells([](std::int32_t weight) { return weight != 0; },
              [](std::size_t, std::size_t, const kit::Segment&) { return true; },
              [](std::size_t, std::size_t) { return true; });
}

void TForm1::ShowEdgesOfWeight(std::int32_t weight)
{
    // The lines ShowRebro draws for every match, in batches.
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), 2);
    DrawCells([weight](std::int32_t w) { return w == weight; },
              [&](std::size_t, std::size_t, const kit::Segment& s) { return canvas.SameBothWays(s); },
              [](std::size_t, std::size_t) { return true; });
    canvas.SetPen(Qt::black, 1);
}

void TForm1::ShowPointNum(std::int32_t k)
{
    Centre c;
    if (!MarkerCentre(k, c))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), 3);
    // The box (L - 5, T - 33) to (L + 15, T - 13): 20 pixels across, round the marker's centre.
    // A ring beyond kFarPosition falls off the picture either way.
    canvas.Ellipse(kit::ClipPosition(c.x - 10), kit::ClipPosition(c.y - 10), kit::ClipPosition(c.x + 10),
                   kit::ClipPosition(c.y + 10));
    canvas.SetPen(Qt::black, 1);
}

void TForm1::ShowRebro(std::int32_t p, std::int32_t q)
{
    Centre from;
    Centre to;
    if (!MarkerCentre(p, from) || !MarkerCentre(q, to))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), 2);
    canvas.MoveTo(from.x, from.y);
    canvas.LineTo(to.x, to.y);
    // A new edge is drawn on the same picture with the black 1-pixel pen.
    canvas.SetPen(Qt::black, 1);
}
