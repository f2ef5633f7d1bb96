// SPDX-License-Identifier: MIT
#pragma once
// What the tests of the graph's text file and of its safe save share: scratch folders, files and
// matrices made and read back, rows named, and the system calls the save and the reader make,
// replaced by ones that fail on cue. Everything is inline: each test file uses a part of it.
#include "Errors.h"
#include "GraphTextFile.h"
#include "OpenFiles.h"
#include "SafeFile.h"
#include "StandInFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using plexaro::EInOutError;
using plexaro::GraphTextReader;
using plexaro::SaveGraph;
using plexaro::WeightMatrixT;

namespace {

// A string literal with its NUL bytes, without the terminating one.
template <std::size_t N>
inline std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name below dir, relative to it, sorted.
// With kinds, each name is followed by what stands there (a file replacing a link or a device shows).
inline std::vector<std::string> Tree(const fs::path& dir, bool kinds = false)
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
inline std::optional<int> ErrorCode(const std::function<void()>& f, std::string* message = nullptr)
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
inline WeightMatrixT MakeMatrix(std::size_t n, const std::vector<Cell>& cells = {})
{
    WeightMatrixT m;
    m.GrowTo(n / 2 + 1 < n ? n / 2 + 1 : n);
    m.GrowTo(n);
    for (const Cell& c : cells)
        m[c.a][c.b] = c.w;
    return m;
}

inline WeightMatrixT RandomMatrix(std::size_t n, std::uint32_t seed)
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
inline void ExpectFileHolds(const std::string& path, const WeightMatrixT& m)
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
inline std::string RowName(const ::testing::TestParamInfo<Row>& info)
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

inline ssize_t FaultyWrite(int fd, const void* data, size_t size)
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

inline ssize_t FaultyRead(int fd, void* data, size_t size)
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

inline void InjectWrite(const WriteFault& f)
{
    g_writeFault = f;
    plexaro::detail::SetWriteForTesting(&FaultyWrite);
}

// The files to hand to the reader.
inline const plexaro::FileSystem& InjectRead(const ReadFault& f)
{
    g_readFault = f;
    static const StandInFiles files(&FaultyRead);
    return files;
}

// The descriptor is closed for real, as Linux does even when close(2) reports an error.
int g_closeErr = 0;

inline int ClosingWithError(int fd)
{
    ::close(fd);
    errno = g_closeErr;
    return -1;
}

inline void InjectCloseError(int err)
{
    g_closeErr = err;
    plexaro::detail::SetCloseForTesting(&ClosingWithError);
}

// Making the new file beside the target fails with this errno.
int g_createErr = 0;

inline int RefusingCreate(const char*, int, mode_t)
{
    errno = g_createErr;
    return -1;
}

inline void InjectCreateTempError(int err)
{
    g_createErr = err;
    plexaro::detail::SetCreateTempForTesting(&RefusingCreate);
}

// The rename that puts the new file in place fails with this errno.
int g_renameErr = 0;

inline int RefusingRename(const char*, const char*)
{
    errno = g_renameErr;
    return -1;
}

inline void InjectRenameError(int err)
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

inline int OwnerRefusingChown(int fd, uid_t owner, gid_t group)
{
    g_chownRequests.push_back({owner, group});
    if (owner != static_cast<uid_t>(-1) || !g_groupAloneAllowed) {
        errno = EPERM;
        return -1;
    }
    return ::fchown(fd, owner, group);
}

} // namespace
