// SPDX-License-Identifier: MIT
#include "Errors.h"
#include "GraphState.h"
#include "IntegerText.h"
#include "Limits.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace plexaro;

namespace {

// Creates vertices the way the main window does when every marker loads.
void Create(GraphState& s, int count)
{
    for (int i = 0; i < count; ++i) {
        s.NextVertexNumber();
        s.GrowToCounter();
    }
}

// Records the lines drawn and hands out a fixed weight from a text, as the settings field would.
struct Services {
    std::string weightText = "1";
    std::vector<std::pair<int, int>> lines;
    int conversions = 0;
    EdgeServices Get()
    {
        return {[this] {
                    ++conversions;
                    return StrToInt(weightText);
                },
                [this](std::int32_t a, std::int32_t b) { lines.emplace_back(a, b); }};
    }
};

} // namespace

TEST(GraphState, ResetAndCreation)
{
    GraphState s;
    s.Reset();
    EXPECT_EQ(s.WeightMatrix.size(), 0u);
    EXPECT_EQ(s.PointCount, 0);
    Create(s, 3);
    EXPECT_EQ(s.PointCount, 3);
    ASSERT_EQ(s.WeightMatrix.size(), 3u);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(s.WeightMatrix[a][b], 0);
    EXPECT_EQ(MarkerName(1), "Point1");
    EXPECT_EQ(MarkerName(10), "Point10");
    EXPECT_EQ(VertexNumber("Point12"), 12);
    s.FirstPoint = 7;
    s.EdgeStarted = 1;
    s.Reset();
    EXPECT_EQ(s.WeightMatrix.size(), 0u);
    EXPECT_EQ(s.EdgeStarted, 0);
    EXPECT_EQ(s.PointCount, 0);
    EXPECT_EQ(s.FirstPoint, 7) << "a reset leaves FirstPoint alone";
}

TEST(GraphState, GrowthKeepsCellsAndZeroesTheRest)
{
    GraphState s;
    Create(s, 2);
    s.WeightMatrix[0][1] = s.WeightMatrix[1][0] = 5;
    Create(s, 1);
    ASSERT_EQ(s.WeightMatrix.size(), 3u);
    EXPECT_EQ(s.WeightMatrix[0][1], 5);
    EXPECT_EQ(s.WeightMatrix[1][0], 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.WeightMatrix[2][i], 0);
        EXPECT_EQ(s.WeightMatrix[i][2], 0);
    }

    // A failed creation advances the counter only; the next success grows straight to it.
    s.NextVertexNumber();
    EXPECT_EQ(s.PointCount, 4);
    EXPECT_EQ(s.WeightMatrix.size(), 3u);
    Create(s, 1);
    EXPECT_EQ(s.PointCount, 5);
    ASSERT_EQ(s.WeightMatrix.size(), 5u);
    EXPECT_EQ(s.WeightMatrix[0][1], 5);
    EXPECT_EQ(s.WeightMatrix[1][0], 5);
    for (int a = 0; a < 5; ++a)
        for (int b = 3; b < 5; ++b) {
            EXPECT_EQ(s.WeightMatrix[a][b], 0) << "cell " << a << "," << b;
            EXPECT_EQ(s.WeightMatrix[b][a], 0) << "cell " << b << "," << a;
        }

    // Growth across many reallocations keeps a pattern of cells intact.
    GraphState big;
    for (int n = 1; n <= 300; ++n) {
        Create(big, 1);
        big.WeightMatrix[n - 1][0] = n;
        big.WeightMatrix[0][n - 1] = -n;
    }
    for (int n = 2; n <= 300; ++n) {
        ASSERT_EQ(big.WeightMatrix[n - 1][0], n);
        ASSERT_EQ(big.WeightMatrix[0][n - 1], -n);
        ASSERT_EQ(big.WeightMatrix[n - 1][n - 1], 0);
    }
}

