// SPDX-License-Identifier: MIT
#include "GraphQueries.h"

#include "IntegerText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace plexaro {

namespace {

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

// The distinct nonzero values seen: open addressing, with 0 marking a free slot, a slot per value
// and at most three quarters of them taken, so 12.5 million distinct weights fit in 64 MB. The slots
// come zeroed from calloc, so a set made large for few values costs only the pages it touches.
// std::unordered_set allocates a node per value, which made the weight list ten times slower on
// half a million distinct weights.
class ValueSet {
public:
    // Makes room for `count` values at once: growing by steps costs more than the lookups.
    void Reserve(std::size_t count)
    {
        std::size_t capacity = 64;
        while (capacity * 3 <= count * 4)
            capacity *= 2;
        if (capacity > capacity_)
            Rehash(capacity);
    }
    // Asks for the value's first slot to be brought into the cache, ahead of Insert.
    void Prefetch(std::int32_t value) const
    {
        if (capacity_ != 0)
            __builtin_prefetch(slots_.get() + Slot(value));
    }
    // True when the value was not in the set yet.
    bool Insert(std::int32_t value)
    {
        if (size_ * 4 >= capacity_ * 3)
            Rehash(std::max<std::size_t>(64, capacity_ * 2));
        for (std::size_t i = Slot(value);; i = (i + 1) & (capacity_ - 1)) {
            std::int32_t& slot = slots_[i];
            if (slot == value)
                return false;
            if (slot == 0) {
                slot = value;
                ++size_;
                return true;
            }
        }
    }

private:
    struct Free {
        void operator()(std::int32_t* p) const { std::free(p); }
    };

    // The top bits of Murmur's finaliser: weights that differ in a few bits still land far apart,
    // and a value in slot i lands near slot 2i of a set twice as large, so a rehash writes the new
    // slots nearly in order.
    std::size_t Slot(std::int32_t value) const
    {
        std::uint32_t x = static_cast<std::uint32_t>(value);
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        x *= 0xC2B2AE35u;
        x ^= x >> 16;
        return static_cast<std::size_t>(x >> shift_);
    }
    void Rehash(std::size_t capacity)
    {
        std::unique_ptr<std::int32_t[], Free> old(
            static_cast<std::int32_t*>(std::calloc(capacity, sizeof(std::int32_t))));
        if (!old)
            throw std::bad_alloc();
        old.swap(slots_);
        const std::size_t oldCapacity = capacity_;
        capacity_ = capacity;
        shift_ = 32;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --shift_;
        size_ = 0;
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i] != 0)
                Insert(old[i]);
    }

    std::unique_ptr<std::int32_t[], Free> slots_;
    std::size_t capacity_ = 0;
    int shift_ = 32;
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

ValueList NumberList(std::int32_t pointCount)
{
    ValueList list;
    list.reserve(static_cast<std::size_t>(std::max<std::int32_t>(pointCount, 0)));
    for (std::int32_t k = 1; k <= pointCount; ++k)
        list.push_back(k);
    return list;
}

// Both lists hold decimal texts only, whose values are equal exactly when the texts are, so
// remembering the values already listed answers what DoubleNum over the list built so far would.
ValueList DegreeList(const WeightMatrixT& m)
{
    ValueList list;
    // A count lies in 0..n: a flag per count is the set of values seen.
    std::vector<char> seen(m.size() + 1, 0);
    for (const std::int32_t count : FullCounts(m)) {
        if (!seen[static_cast<std::size_t>(count)]) {
            seen[static_cast<std::size_t>(count)] = 1;
            list.push_back(count);
        }
    }
    return list;
}

ValueList WeightList(const WeightMatrixT& m)
{
    // The cells in their place order, inner index outer: column b from row 0 down, then column b + 1.
    // The rows are contiguous, so the matrix is read in bands of columns: first along the rows, to
    // find in which rows each band has a nonzero cell, then band by band, those rows' cells copied
    // out column by column. A band of zeros costs a test per row, read in the rows' own order.
    constexpr std::size_t kBand = 16;
    const std::size_t n = m.size();
    const std::size_t bands = (n + kBand - 1) / kBand;
    std::vector<std::vector<std::uint32_t>> bandRows(bands);
    std::size_t nonzero = 0;
    for (std::size_t a = 0; a < n; ++a) {
        const std::int32_t* row = m[a];
        for (std::size_t band = 0; band < bands; ++band) {
            const std::size_t from = band * kBand;
            const std::size_t to = std::min(n, from + kBand);
            std::size_t count = 0;
            for (std::size_t b = from; b < to; ++b)
                count += row[b] != 0;
            if (count != 0) {
                bandRows[band].push_back(static_cast<std::uint32_t>(a));
                nonzero += count;
            }
        }
    }
    ValueSet seen;
    // Enough for a symmetric matrix, whose mirror cells are passed over (below), with every weight
    // its own; others grow the set as they need.
    seen.Reserve(nonzero / 2 + n);
    ValueList list;
    // In a set of millions each lookup misses the cache: the slots of a batch are fetched at once,
    // then the weights looked up in their order.
    constexpr std::size_t kBatch = 32;
    std::int32_t pending[kBatch];
    std::size_t queued = 0;
    auto lookUp = [&] {
        for (std::size_t i = 0; i < queued; ++i)
            seen.Prefetch(pending[i]);
        for (std::size_t i = 0; i < queued; ++i)
            if (seen.Insert(pending[i]))
                list.push_back(pending[i]);
        queued = 0;
    };
    std::vector<std::int32_t> columns;
    for (std::size_t band = 0; band < bands; ++band) {
        const std::vector<std::uint32_t>& rows = bandRows[band];
        const std::size_t from = band * kBand;
        const std::size_t width = std::min(kBand, n - from);
        const std::size_t k = rows.size();
        columns.resize(width * k);
        for (std::size_t i = 0; i < k; ++i) {
            const std::int32_t* cells = m[rows[i]] + from;
            for (std::size_t j = 0; j < width; ++j)
                columns[j * k + i] = cells[j];
        }
        for (std::size_t j = 0; j < width; ++j) {
            const std::size_t b = from + j;
            const std::int32_t* column = columns.data() + j * k;
            // Row b holds the mirrors: cell (b, a) with a < b comes earlier, in column a, so when it
            // holds the same weight the cell adds nothing. In a symmetric matrix half the cells are
            // passed over without looking them up.
            const std::int32_t* mirror = m[b];
            for (std::size_t i = 0; i < k; ++i) {
                const std::int32_t v = column[i];
                const std::size_t a = rows[i];
                if (v == 0 || (a < b && mirror[a] == v))
                    continue;
                pending[queued++] = v;
                if (queued == kBatch)
                    lookUp();
            }
        }
    }
    lookUp();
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

FoundEdges EdgesOfWeight(std::int32_t w, const WeightMatrixT& m, std::size_t named)
{
    FoundEdges found;
    if (w == 0)
        return found;
    // A cell below the diagonal is an edge of its own only where its mirror, met earlier, is not one.
    ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            if (row[b] != w || (a > b && m[b][a] == w))
                continue;
            if (found.named.size() < named)
                found.named.emplace_back(static_cast<std::int32_t>(std::min(a, b) + 1),
                                         static_cast<std::int32_t>(std::max(a, b) + 1));
            ++found.count;
        }
    });
    return found;
}

} // namespace plexaro
