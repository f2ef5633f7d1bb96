// SPDX-License-Identifier: MIT
#include "CountWord.h"

namespace plexaro {

std::string_view CountWord(std::int64_t n, std::string_view one, std::string_view few, std::string_view many)
{
    // The sign does not change the form; the last two digits decide it (11 to 14 take `many`).
    const std::int64_t lastTwo = n < 0 ? -(n % 100) : n % 100;
    const std::int64_t last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

std::string_view VerticesWord(std::int64_t n)
{
    return CountWord(n, "вершина", "вершины", "вершин");
}

} // namespace plexaro
