#include "GraphQueries.h"

#include "IntegerText.h"

#include <algorithm>

namespace plexaro {

namespace {

// Calls visit(a, row, from, to) for every block of up to 64 cells of a row that holds a nonzero
// cell. The matrix is read along its rows, which are contiguous: walking a column directly strides
// a whole row per cell. Most rows are nearly empty, and a block of zeros is passed over in one test.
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

// For every nonzero value, the first place it takes in a scan with the inner index outer: open
// addressing, with 0 marking a free slot. It holds one entry per distinct value, whatever the
// number of cells. std::unordered_map allocates a node per value, which made the weight list ten
// times slower on half a million distinct weights; 32-bit places, where they serve, halve the table.
template <class Place>
class FirstPlaces {
public:
    void See(std::int32_t value, Place place)
    {
        if ((size_ + 1) * 2 > slots_.size())
            Grow();
        for (std::size_t i = Slot(value);; i = (i + 1) & mask_) {
            Entry& entry = slots_[i];
            if (entry.value == value) {
                entry.place = std::min(entry.place, place);
                return;
            }
            if (entry.value == 0) {
                entry = {value, place};
                ++size_;
                return;
            }
        }
    }

    // The values in the order of their first places, every place below n * n. A place is b * n + a,
    // so two counting sorts, by a and then by b, order them in O(values + n).
    std::vector<std::int32_t> InOrder(std::size_t n) const
    {
        std::vector<Entry> entries;
        entries.reserve(size_);
        for (const Entry& entry : slots_)
            if (entry.value != 0)
                entries.push_back(entry);
        std::vector<Entry> sorted(entries.size());
        for (const bool byB : {false, true}) {
            auto digit = [&](const Entry& entry) {
                return static_cast<std::size_t>(byB ? entry.place / n : entry.place % n);
            };
            std::vector<std::size_t> start(n + 1, 0);
            for (const Entry& entry : entries)
                ++start[digit(entry) + 1];
            for (std::size_t i = 0; i < n; ++i)
                start[i + 1] += start[i];
            for (const Entry& entry : entries)
                sorted[start[digit(entry)]++] = entry;
            entries.swap(sorted);
        }
        std::vector<std::int32_t> values;
        values.reserve(entries.size());
        for (const Entry& entry : entries)
            values.push_back(entry.value);
        return values;
    }

private:
    struct Entry {
        std::int32_t value;
        Place place;
    };

    // Fibonacci hashing: the top bits of the product spread neighbouring values apart.
    std::size_t Slot(std::int32_t value) const
    {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(value) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow()
    {
        std::vector<Entry> old(std::max<std::size_t>(16, slots_.size() * 2), Entry{0, 0});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size >>= 1)
            --shift_;
        size_ = 0;
        for (const Entry& entry : old)
            if (entry.value != 0)
                See(entry.value, entry.place);
    }

    std::vector<Entry> slots_;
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

// Both lists hold decimal texts only, whose values are equal exactly when the texts are, so
// remembering the values already listed answers what DoubleNum over the list built so far would.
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

template <class Place>
TextList WeightListWith(const WeightMatrixT& m)
{
    // Cell (a, b) comes at place b * n + a of the scan with the inner index outer; the rows are read
    // in their own order, and each value keeps the least place it is seen at.
    const std::size_t n = m.size();
    FirstPlaces<Place> first;
    ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            if (row[b] != 0)
                first.See(row[b], static_cast<Place>(b * n + a));
    });
    const std::vector<std::int32_t> values = first.InOrder(n);
    TextList list;
    list.reserve(values.size());
    for (const std::int32_t w : values)
        list.push_back(IntToStr(w));
    return list;
}

TextList WeightList(const WeightMatrixT& m)
{
    // Every place of a matrix up to 65535 rows, the vertex bound's included, fits in 32 bits.
    return m.size() <= 0xFFFF ? WeightListWith<std::uint32_t>(m) : WeightListWith<std::uint64_t>(m);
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
    if (w == 0)
        return {};
    // Two passes along the rows: the matches per column give each column its place in the result,
    // then every match is written there. Rows come in ascending order, so each column's matches do too.
    const std::size_t n = m.size();
    std::vector<std::size_t> start(n + 1, 0);
    ForEachNonzeroBlock(m, [&](std::size_t, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            start[b + 1] += row[b] == w;
    });
    for (std::size_t b = 0; b < n; ++b)
        start[b + 1] += start[b];
    std::vector<VertexPair> found(start[n]);
    ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b)
            if (row[b] == w)
                found[start[b]++] = {static_cast<std::int32_t>(a + 1), static_cast<std::int32_t>(b + 1)};
    });
    return found;
}

} // namespace plexaro
