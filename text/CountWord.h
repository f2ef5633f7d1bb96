// SPDX-License-Identifier: MIT
#pragma once
// Russian nouns agree with the number before them: 1 вершина, 2 вершины, 5 вершин.
#include <cstdint>
#include <string_view>

namespace plexaro {

// The form of a noun that follows the count n: `one` after 1, 21, 101 (but not 11, 111), `few`
// after 2 to 4, 22 to 24 (but not 12 to 14), `many` after every other count, 0 included.
std::string_view CountWord(std::int64_t n, std::string_view one, std::string_view few, std::string_view many);

// "вершина", "вершины" or "вершин", whichever follows n.
std::string_view VerticesWord(std::int64_t n);

} // namespace plexaro
