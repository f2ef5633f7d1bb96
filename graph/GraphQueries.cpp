#include "GraphQueries.h"

#include "IntegerText.h"

#include <algorithm>

namespace plexaro {

namespace {

// Calls visit(a, row, from, to) for every block of up to 64 cells of a row that holds a nonzero cell.
// Most rows are nearly empty, and a block of zeros is passed over in one test.
template <class Visit>
void ForEachNonzeroBlock(const WeightMatrixT& m, Visit visit)
{
    constexpr std::size_t kBlock = 64;
    const std::size_t n = m.size();
    for (std::size_t a = 0; a < n; ++a) {
        const std::int32_t* row = m[a];
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t to = std::min(n, from + kBlock);
            std::int32_t any = 0;
            for (std::size_t b = from; b < to; ++b)
                any |= row[b];
            if (any != 0)
                visit(a, row, from, to);
        }
    }
}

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
    ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            if (row[b] != 0 && keep(row[b])) {
                byRow.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), row[b]});
                ++start[b + 1];
            }
        }
    });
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
    ForEachNonzeroBlock(m, [&](std::size_t, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            counts[b] += row[b] != 0;
    });
    return counts;
}

// The set of the nonzero values seen so far: open addressing with 0 marking a free slot.
// std::unordered_set allocates a node per value, which made the weight list ten times slower on
// half a million distinct weights.
class NonzeroSet {
public:
    // False when the value was in the set already.
    bool Insert(std::int32_t value)
    {
        if ((size_ + 1) * 2 > slots_.size())
            Grow();
        for (std::size_t i = Slot(value);; i = (i + 1) & mask_) {
            if (slots_[i] == value)
                return false;
            if (slots_[i] == 0) {
                slots_[i] = value;
                ++size_;
                return true;
            }
        }
    }

private:
    // Fibonacci hashing: the top bits of the product spread neighbouring values apart.
    std::size_t Slot(std::int32_t value) const
    {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(value) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow()
    {
        std::vector<std::int32_t> old(std::max<std::size_t>(16, slots_.size() * 2), 0);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size >>= 1)
            --shift_;
        size_ = 0;
        for (const std::int32_t value : old)
            if (value != 0)
                Insert(value);
    }

    std::vector<std::int32_t> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t size_ = 0;
};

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
    NonzeroSet seen;
    for (const Cell& cell : CellsByColumn(m, [](std::int32_t) { return true; }))
        if (seen.Insert(cell.w))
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
