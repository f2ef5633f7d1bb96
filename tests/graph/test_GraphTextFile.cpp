// SPDX-License-Identifier: MIT
#include "GraphFiles.h"
#include "GraphTextFile.h"
#include "OpenFiles.h"
#include "PrivateDevice.h"

#include "Errors.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- saving: exact bytes ----

struct SaveFixtureRow {
    const char* name;
    std::size_t n;
    std::vector<Cell> cells;
    std::string bytes;
};
PRINTS_AS_NAME(SaveFixtureRow)

// The graph text of n vertices with these cells, every other cell 0, built number by number.
std::string ExpectedText(std::size_t n, const std::vector<Cell>& cells)
{
    std::vector<std::vector<std::int32_t>> w(n, std::vector<std::int32_t>(n, 0));
    for (const Cell& c : cells)
        w[c.a][c.b] = c.w;
    std::string text = std::to_string(n) + "\r\n";
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t a = 0; a < n; ++a)
            text += std::to_string(w[a][b]) + " ";
        text += "\r\n";
    }
    return text;
}

// 1000 vertices whose one line of longest numbers starts too near the end of the save's 1 MiB
// buffer to fit: after the count line (6 bytes) and 518 lines of zeros (2002 bytes each) 11534
// bytes are left, short of its 11992 bytes by less than a byte per number.
SaveFixtureRow MostNegativeLineAtTheBufferEnd()
{
    constexpr std::size_t n = 1000;
    constexpr std::size_t b = 518;
    static_assert((std::size_t{1} << 20) - 6 - b * 2002 < (n - 1) * 12 + 2 + 2);
    static_assert((std::size_t{1} << 20) - 6 - b * 2002 >= (n - 1) * 11 + 2 + 2);
    std::vector<Cell> cells;
    for (std::size_t a = 0; a < n; ++a)
        if (a != b)
            cells.push_back({a, b, INT32_MIN});
    return {"MostNegativeLineAtTheBufferEnd", n, cells, ExpectedText(n, cells)};
}

using SaveBytes = GraphTextFileParamTest<SaveFixtureRow>;

TEST_P(SaveBytes, WritesExactly)
{
    const SaveFixtureRow& row = GetParam();
    SaveGraph(MakeMatrix(row.n, row.cells));
    EXPECT_EQ(ReadFile("Graph.txt"), row.bytes);
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, SaveBytes,
                         ::testing::Values(SaveFixtureRow{"EmptyGraph", 0, {}, Bytes("0\r\n")},
                                           SaveFixtureRow{
                                               "TwoVerticesOneWayWeights",
                                               2,
                                               {{1, 0, 9}, {0, 1, 4}},
                                               Bytes("\x32\x0D\x0A\x30\x20\x39\x20\x0D\x0A\x34\x20\x30\x20\x0D\x0A")},
                                           SaveFixtureRow{"ThreeVerticesMirroredEdges",
                                                          3,
                                                          {{0, 1, 4}, {1, 0, 4}, {1, 2, -7}, {2, 1, -7}},
                                                          Bytes("3\r\n0 4 0 \r\n4 0 -7 \r\n0 -7 0 \r\n")},
                                           SaveFixtureRow{"ExtremeWeights",
                                                          2,
                                                          {{0, 0, INT32_MIN}, {1, 1, INT32_MAX}},
                                                          Bytes("2\r\n-2147483648 0 \r\n0 2147483647 \r\n")},
                                           MostNegativeLineAtTheBufferEnd()),
                         RowName<SaveFixtureRow>);

// ---- saving then reading ----

class RoundTrip : public GraphTextFileParamTest<std::size_t> {};

TEST_P(RoundTrip, ReaderGivesBackEveryCell)
{
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const WeightMatrixT m = RandomMatrix(GetParam(), seed);
        SaveGraph(m);
        ExpectFileHolds("Graph.txt", m);
    }
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, RoundTrip, ::testing::Values(0, 1, 7, 64, 300));

