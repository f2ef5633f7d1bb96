// SPDX-License-Identifier: MIT
#pragma once
// The one way a saved file ("Graph.txt", "Graph.bmp") replaces the old one: regular files only,
// a file with no write bit left alone, the new content written to a file beside the target,
// synced and renamed over it, so a save failing part-way keeps the previous file whole.
#include <cstddef>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace plexaro {

class SafeFile {
public:
    // Checks the place and opens the new file. A symbolic link is written through and stays a link.
    // Refused with EInOutError 5: a folder (system error EISDIR), a pipe, a device or anything else
    // but a regular file, and a file the saver may not write or that has no write bit at all (root
    // included). When the folder takes no new file but the target may be written, the target is
    // rewritten in place instead, and a failure part-way then leaves it partly written.
    explicit SafeFile(const std::string& path);
    // Without Commit the new file vanishes and the old one stays as it was.
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Failure: EInOutError with the system's code.
    void Write(const char* data, std::size_t size);
    // Syncs and puts the new file in the target's place; it keeps the old file's mode, and its owner
    // and group where the saver may set them (the group alone where only that is allowed). When the
    // rename is not allowed (a sticky folder holding another user's file) but the target may be
    // written, the target is rewritten in place. Failure: EInOutError; the old file stays.
    void Commit();

private:
    void TakeOverOwnerAndMode(const struct stat& old);
    int OpenInPlace() const;
    void RewriteInPlace(int renameErr);
    void NameTheNewFile();

    std::string target_;
    // The new file's name; empty while it has none, and when the target is rewritten in place.
    std::string temp_;
    std::string prefix_;
    int fd_ = -1;
    // The new file has no name until it is complete (O_TMPFILE).
    bool unnamed_ = false;
    // The slot that holds temp_ for the signal handler, or -1.
    int pending_ = -1;
    bool committed_ = false;
};

// After SIGTERM, SIGINT or SIGHUP the new files of the saves under way are removed, and the
// program then ends as the signal asks; a signal ignored at the start stays ignored. A save's new
// file has no name until it is complete where the file system allows, and a new file left by a
// program that was killed is removed by the next save in its folder.
void EndSavesOnSignals();

// The EInOutError of a failed open(2) of path: a missing file in a missing folder is code 3.
[[noreturn]] void ThrowOpenError(const std::string& path, int err);

// close(2) whose failure is reported. EINTR is no failure: Linux has released the descriptor by
// then, and whatever mattered was synced or only read.
bool CloseChecked(int fd);

namespace detail {
// Stand-ins for system calls so tests can make the disk fail; nullptr restores the system call.
using WriteFn = ssize_t (*)(int fd, const void* data, size_t size);
using CloseFn = int (*)(int fd);
// The open(2) that makes the new file beside the target: first with O_TMPFILE on its folder, then
// by name.
using CreateFn = int (*)(const char* path, int flags, mode_t mode);
using RenameFn = int (*)(const char* from, const char* to);
using ChownFn = int (*)(int fd, uid_t owner, gid_t group);
using SyncFn = int (*)(int fd);
void SetWriteForTesting(WriteFn fn);
void SetCloseForTesting(CloseFn fn);
void SetCreateTempForTesting(CreateFn fn);
void SetRenameForTesting(RenameFn fn);
void SetChownForTesting(ChownFn fn);
void SetSyncForTesting(SyncFn fn);
} // namespace detail

} // namespace plexaro
