// SPDX-License-Identifier: MIT
#include "GraphTextFile.h"

#include "Errors.h"
#include "IntegerText.h"
#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plexaro {

namespace {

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

// ---- many numbers at once ----

// Room after a block read for the start of a text carried over and the stop byte after the data.
constexpr std::size_t kSlack = 64;
// The most text gathered before it is parsed: parts for every thread, little memory.
constexpr std::size_t kStretch = std::size_t{2} << 20;
// Below this much text, handing it to other threads costs more than it saves.
constexpr std::size_t kParallelFrom = 256 * 1024;
// Small enough for the threads to even out, large enough that a part costs more than taking it.
constexpr std::size_t kPartBytes = 16 * 1024;
constexpr std::size_t kMaxParts = kStretch / kPartBytes + 8;

enum class Stop {
    End, // every text of the range was taken
    Full, // the numbers asked for are taken
    Bad, // a text that is not integer text, ending at `at`
    DataEnd, // byte 26 at `at`
};

struct Parsed {
    std::size_t count;
    const unsigned char* at;
    Stop why;
};

// A plain decimal text at p, a sign and up to ten digits ended by a byte up to 32 that stands within
// 12 bytes of p: its value, and the byte after it; null for any other text.
inline const unsigned char* PlainDecimal(const unsigned char* p, std::int32_t& value)
{
    const unsigned char* q = p;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+');
    const unsigned char* const digits = q;
    std::uint64_t v = 0;
    unsigned d;
    while ((d = static_cast<unsigned>(*q) - '0') <= 9 && q - digits < 10) {
        v = v * 10 + d;
        ++q;
    }
    if (*q > 32 || q == digits || v > 2147483647u + static_cast<unsigned>(negative))
        return nullptr;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return q;
}

// The texts of [p, end) as NextNumber reads them, at most `limit` of them into out. Every text in
// the range is whole: it ends at a byte up to 32, after kMaxToken bytes, or at `end`; and a byte up
// to 32 at or before `end` stops a run of digits. Runs on any thread: it throws nothing.
Parsed ParseTexts(const unsigned char* p, const unsigned char* const end, std::int32_t* out,
                  const std::size_t limit) noexcept
{
    std::size_t count = 0;
    for (;;) {
        if (count == limit)
            return {count, p, Stop::Full};
        while (p < end && IsSeparator(*p))
            ++p;
        if (p == end)
            return {count, p, Stop::End};
        if (*p == kEndOfData)
            return {count, p, Stop::DataEnd};
        if (const unsigned char* q = PlainDecimal(p, *out)) {
            ++out;
            ++count;
            p = q;
            continue;
        }
        std::size_t len = 1;
        while (len < GraphTextReader::kMaxToken && p + len < end && p[len] > 32)
            ++len;
        std::int32_t value = 0;
        if (!TryStrToInt(std::string_view(reinterpret_cast<const char*>(p), len), value))
            return {count, p + len, Stop::Bad};
        *out++ = value;
        ++count;
        p += len;
    }
}

// Bit i of each mask stands for byte i of 64: a separator, a digit, a sign.
void ByteMasks(const unsigned char* p, std::uint64_t& separators, std::uint64_t& digits, std::uint64_t& signs)
{
    separators = digits = signs = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i upTo32 = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v);
        const __m128i sep = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfData)), upTo32);
        const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
        const __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
        const int shift = 16 * i;
        separators |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(sep))) << shift;
        digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << shift;
        signs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(sign))) << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = p[i];
        separators |= std::uint64_t{IsSeparator(c)} << i;
        digits |= std::uint64_t{c >= '0' && c <= '9'} << i;
        signs |= std::uint64_t{c == '-' || c == '+'} << i;
    }
#endif
}

std::size_t Ones(std::uint64_t x)
{
#if defined(__POPCNT__)
    return static_cast<std::size_t>(__builtin_popcountll(x));
#else
    // Without the instruction the builtin is a call.
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
#endif
}