// Short writes (as to a pipe or a full quota edge) and writes interrupted by a signal before
// writing anything (as on network and FUSE folders) still put every byte down, in order.
struct WriteRetryRow {
    const char* name;
    WriteFault fault;
};
PRINTS_AS_NAME(WriteRetryRow)

using WriteRetry = GraphTextFileParamTest<WriteRetryRow>;

TEST_P(WriteRetry, LeavesTheSameFile)
{
    const WriteRetryRow& row = GetParam();
    const WeightMatrixT m = RandomMatrix(200, 9);
    SaveGraph(m, "whole.txt");
    InjectWrite(row.fault);
    ASSERT_EQ(ErrorCode([&] { SaveGraph(m); }), std::nullopt);
    plexaro::detail::SetWriteForTesting(nullptr);
    EXPECT_GT(g_writeFault.calls, row.fault.failAtCall);
    EXPECT_EQ(ReadFile("Graph.txt"), ReadFile("whole.txt"));
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, WriteRetry,
                         ::testing::Values(WriteRetryRow{"ShortChunk1", {0, 0, 1, 0}},
                                           WriteRetryRow{"ShortChunk4093", {0, 0, 4093, 0}},
                                           WriteRetryRow{"ShortChunk70000", {0, 0, 70000, 0}},
                                           WriteRetryRow{"InterruptedFirstWrite", {1, EINTR, 0, 0}},
                                           WriteRetryRow{"InterruptedMidFile", {3, EINTR, 4093, 0}}),
                         RowName<WriteRetryRow>);

// ---- reading ----

struct ReadRow {
    const char* name;
    std::string bytes;
    std::vector<std::int32_t> numbers; // read in this order
    int error; // then the next call fails with this code; 0: nothing more is read
};

const std::string k40Zeros(40, '0');
const std::string kCutRun = std::string(31, '0') + "1" + "00000009";

