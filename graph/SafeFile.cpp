// SPDX-License-Identifier: MIT
#include "SafeFile.h"

#include "Errors.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexaro {

namespace {

detail::WriteFn g_write = nullptr;
detail::CloseFn g_close = nullptr;
detail::CreateFn g_createTemp = nullptr;
detail::RenameFn g_rename = nullptr;
detail::ChownFn g_chown = nullptr;
detail::SyncFn g_sync = nullptr;

ssize_t WriteCall(int fd, const void* data, size_t size)
{
    return g_write ? g_write(fd, data, size) : ::write(fd, data, size);
}

int CreateTempCall(const char* path, int flags, mode_t mode)
{
    return g_createTemp ? g_createTemp(path, flags, mode) : ::open(path, flags, mode);
}

int RenameCall(const char* from, const char* to)
{
    return g_rename ? g_rename(from, to) : ::rename(from, to);
}

int ChownCall(int fd, uid_t owner, gid_t group)
{
    return g_chown ? g_chown(fd, owner, group) : ::fchown(fd, owner, group);
}

int SyncCall(int fd)
{
    return g_sync ? g_sync(fd) : ::fsync(fd);
}

// ---- paths ----

std::string DirName(const std::string& p)
{
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string BaseName(const std::string& p)
{
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// rel as seen from the folder dir ("" is the current folder).
std::string Join(const std::string& dir, const std::string& rel)
{
    if (dir.empty() || (!rel.empty() && rel[0] == '/'))
        return rel;
    if (dir.back() == '/')
        return dir + rel;
    return dir + "/" + rel;
}

std::string ReadLink(const std::string& link, off_t sizeHint)
{
    std::vector<char> buf(static_cast<std::size_t>(sizeHint > 0 ? sizeHint : 0) + 256);
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), buf.data(), buf.size());
        if (got < 0)
            ThrowErrno(errno);
        if (static_cast<std::size_t>(got) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(got));
        buf.resize(buf.size() * 2);
    }
}

// The file a path finally names, following symbolic links, so that replacing it keeps the links.
// A link to a file not there yet names that file.
std::string ResolveLinks(std::string p)
{
    constexpr int kMaxHops = 40; // as the kernel allows
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return p;
            ThrowErrno(errno);
        }
        if (!S_ISLNK(st.st_mode))
            return p;
        if (hops == kMaxHops)
            ThrowErrno(ELOOP);
        p = Join(DirName(p), ReadLink(p, st.st_size));
    }
}

// A folder that is gone, including a current folder deleted while in use, which still stats but
// has no links left.
bool FolderMissing(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return st.st_nlink == 0;
}

// The create errors that mean "no new file may be made in this folder".
bool CannotCreateHere(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

std::string UniqueSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // splitmix64 over time, process and a counter: distinct per call, hard to predict.
    std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 30)
        ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'X');
    for (char& c : s) {
        c = kAlphabet[x % 62];
        x /= 62;
    }
    return s;
}

