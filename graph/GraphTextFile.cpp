#include "GraphTextFile.h"

#include "Errors.h"
#include "IntegerText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexaro {

namespace {

detail::WriteFn g_write = nullptr;
detail::ReadFn g_read = nullptr;
detail::CloseFn g_close = nullptr;
detail::CreateFn g_createTemp = nullptr;

ssize_t WriteCall(int fd, const void* data, size_t size)
{
    return g_write ? g_write(fd, data, size) : ::write(fd, data, size);
}

ssize_t ReadCall(int fd, void* data, size_t size)
{
    return g_read ? g_read(fd, data, size) : ::read(fd, data, size);
}

// A close whose failure is reported. EINTR is no failure: Linux has released the descriptor by
// then, and whatever mattered was synced or only read.
bool CloseChecked(int fd)
{
    return (g_close ? g_close(fd) : ::close(fd)) == 0 || errno == EINTR;
}

int CreateTempCall(const char* path, int flags, mode_t mode)
{
    return g_createTemp ? g_createTemp(path, flags, mode) : ::open(path, flags, mode);
}

[[noreturn]] void ThrowErrno(int err)
{
    throw EInOutError(WindowsCodeFromErrno(err));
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

// The error of an open of path: a missing file in a missing folder is a missing path.
[[noreturn]] void ThrowOpenError(const std::string& path, int err)
{
    if (err == ENOENT) {
        bool folderMissing = false;
        try {
            folderMissing = FolderMissing(DirName(ResolveLinks(path)));
        } catch (const EInOutError&) {
            // The links cannot be followed: report the open's own error.
        }
        if (folderMissing)
            throw EInOutError(3);
    }
    ThrowErrno(err);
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

// Where the text goes: a new file beside the target that replaces it once complete, or vanishes.
// When the folder takes no new file but the target may be written, the target itself, rewritten
// in place; a failure part-way then leaves a partial file.
class SaveOutput {
public:
    // old: the target's status, or nullptr when it does not exist.
    SaveOutput(const std::string& target, const struct stat* old)
        : target_(target)
    {
        // Room for the prefix and suffix within the 255 bytes of a file name.
        const std::string base = BaseName(target).substr(0, 200);
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            temp_ = Join(DirName(target), "." + base + "." + UniqueSuffix());
            // 0666 so the umask and default ACLs apply as to any newly made file.
            fd_ = CreateTempCall(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                if (old)
                    TakeOverOwnerAndMode(*old);
                return;
            }
            err = errno;
        }
        temp_.clear();
        if (!(old && S_ISREG(old->st_mode) && CannotCreateHere(err)))
            ThrowOpenError(target, err);
        fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0)
            ThrowOpenError(target, errno);
    }
    ~SaveOutput()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !temp_.empty())
            ::unlink(temp_.c_str());
    }
    SaveOutput(const SaveOutput&) = delete;
    SaveOutput& operator=(const SaveOutput&) = delete;

    void WriteAll(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t put = WriteCall(fd_, data, size);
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

    void Commit()
    {
        if (::fsync(fd_) != 0)
            ThrowErrno(errno);
        const int fd = fd_;
        fd_ = -1;
        if (!CloseChecked(fd))
            ThrowErrno(errno);
        if (!temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
            ThrowErrno(errno);
        committed_ = true;
    }

private:
    void TakeOverOwnerAndMode(const struct stat& old)
    {
        // Best effort, so that root saving a user's file leaves it the user's; anyone else may
        // not give a file away (EPERM), nor name an owner the file system cannot hold (EINVAL).
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && errno != EPERM && errno != EINVAL)
            ThrowErrno(errno);
        // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchmod(fd_, old.st_mode & 07777) != 0)
            ThrowErrno(errno);
    }

    std::string target_;
    std::string temp_; // empty when the target is rewritten in place
    int fd_ = -1;
    bool committed_ = false;
};

// ---- number text ----

