// The main window's drawing: the graph's lines in the drawing area, the search highlights, and the
// hint on an edge.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "GraphQueries.h"
#include "kit/BusyCursor.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace plexaro;
using namespace unit1;

namespace {

// Lines go to the canvas in batches, which it may share out among threads. A drawing of 65,536
// lines or more takes a while: the busy pointer shows from then on.
class SegmentBatches {
public:
    explicit SegmentBatches(kit::Canvas& canvas) : canvas_(canvas) { batch_.reserve(1024); }
    void Add(const kit::Segment& segment)
    {
        batch_.push_back(segment);
        if (batch_.size() == kBusyFrom && !busy_)
            busy_.emplace();
        if (batch_.size() < kBatch)
            return;
        canvas_.Lines(batch_);
        batch_.clear();
    }
    // Draws what is left.
    void Finish()
    {
        canvas_.Lines(batch_);
        batch_.clear();
    }

private:
    static constexpr std::size_t kBusyFrom = 1 << 16;
    // Each batch the threads share ends in laying their masks over the picture: few and large.
    static constexpr std::size_t kBatch = 1 << 18;
    kit::Canvas& canvas_;
    std::vector<kit::Segment> batch_;
    std::optional<kit::BusyCursor> busy_;
};

// The cells (a, b) whose weight `keep` takes, between vertices present, read along the rows, which
// are contiguous, runs of empty cells skipped a block at a time. Of two mirror cells both taken,
// only the one above the diagonal is visited where `once(a, b)` holds, the line between the two
// vertices covering the same pixels either way.
template <class Keep, class Once, class Visit>
void ForEachCell(const WeightMatrixT& m, const std::vector<char>& present, Keep keep, Once once, Visit visit)
{
    plexaro::ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        if (!present[a])
            return;
        for (std::size_t b = from; b < to; ++b)
            if (keep(row[b]) && present[b] && !(a > b && keep(m[b][a]) && once(a, b)))
                visit(a, b);
    });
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
    ForEachCell(
        state_.WeightMatrix, present, keep, [&](std::size_t a, std::size_t b) { return once(a, b, segment(a, b)); },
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
    DrawCells([](std::int32_t weight) { return weight != 0; },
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