// Growing one vertex at a time to the bound ends with rows of exactly the bound's length, not the
// next doubling (8192 for 5000), and keeps the cells on the way.
TEST(GraphState, GrowthStopsAtTheVertexBound)
{
    const auto bound = static_cast<std::size_t>(plexaro::kMaxVertices);
    plexaro::WeightMatrixT m;
    for (std::size_t n = 1; n <= bound; ++n) {
        m.GrowTo(n);
        m[n - 1][n / 2] = static_cast<std::int32_t>(n);
    }
    EXPECT_EQ(m[1] - m[0], static_cast<std::ptrdiff_t>(bound));
    for (std::size_t n = 1; n <= bound; ++n)
        ASSERT_EQ(m[n - 1][n / 2], static_cast<std::int32_t>(n)) << "row " << n - 1;
}

// Room reserved near the bound is room for the bound: the presses of the last few vertices leave the
// cells where they are. Elsewhere the room is what was asked, as the history counts it.
TEST(GraphState, ReservedRoomNearTheBoundTakesTheLastVertices)
{
    const auto bound = static_cast<std::size_t>(plexaro::kMaxVertices);
    for (const std::size_t reserved : {bound - 1, bound - 300}) {
        plexaro::WeightMatrixT m;
        m.Reserve(reserved);
        m.GrowTo(reserved);
        m[reserved - 1][0] = 7;
        const std::int32_t* cells = m[0];
        m.Reserve(bound);
        m.GrowTo(bound);
        EXPECT_EQ(m[0], cells) << "reserved " << reserved;
        EXPECT_EQ(m[reserved - 1][0], 7);
        EXPECT_EQ(m[1] - m[0], static_cast<std::ptrdiff_t>(bound));
    }
    plexaro::WeightMatrixT m;
    m.Reserve(40);
    m.GrowTo(40);
    EXPECT_EQ(m[1] - m[0], 40);
}

// Undoing a growth: the corner keeps its cells, the cells left outside are cleared, so growing again
// brings back zeros, with and without a reallocation.
TEST(GraphState, ShrinkKeepsTheCornerAndClearsTheRest)
{
    WeightMatrixT m;
    m.GrowTo(4);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = 0; b < 4; ++b)
            m[a][b] = static_cast<std::int32_t>(1 + a * 4 + b);
    m.ShrinkTo(2);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0][0], 1);
    EXPECT_EQ(m[0][1], 2);
    EXPECT_EQ(m[1][0], 5);
    EXPECT_EQ(m[1][1], 6);
    m.ShrinkTo(3);
    EXPECT_EQ(m.size(), 2u) << "ShrinkTo never grows";
    m.GrowTo(4);
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = 0; b < 4; ++b)
            if (a >= 2 || b >= 2) {
                EXPECT_EQ(m[a][b], 0) << "cell " << a << "," << b;
            }
    m.GrowTo(40);
    EXPECT_EQ(m[0][1], 2);
    EXPECT_EQ(m[3][3], 0);
    m.ShrinkTo(0);
    EXPECT_TRUE(m.empty());
    m.GrowTo(2);
    EXPECT_EQ(m[0][0], 0);
}

TEST(GraphState, ResetReleasesAndRegrowsClean)
{
    GraphState s;
    Create(s, 4);
    s.WeightMatrix[3][2] = 9;
    s.Reset();
    Create(s, 4);
    EXPECT_EQ(s.WeightMatrix[3][2], 0);
}

// The edge gesture as event sequences: c = click on vertex, d = double-click on vertex, a = area click.
// A real double-click delivers a click on the same marker first, so "d" rows list that click too.
struct GestureRow {
    const char* name;
    std::vector<std::pair<char, int>> events;
    const char* weight;
    std::vector<std::pair<int, int>> lines; // drawn, in order
    std::vector<std::pair<int, int>> edges; // cells (a, b) expected to hold the weight, both mirrors;
                                            // every other cell keeps what it held before
    int weightValue;
    int edgeStartedAfter;
    int firstPointAfter;
};

