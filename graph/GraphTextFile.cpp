// SPDX-License-Identifier: MIT
#include "GraphTextFile.h"

#include "Errors.h"
#include "IntegerText.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexaro {

namespace {

detail::ReadFn g_read = nullptr;

ssize_t ReadCall(int fd, void* data, size_t size)
{
    return g_read ? g_read(fd, data, size) : ::read(fd, data, size);
}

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

inline bool IsSeparator(unsigned char c)
{
    return c <= 32 && c != kEndOfData;
}

// "-2147483648 " is the longest number with its space.
constexpr std::size_t kMaxNumberText = 12;

} // namespace

void SaveGraph(const WeightMatrixT& m, const std::string& path)
{
    SafeFile file(path);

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
                file.Write(begin, static_cast<std::size_t>(out - begin));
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
    file.Write(begin, static_cast<std::size_t>(out - begin));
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

void SetReadForTesting(ReadFn fn)
{
    g_read = fn;
}

} // namespace detail

} // namespace plexaro
