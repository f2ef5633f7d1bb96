// SPDX-License-Identifier: MIT
#include "BitmapFile.h"

#include "ImageConvert.h"

#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

EFOpenError::EFOpenError(const std::string& fullPath, int code)
    : plexaro::Exception("Cannot open file \"" + fullPath + "\". " + std::strerror(code))
    , ErrorCode(code)
{
}

EInvalidGraphic::EInvalidGraphic()
    : plexaro::Exception("Bitmap image is not valid")
{
}

EReadError::EReadError()
    : plexaro::Exception("Stream read error")
{
}

namespace {

// Offsets and sizes are 64-bit throughout: header fields are 32-bit and their products must not wrap.
using i64 = std::int64_t;
using u32 = std::uint32_t;

constexpr i64 FileHeaderSize = 14;

// Every read goes through these, and every caller has checked the bounds first.
quint16 U16(const uchar* p, i64 at)
{
    return quint16(p[at] | (p[at + 1] << 8));
}

u32 U32(const uchar* p, i64 at)
{
    return u32(p[at]) | (u32(p[at + 1]) << 8) | (u32(p[at + 2]) << 16) | (u32(p[at + 3]) << 24);
}

std::int32_t I32(const uchar* p, i64 at)
{
    return std::int32_t(U32(p, at));
}

// Reads at most `limit` bytes into `buffer` from `at` on; gives the count read before the end of the file.
i64 ReadUpTo(int fd, QByteArray& buffer, i64 at, i64 limit)
{
    i64 done = 0;
    while (done < limit) {
        const ssize_t got = ::read(fd, buffer.data() + at + done, size_t(limit - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The bytes of a picture, in memory or read from its file only as far as decoding asks for them:
// first the file header, then what the headers justify, so a large file that is no picture, or a
// header claiming more than the file holds, costs no more than the bytes looked at.
class Bytes {
public:
    explicit Bytes(const QByteArray& all)
        : buffer_(all)
        , size_(all.size())
    {
    }
    // An open regular file of `size` bytes, read from its start.
    Bytes(int fd, i64 size)
        : fd_(fd)
        , size_(size)
    {
    }

    // The file's size: offsets in the headers are checked against it before anything is read.
    i64 Size() const { return size_; }
    // How many bytes are readable from Data().
    i64 Have() const { return buffer_.size(); }
    const uchar* Data() const { return reinterpret_cast<const uchar*>(buffer_.constData()); }
    // The bytes read so far, shared rather than copied.
    const QByteArray& Read() const { return buffer_; }

    // Makes the first `end` bytes readable; false when the file ends before them.
    bool Reach(i64 end) { return Fill(end, end); }
    // The same for data of unknown length, read ahead in growing blocks.
    bool ReachAhead(i64 end) { return Fill(end, end + std::max<i64>(i64(1) << 16, Have())); }

private:
    bool Fill(i64 end, i64 want)
    {
        const i64 have = buffer_.size();
        if (end <= have)
            return true;
        if (fd_ < 0 || have >= size_)
            return false;
        want = std::min(want, size_);
        buffer_.resize(qsizetype(want));
        const i64 got = ReadUpTo(fd_, buffer_, have, want - have);
        if (got < want - have) {
            // The file shrank since it was looked at: its end is where reading stopped.
            size_ = have + got;
            buffer_.resize(qsizetype(size_));
        }
        return end <= buffer_.size();
    }

    QByteArray buffer_;
    int fd_ = -1;
    i64 size_;
};

// One colour component held by a bit mask, scaled to 0..255.
struct Channel {
    u32 mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    explicit Channel(u32 m)
        : mask(m)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        max = mask >> shift;
    }

    int Of(u32 value) const
    {
        if (max == 0)
            return 0;
        const std::uint64_t v = (value & mask) >> shift; // never above max, so the result stays in 0..255
        return int((v * 255 + max / 2) / max);
    }
};

// The colour of a palette index; indices beyond a short palette are black.
QRgb IndexColour(const QVector<QRgb>& palette, int index)
{
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
}

// Pixel i of a run of 4-bit indices packed high nibble first.
int Nibble(int byte, i64 i)
{
    return (i & 1) ? byte & 0x0F : byte >> 4;
}

// A picture is shown with a transparent copy beside it, 8 bytes a pixel in all; 2^24 pixels (4096 x
// 4096) take 128 MiB that way, far beyond any vertex picture. A compressed picture may claim that
// many from a few bytes (one escape ends it), an uncompressed one only from a file that holds them.
constexpr i64 MaxPixels = i64(1) << 24;

// Decodes BI_RLE8 (bits 8) or BI_RLE4 (bits 4) data from `at` on into a bottom-up image whose
// pixels already hold index 0, the colour of every pixel the data skips. Runs and moves that leave
// the picture are damage; data that stops before the end-of-bitmap escape is a short read.
void DecodeRle(Bytes& bytes, i64 at, int bits, const QVector<QRgb>& palette, QImage& image)
{
    const uchar* p = bytes.Data();
    const i64 width = image.width();
    const i64 rows = image.height();
    // y counts lines from the bottom; y == rows is just past the last line, where only the end may come.
    i64 x = 0, y = 0;
    const auto need = [&](i64 count) {
        if (!bytes.ReachAhead(at + count))
            throw EReadError();
        p = bytes.Data();
    };
    const auto room = [&](i64 count) {
        if (y >= rows || x + count > width)
            throw EInvalidGraphic();
        return reinterpret_cast<QRgb*>(image.scanLine(int(rows - 1 - y))) + x;
    };
    for (;;) {
        need(2);
        const int count = p[at];
        const int value = p[at + 1];
        at += 2;
        if (count > 0) { // a run: one index repeated, or two 4-bit ones taken in turn
            QRgb* out = room(count);
            for (int i = 0; i < count; ++i)
                out[i] = IndexColour(palette, bits == 8 ? value : Nibble(value, i));
            x += count;
            continue;
        }
        switch (value) {
        case 0: // end of line
            if (y >= rows)
                throw EInvalidGraphic();
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: { // move right and up, staying on the picture
            need(2);
            const i64 dx = p[at];
            const i64 dy = p[at + 1];
            at += 2;
            if (x + dx > width || y + dy >= rows)
                throw EInvalidGraphic();
            x += dx;
            y += dy;
            break;
        }
        default: { // absolute mode: `value` indices as they are, padded to a 16-bit boundary
            QRgb* out = room(value);
            const i64 size = bits == 8 ? (value + 1) / 2 * 2 : (value + 3) / 4 * 2;
            need(size);
            const uchar* in = p + at;
            for (int i = 0; i < value; ++i)
                out[i] = IndexColour(palette, bits == 8 ? in[i] : Nibble(in[i / 2], i));
            at += size;
            x += value;
            break;
        }
        }
    }
}

bool KnownInfoHeaderSize(u32 size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool KnownBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The file's full name as the message shows it: relative names are taken from the current directory.
std::string FullPath(const QByteArray& path)
{
    const std::string name(path.constData(), size_t(path.size()));
    if (!name.empty() && name[0] == '/')
        return name;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return name;
        buffer.resize(buffer.size() * 2);
    }
    std::string full(buffer.data());
    if (full.empty() || full.back() != '/')
        full += '/';
    return full + name;
}

// Closes the descriptor on every way out, so no file stays open after a load.
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int d)
        : fd(d)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

int OpenForReading(const QByteArray& path)
{
    // Non-blocking, so that a pipe in the file's place cannot hold the open.
    int fd;
    do
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd;
}

QImage Decode(Bytes& bytes)
{
    // Every read below stays inside what the last Reach made readable.
    const auto reach = [&bytes](i64 end) {
        if (!bytes.Reach(end))
            throw EReadError();
        return bytes.Data();
    };

    bytes.Reach(FileHeaderSize);
    const uchar* p = bytes.Data();
    if (bytes.Have() < 2 || p[0] != 'B' || p[1] != 'M')
        throw EInvalidGraphic();
    p = reach(FileHeaderSize + 4);

    const u32 offBits = U32(p, 10);
    const u32 infoSize = U32(p, FileHeaderSize);
    if (!KnownInfoHeaderSize(infoSize))
        throw EInvalidGraphic();
    p = reach(FileHeaderSize + i64(infoSize));

    const i64 info = FileHeaderSize;
    const bool core = infoSize == 12;
    i64 width, height;
    int planes, bits;
    u32 compression = 0, colorsUsed = 0;
    if (core) {
        width = U16(p, info + 4);
        height = U16(p, info + 6);
        planes = U16(p, info + 8);
        bits = U16(p, info + 10);
    } else {
        width = I32(p, info + 4);
        height = I32(p, info + 8);
        planes = U16(p, info + 12);
        bits = U16(p, info + 14);
        compression = U32(p, info + 16);
        colorsUsed = U32(p, info + 32);
    }

    constexpr u32 BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    if (width <= 0 || height == 0 || planes != 1 || !KnownBitCount(bits))
        throw EInvalidGraphic();
    if (compression != BI_RGB && compression != BI_BITFIELDS && !rle)
        throw EInvalidGraphic();
    // Compressed pictures are bottom-up only, each kind on its own depth.
    if (rle && (bits != (compression == BI_RLE8 ? 8 : 4) || height < 0 || width * height > MaxPixels))
        throw EInvalidGraphic();
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32)
        throw EInvalidGraphic();

    i64 headersEnd = info + infoSize;
    u32 redMask = 0, greenMask = 0, blueMask = 0;
    if (compression == BI_BITFIELDS) {
        // The plain info header keeps the masks after itself; the later headers hold them inside.
        i64 masksAt = info + 40;
        if (infoSize == 40) {
            p = reach(headersEnd + 12);
            masksAt = headersEnd;
            headersEnd += 12;
        }
        redMask = U32(p, masksAt);
        greenMask = U32(p, masksAt + 4);
        blueMask = U32(p, masksAt + 8);
    } else if (bits == 16) {
        redMask = 0x7C00;
        greenMask = 0x03E0;
        blueMask = 0x001F;
    } else if (bits == 32) {
        redMask = 0x00FF0000;
        greenMask = 0x0000FF00;
        blueMask = 0x000000FF;
    }

    QVector<QRgb> palette;
    i64 paletteEnd = headersEnd;
    if (bits <= 8) {
        const i64 entrySize = core ? 3 : 4;
        const i64 room = i64(1) << bits;
        const i64 declared = colorsUsed != 0 ? i64(colorsUsed) : room;
        const i64 used = declared < room ? declared : room;
        p = reach(headersEnd + used * entrySize);
        palette.resize(qsizetype(used));
        for (i64 i = 0; i < used; ++i) {
            const uchar* e = p + headersEnd + i * entrySize;
            palette[qsizetype(i)] = qRgb(e[2], e[1], e[0]);
        }
        paletteEnd = headersEnd + declared * entrySize;
    }

    const i64 dataStart = (offBits == 0 || i64(offBits) < headersEnd) ? paletteEnd : i64(offBits);
    const bool topDown = height < 0;
    const i64 rows = topDown ? -height : height;
    const i64 rowBytes = (width * bits + 7) / 8;
    const i64 stride = (width * bits + 31) / 32 * 4;

    const i64 n = bytes.Size();
    if (dataStart > n)
        throw EReadError();
    if (rle) {
        QImage image(int(width), int(rows), QImage::Format_RGB32);
        if (image.isNull())
            throw EInvalidGraphic();
        image.fill(IndexColour(palette, 0));
        DecodeRle(bytes, dataStart, bits, palette, image);
        return image;
    }

    // Check the rows against the file before the image exists, so that no header can make us
    // allocate more than the file's own size justifies. Division keeps the test free of overflow;
    // the last row may go without its padding.
    const i64 available = n - dataStart;
    if (rowBytes > available || rows - 1 > (available - rowBytes) / stride)
        throw EReadError();
    if (width * rows > MaxPixels)
        throw EInvalidGraphic();
    p = reach(dataStart + (rows - 1) * stride + rowBytes);

    QImage image(int(width), int(rows), QImage::Format_RGB32);
    if (image.isNull())
        throw EInvalidGraphic();

    const Channel red(redMask), green(greenMask), blue(blueMask);
    const int w = int(width);
    for (i64 r = 0; r < rows; ++r) {
        const uchar* row = p + dataStart + r * stride;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(int(topDown ? r : rows - 1 - r)));
        switch (bits) {
        case 1:
        case 4:
        case 8:
            for (int x = 0; x < w; ++x) {
                int index;
                if (bits == 1)
                    index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                else if (bits == 4)
                    index = Nibble(row[x >> 1], x);
                else
                    index = row[x];
                out[x] = IndexColour(palette, index);
            }
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const u32 v = U16(row, i64(x) * 2);
                out[x] = qRgb(red.Of(v), green.Of(v), blue.Of(v));
            }
            break;
        case 24:
            for (int x = 0; x < w; ++x) {
                const uchar* px = row + i64(x) * 3;
                out[x] = qRgb(px[2], px[1], px[0]);
            }
            break;
        case 32:
            for (int x = 0; x < w; ++x) {
                const u32 v = U32(row, i64(x) * 4);
                out[x] = qRgb(red.Of(v), green.Of(v), blue.Of(v));
            }
            break;
        }
    }
    return image;
}

