// SPDX-License-Identifier: MIT
// The save put down whole or not at all: failures of the place, the permissions, the writes, the
// sync and the close; what the saved file keeps; signals and the new files a killed save leaves.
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

// tmpfs makes a file with no name even in a folder deleted while in use; there the naming fails.
std::string g_unnamedFolder;
int CreateUnnamedInAFolderThere(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return ::open(g_unnamedFolder.c_str(), flags, mode);
    return ::open(path, flags, mode);
}

TEST_F(GraphTextFileTest, DeletedCurrentFolderIsInvalidFilenameWhereUnnamedFilesAreStillMade)
{
    g_unnamedFolder = scratch_.path().string();
    plexaro::detail::SetCreateTempForTesting(&CreateUnnamedInAFolderThere);
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(scratch_.path() / "gone");
    std::string message;
    EXPECT_EQ(ErrorCode([] { SaveGraph(MakeMatrix(1)); }, &message), 3);
    EXPECT_EQ(message, "Invalid filename");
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
        const plexaro::FileSystem& files = InjectRead(f.fault);
        EXPECT_EQ(ErrorCode([&] {
                      GraphTextReader r("Graph.txt", files);
                      EXPECT_EQ(OpenDescriptorsOn("Graph.txt"), 1);
                      for (;;)
                          r.NextNumber();
                  }),
                  f.code);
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
    case 'f': WriteFile(row.file, "left by a killed save"); break;
    case 'l':
        WriteFile(row.file, "a save under way");
        held = ::open(row.file, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        break;
    case 's': fs::create_symlink("kept", row.file); break;
    case 'd': fs::create_directory(row.file); break;
    case 'p': ASSERT_EQ(::mkfifo(row.file, 0600), 0); break;
    }
    const WeightMatrixT m = RandomMatrix(10, 5);
    SaveGraph(m);
    ExpectFileHolds("Graph.txt", m);
    EXPECT_EQ(fs::exists(fs::symlink_status(row.file)), !row.removed);
    EXPECT_EQ(ReadFile("kept"), "kept");
    if (held >= 0)
        ::close(held);
}

INSTANTIATE_TEST_SUITE_P(GraphTextFile, LeftBehind,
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
