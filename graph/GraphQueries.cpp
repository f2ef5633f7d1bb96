#include "GraphQueries.h"

#include "IntegerText.h"

#include <algorithm>
#include <unordered_set>

namespace plexaro {

namespace {

struct Cell {
    std::uint32_t a;
    std::uint32_t b;
    std::int32_t w;
};

// The nonzero cells that keep(w) accepts, in column order (b outer, a inner). The matrix is read
// along its rows, which are contiguous: walking a column directly strides a whole row per cell.
// The row order already gives ascending a within each column, so a stable counting sort by b
// finishes the job in O(cells).
template <class Keep>
std::vector<Cell> CellsByColumn(const WeightMatrixT& m, Keep keep)
{
    const std::size_t n = m.size();
    std::vector<Cell> byRow;
    std::vector<std::size_t> start(n + 1, 0);
    constexpr std::size_t kBlock = 64;
    for (std::size_t a = 0; a < n; ++a) {
        const std::int32_t* row = m[a];
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t to = std::min(n, from + kBlock);
            // Most rows are nearly empty: a block of zeros is passed over in one vectorised test.
            std::int32_t any = 0;
            for (std::size_t b = from; b < to; ++b)
                any |= row[b];
            if (any == 0)
                continue;
            for (std::size_t b = from; b < to; ++b) {
                if (row[b] != 0 && keep(row[b])) {
                    byRow.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), row[b]});
                    ++start[b + 1];
                }
            }
        }
    }
    for (std::size_t b = 0; b < n; ++b)
        start[b + 1] += start[b];
    std::vector<Cell> byColumn(byRow.size());
    for (const Cell& cell : byRow)
        byColumn[start[cell.b]++] = cell;
    return byColumn;
}

// The full count of every vertex: nonzero cells along its inner index, the diagonal included.
std::vector<std::int32_t> FullCounts(const WeightMatrixT& m)
{
    const std::size_t n = m.size();
    std::vector<std::int32_t> counts(n, 0);
    for (std::size_t a = 0; a < n; ++a) {
        const std::int32_t* row = m[a];
        for (std::size_t b = 0; b < n; ++b)
            counts[b] += row[b] != 0;
    }
    return counts;
}

} // namespace

bool DoubleNum(std::int32_t value, const TextList& entries)
{
    for (const std::string& entry : entries)
        if (StrToInt(entry) == value)
            return true;
    return false;
}

TextList NumberList(std::int32_t pointCount)
{
    TextList list;
    for (std::int32_t k = 1; k <= pointCount; ++k)
        list.push_back(IntToStr(k));
    return list;
}

// Both lists hold decimal texts only, whose values are equal exactly when the texts are, so a set
// of the values already listed answers what DoubleNum over the list built so far would.
TextList DegreeList(const WeightMatrixT& m)
{
    TextList list;
    // A count lies in 0..n: a flag per count is the set of values seen.
    std::vector<char> seen(m.size() + 1, 0);
    for (const std::int32_t count : FullCounts(m)) {
        if (!seen[static_cast<std::size_t>(count)]) {
            seen[static_cast<std::size_t>(count)] = 1;
            list.push_back(IntToStr(count));
        }
    }
    return list;
}

TextList WeightList(const WeightMatrixT& m)
{
    TextList list;
    std::unordered_set<std::int32_t> seen;
    for (const Cell& cell : CellsByColumn(m, [](std::int32_t) { return true; }))
        if (seen.insert(cell.w).second)
            list.push_back(IntToStr(cell.w));
    return list;
}

std::vector<std::int32_t> MatchNumber(std::int32_t k, std::size_t n)
{
    if (k <= 0 || static_cast<std::size_t>(k) > n)
        return {};
    return {k};
}

std::vector<std::int32_t> MatchDegree(std::int32_t d, const WeightMatrixT& m)
{
    const std::size_t n = m.size();
    if (d <= 0 || static_cast<std::size_t>(d) > n)
        return {};
    std::vector<std::int32_t> counts = FullCounts(m);
    std::vector<std::int32_t> found;
    for (std::size_t b = 0; b < n; ++b)
        if (counts[b] - (m[b][b] != 0) == d)
            found.push_back(static_cast<std::int32_t>(b + 1));
    return found;
}

std::vector<VertexPair> MatchWeight(std::int32_t w, const WeightMatrixT& m)
{
    std::vector<VertexPair> found;
    if (w == 0)
        return found;
    for (const Cell& cell : CellsByColumn(m, [w](std::int32_t cell) { return cell == w; }))
        found.emplace_back(static_cast<std::int32_t>(cell.a + 1), static_cast<std::int32_t>(cell.b + 1));
    return found;
}

} // namespace plexaro