const ReadRow kReadRows[] = {
    {"CountOnly", Bytes("0\r\n"), {0, 0, 0}, 0},
    {"TwoVertexFile", Bytes("2\r\n0 9 \r\n4 0 \r\n"), {2, 0, 9, 4, 0, 0, 0}, 0},
    {"Tabs", Bytes("2\t0\t9\t4\t0\t"), {2, 0, 9, 4, 0, 0}, 0},
    {"LfOnly", Bytes("2\n0 9 \n4 0 \n"), {2, 0, 9, 4, 0, 0}, 0},
    {"CrOnly", Bytes("2\r0 9 \r4 0 \r"), {2, 0, 9, 4, 0, 0}, 0},
    {"NoFinalLineEnd", Bytes("2\r\n0 9 \r\n4 0"), {2, 0, 9, 4, 0, 0}, 0},
    {"EmptyFile", Bytes(""), {0, 0, 0}, 0},
    {"SeparatorsOnly", Bytes(" \t\r\n\0\x01\x19\x1b\x1f "), {0, 0, 0}, 0},
    {"ControlBytesSeparate",
     Bytes("1\x01"
           "2\0"
           "3\x1f"
           "4"),
     {1, 2, 3, 4, 0},
     0},
    {"CtrlZEndsData", Bytes("1 2\x1a 3 4"), {1, 2, 0, 0, 0}, 0},
    {"CtrlZRightAfterNumber",
     Bytes("12\x1a"
           "34"),
     {12, 0, 0},
     0},
    {"CtrlZHidesBadText", Bytes("5\x1a abc"), {5, 0, 0}, 0},
    {"CtrlZFirst",
     Bytes("\x1a"
           "7"),
     {0, 0},
     0},
    {"PlusSign", Bytes("+5"), {5, 0}, 0},
    {"LeadingZeros", Bytes("007"), {7, 0}, 0},
    {"DollarHex", Bytes("$1F"), {31, 0}, 0},
    {"ZeroXHex", Bytes("0x1F"), {31, 0}, 0},
    {"NegativeHex", Bytes("-$10"), {-16, 0}, 0},
    {"Int32Extremes", Bytes("-2147483648 2147483647"), {INT32_MIN, INT32_MAX, 0}, 0},
    {"MinusZero", Bytes("-0"), {0, 0}, 0},
    {"Letters", Bytes("abc"), {}, 106},
    {"Fraction", Bytes("1.5"), {}, 106},
    {"DigitsThenLetters", Bytes("12abc"), {}, 106},
    {"JustPastInt32Max", Bytes("2147483648"), {}, 106},
    {"JustPastInt32Min", Bytes("-2147483649"), {}, 106},
    {"LoneSign", Bytes("-"), {}, 106},
    {"Utf8BomBeforeCount",
     Bytes("\xEF\xBB\xBF"
           "2\r\n0 9 \r\n4 0 \r\n"),
     {},
     106},
    {"HighBytes", Bytes("3 \xC3\xA9"), {3}, 106},
    {"BadTextAfterNumbers", Bytes("3 1 x"), {3, 1}, 106},
    {"FortyZeros", k40Zeros, {0, 0, 0}, 0},
    {"FortyZerosThenFive", k40Zeros + " 5", {0, 0, 5, 0}, 0},
    {"LongRunCutAfter32Bytes", kCutRun, {1, 9, 0}, 0},
    {"LongLeadingZerosFitIn32", std::string(30, '0') + "42", {42, 0}, 0},
    {"FileEndsEarly", Bytes("3\r\n0 4 \r\n"), {3, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"TextAfterWantedNumbersUnread", Bytes("1 5 \r\nnot a number"), {1, 5}, 0},
};

struct ReadCase {
    ReadRow row;
    std::size_t chunk; // most bytes one read(2) gives; 0: as the file allows
    bool trailing; // separators appended to the row's bytes
    std::string name;
};
PRINTS_AS_NAME(ReadCase)

// The reader takes a number in one pass only while more than kMaxToken bytes are left in its
// buffer, which no row's bytes give on their own: with trailing separators every token of a row,
// bad ones included, reaches that path too (when reads are not cut short).
const std::string kTrailingSeparators = std::string(GraphTextReader::kMaxToken + 8, ' ') + "\r\n";

std::vector<ReadCase> ReadCases()
{
    std::vector<ReadCase> cases;
    for (const ReadRow& row : kReadRows)
        for (bool trailing : {false, true})
            for (std::size_t chunk : {0u, 1u, 5u})
                cases.push_back({row, chunk, trailing,
                                 std::string(row.name) + (trailing ? "_TrailingSeparators" : "")
                                     + (chunk ? "_ReadsOf" + std::to_string(chunk) : "")});
    return cases;
}

using Reading = GraphTextFileParamTest<ReadCase>;

TEST_P(Reading, GivesNumbersThenEndOrError)
{
    const ReadCase& c = GetParam();
    WriteFile("Graph.txt", c.row.bytes + (c.trailing ? kTrailingSeparators : ""));
    GraphTextReader r("Graph.txt", c.chunk ? InjectRead({0, 0, c.chunk, 0}) : plexaro::SystemFiles());
    for (std::size_t i = 0; i < c.row.numbers.size(); ++i)
        ASSERT_EQ(r.NextNumber(), c.row.numbers[i]) << "number " << i;
    if (c.row.error) {
        std::string message;
        EXPECT_EQ(ErrorCode([&] { r.NextNumber(); }, &message), c.row.error);
        EXPECT_EQ(message, EInOutError(c.row.error).what());
    }
    EXPECT_NO_THROW(r.Finish());
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, Reading, ::testing::ValuesIn(ReadCases()), RowName<ReadCase>);

// Texts and ends that straddle the reader's block boundary, at every offset around it.
TEST_F(GraphTextFileTest, TextsAcrossBlockBoundary)
{
    struct Tail {
        std::string bytes;
        std::vector<std::int32_t> numbers;
    };
    const Tail tails[] = {
        {kCutRun + " 5", {1, 9, 5, 0}},
        {"-2147483648\r\n12", {INT32_MIN, 12, 0}},
        {Bytes("12\x1a"
               "34"),
         {12, 0, 0}},
        {"0x7fffffff", {INT32_MAX, 0}},
    };
    const std::size_t k = GraphTextReader::kBufferSize;
    for (const Tail& tail : tails) {
        for (std::size_t lead = k - 40; lead <= k + 2; ++lead) {
            WriteFile("Graph.txt", std::string(lead, ' ') + tail.bytes);
            GraphTextReader r;
            for (std::size_t i = 0; i < tail.numbers.size(); ++i)
                ASSERT_EQ(r.NextNumber(), tail.numbers[i])
                    << "lead " << lead << " number " << i << " of " << tail.bytes;
            r.Finish();
        }
    }
}

// Reading goes by blocks, and after the end of the data nothing more is asked of the file.
TEST_F(GraphTextFileTest, ReadsByBlocksAndStopsAtEnd)
{
    const std::string tailAfterEnd = Bytes("\x1a trailing bytes never read");
    const std::string inputs[] = {"", "1", "1 2 3\r\n", std::string(3 * GraphTextReader::kBufferSize, ' ') + "8",
                                  "4" + tailAfterEnd + std::string(2 * GraphTextReader::kBufferSize, 'z')};
    for (const std::string& bytes : inputs) {
        WriteFile("Graph.txt", bytes);
        GraphTextReader r("Graph.txt", InjectRead({0, 0, 0, 0}));
        int guard = 0;
        while (guard++ < 10 && r.NextNumber() != 0) {
        }
        const int callsAtEnd = g_readFault.calls;
        EXPECT_LE(static_cast<std::size_t>(callsAtEnd), bytes.size() / GraphTextReader::kBufferSize + 2)
            << "size " << bytes.size();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(r.NextNumber(), 0);
        EXPECT_EQ(g_readFault.calls, callsAtEnd) << "size " << bytes.size();
        r.Finish();
    }
}

struct ReadErrorRow {
    const char* name;
    int failAtCall;
    int err;
};
PRINTS_AS_NAME(ReadErrorRow)

using ReadErrors = GraphTextFileParamTest<ReadErrorRow>;

TEST_P(ReadErrors, ReportTheMappedCode)
{
    const ReadErrorRow& row = GetParam();
    // Two full blocks of "1 " and more, so a failure at call 2 comes mid-file.
    std::string bytes;
    while (bytes.size() < 2 * GraphTextReader::kBufferSize + 10)
        bytes += "1 ";
    WriteFile("Graph.txt", bytes);
    GraphTextReader r("Graph.txt", InjectRead({row.failAtCall, row.err, 0, 0}));
    const std::optional<int> code = ErrorCode([&] {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (r.NextNumber() != 1)
                return;
    });
    EXPECT_EQ(code, plexaro::WindowsCodeFromErrno(row.err));
    EXPECT_EQ(g_readFault.calls, row.failAtCall);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, ReadErrors,
                         ::testing::Values(ReadErrorRow{"FirstBlockEio", 1, EIO},
                                           ReadErrorRow{"SecondBlockEio", 2, EIO},
                                           ReadErrorRow{"SecondBlockEnxio", 2, ENXIO},
                                           ReadErrorRow{"FirstBlockEacces", 1, EACCES}),
                         RowName<ReadErrorRow>);

// ---- many numbers at once ----

// read(2) from a text in memory: at most `chunk` bytes a call (0: as asked); the call that would
// give byte `failAt` fails with EIO instead. Every call is recorded.
struct MemoryReads {
    std::string text;
    std::size_t chunk = 0;
    std::size_t failAt = SIZE_MAX;
    std::size_t offset = 0;
    std::vector<std::pair<std::size_t, ssize_t>> calls; // asked, given
};
MemoryReads g_memory;

ssize_t ReadFromMemory(int, void* data, size_t size)
{
    std::size_t give = std::min(size, g_memory.text.size() - g_memory.offset);
    if (g_memory.chunk)
        give = std::min(give, g_memory.chunk);
    if (give > 0 && g_memory.failAt >= g_memory.offset && g_memory.failAt < g_memory.offset + give) {
        g_memory.calls.emplace_back(size, -1);
        errno = EIO;
        return -1;
    }
    std::memcpy(data, g_memory.text.data() + g_memory.offset, give);
    g_memory.offset += give;
    g_memory.calls.emplace_back(size, static_cast<ssize_t>(give));
    return static_cast<ssize_t>(give);
}

// What a read of the numbers gave: the numbers, the failure after them, the reads made, then what
// further NextNumber calls give.
struct Outcome {
    std::vector<std::int32_t> numbers;
    std::optional<int> error;
    std::vector<std::pair<std::size_t, ssize_t>> calls;
    std::vector<std::int32_t> after;
    std::optional<int> errorAfter;
    std::vector<std::pair<std::size_t, ssize_t>> callsAfter;
    bool operator==(const Outcome& o) const
    {
        return numbers == o.numbers && error == o.error && calls == o.calls && after == o.after
            && errorAfter == o.errorAfter && callsAfter == o.callsAfter;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    os << o.numbers.size() << " numbers, error " << o.error.value_or(0) << ", " << o.calls.size() << " reads";
    if (!o.calls.empty())
        os << " (last gave " << o.calls.back().second << ")";
    os << "; after: " << o.after.size() << " numbers, error " << o.errorAfter.value_or(0) << ", " << o.callsAfter.size()
       << " reads";
    return os;
}

constexpr std::size_t kNumbersAfter = 5;

// Reads `count` numbers through `take` (which fills the outcome's numbers, or throws), then
// kNumbersAfter more one at a time.
Outcome ReadThrough(const MemoryReads& reads, const std::function<void(GraphTextReader&, Outcome&)>& take)
{
    g_memory = reads;
    const StandInFiles files(&ReadFromMemory);
    Outcome o;
    GraphTextReader r("Graph.txt", files);
    o.error = ErrorCode([&] { take(r, o); });
    o.calls = g_memory.calls;
    g_memory.calls.clear();
    o.errorAfter = ErrorCode([&] {
        for (std::size_t i = 0; i < kNumbersAfter; ++i)
            o.after.push_back(r.NextNumber());
    });
    o.callsAfter = g_memory.calls;
    r.Finish();
    return o;
}

Outcome OneAtATime(const MemoryReads& reads, std::size_t count)
{
    return ReadThrough(reads, [count](GraphTextReader& r, Outcome& o) {
        for (std::size_t i = 0; i < count; ++i)
            o.numbers.push_back(r.NextNumber());
    });
}

// The count as LoadGraph reads it, then the rest in calls of `band` numbers at most. A number out
// beyond those delivered must stay as it was.
Outcome ManyAtOnce(const MemoryReads& reads, std::size_t count, std::size_t band, const plexaro::JobRunner& run)
{
    return ReadThrough(reads, [&](GraphTextReader& r, Outcome& o) {
        if (count == 0)
            return;
        o.numbers.push_back(r.NextNumber());
        constexpr std::int32_t kUntouched = 0x5a5a5a5a;
        std::vector<std::int32_t> out(band + 1);
        for (std::size_t done = 1; done < count;) {
            const std::size_t asked = std::min(band, count - done);
            std::fill(out.begin(), out.end(), kUntouched);
            std::size_t delivered = SIZE_MAX;
            try {
                r.ReadNumbers(out.data(), asked, delivered, run);
            } catch (...) {
                ASSERT_LT(delivered, asked);
                o.numbers.insert(o.numbers.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(delivered));
                ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(delivered), out.end(),
                                        [](std::int32_t v) { return v == kUntouched; }))
                    << "written beyond the " << delivered << " numbers delivered";
                throw;
            }
            ASSERT_EQ(delivered, asked);
            ASSERT_EQ(out[asked], kUntouched);
            o.numbers.insert(o.numbers.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(asked));
            done += asked;
        }
    });
}

