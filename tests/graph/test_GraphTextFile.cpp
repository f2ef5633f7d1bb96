// SPDX-License-Identifier: MIT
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

namespace fs = std::filesystem;
using plexaro::EInOutError;
using plexaro::GraphTextReader;
using plexaro::SaveGraph;
using plexaro::WeightMatrixT;

namespace {

// A string literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name below dir, relative to it, sorted.
// With kinds, each name is followed by what stands there (a file replacing a link or a device shows).
std::vector<std::string> Tree(const fs::path& dir, bool kinds = false)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        names.push_back(e.path().lexically_relative(dir).string()); // links stay unresolved
        if (kinds)
            names.back() += " " + std::to_string(static_cast<int>(e.symlink_status().type()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The code of the EInOutError that f throws; nullopt when it throws nothing.
std::optional<int> ErrorCode(const std::function<void()>& f, std::string* message = nullptr)
{
    try {
        f();
    } catch (const EInOutError& e) {
        if (message)
            *message = e.what();
        return e.ErrorCode;
    }
    return std::nullopt;
}

struct Cell {
    std::size_t a, b;
    std::int32_t w;
};

// Grown in two steps, so the row stride of the storage differs from the size.
WeightMatrixT MakeMatrix(std::size_t n, const std::vector<Cell>& cells = {})
{
    WeightMatrixT m;
    m.GrowTo(n / 2 + 1 < n ? n / 2 + 1 : n);
    m.GrowTo(n);
    for (const Cell& c : cells)
        m[c.a][c.b] = c.w;
    return m;
}

WeightMatrixT RandomMatrix(std::size_t n, std::uint32_t seed)
{
    WeightMatrixT m = MakeMatrix(n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> small(-1000, 1000);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            m[a][b] = (rng() % 2) ? any(rng) : small(rng);
    if (n > 0) {
        m[0][n - 1] = INT32_MIN;
        m[n - 1][0] = INT32_MAX;
    }
    return m;
}

// Reads the count and every cell back, then checks that the data has ended.
void ExpectFileHolds(const std::string& path, const WeightMatrixT& m)
{
    GraphTextReader r(path);
    const std::size_t n = m.size();
    ASSERT_EQ(r.NextNumber(), static_cast<std::int32_t>(n));
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t a = 0; a < n; ++a)
            ASSERT_EQ(r.NextNumber(), m[a][b]) << "cell " << a << "," << b;
    EXPECT_EQ(r.NextNumber(), 0);
    r.Finish();
    EXPECT_EQ(OpenDescriptorsOn(path), 0) << "Finish keeps " << path << " open";
}

// Each test runs in a folder of its own, made current for it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "plexaro-gtf-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        dir_ = made;
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~ScratchDir()
    {
        plexaro::detail::SetWriteForTesting(nullptr);
        plexaro::detail::SetReadForTesting(nullptr);
        plexaro::detail::SetCloseForTesting(nullptr);
        plexaro::detail::SetCreateTempForTesting(nullptr);
        plexaro::detail::SetRenameForTesting(nullptr);
        plexaro::detail::SetChownForTesting(nullptr);
        plexaro::detail::SetSyncForTesting(nullptr);
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(dir_, ec);
    }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
    fs::path previous_;
};

class GraphTextFileTest : public ::testing::Test {
protected:
    ScratchDir scratch_;
};

template <class T>
class GraphTextFileParamTest : public ::testing::TestWithParam<T> {
protected:
    ScratchDir scratch_;
};

template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Rows print as their name rather than as raw bytes.
#define PRINTS_AS_NAME(Row) \
    [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) \
    { \
        *os << row.name; \
    }

// ---- injected system calls ----

struct WriteFault {
    int failAtCall = 0; // 1-based; 0: never
    int err = 0;
    std::size_t maxChunk = 0; // 0: as asked
    int calls = 0;
};
WriteFault g_writeFault;

ssize_t FaultyWrite(int fd, const void* data, size_t size)
{
    ++g_writeFault.calls;
    if (g_writeFault.calls == g_writeFault.failAtCall) {
        errno = g_writeFault.err;
        return -1;
    }
    if (g_writeFault.maxChunk && size > g_writeFault.maxChunk)
        size = g_writeFault.maxChunk;
    return ::write(fd, data, size);
}

struct ReadFault {
    int failAtCall = 0;
    int err = 0;
    std::size_t maxChunk = 0;
    int calls = 0;
};
ReadFault g_readFault;

ssize_t FaultyRead(int fd, void* data, size_t size)
{
    ++g_readFault.calls;
    if (g_readFault.calls == g_readFault.failAtCall) {
        errno = g_readFault.err;
        return -1;
    }
    if (g_readFault.maxChunk && size > g_readFault.maxChunk)
        size = g_readFault.maxChunk;
    return ::read(fd, data, size);
}

void InjectWrite(const WriteFault& f)
{
    g_writeFault = f;
    plexaro::detail::SetWriteForTesting(&FaultyWrite);
}

void InjectRead(const ReadFault& f)
{
    g_readFault = f;
    plexaro::detail::SetReadForTesting(&FaultyRead);
}

// The descriptor is closed for real, as Linux does even when close(2) reports an error.
int g_closeErr = 0;

int ClosingWithError(int fd)
{
    ::close(fd);
    errno = g_closeErr;
    return -1;
}

void InjectCloseError(int err)
{
    g_closeErr = err;
    plexaro::detail::SetCloseForTesting(&ClosingWithError);
}

// Making the new file beside the target fails with this errno.
int g_createErr = 0;

int RefusingCreate(const char*, int, mode_t)
{
    errno = g_createErr;
    return -1;
}

void InjectCreateTempError(int err)
{
    g_createErr = err;
    plexaro::detail::SetCreateTempForTesting(&RefusingCreate);
}

// The rename that puts the new file in place fails with this errno.
int g_renameErr = 0;

int RefusingRename(const char*, const char*)
{
    errno = g_renameErr;
    return -1;
}

void InjectRenameError(int err)
{
    g_renameErr = err;
    plexaro::detail::SetRenameForTesting(&RefusingRename);
}

// Giving the file to its old owner is refused, as for anyone but root; setting the group alone
// passes to fchown(2) when allowed, as for a member of that group.
struct ChownRequest {
    uid_t owner;
    gid_t group;
    bool operator==(const ChownRequest& o) const { return owner == o.owner && group == o.group; }
};
std::vector<ChownRequest> g_chownRequests;
bool g_groupAloneAllowed = false;

int OwnerRefusingChown(int fd, uid_t owner, gid_t group)
{
    g_chownRequests.push_back({owner, group});
    if (owner != static_cast<uid_t>(-1) || !g_groupAloneAllowed) {
        errno = EPERM;
        return -1;
    }
    return ::fchown(fd, owner, group);
}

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
    if (c.chunk)
        InjectRead({0, 0, c.chunk, 0});
    GraphTextReader r;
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
        InjectRead({0, 0, 0, 0});
        GraphTextReader r;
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
    InjectRead({row.failAtCall, row.err, 0, 0});
    GraphTextReader r;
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
    os << "; after: " << o.after.size() << " numbers, error " << o.errorAfter.value_or(0) << ", "
       << o.callsAfter.size() << " reads";
    return os;
}

constexpr std::size_t kNumbersAfter = 5;

// Reads `count` numbers through `take` (which fills the outcome's numbers, or throws), then
// kNumbersAfter more one at a time.
Outcome ReadThrough(const MemoryReads& reads, const std::function<void(GraphTextReader&, Outcome&)>& take)
{
    g_memory = reads;
    plexaro::detail::SetReadForTesting(&ReadFromMemory);
    Outcome o;
    GraphTextReader r;
    o.error = ErrorCode([&] { take(r, o); });
    o.calls = g_memory.calls;
    g_memory.calls.clear();
    o.errorAfter = ErrorCode([&] {
        for (std::size_t i = 0; i < kNumbersAfter; ++i)
            o.after.push_back(r.NextNumber());
    });
    o.callsAfter = g_memory.calls;
    plexaro::detail::SetReadForTesting(nullptr);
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
    static const std::vector<Runner> runners = {
        {"none", nullptr}, {"in order", InOrder}, {"reversed", Reversed}, {"odd then even", OddThenEven},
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
        {"CtrlZAfterDigits", Bytes("12\x1a"
                                   "34 "),
         1},
        {"NulAndControls", Bytes("1\0"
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
        const std::set<std::string> inLarge{"Run33",      "TenDigits",        "Letters",
                                            "CtrlZAfterDigits", "NulAndControls", "ManySeparators"};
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

// ---- failures opening and saving ----

struct PlaceRow {
    const char* name;
    std::function<void()> make; // prepares the folder
    std::string path;
    int code;
};
PRINTS_AS_NAME(PlaceRow)

// Places that neither a save nor a reader can use; the read-only file, which can be read, has
// tests of its own.
std::vector<PlaceRow> BadPlaces()
{
    return {
        {"DirectoryNamedGraphTxt", [] { fs::create_directory("Graph.txt"); }, "Graph.txt", 5},
        // The open of a pipe without a writer would wait; a save would put a file in its place.
        {"PipeNamedGraphTxt", [] { ASSERT_EQ(::mkfifo("Graph.txt", 0666), 0); }, "Graph.txt", 5},
        // Writing to a device would save nothing and report success; renaming over it would replace it.
        // The device is a null device of the test's own, so a faulty save replaces only that.
        {"LinkToNullDevice",
         [] {
             MakePrivateDevice("null", DeviceKind::Null);
             fs::create_symlink(fs::absolute("null"), "Graph.txt");
         },
         "Graph.txt", 5},
        {"FolderMissing", [] {}, "nofolder/Graph.txt", 3},
        {"LinkIntoMissingFolder", [] { fs::create_symlink("nofolder/real.txt", "Graph.txt"); }, "Graph.txt", 3},
        {"ParentIsAFile", [] { WriteFile("plain", "x"); }, "plain/Graph.txt", 3},
        {"LinkLoop",
         [] {
             fs::create_symlink("b", "a");
             fs::create_symlink("a", "b");
         },
         "a", 3},
        {"NameTooLong", [] {}, std::string(300, 'g'), 3},
    };
}

using BadPlace = GraphTextFileParamTest<PlaceRow>;

TEST_P(BadPlace, SaveFailsAndChangesNothing)
{
    const PlaceRow& row = GetParam();
    row.make();
    const std::vector<std::string> before = Tree(scratch_.path(), true);
    std::string message;
    EXPECT_EQ(ErrorCode([&] { SaveGraph(RandomMatrix(3, 1), row.path); }, &message), row.code);
    EXPECT_EQ(message, EInOutError(row.code).what());
    EXPECT_EQ(Tree(scratch_.path(), true), before);
}

TEST_P(BadPlace, ReaderFailsToOpen)
{
    const PlaceRow& row = GetParam();
    row.make();
    std::string message;
    EXPECT_EQ(ErrorCode([&] { GraphTextReader r(row.path); }, &message), row.code);
    EXPECT_EQ(message, EInOutError(row.code).what());
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, BadPlace, ::testing::ValuesIn(BadPlaces()), RowName<PlaceRow>);

// A device gives endless bytes (or none), never a graph file. A zero device of the test's own: a
// reader that went wrong could do no more than read endless zeros from it.
TEST_F(GraphTextFileTest, DeviceInTheFilesPlaceIsNotRead)
{
    MakePrivateDevice("zero", DeviceKind::Zero);
    fs::create_symlink(fs::absolute("zero"), "Graph.txt");
    std::string message;
    EXPECT_EQ(ErrorCode([] { GraphTextReader r; }, &message), 5);
    EXPECT_EQ(message, "File access denied");
}

TEST_F(GraphTextFileTest, MissingFileIsFileNotFound)
{
    std::string message;
    EXPECT_EQ(ErrorCode([] { GraphTextReader r; }, &message), 2);
    EXPECT_EQ(message, "File not found");
}

// The current folder deleted while in use: the path is gone, not only the file.
TEST_F(GraphTextFileTest, DeletedCurrentFolderIsInvalidFilename)
{
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(scratch_.path() / "gone");
    std::string saveMessage, readMessage;
    EXPECT_EQ(ErrorCode([] { SaveGraph(MakeMatrix(1)); }, &saveMessage), 3);
    EXPECT_EQ(ErrorCode([] { GraphTextReader r; }, &readMessage), 3);
    EXPECT_EQ(saveMessage, "Invalid filename");
    EXPECT_EQ(readMessage, "Invalid filename");
    fs::current_path(scratch_.path());
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{});
}

// A file without any write bit is read-only, as the read-only attribute would make it. The check
// is on the mode bits rather than on access(2), so it refuses root as well: these rows hold in CI.
class ReadOnlyFile : public GraphTextFileParamTest<mode_t> {};

TEST_P(ReadOnlyFile, SaveIsAccessDeniedAndKeepsTheFile)
{
    const mode_t mode = GetParam();
    SaveGraph(RandomMatrix(3, 7));
    const std::string previousBytes = ReadFile("Graph.txt");
    ASSERT_EQ(::chmod("Graph.txt", mode), 0);
    struct stat before;
    ASSERT_EQ(::stat("Graph.txt", &before), 0);

    std::string message;
    EXPECT_EQ(ErrorCode([] { SaveGraph(RandomMatrix(4, 8)); }, &message), 5);
    EXPECT_EQ(message, "File access denied");
    struct stat after;
    ASSERT_EQ(::stat("Graph.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
    ASSERT_EQ(::chmod("Graph.txt", 0644), 0);
    EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, ReadOnlyFile, ::testing::Values(0444, 0400, 0555, 0));

// A write bit for the group or for others alone is a write bit: such a file is not read-only, and
// root, who may write it, saves it. Its owner's own bits deny its owner, so anyone else is refused.
class WritableByGroupOrOthers : public GraphTextFileParamTest<mode_t> {};

TEST_P(WritableByGroupOrOthers, IsSavedByWhoMayWriteIt)
{
    const mode_t mode = GetParam();
    SaveGraph(RandomMatrix(3, 7));
    const std::string previousBytes = ReadFile("Graph.txt");
    ASSERT_EQ(::chmod("Graph.txt", mode), 0);

    const WeightMatrixT m = RandomMatrix(4, 8);
    const std::optional<int> code = ErrorCode([&] { SaveGraph(m); });
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
    struct stat after;
    ASSERT_EQ(::stat("Graph.txt", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    if (::geteuid() != 0) {
        EXPECT_EQ(code, 5);
        ASSERT_EQ(::chmod("Graph.txt", 0644), 0);
        EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
        return;
    }
    EXPECT_EQ(code, std::nullopt);
    ExpectFileHolds("Graph.txt", m);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, WritableByGroupOrOthers, ::testing::Values(0464, 0446, 0064, 0046, 0020, 0002),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             std::ostringstream name;
                             name << "Mode" << std::oct << std::setfill('0') << std::setw(4) << info.param;
                             return name.str();
                         });

// Saving through a link to a read-only file is refused the same way, and the link stays.
TEST_F(GraphTextFileTest, ReadOnlyFileBehindALinkIsAccessDenied)
{
    WriteFile("real.txt", "old");
    ASSERT_EQ(::chmod("real.txt", 0444), 0);
    fs::create_symlink("real.txt", "Graph.txt");
    EXPECT_EQ(ErrorCode([] { SaveGraph(MakeMatrix(2)); }), 5);
    EXPECT_TRUE(fs::is_symlink("Graph.txt"));
    EXPECT_EQ(ReadFile("real.txt"), "old");
}

TEST_F(GraphTextFileTest, DirectoryNamedGraphTxtIsAccessDenied)
{
    fs::create_directory("Graph.txt");
    std::string saveMessage, readMessage;
    EXPECT_EQ(ErrorCode([] { SaveGraph(MakeMatrix(1)); }, &saveMessage), 5);
    EXPECT_EQ(ErrorCode([] { GraphTextReader r; }, &readMessage), 5);
    EXPECT_EQ(saveMessage, "File access denied");
    EXPECT_EQ(readMessage, "File access denied");
    EXPECT_TRUE(fs::is_directory("Graph.txt"));
}

struct WriteFailRow {
    const char* name;
    bool previous; // a Graph.txt exists before the save
    int failAtCall;
    int err;
    int code;
    std::string message;
};
PRINTS_AS_NAME(WriteFailRow)

using WriteFailure = GraphTextFileParamTest<WriteFailRow>;

TEST_P(WriteFailure, KeepsThePreviousFileAndLeavesNoTemp)
{
    const WriteFailRow& row = GetParam();
    if (row.previous)
        SaveGraph(RandomMatrix(4, 2));
    const std::string previousBytes = ReadFile("Graph.txt");
    const std::vector<std::string> before = Tree(scratch_.path());

    // Big enough for several buffer loads, so later calls fail mid-file.
    const WeightMatrixT big = RandomMatrix(800, 3);
    InjectWrite({row.failAtCall, row.err, 0, 0});
    std::string message;
    EXPECT_EQ(ErrorCode([&] { SaveGraph(big); }, &message), row.code);
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(g_writeFault.calls, row.failAtCall);
    EXPECT_EQ(Tree(scratch_.path()), before);
    EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, WriteFailure,
                         ::testing::Values(WriteFailRow{"DiskFullAtFirstWrite", true, 1, ENOSPC, 112, "I/O error 112"},
                                           WriteFailRow{"DiskFullMidFile", true, 3, ENOSPC, 112, "I/O error 112"},
                                           WriteFailRow{"QuotaMidFile", true, 2, EDQUOT, 112, "I/O error 112"},
                                           WriteFailRow{"FileTooLarge", true, 2, EFBIG, 223, "I/O error 223"},
                                           WriteFailRow{"DeviceError", true, 2, EIO, 1117, "I/O error 1117"},
                                           WriteFailRow{"DiskFullNoPreviousFile", false, 2, ENOSPC, 112,
                                                        "I/O error 112"}),
                         RowName<WriteFailRow>);

// Whatever write fails, or the rename, the previous file stays whole and readable and no new file
// is left beside it.
TEST_F(GraphTextFileTest, FailingAtAnyWriteOrTheRenameKeepsThePreviousFile)
{
    const WeightMatrixT previous = RandomMatrix(30, 5);
    SaveGraph(previous);
    const std::vector<std::string> before = Tree(scratch_.path());

    // Several buffer loads, each put down in several write calls.
    const WeightMatrixT big = RandomMatrix(800, 3);
    const std::size_t chunk = 300000;
    InjectWrite({0, 0, chunk, 0});
    SaveGraph(big, "counted.txt");
    const int writes = g_writeFault.calls;
    fs::remove("counted.txt");
    ASSERT_GT(writes, 10);

    for (int call = 1; call <= writes; ++call) {
        SCOPED_TRACE("write " + std::to_string(call) + " of " + std::to_string(writes));
        InjectWrite({call, ENOSPC, chunk, 0});
        EXPECT_EQ(ErrorCode([&] { SaveGraph(big); }), 112);
        EXPECT_EQ(g_writeFault.calls, call);
        EXPECT_EQ(Tree(scratch_.path()), before);
        ExpectFileHolds("Graph.txt", previous);
    }
    plexaro::detail::SetWriteForTesting(nullptr);
    for (const int err : {EIO, ENOSPC, EBUSY}) {
        SCOPED_TRACE("rename fails with errno " + std::to_string(err));
        InjectRenameError(err);
        EXPECT_EQ(ErrorCode([&] { SaveGraph(big); }), plexaro::WindowsCodeFromErrno(err));
        EXPECT_EQ(Tree(scratch_.path()), before);
        ExpectFileHolds("Graph.txt", previous);
    }
}

// Taking over the old file's owner failing other than by refusal (here an I/O error) fails the save
// before a byte is written: the new file made beside the old one goes, and its descriptor with it.
int FailingChown(int, uid_t, gid_t)
{
    errno = EIO;
    return -1;
}

TEST_F(GraphTextFileTest, OwnerFailingLeavesNoNewFile)
{
    const WeightMatrixT previous = RandomMatrix(5, 7);
    SaveGraph(previous);
    const std::vector<std::string> before = Tree(scratch_.path());
    const int descriptors = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    plexaro::detail::SetChownForTesting(&FailingChown);
    EXPECT_EQ(ErrorCode([] { SaveGraph(RandomMatrix(6, 8)); }), plexaro::WindowsCodeFromErrno(EIO));
    EXPECT_EQ(Tree(scratch_.path()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()), descriptors);
    ExpectFileHolds("Graph.txt", previous);
}

// The kernel's own file size limit (RLIMIT_FSIZE, which binds root too), with SIGXFSZ ignored as the
// program does: the write fails with EFBIG, which is code 223, and no new file is left. In a child
// process, so the limit and the signal stay there; the child's exit status is the save's outcome.
TEST_F(GraphTextFileTest, FileSizeLimitIsCode223AndLeavesNoNewFile)
{
    const WeightMatrixT previous = RandomMatrix(5, 9);
    SaveGraph(previous);
    const std::vector<std::string> before = Tree(scratch_.path());
    const WeightMatrixT big = RandomMatrix(300, 10); // some 600 KB of text
    constexpr int kSaved = 1, kOtherError = 2, kWrongMessage = 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(kOtherError);
        std::string message;
        const std::optional<int> code = ErrorCode([&] { SaveGraph(big); }, &message);
        if (!code)
            ::_exit(kSaved);
        ::_exit(*code != 223 ? kOtherError : message != "I/O error 223" ? kWrongMessage : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Tree(scratch_.path()), before);
    ExpectFileHolds("Graph.txt", previous);
}

// Saving over a file whose owner the saver may not set: its group stays where a member of the group
// may set that alone, and the save goes on either way.
class GroupAlone : public GraphTextFileParamTest<bool> {};

TEST_P(GroupAlone, IsSetWhenTheOwnerCannotBe)
{
    const bool allowed = GetParam();
    SaveGraph(MakeMatrix(1));
    // Root can give the file to another user and group, so that keeping the group shows; anyone
    // else keeps their own, and only the calls tell.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("Graph.txt", 4321, 5432), 0);
    }
    ASSERT_EQ(::chmod("Graph.txt", 02664), 0);
    struct stat old;
    ASSERT_EQ(::stat("Graph.txt", &old), 0);

    g_chownRequests.clear();
    g_groupAloneAllowed = allowed;
    plexaro::detail::SetChownForTesting(&OwnerRefusingChown);
    const WeightMatrixT m = RandomMatrix(3, 6);
    ASSERT_NO_THROW(SaveGraph(m));

    const std::vector<ChownRequest> expected{{old.st_uid, old.st_gid}, {static_cast<uid_t>(-1), old.st_gid}};
    EXPECT_TRUE(g_chownRequests == expected);
    struct stat st;
    ASSERT_EQ(::stat("Graph.txt", &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_gid, allowed ? old.st_gid : ::getegid());
    EXPECT_EQ(st.st_mode & 07777, 02664u);
    ExpectFileHolds("Graph.txt", m);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, GroupAlone, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "GroupAllowed" : "GroupRefused";
                         });

// A reader given up on after a failure has let go of the file, and saving over it works.
TEST_F(GraphTextFileTest, SaveAfterReaderReleasedMidFile)
{
    struct Failure {
        std::string bytes;
        ReadFault fault;
        int code;
    };
    std::string manyOnes;
    while (manyOnes.size() < 2 * GraphTextReader::kBufferSize)
        manyOnes += "1 ";
    const Failure failures[] = {
        {"3 1 2 oops 4 5", {}, 106},
        {manyOnes, {2, EIO, 0, 0}, plexaro::WindowsCodeFromErrno(EIO)},
    };
    for (const Failure& f : failures) {
        WriteFile("Graph.txt", f.bytes);
        InjectRead(f.fault);
        EXPECT_EQ(ErrorCode([] {
                      GraphTextReader r;
                      EXPECT_EQ(OpenDescriptorsOn("Graph.txt"), 1);
                      for (;;)
                          r.NextNumber();
                  }),
                  f.code);
        plexaro::detail::SetReadForTesting(nullptr);
        EXPECT_EQ(OpenDescriptorsOn("Graph.txt"), 0);
        const WeightMatrixT m = RandomMatrix(5, 4);
        ASSERT_NO_THROW(SaveGraph(m));
        ExpectFileHolds("Graph.txt", m);
    }
}

// ---- the sync ----

// The system calls of a save in their order, each with the file it acts on ("temp" for the new
// file beside the target, named or not yet: "#12345 (deleted)"), consecutive writes to one file as
// one entry.
std::vector<std::string> g_calls;
int g_syncErr = 0;

std::string FileOf(const std::string& path)
{
    const std::string base = path.substr(path.find_last_of('/') + 1);
    const bool unnamed = base.rfind('#', 0) == 0 && base.size() > 10 && base.substr(base.size() - 10) == " (deleted)";
    return base.rfind(".Graph.txt.", 0) == 0 || unnamed ? "temp" : base;
}

std::string FileOf(int fd)
{
    std::vector<char> buf(PATH_MAX);
    const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf.data(), buf.size());
    return got > 0 ? FileOf(std::string(buf.data(), static_cast<std::size_t>(got))) : "?";
}

void Log(const std::string& call)
{
    if (g_calls.empty() || g_calls.back() != call || call.rfind("write ", 0) != 0)
        g_calls.push_back(call);
}

ssize_t LoggedWrite(int fd, const void* data, size_t size)
{
    Log("write " + FileOf(fd));
    return ::write(fd, data, size);
}

int LoggedSync(int fd)
{
    Log("fsync " + FileOf(fd));
    if (g_syncErr) {
        errno = g_syncErr;
        return -1;
    }
    return ::fsync(fd);
}

int LoggedClose(int fd)
{
    Log("close " + FileOf(fd));
    return ::close(fd);
}

int LoggedRename(const char* from, const char* to)
{
    Log("rename " + FileOf(std::string(from)) + " " + FileOf(std::string(to)));
    if (g_renameErr) {
        errno = g_renameErr;
        return -1;
    }
    return ::rename(from, to);
}

struct SyncRow {
    const char* name;
    bool previous; // a Graph.txt exists before the save
    int createErr; // the new file beside it may not be made
    int renameErr; // the rename is refused
    int syncErr; // fsync(2) fails
    int code; // 0: the save succeeds
    std::vector<std::string> calls;
};
PRINTS_AS_NAME(SyncRow)

using Sync = GraphTextFileParamTest<SyncRow>;

// The data reaches the disk before the new file takes the old one's place, so a crash leaves the
// old file or the whole new one; a failed sync fails the save and replaces nothing.
TEST_P(Sync, ComesBeforeTheRename)
{
    const SyncRow& row = GetParam();
    if (row.previous)
        SaveGraph(RandomMatrix(5, 1));
    const std::string previousBytes = ReadFile("Graph.txt");
    const WeightMatrixT m = RandomMatrix(300, 2);
    g_calls.clear();
    g_syncErr = row.syncErr;
    g_renameErr = row.renameErr;
    plexaro::detail::SetWriteForTesting(&LoggedWrite);
    plexaro::detail::SetSyncForTesting(&LoggedSync);
    plexaro::detail::SetCloseForTesting(&LoggedClose);
    plexaro::detail::SetRenameForTesting(&LoggedRename);
    if (row.createErr)
        InjectCreateTempError(row.createErr);

    EXPECT_EQ(ErrorCode([&] { SaveGraph(m); }).value_or(0), row.code);
    EXPECT_EQ(g_calls, row.calls);
    plexaro::detail::SetCloseForTesting(nullptr);
    const bool saved = row.previous || row.code == 0;
    EXPECT_EQ(Tree(scratch_.path()), saved ? std::vector<std::string>{"Graph.txt"} : std::vector<std::string>{});
    if (row.code == 0)
        ExpectFileHolds("Graph.txt", m);
    else
        EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
}

INSTANTIATE_TEST_SUITE_P(
    GraphTextFile, Sync,
    ::testing::Values(
        SyncRow{"NewFile", false, 0, 0, 0, 0, {"write temp", "fsync temp", "close temp", "rename temp Graph.txt"}},
        SyncRow{
            "OverAPreviousFile", true, 0, 0, 0, 0, {"write temp", "fsync temp", "close temp", "rename temp Graph.txt"}},
        SyncRow{"RenameRefusedRewritesInPlace",
                true,
                0,
                EPERM,
                0,
                0,
                {"write temp", "fsync temp", "close temp", "rename temp Graph.txt", "write Graph.txt",
                 "fsync Graph.txt", "close Graph.txt"}},
        SyncRow{"NoNewFileRewritesInPlace",
                true,
                EACCES,
                0,
                0,
                0,
                {"write Graph.txt", "fsync Graph.txt", "close Graph.txt"}},
        SyncRow{"SyncFailsWithADeviceError", true, 0, 0, EIO, 1117, {"write temp", "fsync temp"}},
        SyncRow{"SyncFailsOnAFullDisk", true, 0, 0, ENOSPC, 112, {"write temp", "fsync temp"}},
        SyncRow{"SyncFailsWithNoPreviousFile", false, 0, 0, EIO, 1117, {"write temp", "fsync temp"}}),
    RowName<SyncRow>);

// close(2) after a good fsync: an interruption has still released the descriptor with the data
// on disk, so the save stands; a real error fails it and the previous file stays.
struct CloseRow {
    const char* name;
    int err;
    int code; // 0: the save succeeds
};
PRINTS_AS_NAME(CloseRow)

const CloseRow kCloseRows[] = {
    {"Interrupted", EINTR, 0},
    {"DeviceError", EIO, 1117},
    {"QuotaOnNetworkFolder", EDQUOT, 112},
};

using SaveClose = GraphTextFileParamTest<CloseRow>;

TEST_P(SaveClose, OnlyARealErrorFailsTheSave)
{
    const CloseRow& row = GetParam();
    SaveGraph(RandomMatrix(4, 2));
    const std::string previousBytes = ReadFile("Graph.txt");
    const WeightMatrixT m = RandomMatrix(5, 3);
    InjectCloseError(row.err);
    EXPECT_EQ(ErrorCode([&] { SaveGraph(m); }).value_or(0), row.code);
    plexaro::detail::SetCloseForTesting(nullptr);
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
    if (row.code == 0)
        ExpectFileHolds("Graph.txt", m);
    else
        EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, SaveClose, ::testing::ValuesIn(kCloseRows), RowName<CloseRow>);

using ReaderClose = GraphTextFileParamTest<CloseRow>;

TEST_P(ReaderClose, OnlyARealErrorFailsFinish)
{
    const CloseRow& row = GetParam();
    WriteFile("Graph.txt", "1 7");
    GraphTextReader r;
    EXPECT_EQ(r.NextNumber(), 1);
    InjectCloseError(row.err);
    EXPECT_EQ(ErrorCode([&] { r.Finish(); }).value_or(0), row.code);
    EXPECT_EQ(OpenDescriptorsOn("Graph.txt"), 0);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, ReaderClose, ::testing::ValuesIn(kCloseRows), RowName<CloseRow>);

// A folder that takes no new file while Graph.txt in it may be written: the file is rewritten in
// place. So it is when the rename is refused, as a folder with the sticky bit refuses it to all but
// the owner of a file that may be writable by all. Root may create and rename files in any folder
// whatever its mode, and a read-only mount needs more privilege than CI has, so the refusals come
// through the stand-ins for the temporary file's open and for rename(2).
struct InPlaceRow {
    const char* name;
    int createErr; // 0: the new file is made
    int renameErr; // 0: the rename is not refused
    bool previous; // a Graph.txt exists before the save
    int failAtWrite; // 1-based write(2) that fails with ENOSPC; 0: none
    int code; // 0: the save succeeds
};
PRINTS_AS_NAME(InPlaceRow)

using InPlace = GraphTextFileParamTest<InPlaceRow>;

TEST_P(InPlace, RewritesAWritableFileWhenNoNewFileCanBeMade)
{
    const InPlaceRow& row = GetParam();
    // A failure part-way needs several buffer loads, and a copy after the rename several rounds.
    const bool big = row.failAtWrite || row.renameErr;
    // The old file is longer than the new one, so a rewrite without truncation would show.
    if (row.previous) {
        SaveGraph(RandomMatrix(big ? 900 : 40, 1));
        ASSERT_EQ(::chmod("Graph.txt", 0640), 0);
    }
    const std::string previousBytes = ReadFile("Graph.txt");
    struct stat before {};
    ASSERT_EQ(::stat("Graph.txt", &before) == 0, row.previous);

    const WeightMatrixT m = big ? RandomMatrix(800, 3) : RandomMatrix(6, 2);
    SaveGraph(m, "full.txt");
    const std::string full = ReadFile("full.txt");
    fs::remove("full.txt");
    if (row.createErr)
        InjectCreateTempError(row.createErr);
    if (row.renameErr)
        InjectRenameError(row.renameErr);
    if (row.failAtWrite)
        InjectWrite({row.failAtWrite, ENOSPC, 0, 0});
    EXPECT_EQ(ErrorCode([&] { SaveGraph(m); }).value_or(0), row.code);
    plexaro::detail::SetWriteForTesting(nullptr);
    EXPECT_EQ(OpenDescriptorsOn("Graph.txt"), 0);

    EXPECT_EQ(Tree(scratch_.path()), row.previous ? std::vector<std::string>{"Graph.txt"} : std::vector<std::string>{});
    if (!row.previous)
        return;
    struct stat after;
    ASSERT_EQ(::stat("Graph.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (row.code == 0) {
        ExpectFileHolds("Graph.txt", m);
    } else if (row.failAtWrite) {
        // Rewritten from its first byte: what reached the file before the failure, and no more.
        const std::string partial = ReadFile("Graph.txt");
        EXPECT_FALSE(partial.empty());
        EXPECT_LT(partial.size(), full.size());
        EXPECT_EQ(full.compare(0, partial.size(), partial), 0) << "not the start of the new text";
    } else {
        EXPECT_EQ(ReadFile("Graph.txt"), previousBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, InPlace,
                         ::testing::Values(InPlaceRow{"FolderDeniesAccess", EACCES, 0, true, 0, 0},
                                           InPlaceRow{"FolderNotPermitted", EPERM, 0, true, 0, 0},
                                           InPlaceRow{"ReadOnlyFileSystem", EROFS, 0, true, 0, 0},
                                           InPlaceRow{"DiskFullPartWay", EACCES, 0, true, 2, 112},
                                           InPlaceRow{"NoFileToRewrite", EACCES, 0, false, 0, 5},
                                           InPlaceRow{"OtherCreateErrorKeepsTheFile", ENOSPC, 0, true, 0, 112},
                                           InPlaceRow{"RenameNotPermitted", 0, EPERM, true, 0, 0},
                                           InPlaceRow{"RenameDeniesAccess", 0, EACCES, true, 0, 0},
                                           InPlaceRow{"RenameRefusedNoFileToRewrite", 0, EACCES, false, 0, 5}),
                         RowName<InPlaceRow>);

// Through a link the link's target is the file rewritten, and the link stays.
TEST_F(GraphTextFileTest, InPlaceThroughALink)
{
    WriteFile("real.txt", "old text that is longer than the new one");
    fs::create_symlink("real.txt", "Graph.txt");
    InjectCreateTempError(EACCES);
    const WeightMatrixT m = RandomMatrix(1, 4);
    SaveGraph(m);
    EXPECT_TRUE(fs::is_symlink("Graph.txt"));
    ExpectFileHolds("real.txt", m);
}

// Replacing a file by rename keeps its owner and group. Only root can hand a file to another
// user, so elsewhere the check could not tell a kept owner from the saver's own.
TEST_F(GraphTextFileTest, ReplacedFileKeepsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const uid_t uid = 4321;
    const gid_t gid = 5432;
    SaveGraph(MakeMatrix(1));
    ASSERT_EQ(::chown("Graph.txt", uid, gid), 0);
    ASSERT_EQ(::chmod("Graph.txt", 02660), 0);
    SaveGraph(RandomMatrix(3, 6));
    struct stat st;
    ASSERT_EQ(::stat("Graph.txt", &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 02660u) << "the change of owner cleared the set-group-ID bit";
}

// ---- what the saved file keeps ----

struct LinkRow {
    const char* name;
    std::function<void(const fs::path& scratch)> make;
    std::string path; // saved through this link
    std::string target; // the file that gets the content
};
PRINTS_AS_NAME(LinkRow)

std::vector<LinkRow> LinkRows()
{
    return {
        {"RelativeToExistingFile",
         [](const fs::path&) {
             fs::create_directory("data");
             WriteFile("data/real.txt", "old");
             fs::create_symlink("data/real.txt", "Graph.txt");
         },
         "Graph.txt", "data/real.txt"},
        {"AbsoluteToExistingFile",
         [](const fs::path& s) {
             fs::create_directory("data");
             WriteFile("data/real.txt", "old");
             fs::create_symlink(s / "data/real.txt", "Graph.txt");
         },
         "Graph.txt", "data/real.txt"},
        {"DanglingMakesTheTarget",
         [](const fs::path&) {
             fs::create_directory("data");
             fs::create_symlink("data/new.txt", "Graph.txt");
         },
         "Graph.txt", "data/new.txt"},
        {"ChainOfLinks",
         [](const fs::path&) {
             fs::create_directory("data");
             WriteFile("data/real.txt", "old");
             fs::create_symlink("data/real.txt", "hop");
             fs::create_symlink("hop", "Graph.txt");
         },
         "Graph.txt", "data/real.txt"},
        {"LinkInSubfolderIsRelativeToIt",
         [](const fs::path&) {
             fs::create_directory("data");
             fs::create_directory("sub");
             WriteFile("data/real.txt", "old");
             fs::create_symlink("../data/real.txt", "sub/Graph.txt");
         },
         "sub/Graph.txt", "data/real.txt"},
    };
}

using Links = GraphTextFileParamTest<LinkRow>;

TEST_P(Links, StayLinksAndTheirTargetGetsTheContent)
{
    const LinkRow& row = GetParam();
    row.make(scratch_.path());
    const fs::path linkValue = fs::read_symlink(row.path);
    std::vector<std::string> before = Tree(scratch_.path());
    if (std::find(before.begin(), before.end(), row.target) == before.end()) {
        before.push_back(row.target);
        std::sort(before.begin(), before.end());
    }

    const WeightMatrixT m = RandomMatrix(6, 5);
    SaveGraph(m, row.path);

    EXPECT_TRUE(fs::is_symlink(row.path));
    EXPECT_EQ(fs::read_symlink(row.path), linkValue);
    ExpectFileHolds(row.target, m);
    EXPECT_EQ(Tree(scratch_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, Links, ::testing::ValuesIn(LinkRows()), RowName<LinkRow>);

class KeptMode : public GraphTextFileParamTest<mode_t> {};

TEST_P(KeptMode, ExistingFileKeepsItsPermissionBits)
{
    const mode_t mode = GetParam();
    SaveGraph(MakeMatrix(1));
    ASSERT_EQ(::chmod("Graph.txt", mode), 0);
    SaveGraph(RandomMatrix(3, 6));
    struct stat st;
    ASSERT_EQ(::stat("Graph.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, KeptMode, ::testing::Values(0600, 0640, 0604, 0660, 0666, 0751));

class NewFileMode : public GraphTextFileParamTest<mode_t> {};

TEST_P(NewFileMode, NewFileFollowsTheUmask)
{
    const mode_t mask = GetParam();
    const mode_t previous = ::umask(mask);
    SaveGraph(MakeMatrix(2));
    ::umask(previous);
    struct stat st;
    ASSERT_EQ(::stat("Graph.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, NewFileMode, ::testing::Values(0, 002, 022, 077));

// ---- errno to user code ----

struct ErrnoRow {
    int err;
    int code;
};

void PrintTo(const ErrnoRow& row, std::ostream* os)
{
    *os << "errno " << row.err;
}

class ErrnoMapping : public ::testing::TestWithParam<ErrnoRow> {};

TEST_P(ErrnoMapping, GivesTheWindowsCode)
{
    EXPECT_EQ(plexaro::WindowsCodeFromErrno(GetParam().err), GetParam().code) << "errno " << GetParam().err;
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, ErrnoMapping,
                         ::testing::Values(ErrnoRow{ENOENT, 2}, ErrnoRow{ENOTDIR, 3}, ErrnoRow{ENAMETOOLONG, 3},
                                           ErrnoRow{ELOOP, 3}, ErrnoRow{EMFILE, 4}, ErrnoRow{ENFILE, 4},
                                           ErrnoRow{EACCES, 5}, ErrnoRow{EPERM, 5}, ErrnoRow{EISDIR, 5},
                                           ErrnoRow{EROFS, 5}, ErrnoRow{EBADF, 6}, ErrnoRow{ENOMEM, 8},
                                           ErrnoRow{EXDEV, 17}, ErrnoRow{ENXIO, 21}, ErrnoRow{ENODEV, 21},
                                           ErrnoRow{ETXTBSY, 32}, ErrnoRow{EBUSY, 32}, ErrnoRow{EAGAIN, 33},
                                           ErrnoRow{EWOULDBLOCK, 33}, ErrnoRow{EDEADLK, 33}, ErrnoRow{EEXIST, 80},
                                           ErrnoRow{EINVAL, 87}, ErrnoRow{ENOSPC, 112}, ErrnoRow{EDQUOT, 112},
                                           ErrnoRow{EFBIG, 223}, ErrnoRow{EOVERFLOW, 223}, ErrnoRow{EINTR, 995},
                                           ErrnoRow{EIO, 1117}, ErrnoRow{ENETDOWN, 1231}, ErrnoRow{ENETUNREACH, 1231},
                                           ErrnoRow{ESRCH, 31}, ErrnoRow{EISCONN, 31}, ErrnoRow{ECHILD, 31}));

// Only the errors that mean those rows reach the codes with a message of their own; every other
// host number, whatever its value, shows as "I/O error N".
TEST(GraphTextFileErrno, NoOtherErrorReachesARowOfItsOwn)
{
    const int meantForRows[] = {ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, EMFILE, ENFILE, EACCES, EPERM, EISDIR, EROFS};
    const int rows[] = {2, 3, 4, 5, 100, 101, 106};
    for (int err = 0; err < 4096; ++err) {
        if (std::find(std::begin(meantForRows), std::end(meantForRows), err) != std::end(meantForRows))
            continue;
        const int code = plexaro::WindowsCodeFromErrno(err);
        EXPECT_EQ(std::find(std::begin(rows), std::end(rows), code), std::end(rows))
            << "errno " << err << " gives " << code << ": \"" << EInOutError(code).what() << "\"";
    }
}

} // namespace

// ---- signals and the new files left behind ----

namespace {

// The file system makes no file without a name, as some cannot (O_TMPFILE refused).
int CreateNamedOnly(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(path, flags, mode);
}

int g_signal = 0;

ssize_t SignalledWrite(int fd, const void* data, size_t size)
{
    ::raise(g_signal);
    return ::write(fd, data, size);
}

int SignalledRename(const char* from, const char* to)
{
    ::raise(g_signal);
    return ::rename(from, to);
}

// The names in the folder that begin as the saves' new files do.
std::vector<std::string> NewFiles(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const std::string& name : Tree(dir))
        if (name.rfind(".Graph.txt.", 0) == 0)
            names.push_back(name);
    return names;
}

} // namespace

struct SignalRow {
    const char* name;
    int sig;
    bool named; // the new file has a name while it is written
    bool atRename; // the signal comes as the complete new file is put in place
};
PRINTS_AS_NAME(SignalRow)

using SaveSignal = GraphTextFileParamTest<SignalRow>;

// SIGTERM, SIGINT or SIGHUP during a save removes the new file and ends the program as the signal
// asks; the old file stays whole.
TEST_P(SaveSignal, LeavesNoNewFileAndEndsTheProgram)
{
    const SignalRow& row = GetParam();
    WriteFile("Graph.txt", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plexaro::EndSavesOnSignals();
        g_signal = row.sig;
        if (row.named)
            plexaro::detail::SetCreateTempForTesting(&CreateNamedOnly);
        if (row.atRename)
            plexaro::detail::SetRenameForTesting(&SignalledRename);
        else
            plexaro::detail::SetWriteForTesting(&SignalledWrite);
        try {
            SaveGraph(RandomMatrix(50, 3));
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), row.sig);
    }
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
    EXPECT_EQ(ReadFile("Graph.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, SaveSignal,
                         ::testing::Values(SignalRow{"TermWhileUnnamed", SIGTERM, false, false},
                                           SignalRow{"TermAtTheRename", SIGTERM, false, true},
                                           SignalRow{"TermWhileNamed", SIGTERM, true, false},
                                           SignalRow{"TermAtTheRenameNamed", SIGTERM, true, true},
                                           SignalRow{"IntWhileNamed", SIGINT, true, false},
                                           SignalRow{"IntAtTheRename", SIGINT, false, true},
                                           SignalRow{"HupWhileNamed", SIGHUP, true, false},
                                           SignalRow{"HupAtTheRename", SIGHUP, false, true}),
                         RowName<SignalRow>);

// A signal the program was started to ignore (nohup) stays ignored, the save with it.
TEST_F(GraphTextFileTest, AnIgnoredSignalStaysIgnored)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        plexaro::EndSavesOnSignals();
        g_signal = SIGHUP;
        plexaro::detail::SetWriteForTesting(&SignalledWrite);
        const WeightMatrixT m = RandomMatrix(20, 3);
        try {
            SaveGraph(m);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(ReadFile("Graph.txt").empty() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectFileHolds("Graph.txt", RandomMatrix(20, 3));
    EXPECT_EQ(Tree(scratch_.path()), std::vector<std::string>{"Graph.txt"});
}

struct LeftRow {
    const char* name;
    const char* file;
    // 'f': a file no one holds, 'l': a file another save holds locked, 's': a link to another
    // file, 'd': a folder, 'p': a named pipe (opened, it would hold the save up).
    char kind;
    bool removed;
};
PRINTS_AS_NAME(LeftRow)

using LeftBehind = GraphTextFileParamTest<LeftRow>;

// A killed save's new file is removed by the next save in the folder; the new file of a save under
// way (locked), and anything that is not exactly such a file, stays.
TEST_P(LeftBehind, TheNextSaveRemovesOnlyAKilledSavesNewFile)
{
    const LeftRow& row = GetParam();
    WriteFile("kept", "kept");
    int held = -1;
    switch (row.kind) {
    case 'f':
        WriteFile(row.file, "left by a killed save");
        break;
    case 'l':
        WriteFile(row.file, "a save under way");
        held = ::open(row.file, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        break;
    case 's':
        fs::create_symlink("kept", row.file);
        break;
    case 'd':
        fs::create_directory(row.file);
        break;
    case 'p':
        ASSERT_EQ(::mkfifo(row.file, 0600), 0);
        break;
    }
    const WeightMatrixT m = RandomMatrix(10, 5);
    SaveGraph(m);
    ExpectFileHolds("Graph.txt", m);
    EXPECT_EQ(fs::exists(fs::symlink_status(row.file)), !row.removed);
    EXPECT_EQ(ReadFile("kept"), "kept");
    if (held >= 0)
        ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    GraphTextFile, LeftBehind,
    ::testing::Values(LeftRow{"KilledSave", ".Graph.txt.Ab3dE6gH", 'f', true},
                      LeftRow{"SaveUnderWay", ".Graph.txt.Ab3dE6gH", 'l', false},
                      LeftRow{"ALink", ".Graph.txt.Ab3dE6gH", 's', false},
                      LeftRow{"AFolder", ".Graph.txt.Ab3dE6gH", 'd', false},
                      LeftRow{"APipe", ".Graph.txt.Ab3dE6gH", 'p', false},
                      LeftRow{"SevenLetters", ".Graph.txt.Ab3dE6g", 'f', false},
                      LeftRow{"NineLetters", ".Graph.txt.Ab3dE6gHi", 'f', false},
                      LeftRow{"NotALetter", ".Graph.txt.Ab3dE6g-", 'f', false},
                      LeftRow{"AnotherTarget", ".Graph.bmp.Ab3dE6gH", 'f', false},
                      LeftRow{"NoDot", "Graph.txt.Ab3dE6gH", 'f', false}),
    RowName<LeftRow>);

struct TogetherRow {
    const char* name;
    bool named;
};
PRINTS_AS_NAME(TogetherRow)

using SavesTogether = GraphTextFileParamTest<TogetherRow>;

// Two programs saving in one folder at the same time: no save removes the other's new file, every
// save succeeds, and none leaves a new file behind.
TEST_P(SavesTogether, NeitherHarmsTheOther)
{
    const TogetherRow& row = GetParam();
    constexpr int kSaves = 40;
    const WeightMatrixT a = RandomMatrix(60, 7), b = RandomMatrix(60, 8);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            if (row.named)
                plexaro::detail::SetCreateTempForTesting(&CreateNamedOnly);
            int failed = 0;
            for (int i = 0; i < kSaves; ++i) {
                try {
                    SaveGraph(c == 0 ? a : b);
                } catch (...) {
                    ++failed;
                }
            }
            ::_exit(failed > 100 ? 100 : failed);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that failed";
    }
    EXPECT_EQ(NewFiles(scratch_.path()), std::vector<std::string>{});
    const std::string bytes = ReadFile("Graph.txt");
    SaveGraph(a, "a.txt");
    SaveGraph(b, "b.txt");
    EXPECT_TRUE(bytes == ReadFile("a.txt") || bytes == ReadFile("b.txt"));
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, SavesTogether,
                         ::testing::Values(TogetherRow{"Unnamed", false}, TogetherRow{"Named", true}),
                         RowName<TogetherRow>);
