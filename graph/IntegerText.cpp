// SPDX-License-Identifier: MIT
#include "IntegerText.h"

#include "Errors.h"

#include <charconv>

namespace plexaro {

namespace {

// One count per thread, so conversions running in ParseTexts jobs on several threads need no lock;
// detail::ConvertedCharacters sees the calling thread's count alone.
thread_local std::uint64_t g_convertedCharacters = 0;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Writes value only on success. Leading spaces are skipped, but a trailing one fails: " 12" gives
// 12, "12 " is refused. It must not throw, since the noexcept ParseTexts calls it.
bool TryStrToInt(std::string_view s, std::int32_t& value)
{
    // Counted before any check, so refused texts add their full length too.
    g_convertedCharacters += s.size();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Empty text, spaces alone or a lone sign.
    if (i == s.size())
        return false;

    // Hexadecimal: "$", "x"/"X" alone, or "0x"/"0X".
    std::size_t digitsAt = std::string_view::npos;
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X')
        digitsAt = i + 1;
    else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        digitsAt = i + 2;

    if (digitsAt != std::string_view::npos) {
        if (digitsAt == s.size())
            return false;
        std::uint32_t bits = 0;
        int significant = 0;
        for (std::size_t k = digitsAt; k < s.size(); ++k) {
            const int d = HexDigit(s[k]);
            if (d < 0)
                return false;
            // Leading zeros are free: "$000000001" gives 1, while "$100000000" has nine
            // significant digits and fails.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            bits = (bits << 4) | static_cast<std::uint32_t>(d);
        }
        // Two's complement pattern; the minus sign negates it with wrap-around.
        if (negative)
            bits = 0u - bits;
        // The full 32-bit pattern is accepted, so "$FFFFFFFF" gives -1, as does "-$1".
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    std::uint64_t magnitude = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[k] - '0');
        // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is. 2147483648 itself passes here because "-2147483648" needs it.
        if (magnitude > 2147483648u)
            return false;
    }
    if (!negative && magnitude > 2147483647u)
        return false;
    // Negated in 64 bits, because 2147483648 does not fit in 32 signed bits.
    value = negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

bool Enter(std::string_view text)
{
    std::int32_t ignored = 0;
    return TryStrToInt(text, ignored);
}

std::uint64_t detail::ConvertedCharacters()
{
    return g_convertedCharacters;
}

std::string IntToStr(std::int32_t value)
{
    // The longest result, "-2147483648", takes 11 characters, so to_chars cannot run out of room.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace plexaro