void InOrder(std::size_t count, const std::function<void(std::size_t)>& job)
{
    for (std::size_t i = 0; i < count; ++i)
        job(i);
}

void Reversed(std::size_t count, const std::function<void(std::size_t)>& job)
{
    for (std::size_t i = count; i-- > 0;)
        job(i);
}

void OddThenEven(std::size_t count, const std::function<void(std::size_t)>& job)
{
    for (std::size_t first : {1, 0})
        for (std::size_t i = first; i < count; i += 2)
            job(i);
}

// Four threads and the caller's take the jobs as they come.
void Threads(std::size_t count, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            job(i);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
}

struct Runner {
    const char* name;
    plexaro::JobRunner run;
};

const std::vector<Runner>& Runners()
{
    static const std::vector<Runner> runners = {{"none", nullptr},
                                                {"in order", InOrder},
                                                {"reversed", Reversed},
                                                {"odd then even", OddThenEven},
                                                {"threads", Threads}};
    return runners;
}

// Plain numbers, some negative, in lines of `perLine`, until the text is `bytes` long; `made`
// counts them.
std::string PlainNumbers(std::size_t bytes, std::uint32_t seed, std::size_t& made, std::size_t perLine = 37)
{
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < bytes) {
        const std::uint32_t kind = rng() % 8;
        const std::int32_t v = kind == 0 ? -static_cast<std::int32_t>(rng() % 1000)
            : kind == 1                  ? static_cast<std::int32_t>(rng() % 1000000000)
                                         : static_cast<std::int32_t>(rng() % 10);
        text += std::to_string(v) + ' ';
        if (++made % perLine == 0)
            text += "\r\n";
    }
    return text;
}