// Whether the file begins with `start`, read in growing blocks, so that a file differing early
// costs no more than a few blocks, however long `start` is.
bool BeginsWith(Bytes& bytes, const QByteArray& start)
{
    const i64 length = start.size();
    for (i64 from = 0, to = std::min<i64>(length, 4096); from < length; from = to, to = std::min(length, 2 * to)) {
        if (!bytes.Reach(to))
            return false;
        const auto part = [from, to](const uchar* p) { return QByteArrayView(p + from, to - from); };
        if (part(bytes.Data()) != part(reinterpret_cast<const uchar*>(start.constData())))
            return false;
    }
    return true;
}

LastPicture& Last()
{
    thread_local LastPicture last;
    return last;
}

// `path` is the name opened; the full name shown in a message is worked out only for a message.
QImage LoadOpened(int fd, const QByteArray& path)
{
    const FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        throw EFOpenError(FullPath(path), errno);
    // Refused the way opening a folder for reading fails.
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(FullPath(path), EISDIR);
    // A pipe or a device (say a link to /dev/zero) holds no picture, and could keep the load
    // waiting or reading forever.
    if (!S_ISREG(st.st_mode))
        throw EInvalidGraphic();
    Bytes bytes(file.fd, i64(st.st_size));
    // The vertex picture is read anew for every marker. A picture depends only on the bytes its
    // decoding read, so a file that begins with the bytes read for the last picture gives that
    // picture again (shared, copied on write), whatever its size, instead of a copy of its own.
    LastPicture& last = Last();
    if (!last.picture.isNull() && i64(st.st_size) >= last.bytes.size() && BeginsWith(bytes, last.bytes))
        return last.picture;
    QImage picture = Decode(bytes);
    last.bytes = bytes.Read();
    last.picture = picture;
    return picture;
}

} // namespace