// Follows the buffer as reads fill it, to tell when the reader one number at a time would surely
// read on: while every text complete in it is plain (a sign, then at most nine digits, which that
// reader takes as they are), no byte 26 is among them, and fewer are complete than are wanted.
// "Not plain" only ends the looking; the texts themselves are then parsed as they come.
class PlainTexts {
public:
    // `runs` is to be given the texts before every kPartBytes from `from`, that far.
    PlainTexts(std::size_t from, std::vector<std::size_t>& runs)
        : from_(from)
        , next_(from)
        , runs_(runs)
    {
        runs_.assign(1, 0);
    }
    // Looks at the bytes from `from` up to `end`; false once a text among them may not be plain.
    bool Scan(const unsigned char* buf, std::size_t end)
    {
        if (!plain_)
            return false;
        for (; end - next_ >= 64; next_ += 64) {
            if (!Block(buf + next_, ~std::uint64_t{0}, true))
                return plain_ = false;
            if ((next_ + 64 - from_) % kPartBytes == 0)
                runs_.push_back(starts_);
        }
        tailStarts_ = 0;
        if (end > next_) {
            // The bytes that a later read completes, looked at again then; the zeros after them
            // are separators, so no text is made up.
            unsigned char tail[64] = {};
            std::memcpy(tail, buf + next_, end - next_);
            if (!Block(tail, (std::uint64_t{1} << (end - next_)) - 1, false))
                return plain_ = false;
        }
        return true;
    }
    // The texts complete by `end`: those that began, but for one still running at the end.
    std::size_t Complete(const unsigned char* buf, std::size_t end) const
    {
        return starts_ + tailStarts_ - (end > from_ && buf[end - 1] > 32 ? 1 : 0);
    }
    // The buffer's bytes moved `by` towards its start.
    void Shift(std::size_t by)
    {
        from_ -= by;
        next_ -= by;
    }

private:
    bool Block(const unsigned char* p, std::uint64_t valid, bool keep)
    {
        std::uint64_t separators, digits, signs;
        ByteMasks(p, separators, digits, signs);
        if (~(separators | digits | signs))
            return false;
        const std::uint64_t texts = ~separators;
        const std::uint64_t starts = texts & ~(texts << 1 | lastTexts_ >> 63);
        if (signs & ~starts)
            return false;
        if ((signs << 1 | lastSigns_ >> 63) & ~digits & valid)
            return false;
        // Ten bytes of text in a row, the end of each run of 2, 4, 8 and 10 marked in turn: a number
        // that may not fit, or more than a number.
        const std::uint64_t two = texts & (texts << 1 | lastTexts_ >> 63);
        const std::uint64_t four = two & (two << 2 | lastTwo_ >> 62);
        const std::uint64_t eight = four & (four << 4 | lastFour_ >> 60);
        if (eight & (two << 8 | lastTwo_ >> 56))
            return false;
        const std::size_t begun = Ones(starts);
        if (!keep) {
            tailStarts_ = begun;
            return true;
        }
        starts_ += begun;
        lastTexts_ = texts;
        lastSigns_ = signs;
        lastTwo_ = two;
        lastFour_ = four;
        return true;
    }

    std::size_t from_;
    std::size_t next_; // the first byte not yet in a whole block looked at
    std::vector<std::size_t>& runs_;
    std::size_t starts_ = 0;
    std::size_t tailStarts_ = 0;
    std::uint64_t lastTexts_ = 0;
    std::uint64_t lastSigns_ = 0;
    std::uint64_t lastTwo_ = 0;
    std::uint64_t lastFour_ = 0;
    bool plain_ = true;
};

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

