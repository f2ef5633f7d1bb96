// SPDX-License-Identifier: MIT
// Any text: the conversion, Enter and the decimal text agree with a reference written straight
// from the rule, digit by digit in 64-bit arithmetic, and nothing crashes.
#include "Errors.h"
#include "IntegerText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Turns a disagreement into an abort, which the fuzzer records as a crash together with the input.
// It never returns, so the checks after a call may rely on the condition it guarded.
[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "%s for a text of %zu bytes\n", what, text.size());
    std::abort();
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts leading spaces, at most one sign, then hex digits after $, x or 0x, or else decimal
// digits. Tabs, trailing spaces and an empty digit part give nullopt.
std::optional<std::int32_t> Reference(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool minus = false;
    // The index moves past either sign, but only '-' sets the flag.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        minus = s[i++] == '-';
    const std::string_view rest = s.substr(i);
    std::string_view hex;
    bool isHex = true;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        hex = rest.substr(1);
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        hex = rest.substr(2);
    else
        isHex = false;

    std::int64_t v = 0;
    if (isHex) {
        if (hex.empty())
            return std::nullopt;
        for (const char c : hex) {
            if (Hex(c) < 0)
                return std::nullopt;
            v = v * 16 + Hex(c);
            // Testing inside the loop keeps v small enough for the next multiplication however
            // long the text is, and leading zeros cost nothing.
            if (v > 0xFFFFFFFFll) // a ninth significant digit
                return std::nullopt;
        }
        // $FFFFFFFF is 4294967295 here and becomes -1, so -$FFFFFFFF ends as 1.
        if (v > 0x7FFFFFFFll) // the pattern read as two's complement
            v -= 0x100000000ll;
        if (minus)
            v = -v;
        if (v > 0x7FFFFFFFll) // only -(-2^31) lands here: it wraps to itself
            v -= 0x100000000ll;
        return static_cast<std::int32_t>(v);
    }
    if (rest.empty())
        return std::nullopt;
    for (const char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        // The sign is not applied yet, so 2147483648 must pass here for -2147483648 to be
        // accepted; without a minus the check after the loop rejects it.
        if (v > 2147483648ll)
            return std::nullopt;
    }
    if (minus)
        v = -v;
    if (v > 2147483647ll)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Reference(text);

    // A marker value, so that a write during a failed conversion shows below.
    std::int32_t value = 12345;
    const bool ok = plexaro::TryStrToInt(text, value);
    if (ok != expected.has_value())
        Fail("TryStrToInt disagrees with the rule", text);
    // The check above has made ok and expected agree, so ok alone makes the dereference valid.
    if (ok && value != *expected)
        Fail("TryStrToInt gives another value", text);
    if (!ok && value != 12345)
        Fail("TryStrToInt wrote a value on failure", text);
    if (plexaro::Enter(text) != ok)
        Fail("Enter disagrees with the conversion", text);

    // Only EConvertError is an expected failure; another exception type escapes and ends the run.
    // Fail aborts rather than throws, so the handler cannot swallow it.
    try {
        const std::int32_t converted = plexaro::StrToInt(text);
        if (!ok || converted != *expected)
            Fail("StrToInt succeeded where the rule says otherwise", text);
    } catch (const plexaro::EConvertError& e) {
        if (ok)
            Fail("StrToInt failed on integer text", text);
        // The whole text, a NUL in it included.
        if (e.Message() != "'" + std::string(text) + "' is not a valid integer value")
            Fail("StrToInt's message is not the conversion message", text);
    }

    if (ok) {
        const std::string decimal = plexaro::IntToStr(value);
        if (decimal != std::to_string(value))
            Fail("IntToStr is not the decimal text", text);
        // The round trip goes through the decimal form: " $10" gives 16, then "16", then 16 again.
        std::int32_t back = 0;
        if (!plexaro::TryStrToInt(decimal, back) || back != value)
            Fail("the decimal text does not convert back", text);
    }
    return 0;
}
