// SPDX-License-Identifier: MIT
#include "DecimalTextIndex.h"
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

using namespace plexaro;

namespace {

bool BeginsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0 && text.size() >= start.size();
}

// The entries whose decimal texts begin with the text, in list order, read from the texts themselves.
std::vector<std::size_t> Written(const std::vector<std::int32_t>& values, const std::string& text)
{
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < values.size(); ++row)
        if (BeginsWith(IntToStr(values[row]), text))
            rows.push_back(row);
    return rows;
}

std::vector<std::size_t> All(DecimalTextIndex::Walk walk)
{
    std::vector<std::size_t> rows;
    for (std::size_t row = walk.Next(); row != DecimalTextIndex::npos; row = walk.Next())
        rows.push_back(row);
    return rows;
}

// Values at the edges of the groups (texts of five digits and their neighbours), both bounds, 0,
// repeats, and random ones, in no order.
std::vector<std::int32_t> Sample()
{
    std::vector<std::int32_t> values = {7,          70,         700000,      -7,        0,          1,       -1,
                                        10000,      99999,      100000,      -100000,   123456,     1234567, 12345,
                                        INT_MAX,    INT_MIN,    INT_MIN + 1, 214748364, -214748364, 7,       0,
                                        1999999999, 2000000000, 19,          190,       -19,        123450,  1234};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<std::int32_t> small(-3000, 3000);
    for (int i = 0; i < 3000; ++i)
        values.push_back(i % 2 ? any(random) : small(random));
    return values;
}

// Every beginning of every entry's text, and texts that begin no decimal text.
std::vector<std::string> Texts(const std::vector<std::int32_t>& values)
{
    std::vector<std::string> texts = {"",           "-",           "0",     "-0",          "00",          "01",
                                      "+1",         " 1",          "1 ",    "x",           "$1",          "1x",
                                      "-x",         "--",          "٣",     "12345678901", "-2147483649", "2147483648",
                                      "2147483647", "-2147483648", "99999", "100000",      "-1000000000"};
    for (std::size_t i = 0; i < 200; ++i) {
        const std::string text = IntToStr(values[i]);
        for (std::size_t length = 1; length <= text.size(); ++length)
            texts.push_back(text.substr(0, length));
    }
    return texts;
}

} // namespace

struct BeginsCase {
    std::int32_t value;
    const char* text;
    bool begins;
};

// A failing row prints its data, not its bytes.
void PrintTo(const BeginsCase& c, std::ostream* os)
{
    *os << c.value << " begins with \"" << c.text << "\": " << (c.begins ? "yes" : "no");
}

class DecimalTextBeginsWithTest : public ::testing::TestWithParam<BeginsCase> {};