GraphTextReader::GraphTextReader(const std::string& path, const FileSystem& files)
    : files_(&files)
    , buffer_(new unsigned char[kBufferSize + kSlack])
    , capacity_(kBufferSize + kSlack)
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
        const ssize_t got = files_->Read(fd_, buffer_.get(), kBufferSize);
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
        std::int32_t value;
        if (const unsigned char* q = PlainDecimal(token, value)) {
            pos_ = static_cast<std::size_t>(q - buf);
            return value;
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

void GraphTextReader::ReadNumbers(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run)
{
    delivered = 0;
    bool plain = false;
    while (delivered < count) {
        if (!done_)
            TakeBuffered(out, count, delivered, run, plain);
        if (done_) {
            std::fill(out + delivered, out + count, 0);
            delivered = count;
        }
        if (delivered < count)
            plain = ReadOn(out, count, delivered, run);
    }
}

// The texts complete in the buffer, up to those still wanted. `plain`: all that the buffer holds
// was found plain by PlainTexts.
void GraphTextReader::TakeBuffered(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run,
                                   bool plain)
{
    unsigned char* const buf = buffer_.get();
    // Stops a run of digits at the end of the data.
    buf[end_] = ' ';
    // A run of text at the end may go on in the next read; whole texts of kMaxToken bytes of it
    // cannot.
    std::size_t whole = end_;
    if (!eof_) {
        std::size_t tail = end_;
        while (tail > pos_ && buf[tail - 1] > 32)
            --tail;
        whole = end_ - (end_ - tail) % kMaxToken;
    }
    const std::size_t wanted = count - delivered;
    Parsed got{0, buf + whole, Stop::End};
    if (!run || whole - pos_ < kParallelFrom) {
        got = ParseTexts(buf + pos_, buf + whole, out + delivered, wanted);
        delivered += got.count;
    } else {
        // Parts begin after a byte up to 32, where NextNumber too begins a text: the first such
        // place from every kPartBytes on.
        std::size_t bounds[kMaxParts + 1];
        const std::size_t parts = std::min(kMaxParts, (whole - pos_) / kPartBytes);
        bounds[0] = pos_;
        for (std::size_t i = 1; i <= parts; ++i) {
            std::size_t at = i == parts ? whole : std::max(pos_ + kPartBytes * i, bounds[i - 1]);
            while (at < whole && buf[at - 1] > 32)
                ++at;
            bounds[i] = at;
        }
        Parsed parsed[kMaxParts];
        std::size_t outAt[kMaxParts + 1];
        outAt[0] = 0;
        // The last part wanted, and whether the numbers wanted end in it.
        std::size_t last = parts;
        // At the end of the file a last text may be a lone sign, which PlainTexts could not yet tell.
        if (plain && !eof_ && plainRuns_.size() >= parts) {
            // Every text is a number. A part begins at the first text that begins from its
            // kPartBytes on: PlainTexts counted the numbers before it, so that each part's go
            // straight to their place.
            for (std::size_t i = 1; i < parts; ++i)
                outAt[i] = plainRuns_[i];
            outAt[parts] = plainTexts_;
            while (last > 0 && outAt[last - 1] >= wanted)
                --last;
            run(last, [&](std::size_t i) {
                parsed[i] = ParseTexts(buf + bounds[i], buf + bounds[i + 1], out + delivered + outAt[i],
                                       std::min(outAt[i + 1], wanted) - outAt[i]);
            });
            if (last > 0 && outAt[last] >= wanted)
                got = parsed[last - 1];
            delivered += std::min(outAt[last], wanted);
        } else {
            // Parsed aside, then taken in order up to the last number wanted, a failure or the first
            // byte 26. A number takes a byte and a separator, or a text of kMaxToken bytes.
            std::size_t firstIn[kMaxParts + 1];
            firstIn[0] = 0;
            for (std::size_t i = 0; i < parts; ++i)
                firstIn[i + 1] = firstIn[i] + (bounds[i + 1] - bounds[i] + 1) / 2;
            if (partsSize_ < firstIn[parts]) {
                partsSize_ = std::max(firstIn[parts], (capacity_ + 1) / 2 + kMaxParts);
                parts_.reset();
                parts_.reset(new std::int32_t[partsSize_]);
            }
            std::int32_t* const numbers = parts_.get();
            run(parts, [&](std::size_t i) {
                parsed[i] = ParseTexts(buf + bounds[i], buf + bounds[i + 1], numbers + firstIn[i], SIZE_MAX);
            });
            std::size_t copied = 0;
            bool lastInPart = false;
            while (copied < parts) {
                const Parsed& part = parsed[copied];
                if (part.count >= wanted - outAt[copied]) {
                    lastInPart = true;
                    break;
                }
                outAt[copied + 1] = outAt[copied] + part.count;
                ++copied;
                if (part.why != Stop::End) {
                    got = part;
                    break;
                }
            }
            run(copied, [&](std::size_t i) {
                std::copy(numbers + firstIn[i], numbers + firstIn[i] + parsed[i].count, out + delivered + outAt[i]);
            });
            delivered += outAt[copied];
            if (lastInPart) {
                // Parsed again up to the last number wanted, for where it ends.
                got =
                    ParseTexts(buf + bounds[copied], buf + bounds[copied + 1], out + delivered, wanted - outAt[copied]);
                delivered += got.count;
            }
        }
    }
    pos_ = static_cast<std::size_t>(got.at - buf);
    switch (got.why) {
    case Stop::Full: break;
    case Stop::Bad: throw EInOutError(106);
    case Stop::DataEnd: done_ = true; break;
    case Stop::End: done_ = eof_; break;
    }
}

// What is left in the buffer is a run of text that may go on, or nothing: a reader one number at a
// time would read now. Then more blocks, as long as it would surely read them too: with many at
// once, the texts can be parsed in parts. True when all the buffer holds is plain.
bool GraphTextReader::ReadOn(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run)
{
    if (pos_ == end_) {
        pos_ = end_ = 0;
    } else if (capacity_ - end_ < kBufferSize + 1) {
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    try {
        if (!Append())
            return false;
    } catch (...) {
        // As NextNumber does: the beginning of the text is lost with the failed read.
        pos_ = end_;
        throw;
    }
    PlainTexts plain(pos_, plainRuns_);
    for (;;) {
        if (!plain.Scan(buffer_.get(), end_))
            return false;
        plainTexts_ = plain.Complete(buffer_.get(), end_);
        if (plainTexts_ >= count - delivered)
            return true;
        if (capacity_ - end_ < kBufferSize + 1) {
            if (capacity_ >= kStretch)
                return true;
            const std::size_t shift = pos_;
            Grow();
            plain.Shift(shift);
        }
        try {
            if (!Append())
                return true;
        } catch (...) {
            // The texts before this read were NextNumber's before it read.
            TakeBuffered(out, count, delivered, run, true);
            pos_ = end_;
            throw;
        }
    }
}

bool GraphTextReader::Append()
{
    if (eof_)
        return false;
    for (;;) {
        const ssize_t got = files_->Read(fd_, buffer_.get() + end_, kBufferSize);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR)
            ThrowErrno(errno);
    }
}

void GraphTextReader::Grow()
{
    const std::size_t capacity = kStretch + kBufferSize + kSlack;
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[capacity]);
    std::copy(buffer_.get() + pos_, buffer_.get() + end_, bigger.get());
    buffer_ = std::move(bigger);
    capacity_ = capacity;
    end_ -= pos_;
    pos_ = 0;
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

} // namespace plexaro