// Writes all of data, through short writes and interruptions.
void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = WriteCall(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (put == 0)
            ThrowErrno(ENOSPC); // a regular file takes nothing only when there is no room
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

// Only a regular file is replaced or rewritten: renaming over a pipe or a device (a link to
// /dev/null) would put a file in its place, and writing to one would block or vanish.
[[noreturn]] void ThrowNotAFile(const struct stat& st)
{
    ThrowErrno(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
}

// ---- the new files' names, for a signal that ends the program mid-save ----

// The names a save has given its new file, each prepared before the file can have it, so that a
// signal handler removes them with unlink(2) alone. A slot is free (0), being filled or emptied (1),
// or holds a name (2).
constexpr int kPendingSlots = 8;
char g_pendingPath[kPendingSlots][PATH_MAX];
std::atomic<int> g_pendingState[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// The slot now holding path, or -1 when the path is too long or every slot is taken (more saves
// at once than the program ever makes): that file is then left to the next save's sweep.
int HoldPending(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        int expected = 0;
        if (g_pendingState[slot].compare_exchange_strong(expected, 1)) {
            std::memcpy(g_pendingPath[slot], path.c_str(), path.size() + 1);
            g_pendingState[slot].store(2);
            return slot;
        }
    }
    return -1;
}

void ReleasePending(int& slot)
{
    if (slot < 0)
        return;
    g_pendingState[slot].store(1);
    g_pendingState[slot].store(0);
    slot = -1;
}

void RemovePending()
{
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (g_pendingState[slot].load() == 2)
            ::unlink(g_pendingPath[slot]);
}

// Removes the new files of the saves under way, then ends the program as the signal asks.
extern "C" void EndOnSignal(int sig)
{
    const int saved = errno;
    RemovePending();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with its default action, as it returns.
    ::raise(sig);
    errno = saved;
}

// ---- new files left by a program that was killed ----

bool IsSuffix(const char* s)
{
    for (int i = 0; i < 8; ++i)
        if (!((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z') || (s[i] >= '0' && s[i] <= '9')))
            return false;
    return s[8] == '\0';
}

// A saver holds an exclusive lock on its new file from its making to its rename; a file of that
// name that no one holds was left by a saver that was killed. Best effort: whatever cannot be
// looked at stays. Links and anything but a regular file stay too.
void SweepStale(const std::string& dir, const std::string& prefix)
{
    DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || !IsSuffix(name + prefix.size()))
            continue;
        const std::string path = Join(dir, name);
        // Looked at before it is opened: opening a device can act on it (a tape rewinds).
        struct stat seen;
        if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(folder);
}

// Whether the name still stands for the file open on fd: a sweep may have removed a name between
// its making and its lock.
bool NameIsFile(const std::string& path, int fd)
{
    struct stat named, held;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino;
}

} // namespace

void EndSavesOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before;
        // A signal ignored from the start (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
}

void ThrowOpenError(const std::string& path, int err)
{
    if (err == ENOENT) {
        bool folderMissing = false;
        try {
            folderMissing = FolderMissing(DirName(ResolveLinks(path)));
        } catch (const EInOutError&) {
            // The links cannot be followed: report the open's own error.
        }
        if (folderMissing)
            throw EInOutError(3, err);
    }
    ThrowErrno(err);
}

bool CloseChecked(int fd)
{
    return (g_close ? g_close(fd) : ::close(fd)) == 0 || errno == EINTR;
}

SafeFile::SafeFile(const std::string& path)
    : target_(ResolveLinks(path))
{
    struct stat old;
    bool exists = true;
    if (::stat(target_.c_str(), &old) != 0) {
        if (errno != ENOENT)
            ThrowErrno(errno);
        exists = false;
    }
    if (exists) {
        if (!S_ISREG(old.st_mode))
            ThrowNotAFile(old);
        // Replacing by rename needs only the folder; a file the user may not write stays as it is.
        // No write bit at all marks the file read-only for everyone, root included.
        if ((old.st_mode & 0222) == 0 || (::access(target_.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))
            ThrowErrno(EACCES);
    }

    // Room for the prefix and suffix within the 255 bytes of a file name.
    const std::string dir = DirName(target_);
    const std::string prefix = "." + BaseName(target_).substr(0, 200) + ".";
    SweepStale(dir, prefix);
    // First a file with no name until it is complete, which nothing can leave behind; a file
    // system that cannot make one gets a named file, locked against the sweeps of other saves.
    fd_ = CreateTempCall(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST && !unnamed_; ++attempt) {
        temp_ = Join(dir, prefix + UniqueSuffix());
        pending_ = HoldPending(temp_);
        // 0666 so the umask and default ACLs apply as to any newly made file.
        fd_ = CreateTempCall(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && NameIsFile(temp_, fd_))
                break;
            // Taken by another save's sweep before it was locked: another name.
            ::close(fd_);
            fd_ = -1;
            errno = EEXIST;
        }
        err = errno;
        ReleasePending(pending_);
    }
    if (fd_ >= 0) {
        if (unnamed_) {
            temp_.clear();
            ::flock(fd_, LOCK_EX | LOCK_NB);
        }
        try {
            if (exists)
                TakeOverOwnerAndMode(old);
        } catch (...) {
            // A constructor that fails runs no destructor: the new file goes here.
            ::close(fd_);
            if (!temp_.empty())
                ::unlink(temp_.c_str());
            ReleasePending(pending_);
            throw;
        }
        prefix_ = prefix;
        return;
    }
    temp_.clear();
    if (!(exists && CannotCreateHere(err)))
        ThrowOpenError(target_, err);
    fd_ = OpenInPlace();
    if (fd_ < 0)
        ThrowOpenError(target_, errno);
}

SafeFile::~SafeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
    ReleasePending(pending_);
}

void SafeFile::Write(const char* data, std::size_t size)
{
    WriteAll(fd_, data, size);
}

void SafeFile::Commit()
{
    if (SyncCall(fd_) != 0)
        ThrowErrno(errno);
    if (unnamed_)
        NameTheNewFile();
    const int fd = fd_;
    fd_ = -1;
    // The lock lives on in a duplicate until the rename: closing the last descriptor would free the
    // named new file for the sweep of a save in the same folder.
    struct Holder {
        int fd;
        ~Holder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } lock{temp_.empty() ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    if (!CloseChecked(fd))
        ThrowErrno(errno);
    if (!temp_.empty() && RenameCall(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        // A sticky folder lets no one but the owner replace a file, though it may be writable.
        if (!(err == EPERM || err == EACCES))
            ThrowErrno(err);
        RewriteInPlace(err);
    }
    committed_ = true;
    ReleasePending(pending_);
}

// The complete unnamed file gets a name beside the target, to be renamed over it: a name held
// for the signal handler first, and the lock, taken at its making, keeps the sweeps off it.
void SafeFile::NameTheNewFile()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = Join(DirName(target_), prefix_ + UniqueSuffix());
        pending_ = HoldPending(temp_);
        // Through /proc for anyone; by the descriptor itself where /proc is missing, which only a
        // saver with CAP_DAC_READ_SEARCH may do.
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(fd_, "", AT_FDCWD, temp_.c_str(), AT_EMPTY_PATH);
        if (linked == 0)
            return;
        const int err = errno;
        ReleasePending(pending_);
        temp_.clear();
        // Some file systems (tmpfs) make an unnamed file even in a folder deleted while in use; it
        // is the naming that fails then, and it fails as the making of a named file would.
        if (err != EEXIST)
            ThrowOpenError(target_, err);
    }
    ThrowErrno(EEXIST);
}

// The target opened for rewriting from its first byte, non-blocking and checked to be a regular
// file, since it may have been replaced since it was looked at; -1 with errno set on failure.
int SafeFile::OpenInPlace() const
{
    const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (err == 0)
        return fd;
    ::close(fd);
    errno = err;
    return -1;
}

// After a refused rename: copies the complete new file into the target, then removes it. When the
// target may not be written either, the rename's refusal is the error and the target is untouched.
void SafeFile::RewriteInPlace(int renameErr)
{
    const int in = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        ThrowErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } input{in};
    const int out = OpenInPlace();
    if (out < 0)
        ThrowErrno(renameErr);
    fd_ = out;
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (got == 0)
            break;
        WriteAll(fd_, buffer.data(), static_cast<std::size_t>(got));
    }
    if (SyncCall(fd_) != 0)
        ThrowErrno(errno);
    fd_ = -1;
    if (!CloseChecked(out))
        ThrowErrno(errno);
    ::unlink(temp_.c_str());
    temp_.clear();
}

