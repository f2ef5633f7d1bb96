#pragma once
// The read-only questions the search toolbar asks of the graph: whether a value stands in a list of
// texts, the values its lists offer, and which vertices or edges a search finds.
#include "GraphState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plexaro {

using TextList = std::vector<std::string>;
using ValueList = std::vector<std::int32_t>;
// An ordered pair of vertex numbers: the cell WeightMatrix[p - 1][q - 1].
using VertexPair = std::pair<std::int32_t, std::int32_t>;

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

// True when some entry's value equals the value; entries are compared as values, not texts, and
// converted in order, so an entry that is not integer text throws EConvertError when reached.
bool DoubleNum(std::int32_t value, const TextList& entries);

// "1" to pointCount.
TextList NumberList(std::int32_t pointCount);
// The distinct full counts (nonzero cells along each inner index, diagonal included), in the order
// in which vertices 1, 2, ... first show them.
TextList DegreeList(const WeightMatrixT& m);
// The distinct nonzero weights in the order of first occurrence, inner index outer, outer index inner.
TextList WeightList(const WeightMatrixT& m);

// The same lists as values, each entry the value of the decimal text above: a list of millions
// of weights then costs four bytes an entry instead of a string.
ValueList NumberValues(std::int32_t pointCount);
ValueList DegreeValues(const WeightMatrixT& m);
ValueList WeightValues(const WeightMatrixT& m);

// Vertex k when 1 <= k <= n.
std::vector<std::int32_t> MatchNumber(std::int32_t k, std::size_t n);
// The vertices whose degree (diagonal not counted) is d, ascending; nothing unless 1 <= d <= n.
std::vector<std::int32_t> MatchDegree(std::int32_t d, const WeightMatrixT& m);
// Every nonzero cell equal to w as (a + 1, b + 1), inner index outer, outer index inner.
std::vector<VertexPair> MatchWeight(std::int32_t w, const WeightMatrixT& m);

} // namespace plexaro
