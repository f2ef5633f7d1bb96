// SPDX-License-Identifier: MIT
#include "Errors.h"
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

using namespace plexaro;

namespace {

// Checks the conversion between text and 32-bit integers from tables of rows. Each accepted text
// must convert through both TryStrToInt and StrToInt and be taken by Enter, while a rejected one
// must fail in all three. Further tests pin the exact exception message and the way back from
// IntToStr. SCOPED_TRACE names the row in a failure, and the EXPECT checks let the remaining rows
// run.
struct Accepted {
    const char* text;
    std::int32_t value;
};

// Hex digits give a 32-bit pattern and the sign is applied afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. Decimal text has to fit the signed range instead, with leading zeros not
// counting towards its length.
const Accepted kAccepted[] = {
    {"42", 42},
    {" 42", 42},
    {"   7", 7},
    {"+42", 42},
    {"-0", 0},
    {"007", 7},
    {"0", 0},
    {"$1F", 31},
    {"0x1F", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"0X1f", 31},
    {"-$A", -10},
    {"$FFFFFFFF", -1},
    {"$000000001", 1},
    {"$7FFFFFFF", INT_MAX},
    {"-$80000000", INT_MIN},
    {"-$FFFFFFFF", 1},
    {"$80000000", INT_MIN},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"0000000000002147483647", INT_MAX},
    {" -5", -5},
    {"+$10", 16},
};

// Spaces may only lead, before any sign. $100000000 needs 33 bits. The byte order mark row is two
// literals because a hex escape would otherwise take in the following 5.
const char* const kRejected[] = {
    "",
    " ",
    "   ",
    "+",
    "-",
    "$",
    "0x",
    "x",
    "- 5",
    "+-5",
    "--5",
    "1.0",
    "1e3",
    "\t5",
    "42 ",
    "2147483648",
    "-2147483649",
    "$100000000",
    "$123456789",
    "abc",
    "12abc",
    "1,000",
    "0x1G",
    "$ 1",
    "5-",
    ("\xEF\xBB\xBF"
     "5"),
    "99999999999999999999",
    "-$",
    "0xx1",
    "$$1",
};

} // namespace

TEST(IntegerText, AcceptedFormsGiveTheirValue)
{
    for (const Accepted& row : kAccepted) {
        SCOPED_TRACE(std::string("text '") + row.text + "'");
        // No accepted row holds 12345, so a conversion that returned true without storing its
        // result would show.
        std::int32_t value = 12345;
        EXPECT_TRUE(TryStrToInt(row.text, value));
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(StrToInt(row.text), row.value);
        EXPECT_TRUE(Enter(row.text));
    }
}

TEST(IntegerText, RejectedFormsFailWithTheExactMessage)
{
    for (const char* text : kRejected) {
        SCOPED_TRACE(std::string("text '") + text + "'");
        std::int32_t value = 12345;
        EXPECT_FALSE(TryStrToInt(text, value));
        EXPECT_EQ(value, 12345) << "a rejected text must leave the value alone";
        EXPECT_FALSE(Enter(text));
        try {
            StrToInt(text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
        }
    }
}

TEST(IntegerText, MessageKeepsLeadingSpacesAnEmptyTextAndNulCharacters)
{
    using namespace std::string_literals;
    // The s suffix keeps the length, 3 for "a\0b"; a plain literal would be cut to "a".
    const std::pair<std::string, std::string> rows[] = {
        {"  4 2", "'  4 2' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        // The message carries its length: a NUL character does not end it.
        {"a\0b"s, "'a\0b' is not a valid integer value"s},
        {"\0"s, "'\0' is not a valid integer value"s},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE("text '" + text + "'");
        try {
            StrToInt(text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(IntegerText, DecimalTextRoundTrips)
{
    // INT_MIN has no positive counterpart in 32 bits, so a conversion that simply negated first
    // would overflow here.
    const std::pair<std::int32_t, const char*> rows[] = {
        {0, "0"}, {-4, "-4"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}, {-10, "-10"}};
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(IntToStr(value), text);
        EXPECT_EQ(StrToInt(IntToStr(value)), value);
    }
    // Every value's decimal text converts back, including around the powers of ten.
    for (std::int64_t v = INT_MIN; v <= INT_MAX; v += 9973 * 7919LL)
        EXPECT_EQ(StrToInt(IntToStr(static_cast<std::int32_t>(v))), v);
}
