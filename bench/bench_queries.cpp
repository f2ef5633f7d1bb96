// SPDX-License-Identifier: MIT
// The search lists against one plain pass over the same matrix that sums its cells.
// Run: build/bench/bench_queries
#include "GraphQueries.h"
#include "MedianReport.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// Times WeightList and DegreeList on two matrices that Shared() fills once. On the sparse one,
// their medians are divided by that of a bare summing pass over the same cells; on the dense one,
// they are set against a fixed goal in milliseconds. main ties the results to the benchmarks by
// registered name, so the names in Register and in the Print calls must agree.
struct Matrices {
    // 5000 vertices, 25,000 edges of random weights from 1 to 1,000,000: nearly every weight distinct.
    plexaro::WeightMatrixT sparse;
    // 1000 vertices, every cell nonzero, symmetric: about half a million distinct weights.
    plexaro::WeightMatrixT dense;

    Matrices()
    {
        std::mt19937 rng(20240607);
        sparse.GrowTo(5000);
        std::uniform_int_distribution<int> vertex(0, 4999);
        std::uniform_int_distribution<std::int32_t> weight(1, 1000000);
        // Only placed edges count: a loop or a pair already joined is drawn again. That makes
        // exactly 25,000 edges, or 50,000 nonzero cells of 25,000,000. Weights start at 1 because
        // a zero cell is taken as free.
        for (int edges = 0; edges < 25000;) {
            const int a = vertex(rng);
            const int b = vertex(rng);
            if (a == b || sparse[a][b] != 0)
                continue;
            sparse[a][b] = sparse[b][a] = weight(rng);
            ++edges;
        }
        dense.GrowTo(1000);
        // A range this wide keeps repeats rare: among 500,500 draws only about 125 are expected to
        // coincide.
        std::uniform_int_distribution<std::int32_t> wide(1, 1000000000);
        for (std::size_t a = 0; a < 1000; ++a)
            for (std::size_t b = a; b < 1000; ++b)
                dense[a][b] = dense[b][a] = wide(rng);
    }
};

Matrices& Shared()
{
    static Matrices m;
    return m;
}

void BM_WeightList5000(benchmark::State& state)
{
    // Each iteration includes making the list and freeing it.
    for (auto _ : state)
        benchmark::DoNotOptimize(plexaro::WeightList(Shared().sparse));
}

void BM_DegreeList5000(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plexaro::DegreeList(Shared().sparse));
}

void BM_SumPass5000(benchmark::State& state)
{
    const plexaro::WeightMatrixT& m = Shared().sparse;
    for (auto _ : state) {
        // 64 bits are needed: 50,000 cells of up to 1,000,000 can add up to 50,000,000,000.
        std::int64_t sum = 0;
        for (std::size_t a = 0; a < m.size(); ++a) {
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < m.size(); ++b)
                sum += row[b];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_WeightList1000Dense(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plexaro::WeightList(Shared().dense));
}

void BM_DegreeList1000Dense(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(plexaro::DegreeList(Shared().dense));
}

} // namespace

int main(int argc, char** argv)
{
    bench::Register("BM_WeightList5000", BM_WeightList5000);
    bench::Register("BM_SumPass5000", BM_SumPass5000);
    bench::Register("BM_DegreeList5000", BM_DegreeList5000);
    bench::Register("BM_WeightList1000Dense", BM_WeightList1000Dense);
    bench::Register("BM_DegreeList1000Dense", BM_DegreeList1000Dense);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Building the matrices falls here, ahead of the timed runs, as this is the first use of
    // Shared().
    std::printf("5000 vertices, 25,000 edges: %zu distinct weights; 1000 vertices, every cell nonzero: %zu\n",
                plexaro::WeightList(Shared().sparse).size(), plexaro::WeightList(Shared().dense).size());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatio(reporter, "WeightList/sum pass, 5000 vertices", "BM_WeightList5000", "BM_SumPass5000", 3);
    bench::PrintRatio(reporter, "DegreeList/sum pass, 5000 vertices", "BM_DegreeList5000", "BM_SumPass5000", 3);
    // The dense matrix has no summing pass to compare with, so the goal is a time, 150 ms, instead
    // of a ratio.
    bench::PrintMedian(reporter, "WeightList, 1000 vertices, every cell nonzero", "BM_WeightList1000Dense", 150);
    bench::PrintMedian(reporter, "DegreeList, 1000 vertices, every cell nonzero", "BM_DegreeList1000Dense", 150);
    benchmark::Shutdown();
    return 0;
}