void SafeFile::TakeOverOwnerAndMode(const struct stat& old)
{
    // Best effort, so that root saving a user's file leaves it the user's; anyone else may not give
    // a file away (EPERM), nor name an owner the file system cannot hold (EINVAL). The group alone
    // may still be set by a member of it, so a shared file stays in its group.
    const auto refused = [] { return errno == EPERM || errno == EINVAL; };
    if (ChownCall(fd_, old.st_uid, old.st_gid) != 0) {
        if (!refused())
            ThrowErrno(errno);
        if (ChownCall(fd_, static_cast<uid_t>(-1), old.st_gid) != 0 && !refused())
            ThrowErrno(errno);
    }
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fchmod(fd_, old.st_mode & 07777) != 0)
        ThrowErrno(errno);
}

namespace detail {

void SetWriteForTesting(WriteFn fn)
{
    g_write = fn;
}

void SetCloseForTesting(CloseFn fn)
{
    g_close = fn;
}

void SetCreateTempForTesting(CreateFn fn)
{
    g_createTemp = fn;
}

void SetRenameForTesting(RenameFn fn)
{
    g_rename = fn;
}

void SetChownForTesting(ChownFn fn)
{
    g_chown = fn;
}

void SetSyncForTesting(SyncFn fn)
{
    g_sync = fn;
}

} // namespace detail

} // namespace plexaro