TEST(GraphState, EdgeGesture)
{
    const std::vector<GestureRow> rows = {
        {"A then double-click B", {{'c', 1}, {'c', 2}, {'d', 2}}, "1", {{1, 2}}, {{1, 2}}, 1, 0, 1},
        {"A, B, double-click C", {{'c', 1}, {'c', 2}, {'c', 3}, {'d', 3}}, "1", {{1, 3}}, {{1, 3}}, 1, 0, 1},
        {"A, area, double-click B", {{'c', 1}, {'a', 0}, {'c', 2}, {'d', 2}}, "1", {}, {}, 0, 0, 2},
        {"double-click alone is a self-loop", {{'c', 2}, {'d', 2}}, "1", {}, {}, 0, 0, 2},
        {"double-click with nothing begun", {{'d', 2}}, "1", {}, {}, 0, 0, 0},
        {"weight 0 still draws and clears the edge", {{'c', 1}, {'c', 3}, {'d', 3}}, "0", {{1, 3}}, {{1, 3}}, 0, 0, 1},
        {"weight -2", {{'c', 3}, {'c', 1}, {'d', 1}}, "-2", {{3, 1}}, {{3, 1}}, -2, 0, 3},
        {"weight in hex", {{'c', 1}, {'c', 2}, {'d', 2}}, " $10", {{1, 2}}, {{1, 2}}, 16, 0, 1},
        {"area click alone", {{'a', 0}}, "1", {}, {}, 0, 0, 0},
    };
    // Every cell holds a weight of its own before the gesture, so a written 0 shows, and so does a
    // write to the wrong cell.
    const auto before = [](int a, int b) { return 100 + 10 * a + b; };
    for (const GestureRow& row : rows) {
        SCOPED_TRACE(row.name);
        GraphState s;
        Create(s, 3);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                s.WeightMatrix[a][b] = before(a, b);
        Services services;
        services.weightText = row.weight;
        for (const auto& [kind, k] : row.events) {
            if (kind == 'c')
                s.ClickPoint(k);
            if (kind == 'd')
                s.DblClickPoint(k, services.Get());
            if (kind == 'a')
                s.AreaClick();
        }
        EXPECT_EQ(services.lines, row.lines);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                bool isEdge = false;
                for (const auto& [x, y] : row.edges)
                    isEdge |= (a == x - 1 && b == y - 1) || (a == y - 1 && b == x - 1);
                EXPECT_EQ(s.WeightMatrix[a][b], isEdge ? row.weightValue : before(a, b)) << "cell " << a << "," << b;
            }
        EXPECT_EQ(s.EdgeStarted, row.edgeStartedAfter);
        EXPECT_EQ(s.FirstPoint, row.firstPointAfter);
    }
}

TEST(GraphState, BadWeightKeepsTheEdgeBegunAndWritesNothing)
{
    GraphState s;
    Create(s, 2);
    Services services;
    services.weightText = "abc";
    s.ClickPoint(1);
    s.ClickPoint(2);
    try {
        s.DblClickPoint(2, services.Get());
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(s.WeightMatrix[0][1], 0);
    EXPECT_EQ(s.WeightMatrix[1][0], 0);
    EXPECT_TRUE(services.lines.empty());
    EXPECT_EQ(s.EdgeStarted, 1);
    EXPECT_EQ(s.FirstPoint, 1);

    // The next double-click tries the same edge again with the field's text of that moment.
    services.weightText = "8";
    s.ClickPoint(2);
    s.DblClickPoint(2, services.Get());
    EXPECT_EQ(s.WeightMatrix[0][1], 8);
    EXPECT_EQ(s.WeightMatrix[1][0], 8);
    EXPECT_EQ(services.conversions, 3) << "one failed conversion, then one per cell";
}

TEST(GraphState, ExistingEdgeIsOverwritten)
{
    GraphState s;
    Create(s, 2);
    Services services;
    services.weightText = "4";
    s.ClickPoint(1);
    s.ClickPoint(2);
    s.DblClickPoint(2, services.Get());
    services.weightText = "9";
    s.ClickPoint(2);
    s.ClickPoint(1);
    s.DblClickPoint(1, services.Get());
    EXPECT_EQ(s.WeightMatrix[0][1], 9);
    EXPECT_EQ(s.WeightMatrix[1][0], 9);
    EXPECT_EQ(services.lines, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}));
}