TEST_P(DecimalTextBeginsWithTest, ReadsAsTheWrittenText)
{
    const BeginsCase c = GetParam();
    EXPECT_EQ(DecimalTextBeginsWith(c.value, c.text), c.begins);
    EXPECT_EQ(DecimalTextBeginsWith(c.value, c.text), BeginsWith(IntToStr(c.value), c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalTextBeginsWithTest,
    ::testing::Values(BeginsCase{12, "", true}, BeginsCase{12, "1", true}, BeginsCase{12, "12", true},
                      BeginsCase{12, "123", false}, BeginsCase{12, "012", false}, BeginsCase{12, "+1", false},
                      BeginsCase{12, " 1", false}, BeginsCase{-4, "-", true}, BeginsCase{-4, "-4", true},
                      BeginsCase{4, "-", false}, BeginsCase{0, "0", true}, BeginsCase{0, "-0", false},
                      BeginsCase{INT_MIN, "-2147483648", true}, BeginsCase{INT_MIN, "-21474836480", false}));

struct DecimalCase {
    const char* text;
    bool decimal;
    std::int32_t value;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\" " << (c.decimal ? "is" : "is not") << " decimal text, " << c.value;
}

class IsDecimalTextTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(IsDecimalTextTest, OnlyTheTextTheValueIsWrittenAs)
{
    const DecimalCase c = GetParam();
    std::int32_t value = 12345;
    EXPECT_EQ(IsDecimalText(c.text, value), c.decimal);
    EXPECT_EQ(value, c.decimal ? c.value : 12345);
    if (c.decimal) {
        EXPECT_EQ(IntToStr(value), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IsDecimalTextTest,
                         ::testing::Values(DecimalCase{"5", true, 5}, DecimalCase{"-4", true, -4},
                                           DecimalCase{"0", true, 0}, DecimalCase{"-0", false, 0},
                                           DecimalCase{"007", false, 0}, DecimalCase{"+7", false, 0},
                                           DecimalCase{" 7", false, 0}, DecimalCase{"7 ", false, 0},
                                           DecimalCase{"$7", false, 0}, DecimalCase{"", false, 0},
                                           DecimalCase{"-", false, 0}, DecimalCase{"2147483647", true, INT_MAX},
                                           DecimalCase{"-2147483648", true, INT_MIN},
                                           DecimalCase{"2147483648", false, 0}, DecimalCase{"1e3", false, 0}));

// Count, First and the walk agree with the texts for every beginning of a text, on a list of
// random values and on a list with all entries in one group.
TEST(DecimalTextIndex, FindsWhatTheTextsBeginWith)
{
    std::vector<std::int32_t> oneGroup;
    for (std::int32_t v = 1234500000; v < 1234500000 + 3000; v += 3)
        oneGroup.push_back(v);
    oneGroup.push_back(12345);
    oneGroup.push_back(1234599999);
    for (const std::vector<std::int32_t>& values : {Sample(), oneGroup}) {
        const DecimalTextIndex index(values);
        ASSERT_EQ(index.Values(), values);
        for (const std::string& text : Texts(values)) {
            const std::vector<std::size_t> expected = Written(values, text);
            EXPECT_EQ(index.Count(text), expected.size()) << text;
            EXPECT_EQ(index.First(text), expected.empty() ? DecimalTextIndex::npos : expected.front()) << text;
            EXPECT_EQ(All(index.Matches(text)), expected) << text;
        }
    }
}

// Find and the walk by value give the entries of that value, first to last.
TEST(DecimalTextIndex, FindsEntriesByValue)
{
    const std::vector<std::int32_t> values = Sample();
    const DecimalTextIndex index(values);
    std::vector<std::int32_t> asked(values.begin(), values.begin() + 300);
    asked.insert(asked.end(), {8, -8, 100001, INT_MAX - 1, 2000000001});
    for (const std::int32_t v : asked) {
        std::vector<std::size_t> expected;
        for (std::size_t row = 0; row < values.size(); ++row)
            if (values[row] == v)
                expected.push_back(row);
        EXPECT_EQ(index.Find(v), expected.empty() ? DecimalTextIndex::npos : expected.front()) << v;
        EXPECT_EQ(All(index.Equal(v)), expected) << v;
    }
}

TEST(DecimalTextIndex, AnEmptyListHasNoEntry)
{
    const DecimalTextIndex index;
    for (const char* text : {"", "-", "1"}) {
        EXPECT_EQ(index.Count(text), 0u);
        EXPECT_EQ(index.First(text), DecimalTextIndex::npos);
        EXPECT_TRUE(All(index.Matches(text)).empty());
    }
    EXPECT_EQ(index.Find(0), DecimalTextIndex::npos);
    EXPECT_TRUE(All(index.Equal(0)).empty());
}

// The texts lengthen at each power of ten, and so does the part of a text the groups are made of:
// every 10^k and its neighbours, of both signs, is found by every beginning of its text and by its
// value, as a plain search over the texts finds it.
TEST(DecimalTextIndex, FindsTheValuesAtEveryPowerOfTen)
{
    std::vector<std::int32_t> values;
    for (std::int64_t power = 1; power <= 1000000000; power *= 10)
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            values.push_back(static_cast<std::int32_t>(v));
            values.push_back(static_cast<std::int32_t>(-v));
        }
    const DecimalTextIndex index(values);
    for (const std::int32_t v : values) {
        const std::string text = IntToStr(v);
        for (std::size_t length = 1; length <= text.size(); ++length) {
            const std::string start = text.substr(0, length);
            const std::vector<std::size_t> expected = Written(values, start);
            EXPECT_EQ(index.Count(start), expected.size()) << start;
            EXPECT_EQ(index.First(start), expected.front()) << start;
            EXPECT_EQ(All(index.Matches(start)), expected) << start;
        }
        std::vector<std::size_t> same;
        for (std::size_t row = 0; row < values.size(); ++row)
            if (values[row] == v)
                same.push_back(row);
        EXPECT_EQ(index.Find(v), same.front()) << v;
        EXPECT_EQ(All(index.Equal(v)), same) << v;
    }
}
