// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>

namespace plexaro {

// The largest number of vertices the program holds: its matrix is then 100 MB, and every vertex is a
// marker widget. Creating or loading beyond it fails with ETooManyVertices before anything is made.
constexpr std::int32_t kMaxVertices = 5000;

} // namespace plexaro