QImage DecodeBitmap(const QByteArray& bytes)
{
    Bytes all(bytes);
    return Decode(all);
}

QImage LoadBitmapFile(const QString& fileName)
{
    const QByteArray path = fileName.toUtf8();
    const int fd = OpenForReading(path);
    if (fd < 0)
        throw EFOpenError(FullPath(path), errno);
    return LoadOpened(fd, path);
}

QByteArray Cp1251Spelling(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c < 0x80)
            out += char(c);
        else if (c >= 0x0410 && c <= 0x044F) // А..я lie in one run in both encodings
            out += char(0xC0 + (c - 0x0410));
        else if (c == 0x0401) // Ё
            out += char(0xA8);
        else if (c == 0x0451) // ё
            out += char(0xB8);
        else
            return {};
    }
    return out;
}

QImage LoadPictureFile(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    int fd = OpenForReading(utf8);
    if (fd < 0) {
        int code = errno;
        const QByteArray cp1251 = Cp1251Spelling(name);
        if (code == ENOENT && !cp1251.isEmpty() && cp1251 != utf8) {
            fd = OpenForReading(cp1251);
            if (fd < 0 && errno != ENOENT)
                code = errno;
        }
        if (fd < 0)
            throw EFOpenError(FullPath(utf8), code);
    }
    // Messages show the name as the user knows it, whichever spelling opened.
    return LoadOpened(fd, utf8);
}