// Made when its test runs: the large texts, made for every row at the start of each test process
// (ctest starts one a test), took a second and more of each under the sanitizers.
struct BulkText {
    std::string name;
    std::function<void(std::string& bytes, std::size_t& count)> make; // count: numbers asked for
};
PRINTS_AS_NAME(BulkText)

std::vector<BulkText> BulkTexts()
{
    // What stands among plain numbers, and how many numbers a reader takes from it.
    struct Piece {
        const char* name;
        std::string bytes;
        std::size_t numbers;
    };
    const Piece pieces[] = {
        {"Run32", std::string(31, '0') + "7 ", 1},
        {"Run33", std::string(32, '0') + "7 ", 2},
        {"Run40", k40Zeros + " ", 2},
        {"Run70", std::string(70, '1') + " ", 0}, // its first text does not fit
        {"TenDigits", "2147483647 -2147483648 0000000001 ", 3},
        {"Hex", "$1F 0x7fffffff -$10 +5 007 ", 5},
        {"LeadingZeros", std::string(30, '0') + "42 ", 1},
        {"SignsAlone", "- 1 ", 0},
        {"Letters", "abc 1 ", 0},
        {"Fraction", "1.5 ", 0},
        {"PastInt32", "2147483648 ", 0},
        {"HighBytes", "\xC3\xA9 ", 0},
        {"SignAfterDigit", "5- ", 0},
        {"CtrlZ", Bytes("\x1a 1 2 x"), 0},
        {"CtrlZAfterDigits",
         Bytes("12\x1a"
               "34 "),
         1},
        {"NulAndControls",
         Bytes("1\0"
               "2\x01"
               "3\x1f"
               "4 "),
         4},
        {"LfAndCrOnly", "1\n2\r3\n\r", 3},
        {"ManySeparators", std::string(200000, ' ') + "\t\r\n", 0},
    };
    std::vector<BulkText> texts;
    auto given = [](std::string bytes, std::size_t count) {
        return [bytes, count](std::string& b, std::size_t& c) {
            b = bytes;
            c = count;
        };
    };
    texts.push_back({"Empty", given("", 10)});
    texts.push_back({"CountOnly", given("0\r\n", 1)});
    texts.push_back({"SeparatorsOnly", given(Bytes(" \t\r\n\0\x01\x19\x1b\x1f "), 4)});
    for (std::size_t size : {std::size_t{200}, std::size_t{600000}}) {
        const std::string sizeName = size > 1000 ? "Large" : "Small";
        // The plain numbers, then what follows them, and how many more numbers are asked.
        auto plain = [size](std::string after, std::size_t more) {
            return [size, after, more](std::string& bytes, std::size_t& count) {
                std::size_t made = 0;
                bytes = PlainNumbers(size, 1, made) + after;
                count = made + more;
            };
        };
        texts.push_back({"Plain" + sizeName, plain("", 0)});
        texts.push_back({"Plain" + sizeName + "PastTheEnd", plain("", 7)});
        texts.push_back({"Plain" + sizeName + "TrailingGarbage", plain("trailing garbage", 0)});
        texts.push_back({"Plain" + sizeName + "GarbageAsked", plain("trailing garbage", 1)});
        texts.push_back({"Plain" + sizeName + "NoLastSeparator", plain("12345", 1)});
        // At the start, in the middle, at the end of the numbers asked for, and just beyond them. In
        // a large text, parsed in parts, the pieces that change how it is parsed: a text cut at 32
        // bytes, one too long for the plain check, a failure, the end of the data within a text,
        // control bytes as separators, and a run of separators across parts; the others, read the
        // same way the small texts read them, only lengthened the test.
        const std::set<std::string> inLarge{"Run33",          "TenDigits",     "Letters", "CtrlZAfterDigits",
                                            "NulAndControls", "ManySeparators"};
        for (const Piece& piece : pieces) {
            if (size > 1000 && !inLarge.count(piece.name))
                continue;
            for (const char* where : {"Start", "Middle", "End", "Beyond"}) {
                const std::string at = where;
                texts.push_back({std::string(piece.name) + "At" + where + sizeName,
                                 [size, at, piece](std::string& bytes, std::size_t& count) {
                                     std::size_t before = 0, after = 0;
                                     const std::string head =
                                         at == "Start" ? "" : PlainNumbers(at == "Middle" ? size / 2 : size, 2, before);
                                     const std::string tail = PlainNumbers(at == "Middle" ? size / 2 : 100, 3, after);
                                     bytes = head + piece.bytes + tail;
                                     count = at == "Beyond" ? before : before + piece.numbers + after;
                                 }});
            }
        }
    }
    return texts;
}

