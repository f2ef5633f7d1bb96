// SPDX-License-Identifier: MIT
#pragma once
// The one rule by which texts become 32-bit integers, and the text in which integers are written.
#include <cstdint>
#include <string>
#include <string_view>

namespace plexaro {

// Parses integer text; gives false (value untouched) for anything else. Never throws.
bool TryStrToInt(std::string_view text, std::int32_t& value);

// The integer conversion: the value of integer text, or EConvertError
// "'<text>' is not a valid integer value" with the text exactly as passed.
std::int32_t StrToInt(std::string_view text);

// True when the text is integer text.
bool Enter(std::string_view text);

// Decimal text: minus sign for negatives, no leading zeros, "0" for zero.
std::string IntToStr(std::int32_t value);

namespace detail {
// How many characters the conversions of this thread have been given so far, so that a test can
// tell how often a command reads a long text.
std::uint64_t ConvertedCharacters();
} // namespace detail

} // namespace plexaro