// The value of a number text the fast path in NextNumber left over: hex, long, cut or split texts.
std::int32_t TokenValue(const unsigned char* p, std::size_t len)
{
    std::int32_t value = 0;
    if (!TryStrToInt(std::string_view(reinterpret_cast<const char*>(p), len), value))
        throw EInOutError(106);
    return value;
}

constexpr unsigned char kEndOfData = 26; // Ctrl+Z

inline bool IsSeparator(unsigned char c) { return c <= 32 && c != kEndOfData; }

// "-2147483648 " is the longest number with its space.
constexpr std::size_t kMaxNumberText = 12;

} // namespace

int WindowsCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return 5;
    case EBADF:
        return 6; // invalid handle
    case ENOMEM:
        return 8; // not enough memory
    case EXDEV:
        return 17; // not the same device
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return 21; // device not ready
    case ETXTBSY:
    case EBUSY:
        return 32; // sharing violation
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
        return 33; // lock violation
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return 50; // not supported
    case EEXIST:
        return 80; // file exists
    case EINVAL:
        return 87; // invalid parameter
    case EPIPE:
        return 109; // broken pipe
    case ENOSPC:
    case EDQUOT:
        return 112; // disk full
    case EILSEQ:
        return 123; // invalid name: the file system refuses a byte of it
    case ENOTEMPTY:
        return 145; // folder not empty
    case EFBIG:
    case EOVERFLOW:
        return 223; // file too large: to write, or for the offsets of the call
    case EINTR:
    case ECANCELED:
        return 995; // operation aborted
    case EIO:
        // A device error: its own number, so it never reads as "File access denied".
        return 1117;
    case ENETDOWN:
    case ENETUNREACH:
        return 1231; // network unreachable
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return 1232; // host unreachable
    case ETIMEDOUT:
        return 1460; // timeout
    default:
        // Linux numbers mean other things in the Windows numbering, and some reach the rows of
        // their own (3, 4, 100, 101, 106): report a general failure instead.
        return 31;
    }
}

void SaveGraph(const WeightMatrixT& m, const std::string& path)
{
    const std::string target = ResolveLinks(path);

    struct stat old;
    bool exists = true;
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT)
            ThrowErrno(errno);
        exists = false;
    }
    if (exists) {
        // Only a regular file is replaced: renaming over a pipe or a device (a link to /dev/null)
        // would put a file in its place.
        if (!S_ISREG(old.st_mode))
            ThrowErrno(EACCES);
        // Replacing by rename needs only the folder; a file the user may not write stays as it is.
        // No write bit at all marks the file read-only for everyone, root included.
        if ((old.st_mode & 0222) == 0
            || (::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))
            ThrowErrno(EACCES);
    }

    SaveOutput file(target, exists ? &old : nullptr);

    const std::size_t n = m.size();
    // Whole lines go into the buffer, so the inner loop needs no room check.
    const std::size_t lineMax = n * kMaxNumberText + 2;
    const std::size_t capacity = std::max<std::size_t>(std::size_t{1} << 20, 2 * lineMax + 32);
    std::unique_ptr<char[]> buffer(new char[capacity]);
    char* const begin = buffer.get();
    char* const end = begin + capacity;
    char* out = begin;

    out = std::to_chars(out, end, n).ptr;
    *out++ = '\r';
    *out++ = '\n';
    if (n > 0) {
        const std::int32_t* const first = m[0];
        const std::ptrdiff_t stride = n > 1 ? m[1] - m[0] : 0;
        for (std::size_t b = 0; b < n; ++b) {
            if (static_cast<std::size_t>(end - out) < lineMax) {
                file.WriteAll(begin, static_cast<std::size_t>(out - begin));
                out = begin;
            }
            const std::int32_t* cell = first + b;
            for (std::size_t a = 0; a < n; ++a, cell += stride) {
                out = std::to_chars(out, out + kMaxNumberText, *cell).ptr;
                *out++ = ' ';
            }
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    file.WriteAll(begin, static_cast<std::size_t>(out - begin));
    file.Commit();
}

GraphTextReader::GraphTextReader(const std::string& path)
    : buffer_(new unsigned char[kBufferSize])
{
    // Non-blocking, so that a pipe in the file's place cannot hold the open; it changes nothing for
    // a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        ThrowOpenError(path, errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        CloseQuietly();
        ThrowErrno(err);
    }
    // Linux opens a folder for reading; only the first read would fail. A pipe or a device
    // (say a link to /dev/zero) is no graph file either, and could keep the load waiting forever.
    if (!S_ISREG(st.st_mode)) {
        CloseQuietly();
        ThrowErrno(EACCES);
    }
}