using ManyNumbers = GraphTextFileParamTest<BulkText>;

// Whatever the text, the read calls and the runner, many numbers at once are exactly the numbers
// one at a time: the same values, the same failure after the same numbers, the same reads, and
// the reader left where the other stands.
TEST_P(ManyNumbers, AreTheNumbersOneAtATime)
{
    struct {
        std::string bytes;
        std::size_t count = 0;
    } text;
    GetParam().make(text.bytes, text.count);
    WriteFile("Graph.txt", "the text is served from memory");
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{0}}) {
        // Tiny reads of a long text take long; the large texts are read in them once, whole.
        const bool tiny = chunk < 100 && text.bytes.size() > 10000;
        MemoryReads reads;
        reads.text = text.bytes;
        reads.chunk = chunk;
        const Outcome whole = OneAtATime(reads, text.count);
        // Reads fail within the text, at the last byte one at a time reads, and at the next one.
        std::size_t readByOne = 0;
        for (const auto& call : whole.calls)
            readByOne += static_cast<std::size_t>(std::max<ssize_t>(call.second, 0));
        std::vector<std::size_t> failures{SIZE_MAX};
        if (!tiny) {
            for (std::size_t at : {text.bytes.size() / 3, text.bytes.size() * 2 / 3, readByOne - 1, readByOne})
                if (at < text.bytes.size())
                    failures.push_back(at);
        }
        for (std::size_t failAt : failures) {
            reads.failAt = failAt;
            const Outcome expected = failAt == SIZE_MAX ? whole : OneAtATime(reads, text.count);
            for (const Runner& runner : Runners()) {
                // A large text in order once, out of order once, and on threads.
                const std::string name = runner.name;
                if (tiny && name != "threads")
                    continue;
                if (text.bytes.size() > 10000 && (name == "in order" || name == "odd then even"))
                    continue;
                for (std::size_t band : {text.count, std::size_t{1000}}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "reads of " << chunk << ", failing at byte "
                                 << (failAt == SIZE_MAX ? std::string("none") : std::to_string(failAt)) << ", runner "
                                 << runner.name << ", bands of " << band);
                    EXPECT_EQ(ManyAtOnce(reads, text.count, std::max<std::size_t>(band, 1), runner.run), expected);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, ManyNumbers, ::testing::ValuesIn(BulkTexts()), RowName<BulkText>);

} // namespace
