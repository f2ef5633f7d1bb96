// SPDX-License-Identifier: MIT
#include "Errors.h"
#include "GraphQueries.h"
#include "IntegerText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace plexaro;

namespace {

using Rows = std::vector<std::vector<std::int32_t>>;

// rows[a][b] becomes m[a][b]. Grown in two steps, so the storage's row stride is not the size.
WeightMatrixT FromRows(const Rows& rows)
{
    const std::size_t n = rows.size();
    WeightMatrixT m;
    m.GrowTo(n / 2 + 1 < n ? n / 2 + 1 : n);
    m.GrowTo(n);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            m[a][b] = rows[a][b];
    return m;
}

struct QueryCase {
    const char* name;
    Rows rows;
    ValueList degrees;
    ValueList weights;
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> byDegree;
    std::vector<std::pair<std::int32_t, std::vector<VertexPair>>> byWeight;
};

const QueryCase kCases[] = {
    {"FourVerticesOneAlone",
     // Edges 1-2 of weight 5, 1-3 of weight 2 and 2-3 of weight 5, stored in both mirror cells.
     {{0, 5, 2, 0}, {5, 0, 5, 0}, {2, 5, 0, 0}, {0, 0, 0, 0}},
     {2, 0},
     {5, 2},
     {{2, {1, 2, 3}}, {0, {}}, {4, {}}, {1, {}}, {-1, {}}},
     {{5, {{1, 2}, {2, 3}}}, {2, {{1, 3}}}, {0, {}}, {7, {}}}},
    {"LoadedWithADiagonalCell",
     {{0, 3}, {3, 7}},
     {1, 2},
     {3, 7},
     {{1, {1, 2}}, {2, {}}},
     {{7, {{2, 2}}}, {3, {{1, 2}}}}},
    {"LoadedWithOneAsymmetricCell", {{0, 3}, {0, 0}}, {0, 1}, {3}, {{1, {2}}, {2, {}}}, {{3, {{1, 2}}}}},
    {"NegativeWeight",
     {{0, 4, -4}, {4, 0, 0}, {-4, 0, 0}},
     {2, 1},
     {4, -4},
     {{1, {2, 3}}, {2, {1}}, {3, {}}},
     {{-4, {{1, 3}}}, {4, {{1, 2}}}}},
    {"Empty", {}, {}, {}, {{0, {}}, {1, {}}}, {{0, {}}, {1, {}}, {-1, {}}}},
};

// A failing row prints its name, not its bytes.
void PrintTo(const QueryCase& row, std::ostream* os)
{
    *os << row.name;
}

class Queries : public testing::TestWithParam<QueryCase> {};

TEST_P(Queries, ListsAndMatches)
{
    const QueryCase& row = GetParam();
    const WeightMatrixT m = FromRows(row.rows);
    EXPECT_EQ(DegreeList(m), row.degrees);
    EXPECT_EQ(WeightList(m), row.weights);
    for (const auto& [d, vertices] : row.byDegree)
        EXPECT_EQ(MatchDegree(d, m), vertices) << "degree " << d;
    for (const auto& [w, pairs] : row.byWeight) {
        const FoundEdges found = EdgesOfWeight(w, m, 10);
        EXPECT_EQ(found.named, pairs) << "weight " << w;
        EXPECT_EQ(found.count, pairs.size()) << "weight " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(SmallMatrices, Queries, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(Queries, MatchNumberBoundsToOneToN)
{
    const struct {
        std::int32_t k;
        std::size_t n;
        std::vector<std::int32_t> found;
    } rows[] = {
        {4, 4, {4}}, {1, 4, {1}}, {5, 4, {}},          {0, 4, {}},
        {-1, 4, {}}, {1, 0, {}},  {INT_MAX, 5000, {}}, {INT_MIN, 5000, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MatchNumber(row.k, row.n), row.found) << row.k << " of " << row.n;
}

TEST(Queries, NumberListRunsFromOneToTheCount)
{
    EXPECT_EQ(NumberList(0), ValueList{});
    EXPECT_EQ(NumberList(-3), ValueList{});
    EXPECT_EQ(NumberList(3), (ValueList{1, 2, 3}));
}

TEST(Queries, DoubleNumComparesValues)
{
    EXPECT_TRUE(DoubleNum(5, {"3", "5", "5"}));
    EXPECT_FALSE(DoubleNum(5, {}));
    EXPECT_TRUE(DoubleNum(7, {"007"}));
    EXPECT_TRUE(DoubleNum(31, {" $1F"}));
    EXPECT_FALSE(DoubleNum(4, {"3", "5"}));
    // The first match ends the walk: an entry after it is never converted.
    EXPECT_TRUE(DoubleNum(3, {"3", "abc"}));
    try {
        DoubleNum(4, {"3", "abc"});
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

// The rules as they read, with DoubleNum over the texts listed so far and the columns walked
// directly; the values of those texts.
ValueList PlainDegreeList(const WeightMatrixT& m)
{
    TextList list;
    ValueList values;
    for (std::size_t b = 0; b < m.size(); ++b) {
        std::int32_t count = 0;
        for (std::size_t a = 0; a < m.size(); ++a)
            count += m[a][b] != 0;
        if (!DoubleNum(count, list)) {
            list.push_back(IntToStr(count));
            values.push_back(count);
        }
    }
    return values;
}

ValueList PlainWeightList(const WeightMatrixT& m)
{
    TextList list;
    ValueList values;
    for (std::size_t b = 0; b < m.size(); ++b)
        for (std::size_t a = 0; a < m.size(); ++a)
            if (m[a][b] != 0 && !DoubleNum(m[a][b], list)) {
                list.push_back(IntToStr(m[a][b]));
                values.push_back(m[a][b]);
            }
    return values;
}

std::vector<std::int32_t> PlainMatchDegree(std::int32_t d, const WeightMatrixT& m)
{
    std::vector<std::int32_t> found;
    if (d <= 0 || static_cast<std::size_t>(d) > m.size())
        return found;
    for (std::size_t b = 0; b < m.size(); ++b) {
        std::int32_t degree = 0;
        for (std::size_t a = 0; a < m.size(); ++a)
            degree += a != b && m[a][b] != 0;
        if (degree == d)
            found.push_back(static_cast<std::int32_t>(b + 1));
    }
    return found;
}

// Each pair of vertices {p, q} joined by a cell of weight w either way, once, where its first cell
// along the rows stands.
std::vector<VertexPair> PlainEdgesOfWeight(std::int32_t w, const WeightMatrixT& m)
{
    std::vector<VertexPair> found;
    std::vector<std::vector<bool>> met(m.size(), std::vector<bool>(m.size(), false));
    for (std::size_t a = 0; a < m.size(); ++a)
        for (std::size_t b = 0; b < m.size(); ++b) {
            const std::size_t p = std::min(a, b), q = std::max(a, b);
            if (w != 0 && m[a][b] == w && !met[p][q]) {
                met[p][q] = true;
                found.emplace_back(static_cast<std::int32_t>(p + 1), static_cast<std::int32_t>(q + 1));
            }
        }
    return found;
}

TEST(Queries, AgreeWithTheRulesOnRandomMatrices)
{
    std::mt19937 rng(20240607);
    // Few distinct weights and many zeros, so values repeat across rows and columns; sizes cross
    // the 64-cell blocks the rows are read in and the 32-column bands of the weight list. Rounds 4
    // and 5 are symmetric, as the mouse makes edges, whose mirror cells the weight list passes
    // over; in round 5 a few cells then differ from their mirrors, as the weight table can leave them.
    std::uniform_int_distribution<std::int32_t> weight(-6, 6);
    std::uniform_int_distribution<std::int32_t> wide(-1000, 1000);
    std::uniform_int_distribution<int> zero(0, 2);
    for (std::size_t n : {1u, 2u, 3u, 7u, 31u, 32u, 33u, 63u, 64u, 65u, 130u}) {
        for (int round = 0; round < 6; ++round) {
            Rows rows(n, std::vector<std::int32_t>(n, 0));
            for (auto& r : rows)
                for (auto& cell : r)
                    cell = zero(rng) == 0 ? (round >= 3 ? wide(rng) : weight(rng)) : 0;
            // Every cell nonzero, as in a loaded complete graph.
            if (round == 2)
                for (auto& r : rows)
                    for (auto& cell : r)
                        cell = cell != 0 ? cell : 1;
            if (round == 0)
                rows[0][n - 1] = INT_MIN;
            if (round >= 4)
                for (std::size_t a = 0; a < n; ++a)
                    for (std::size_t b = 0; b < a; ++b)
                        rows[b][a] = rows[a][b];
            if (round == 5)
                for (std::size_t i = 0; i < n / 4 + 1; ++i)
                    rows[std::size_t(rng()) % n][std::size_t(rng()) % n] = wide(rng);
            const WeightMatrixT m = FromRows(rows);
            SCOPED_TRACE(testing::Message() << "n " << n << " round " << round);
            EXPECT_EQ(DegreeList(m), PlainDegreeList(m));
            EXPECT_EQ(WeightList(m), PlainWeightList(m));
            for (std::int32_t d = -1; d <= static_cast<std::int32_t>(n) + 1; ++d)
                ASSERT_EQ(MatchDegree(d, m), PlainMatchDegree(d, m)) << "degree " << d;
            for (const std::int32_t w : {-7, -6, -1, 0, 1, 3, 6, INT_MIN}) {
                const std::vector<VertexPair> all = PlainEdgesOfWeight(w, m);
                ASSERT_EQ(EdgesOfWeight(w, m, SIZE_MAX).named, all) << "weight " << w;
                // The count is of all of them, whatever the number named.
                const FoundEdges first = EdgesOfWeight(w, m, 1);
                ASSERT_EQ(first.count, all.size()) << "weight " << w;
                ASSERT_EQ(first.named,
                          std::vector<VertexPair>(all.begin(), all.begin() + std::min<std::size_t>(1, all.size())));
            }
        }
    }
}

// Many distinct weights, as in a dense graph whose every edge has a weight of its own: the list
// keeps them all, each at its first place, through the growth of the set that remembers them.
TEST(Queries, WeightListKeepsManyDistinctWeightsInTheirFirstOrder)
{
    std::mt19937 rng(20261224);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    for (const bool symmetric : {true, false}) {
        const std::size_t n = 400;
        Rows rows(n, std::vector<std::int32_t>(n, 0));
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b)
                rows[a][b] = symmetric && b < a ? rows[b][a] : any(rng);
        const WeightMatrixT m = FromRows(rows);
        // The rule with a set of the weights listed so far in place of DoubleNum over the list.
        ValueList expected;
        std::unordered_set<std::int32_t> listed;
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t a = 0; a < n; ++a)
                if (m[a][b] != 0 && listed.insert(m[a][b]).second)
                    expected.push_back(m[a][b]);
        SCOPED_TRACE(symmetric ? "symmetric" : "every cell its own");
        ASSERT_GT(expected.size(), symmetric ? 80000u : 159000u);
        EXPECT_EQ(WeightList(m), expected);
    }
}

} // namespace
