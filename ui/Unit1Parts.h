// SPDX-License-Identifier: MIT
#pragma once
// What the files of the main window share: the drawing area's place, the texts of numbers, and the
// bound on the vertex count.
#include "IntegerText.h"
#include "Limits.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace unit1 {

// Offset of the drawing area in the client area: client y is area y + 28.
constexpr int kAreaTop = 28;

// What a screen reader is told of a result: the first ten things found, then a count of the rest.
constexpr std::size_t kNamedFound = 10;
// The keys a keyboard user can find in the program: the main window and its drawing area describe
// themselves with them.
extern const char* const kKeys;
// What the drawing area recalls of the highlights shown: this many named, then a count of the rest.
constexpr std::size_t kRecalledFound = 1000;

// A position moved in 64 bits, held at the 32-bit limits: a far marker moves no farther than they.
inline std::int32_t HeldToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

inline std::string Utf8(const QString& text)
{
    return text.toStdString();
}

inline QString Text(std::int32_t value)
{
    return QString::fromStdString(plexaro::IntToStr(value));
}

inline QString TooManyVertices()
{
    return QStringLiteral("Граф не может содержать больше %1 вершин").arg(plexaro::kMaxVertices);
}

} // namespace unit1