GraphTextReader::~GraphTextReader()
{
    CloseQuietly();
}

void GraphTextReader::CloseQuietly() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool GraphTextReader::Refill()
{
    if (eof_)
        return false;
    for (;;) {
        const ssize_t got = ReadCall(fd_, buffer_.get(), kBufferSize);
        if (got > 0) {
            pos_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            eof_ = true;
            pos_ = end_ = 0;
            return false;
        }
        if (errno != EINTR)
            ThrowErrno(errno);
    }
}

std::int32_t GraphTextReader::NextNumber()
{
    if (done_)
        return 0;
    const unsigned char* const buf = buffer_.get();
    std::size_t pos = pos_;
    for (;;) {
        while (pos < end_ && IsSeparator(buf[pos]))
            ++pos;
        if (pos < end_)
            break;
        pos_ = end_;
        if (!Refill()) {
            done_ = true;
            return 0;
        }
        pos = 0;
    }
    if (buf[pos] == kEndOfData) {
        pos_ = pos;
        done_ = true;
        return 0;
    }

    const std::size_t avail = end_ - pos;
    const unsigned char* const token = buf + pos;
    if (avail > kMaxToken) {
        // Common case in one pass: plain decimal of up to ten digits whose end is in the buffer.
        const unsigned char* q = token;
        const bool negative = *q == '-';
        q += (*q == '-' || *q == '+');
        const unsigned char* const digits = q;
        std::uint64_t v = 0;
        unsigned d;
        while ((d = static_cast<unsigned>(*q) - '0') <= 9 && q - digits < 10) {
            v = v * 10 + d;
            ++q;
        }
        if (*q <= 32 && q != digits && v <= 2147483647u + static_cast<unsigned>(negative)) {
            pos_ = static_cast<std::size_t>(q - buf);
            return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
        }
    }
    const std::size_t limit = avail < kMaxToken ? avail : kMaxToken;
    std::size_t len = 1;
    while (len < limit && token[len] > 32)
        ++len;
    if (len == avail && len < kMaxToken) {
        // The text may go on in the next block.
        pos_ = pos;
        return SlowToken(len);
    }
    pos_ = pos + len;
    return TokenValue(token, len);
}

std::int32_t GraphTextReader::SlowToken(std::size_t have)
{
    unsigned char token[kMaxToken];
    std::copy(buffer_.get() + pos_, buffer_.get() + pos_ + have, token);
    pos_ = end_;
    std::size_t len = have;
    while (len < kMaxToken) {
        if (pos_ == end_ && !Refill())
            break;
        const unsigned char c = buffer_[pos_];
        if (c <= 32)
            break;
        token[len++] = c;
        ++pos_;
    }
    return TokenValue(token, len);
}

void GraphTextReader::Finish()
{
    done_ = true;
    eof_ = true;
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone even when close reports an error, so it is never closed twice.
    if (!CloseChecked(fd))
        ThrowErrno(errno);
}

namespace detail {

void SetWriteForTesting(WriteFn fn)
{
    g_write = fn;
}

void SetReadForTesting(ReadFn fn)
{
    g_read = fn;
}

void SetCloseForTesting(CloseFn fn)
{
    g_close = fn;
}

void SetCreateTempForTesting(CreateFn fn)
{
    g_createTemp = fn;
}

} // namespace detail

} // namespace plexaro