const LastPicture& LastLoaded()
{
    return Last();
}

bool FileBeginsWith(const QByteArray& utf8, const QByteArray& cp1251, const QByteArray& start,
                    std::vector<char>& buffer)
{
    int fd = OpenForReading(utf8);
    if (fd < 0 && errno == ENOENT && !cp1251.isEmpty() && cp1251 != utf8)
        fd = OpenForReading(cp1251);
    if (fd < 0)
        return false;
    const FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || i64(st.st_size) < start.size())
        return false;
    buffer.resize(static_cast<std::size_t>(start.size()));
    std::size_t have = 0;
    while (have < buffer.size()) {
        const ssize_t got = ::read(file.fd, buffer.data() + have, buffer.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return std::equal(buffer.begin(), buffer.end(), start.constData());
}

QColor TransparentColor(const QImage& image)
{
    if (image.isNull())
        return {};
    return QColor(image.pixel(0, image.height() - 1));
}

QImage WithTransparency(const QImage& image)
{
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_RGB32) {
        // Opaque pixels are premultiplied as they are, so one pass makes the copy, with no picture
        // of the same size in between (a large picture would hold three at once).
        QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
        if (out.isNull())
            return {};
        const QRgb key = image.pixel(0, image.height() - 1) | 0xFF000000u;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = in[x] | 0xFF000000u;
                line[x] = pixel == key ? 0 : pixel;
            }
        }
        return out;
    }
    QImage out = ConvertedHere(image, QImage::Format_ARGB32);
    const QRgb key = out.pixel(0, out.height() - 1);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (line[x] == key)
                line[x] = 0;
    }
    return ConvertedHere(out, QImage::Format_ARGB32_Premultiplied);
}

} // namespace kit
