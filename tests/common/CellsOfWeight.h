// SPDX-License-Identifier: MIT
#pragma once
// Every nonzero cell equal to w as (a + 1, b + 1), inner index outer, outer index inner: the lines the
// weight search highlights, each match on its own, to draw in turn against the search's batches.
#include "GraphQueries.h"

#include <vector>

inline std::vector<plexaro::VertexPair> CellsOfWeight(std::int32_t w, const plexaro::WeightMatrixT& m)
{
    std::vector<plexaro::VertexPair> found;
    for (std::size_t b = 0; b < m.size(); ++b)
        for (std::size_t a = 0; a < m.size(); ++a)
            if (w != 0 && m[a][b] == w)
                found.emplace_back(static_cast<std::int32_t>(a + 1), static_cast<std::int32_t>(b + 1));
    return found;
}
