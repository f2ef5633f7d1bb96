// SPDX-License-Identifier: MIT
#include "CountWord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace plexaro;

namespace {

// One count with the word form expected beside it.
struct Row {
    std::int64_t count;
    const char* word;
};

// GoogleTest finds this overload through the type's namespace and shows the count for a failing
// row.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.count;
}

class VerticesWordTest : public testing::TestWithParam<Row> {};

TEST_P(VerticesWordTest, AgreesWithTheCount)
{
    EXPECT_EQ(VerticesWord(GetParam().count), GetParam().word);
}

// The last two digits decide: endings 11 to 14 take "вершин", so 111 differs from 101. Otherwise a
// last digit of 1 gives "вершина", 2 to 4 "вершины", the rest "вершин". Negative counts go by
// magnitude, as -1 and -12 show.
INSTANTIATE_TEST_SUITE_P(Counts, VerticesWordTest,
                         testing::Values(Row{1, "вершина"}, Row{2, "вершины"}, Row{5, "вершин"}, Row{11, "вершин"},
                                         Row{12, "вершин"}, Row{21, "вершина"}, Row{22, "вершины"}, Row{25, "вершин"},
                                         Row{101, "вершина"}, Row{111, "вершин"}, Row{5001, "вершина"},
                                         Row{5002, "вершины"}, Row{0, "вершин"}, Row{4, "вершины"}, Row{14, "вершин"},
                                         Row{5000, "вершин"}, Row{2147483647, "вершин"}, Row{2147483641, "вершина"},
                                         Row{-1, "вершина"}, Row{-12, "вершин"}),
                         [](const testing::TestParamInfo<Row>& info) {
                             // A test name cannot hold a minus sign, so -12 becomes "minus12" and
                             // 21 "count21".
                             const std::int64_t n = info.param.count;
                             return (n < 0 ? "minus" : "count") + std::to_string(n < 0 ? -n : n);
                         });

// The same rule with another noun: 113 takes the third form despite its final 3.
TEST(CountWord, TakesTheFormsItIsGiven)
{
    EXPECT_EQ(CountWord(3, "ребро", "ребра", "ребер"), "ребра");
    EXPECT_EQ(CountWord(31, "ребро", "ребра", "ребер"), "ребро");
    EXPECT_EQ(CountWord(113, "ребро", "ребра", "ребер"), "ребер");
}

} // namespace
