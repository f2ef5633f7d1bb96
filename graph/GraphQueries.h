// SPDX-License-Identifier: MIT
#pragma once
// The read-only questions the search toolbar asks of the graph: whether a value stands in a list of
// texts, the values its lists offer, which vertices a search finds, and the edges of a weight.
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

// The lists the search boxes offer. Each entry is the value of a decimal text, made when it is shown:
// a list of millions of weights then costs four bytes an entry instead of a string. An entry is
// listed once, at its first place.
// 1 to pointCount.
ValueList NumberList(std::int32_t pointCount);
// The distinct full counts (nonzero cells along each inner index, diagonal included), in the order
// in which vertices 1, 2, ... first show them.
ValueList DegreeList(const WeightMatrixT& m);
// The distinct nonzero weights in the order of first occurrence, inner index outer, outer index inner.
ValueList WeightList(const WeightMatrixT& m);

// Vertex k when 1 <= k <= n.
std::vector<std::int32_t> MatchNumber(std::int32_t k, std::size_t n);
// The vertices whose degree (diagonal not counted) is d, ascending; nothing unless 1 <= d <= n.
std::vector<std::int32_t> MatchDegree(std::int32_t d, const WeightMatrixT& m);
// The edges of weight w (w not 0; 0 has none): the pairs of vertices joined by a cell of that weight
// either way, a vertex's own cell included, each pair once. Their count, and the first `named` of
// them as (smaller, larger) vertex numbers, in the order of the rows. The weight search's highlights
// are every nonzero cell equal to w, drawn by the window's walk over the rows.
struct FoundEdges {
    std::size_t count = 0;
    std::vector<VertexPair> named;
};
FoundEdges EdgesOfWeight(std::int32_t w, const WeightMatrixT& m, std::size_t named);

} // namespace plexaro
