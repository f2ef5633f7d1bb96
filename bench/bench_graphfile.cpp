// SPDX-License-Identifier: MIT
// Graph text file speed against the bare standard conversions on the same bytes:
// reading through GraphTextReader, one number at a time and many at once (on this thread, and in
// parts on threads), vs std::from_chars over the file already in memory, and SaveGraph vs
// std::to_chars into one buffer with one write and the same file steps.
#include "GraphTextFile.h"
#include "MedianReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every benchmark works on one Fixture, which Shared() builds on first use: a random matrix, the
// file SaveGraph made of it, and that file's bytes in memory. The readers go over the file or the
// bytes and add the numbers up; the writers put files of their own beside it. main registers the
// functions, runs them and divides the median times by PrintRatio, which finds them by registered
// name, so a name changed in Register must be changed there too.
constexpr std::size_t kVertices = 2000;

struct Fixture {
    fs::path dir;
    std::string graphPath;
    std::string bytes; // the saved file, in memory
    plexaro::WeightMatrixT matrix;

    Fixture()
    {
        // mkdtemp writes the unique name over the six X's, so it needs the string's own writable
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "plexaro-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        graphPath = (dir / "Graph.txt").string();

        matrix.GrowTo(kVertices);
        // The fixed seed gives the same weights on each run with the same standard library, so the
        // file's size and the timings can be compared between runs.
        std::mt19937 rng(20240601);
        std::uniform_int_distribution<std::int32_t> weight(-1000, 1000);
        for (std::size_t a = 0; a < kVertices; ++a)
            for (std::size_t b = 0; b < kVertices; ++b)
                matrix[a][b] = weight(rng);
        plexaro::SaveGraph(matrix, graphPath);
        std::ifstream in(graphPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Fixture()
    {
        // With an error_code a failed removal is ignored; the throwing overload would end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

// The vertex count followed by every cell: 2000 * 2000 + 1 = 4,000,001 numbers.
constexpr std::size_t kNumbers = kVertices * kVertices + 1;

void BM_ReadGraphTextReader(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        plexaro::GraphTextReader r(f.graphPath);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < kNumbers; ++i)
            sum += r.NextNumber();
        r.Finish();
        // Makes the sum count as used, so that the compiler cannot drop the work that led to it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// As F3 asks for them: the count, then bands of lines of about a million numbers.
void ReadInBands(benchmark::State& state, const plexaro::JobRunner& run)
{
    Fixture& f = Shared();
    // Rounded down to whole lines: 1,048,576 / 2000 is 524 lines, so a band is 1,048,000 numbers.
    // The 4,000,000 cells then take three full bands and a last one of 856,000.
    const std::size_t band = (std::size_t{1} << 20) / kVertices * kVertices;
    std::vector<std::int32_t> out(band);
    for (auto _ : state) {
        plexaro::GraphTextReader r(f.graphPath);
        std::int64_t sum = r.NextNumber();
        // Starts at 1 because the vertex count has already been read.
        for (std::size_t done = 1; done < kNumbers;) {
            const std::size_t asked = std::min(band, kNumbers - done);
            std::size_t delivered = 0;
            r.ReadNumbers(out.data(), asked, delivered, run);
            for (std::size_t i = 0; i < asked; ++i)
                sum += out[i];
            done += asked;
        }
        r.Finish();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_ReadNumbers(benchmark::State& state)
{
    ReadInBands(state, nullptr);
}

// Threads made anew for every stretch, so their start is in the figure, as a crew's waking is.
void Threads(std::size_t count, const std::function<void(std::size_t)>& job)
{
    // fetch_add hands each index to exactly one thread; a thread stops at the first index not
    // below count.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            job(i);
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0, which counts as 1 and gives no helpers. On 8 hardware
    // threads there are 7 helpers, the calling thread being the eighth worker.
    const unsigned helpers = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    // The helpers use next, work's captures and job by reference, so all must have ended before
    // this returns.
    for (std::thread& t : threads)
        t.join();
}

void BM_ReadNumbersOnThreads(benchmark::State& state)
{
    ReadInBands(state, Threads);
}

void BM_ReadFromChars(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        const char* p = f.bytes.data();
        const char* const end = p + f.bytes.size();
        std::int64_t sum = 0;
        std::size_t count = 0;
        for (;;) {
            // from_chars does not skip blanks itself. The loop moves on only past these three
            // characters and past numbers, so the bytes must hold nothing else.
            while (p < end && (*p == ' ' || *p == '\r' || *p == '\n'))
                ++p;
            if (p == end)
                break;
            std::int32_t v = 0;
            const auto res = std::from_chars(p, end, v);
            sum += v;
            ++count;
            p = res.ptr;
        }
        // Guards the comparison: a loop that found another number of numbers did not do the
        // reader's work, and its time would mean nothing.
        if (count != kNumbers)
            state.SkipWithError("wrong number count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_SaveGraph(benchmark::State& state)
{
    Fixture& f = Shared();
    // A name other than Graph.txt, which the reading benchmarks still need. From the second
    // iteration on, the save replaces an existing file.
    const std::string target = (f.dir / "Saved.txt").string();
    for (auto _ : state)
        plexaro::SaveGraph(f.matrix, target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void Fail(benchmark::State& state, const char* what)
{
    // errno is read here, so call this before anything else can change it.
    state.SkipWithError((std::string(what) + ": " + std::to_string(errno)).c_str());
}

void BM_SaveToCharsOneWrite(benchmark::State& state)
{
    Fixture& f = Shared();
    const plexaro::WeightMatrixT& m = f.matrix;
    const std::string target = (f.dir / "Baseline.txt").string();
    // In the target's own folder, since rename cannot move a file between file systems.
    const std::string temp = (f.dir / ".Baseline.txt.tmp").string();
    // The buffer below allows 12 characters a cell: 11 for the longest number, -2147483648, and
    // one for the space. Add two a line for the line break and 32 for the count's line: 48,004,032
    // bytes for 2000 vertices.
    const std::size_t n = m.size();
    // Allocated once, so the bare side pays no page faults for it.
    std::unique_ptr<char[]> buffer(new char[n * n * 12 + n * 2 + 32]);
    for (auto _ : state) {
        char* out = std::to_chars(buffer.get(), buffer.get() + 32, n).ptr;
        *out++ = '\r';
        *out++ = '\n';
        // Line b holds m[0][b], m[1][b] and so on, so neighbouring numbers in the file come from
        // different matrix rows.
        for (std::size_t b = 0; b < n; ++b) {
            for (std::size_t a = 0; a < n; ++a) {
                out = std::to_chars(out, out + 12, m[a][b]).ptr;
                *out++ = ' ';
            }
            *out++ = '\r';
            *out++ = '\n';
        }
        // O_EXCL refuses a name that exists; the rename at the end of each iteration frees it for
        // the next.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            Fail(state, "open");
            break;
        }
        const char* p = buffer.get();
        // write may take fewer bytes than asked, so it goes on from where it stopped. An error
        // leaves p short of out, which the check below sees.
        while (p < out) {
            const ssize_t put = ::write(fd, p, static_cast<std::size_t>(out - p));
            if (put <= 0)
                break;
            p += put;
        }
        const bool ok = p == out && ::fsync(fd) == 0;
        // close stands first so that the descriptor is closed even after a failed write. The
        // rename is reached only when everything before it succeeded, so a partial file does not
        // replace the target.
        if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
            Fail(state, "write");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    bench::Register("BM_ReadGraphTextReader", BM_ReadGraphTextReader);
    bench::Register("BM_ReadNumbers", BM_ReadNumbers);
    bench::Register("BM_ReadNumbersOnThreads", BM_ReadNumbersOnThreads);
    bench::Register("BM_ReadFromChars", BM_ReadFromChars);
    bench::Register("BM_SaveGraph", BM_SaveGraph);
    bench::Register("BM_SaveToCharsOneWrite", BM_SaveToCharsOneWrite);
    // Initialize takes its own options out of argv; whatever is left over ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The first call of Shared(), so the fixture is built here and not inside a timed run.
    std::printf("Graph.txt: %zu vertices, %zu numbers, %zu bytes\n", kVertices, kNumbers, Shared().bytes.size());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The goals are only printed and do not change the exit code. A pair lacking a median, as when
    // a filter left one out, prints nothing.
    bench::PrintRatio(reporter, "reader/from_chars", "BM_ReadGraphTextReader", "BM_ReadFromChars", 3);
    bench::PrintRatio(reporter, "many at once/from_chars", "BM_ReadNumbers", "BM_ReadFromChars", 3);
    bench::PrintRatio(reporter, "many at once on threads/from_chars", "BM_ReadNumbersOnThreads", "BM_ReadFromChars", 3);
    bench::PrintRatio(reporter, "save/to_chars+write", "BM_SaveGraph", "BM_SaveToCharsOneWrite", 2);
    benchmark::Shutdown();
    return 0;
}
