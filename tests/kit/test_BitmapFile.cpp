// SPDX-License-Identifier: MIT
// The BMP loader: pictures built here byte by byte, bad files with their exact messages, the
// Windows-1251 spelling of names, and the program's own pictures.
#include "BitmapFile.h"
#include "ImageConvert.h"
#include "PictureReads.h"
#include "WorkShare.h"
#include "BlockedPool.h"
#include "Files.h"
#include "LargePictures.h"
#include "OpenFiles.h"
#include "PeakMemory.h"
#include "PrivateDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kit;

// Under AddressSanitizer an allocation beyond the address-space cap must give null, as malloc
// does, rather than end the run; elsewhere this function is never called.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// How a test picture is laid out in its file.
struct Layout {
    int width = 9; // odd, and more than 8 pixels, so that packing and row padding both show
    int height = 3;
    bool topDown = false;
    quint32 infoSize = 40;
    int bits = 24;
    quint32 compression = 0;
    quint32 masks[3] = {0, 0, 0}; // red, green, blue, for BI_BITFIELDS
    quint32 colorsUsed = 0; // palette entries written; 0 writes all 2^bits and leaves the field 0
    int indexRange = 0; // indices run over 0..indexRange-1; 0 means the palette's own size
    quint32 gap = 0; // bytes of junk between the palette and the pixels
    bool zeroOffset = false; // leave bfOffBits 0 so the loader finds the pixels itself
    bool noLastPadding = false; // end the file where the last row's pixels end
    QByteArray rle; // with compression 1 (RLE8) or 2 (RLE4): the encoded pixels, written as they are
};

void PutU16(QByteArray& b, quint32 v)
{
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}

void PutU32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

void Patch32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

int Shift(quint32 mask)
{
    int s = 0;
    while (mask != 0 && ((mask >> s) & 1u) == 0)
        ++s;
    return s;
}

quint32 PackComponent(int value, quint32 mask)
{
    const quint32 max = mask >> Shift(mask);
    return quint32(quint64(value) * max / 255) << Shift(mask);
}

bool IsIndexed(const Layout& l)
{
    return l.bits <= 8;
}

int PaletteSize(const Layout& l)
{
    return l.colorsUsed != 0 ? int(l.colorsUsed) : (1 << l.bits);
}

QRgb PaletteColour(int i)
{
    return qRgb((i * 37) & 0xFF, (i * 91 + 13) & 0xFF, (i * 53 + 101) & 0xFF);
}

// The colour of a palette index: indices beyond the palette the file holds are black.
QRgb IndexColour(const Layout& l, int i)
{
    return i < PaletteSize(l) ? PaletteColour(i) : qRgb(0, 0, 0);
}

int IndexAt(const Layout& l, int x, int y)
{
    const int range = l.indexRange != 0 ? l.indexRange : PaletteSize(l);
    return (x * 5 + y * 3) % range;
}

quint32 RedMask(const Layout& l)
{
    return l.compression == 3 ? l.masks[0] : (l.bits == 16 ? 0x7C00 : 0xFF0000);
}

quint32 GreenMask(const Layout& l)
{
    return l.compression == 3 ? l.masks[1] : (l.bits == 16 ? 0x03E0 : 0x00FF00);
}

quint32 BlueMask(const Layout& l)
{
    return l.compression == 3 ? l.masks[2] : (l.bits == 16 ? 0x001F : 0x0000FF);
}

// The colour the picture holds at (x, y), counted from the top-left: any colour where every
// component has 8 bits, otherwise only 0 and 255 components, which every depth holds exactly.
QRgb ColourAt(const Layout& l, int x, int y)
{
    if (IsIndexed(l))
        return IndexColour(l, IndexAt(l, x, y));
    const auto eightBits = [](quint32 m) { return (m >> Shift(m)) == 0xFF; };
    if (l.bits == 24 || (eightBits(RedMask(l)) && eightBits(GreenMask(l)) && eightBits(BlueMask(l))))
        return qRgb(x * 28, y * 90 + 7, 255 - x * 20);
    const int corner = (x + 3 * y) % 8;
    return qRgb(corner & 1 ? 255 : 0, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0);
}

// The BMP file of a layout, written the way the format lays it out.
QByteArray Bmp(const Layout& l)
{
    const bool core = l.infoSize == 12;
    const int entrySize = core ? 3 : 4;
    const int entries = IsIndexed(l) ? PaletteSize(l) : 0;
    const quint32 masksAfter = (l.compression == 3 && l.infoSize == 40) ? 12 : 0;
    const quint32 paletteEnd = 14 + l.infoSize + masksAfter + quint32(entries * entrySize);
    const quint32 offBits = l.zeroOffset ? 0 : paletteEnd + l.gap;

    QByteArray info;
    if (core) {
        PutU32(info, 12);
        PutU16(info, quint32(l.width));
        PutU16(info, quint32(l.height));
        PutU16(info, 1);
        PutU16(info, quint32(l.bits));
    } else {
        PutU32(info, l.infoSize);
        PutU32(info, quint32(l.width));
        PutU32(info, quint32(l.topDown ? -l.height : l.height));
        PutU16(info, 1);
        PutU16(info, quint32(l.bits));
        PutU32(info, l.compression);
        PutU32(info, 0);
        PutU32(info, 2835);
        PutU32(info, 2835);
        PutU32(info, l.colorsUsed);
        PutU32(info, 0);
        if (l.infoSize > 40)
            for (quint32 m : l.masks)
                PutU32(info, m);
        info.append(int(l.infoSize) - info.size(), '\0');
        if (masksAfter != 0)
            for (quint32 m : l.masks)
                PutU32(info, m);
    }
    for (int i = 0; i < entries; ++i) {
        const QRgb c = PaletteColour(i);
        info += char(qBlue(c));
        info += char(qGreen(c));
        info += char(qRed(c));
        if (!core)
            info += '\0';
    }
    info.append(int(l.gap), '\x5A');

    const int stride = (l.width * l.bits + 31) / 32 * 4;
    const bool compressed = l.compression == 1 || l.compression == 2;
    QByteArray pixels = compressed ? l.rle : QByteArray();
    for (int r = 0; r < (compressed ? 0 : l.height); ++r) {
        const int y = l.topDown ? r : l.height - 1 - r;
        QByteArray row(stride, '\0');
        for (int x = 0; x < l.width; ++x) {
            if (IsIndexed(l)) {
                const int i = IndexAt(l, x, y);
                const int bitPos = x * l.bits;
                row[bitPos / 8] = char(row[bitPos / 8] | (i << (8 - l.bits - bitPos % 8)));
                continue;
            }
            const QRgb c = ColourAt(l, x, y);
            if (l.bits == 24) {
                row[x * 3] = char(qBlue(c));
                row[x * 3 + 1] = char(qGreen(c));
                row[x * 3 + 2] = char(qRed(c));
                continue;
            }
            const quint32 v = PackComponent(qRed(c), RedMask(l)) | PackComponent(qGreen(c), GreenMask(l))
                | PackComponent(qBlue(c), BlueMask(l));
            for (int b = 0; b < l.bits / 8; ++b)
                row[x * (l.bits / 8) + b] = char((v >> (8 * b)) & 0xFF);
        }
        pixels += row;
    }

    if (l.noLastPadding)
        pixels.chop(stride - (l.width * l.bits + 7) / 8);
    QByteArray file("BM");
    PutU32(file, quint32(14 + info.size() + pixels.size()));
    PutU32(file, 0);
    PutU32(file, offBits);
    return file + info + pixels;
}

// An RLE picture (RLE8 on 8 bits, RLE4 on 4) with its encoded pixels in hex; spaces and bars
// between the bytes are for reading only.
Layout Rle(int bits, int width, int height, const char* hex)
{
    Layout l;
    l.bits = bits;
    l.compression = bits == 8 ? 1 : 2;
    l.width = width;
    l.height = height;
    l.rle = QByteArray::fromHex(hex);
    return l;
}

QString MessageOf(const std::function<void()>& load)
{
    try {
        load();
    } catch (const plexaro::Exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no exception>");
}

// A solid picture of one colour, to tell files apart by size and colour.
QByteArray Solid(int width, int height, QRgb colour)
{
    QByteArray pixels;
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            row[x * 3] = char(qBlue(colour));
            row[x * 3 + 1] = char(qGreen(colour));
            row[x * 3 + 2] = char(qRed(colour));
        }
        pixels += row;
    }
    QByteArray file("BM");
    PutU32(file, quint32(54 + pixels.size()));
    PutU32(file, 0);
    PutU32(file, 54);
    PutU32(file, 40);
    PutU32(file, quint32(width));
    PutU32(file, quint32(height));
    PutU16(file, 1);
    PutU16(file, 24);
    file.append(24, '\0');
    return file + pixels;
}

// Caps the address space a little above what the process already holds, for as long as it lives,
// so that an allocation the size of the claimed picture fails instead of passing unnoticed.
class AddressSpaceCap {
public:
    AddressSpaceCap()
    {
        ::getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit cap = saved_;
        const rlim_t wanted = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        if (cap.rlim_max == RLIM_INFINITY || wanted < cap.rlim_max)
            cap.rlim_cur = wanted;
        active_ = pages > 0 && ::setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &saved_); }
    bool Active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

// A load that must succeed; its failure fails the row with the message, not the whole run.
#define LOAD_OR_FAIL(image, expression) \
    QImage image; \
    try { \
        image = (expression); \
    } catch (const std::exception& e) { \
        QFAIL(e.what()); \
    }

// The image has the layout's size and colourAt's pixels (x, y from the top-left); with transparency
// only the bottom-left colour drops out, and every other pixel keeps its colour, fully opaque.
void ComparePicture(const QImage& image, const Layout& layout, const std::function<QRgb(int, int)>& colourAt)
{
    QCOMPARE(image.size(), QSize(layout.width, layout.height));
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            QCOMPARE(QColor(image.pixel(x, y)), QColor(colourAt(x, y)));

    const QRgb key = colourAt(0, layout.height - 1);
    QCOMPARE(TransparentColor(image), QColor(key));
    const QImage masked = WithTransparency(image);
    QCOMPARE(masked.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const QRgb want = colourAt(x, y);
            QCOMPARE(masked.pixel(x, y), want == key ? QRgb(0) : want);
        }
}

// A load with its failure's message (empty when it succeeds) and the rise of the resident peak in
// KiB while it ran (see PeakRiseKiB).
struct MeasuredLoad {
    QImage image;
    QString failure;
    long rise;
};

MeasuredLoad LoadMeasured(const QString& name)
{
    MeasuredLoad load;
    load.rise = PeakRiseKiB([&] {
        try {
            load.image = LoadBitmapFile(name);
        } catch (const plexaro::Exception& e) {
            load.failure = QString::fromUtf8(e.what());
        }
    });
    return load;
}

const char* const NotValid = "Bitmap image is not valid";
const char* const ReadError = "Stream read error";

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestBitmapFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void conversionsHereGiveQtsPixelsAndWaitForNoPool_data();
    void conversionsHereGiveQtsPixelsAndWaitForNoPool();
    void wellFormedPicturesGiveTheirPixels_data();
    void wellFormedPicturesGiveTheirPixels();
    void rlePicturesGiveTheirPixels_data();
    void rlePicturesGiveTheirPixels();
    void rleSizeIsBounded_data();
    void rleSizeIsBounded();
    void badFilesGiveExactMessages_data();
    void badFilesGiveExactMessages();
    void hugeClaimsFailBeforeAllocating_data();
    void hugeClaimsFailBeforeAllocating();
    void largeFilesCostOnlyWhatTheHeadersNeed_data();
    void largeFilesCostOnlyWhatTheHeadersNeed();
    void eachLoadReadsTheFileAnew_data();
    void eachLoadReadsTheFileAnew();
    void cp1251Spelling_data();
    void cp1251Spelling();
    void pictureFileTriesBothSpellings_data();
    void pictureFileTriesBothSpellings();
    void programPicturesLoad_data();
    void programPicturesLoad();
    void vertexPicturePixels_data();
    void vertexPicturePixels();
    void picturesOverThePixelBoundAreRefused_data();
    void picturesOverThePixelBoundAreRefused();
    void aFileOfTheLastBytesGivesTheSamePicture_data();
    void aFileOfTheLastBytesGivesTheSamePicture();
    void picturesReadTogetherAreEachReadAnew_data();
    void picturesReadTogetherAreEachReadAnew();

private:
    QString savedDir_;
    QTemporaryDir* scratch_ = nullptr;
};

// Each case runs in a fresh empty folder, which is also the current one, so relative names
// resolve there and the full path of a message is known.
void TestBitmapFile::init()
{
    savedDir_ = QDir::currentPath();
    scratch_ = new QTemporaryDir;
    QVERIFY(scratch_->isValid());
    QVERIFY(QDir::setCurrent(scratch_->path()));
}

void TestBitmapFile::cleanup()
{
    // Names in Windows-1251 bytes do not survive Qt's decoding of names, so remove files by their bytes.
    if (DIR* d = ::opendir(".")) {
        while (const dirent* e = ::readdir(d))
            ::unlink(e->d_name); // folders refuse and are left to QTemporaryDir
        ::closedir(d);
    }
    QDir::setCurrent(savedDir_);
    delete scratch_;
    scratch_ = nullptr;
}

void TestBitmapFile::wellFormedPicturesGiveTheirPixels_data()
{
    QTest::addColumn<Layout>("layout");
    const auto add = [](const char* name, const std::function<void(Layout&)>& set) {
        Layout l;
        set(l);
        QTest::newRow(name) << l;
    };
    add("1-bit", [](Layout& l) { l.bits = 1; });
    add("4-bit", [](Layout& l) { l.bits = 4; });
    add("8-bit", [](Layout& l) { l.bits = 8; });
    add("8-bit, 3-colour palette", [](Layout& l) {
        l.bits = 8;
        l.colorsUsed = 3;
    });
    add("8-bit, indices beyond a 2-colour palette", [](Layout& l) {
        l.bits = 8;
        l.colorsUsed = 2;
        l.indexRange = 256;
    });
    add("4-bit, indices beyond a 5-colour palette", [](Layout& l) {
        l.bits = 4;
        l.colorsUsed = 5;
        l.indexRange = 16;
    });
    add("8-bit top-down", [](Layout& l) {
        l.bits = 8;
        l.topDown = true;
    });
    add("1-bit core header", [](Layout& l) {
        l.bits = 1;
        l.infoSize = 12;
    });
    add("8-bit core header", [](Layout& l) {
        l.bits = 8;
        l.infoSize = 12;
    });
    add("24-bit core header", [](Layout& l) { l.infoSize = 12; });
    add("16-bit 555", [](Layout& l) { l.bits = 16; });
    add("16-bit 565 bitfields", [](Layout& l) {
        l.bits = 16;
        l.compression = 3;
        l.masks[0] = 0xF800;
        l.masks[1] = 0x07E0;
        l.masks[2] = 0x001F;
    });
    add("16-bit 565 bitfields, v5 header", [](Layout& l) {
        l.bits = 16;
        l.compression = 3;
        l.infoSize = 124;
        l.masks[0] = 0xF800;
        l.masks[1] = 0x07E0;
        l.masks[2] = 0x001F;
    });
    add("24-bit", [](Layout&) {});
    add("24-bit top-down", [](Layout& l) { l.topDown = true; });
    add("24-bit v2 header", [](Layout& l) { l.infoSize = 52; });
    add("24-bit v3 header", [](Layout& l) { l.infoSize = 56; });
    add("24-bit v4 header", [](Layout& l) { l.infoSize = 108; });
    add("24-bit v5 header", [](Layout& l) { l.infoSize = 124; });
    add("24-bit, pixel offset 0", [](Layout& l) { l.zeroOffset = true; });
    add("24-bit, last row without its padding", [](Layout& l) { l.noLastPadding = true; });
    add("8-bit, pixel offset 0", [](Layout& l) {
        l.bits = 8;
        l.zeroOffset = true;
    });
    add("24-bit, junk before the pixels", [](Layout& l) { l.gap = 10; });
    add("32-bit", [](Layout& l) { l.bits = 32; });
    add("32-bit top-down", [](Layout& l) {
        l.bits = 32;
        l.topDown = true;
    });
    add("32-bit bitfields, blue in the high byte", [](Layout& l) {
        l.bits = 32;
        l.compression = 3;
        l.masks[0] = 0x0000FF00;
        l.masks[1] = 0x00FF0000;
        l.masks[2] = 0xFF000000;
    });
    add("32-bit bitfields, 10-bit components", [](Layout& l) {
        l.bits = 32;
        l.compression = 3;
        l.masks[0] = 0x3FF00000;
        l.masks[1] = 0x000FFC00;
        l.masks[2] = 0x000003FF;
    });
    add("8-bit, 1 x 1", [](Layout& l) {
        l.bits = 8;
        l.width = 1;
        l.height = 1;
    });
}

void TestBitmapFile::wellFormedPicturesGiveTheirPixels()
{
    QFETCH(Layout, layout);
    WriteFileAt("picture.bmp", Bmp(layout));

    LOAD_OR_FAIL(image, LoadBitmapFile("picture.bmp"));
    ComparePicture(image, layout, [&](int x, int y) { return ColourAt(layout, x, y); });
}

void TestBitmapFile::rlePicturesGiveTheirPixels_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("indices"); // the decoded palette indices in hex, top row first

    QTest::newRow("RLE8 runs, end of line, end right after the last run")
        << Rle(8, 5, 2, "0307 0209 0000 | 0501 0001") << QByteArray::fromHex("0101010101 | 0707070909");
    QTest::newRow("RLE8 absolute runs, odd one padded, delta, skipped pixels index 0")
        << Rle(8, 6, 3, "0003 0A0BC8 00 | 0002 0101 | 0205 0000 | 0004 01020304 | 0206 0001")
        << QByteArray::fromHex("010203040606 | 000000000505 | 0A0BC8000000");
    QTest::newRow("RLE8 end of bitmap early, the rest index 0")
        << Rle(8, 3, 3, "0104 0001") << QByteArray::fromHex("000000 | 000000 | 040000");
    QTest::newRow("RLE8 delta over two lines, end of line on the last one")
        << Rle(8, 4, 3, "0002 0202 0107 0000 0001") << QByteArray::fromHex("00000700 | 00000000 | 00000000");
    QTest::newRow("RLE8, indices beyond a 2-colour palette are black") << [] {
        Layout l = Rle(8, 3, 1, "0201 01C8 0001");
        l.colorsUsed = 2;
        return l;
    }() << QByteArray::fromHex("0101C8");
    QTest::newRow("RLE4 runs take their two indices in turn, absolute runs padded, delta")
        << Rle(4, 9, 3, "0512 0434 0000 | 0003 5670 0005 89ABC000 01D0 0000 | 0002 0200 03EF 0001")
        << QByteArray::fromHex("00000E0F0E00000000 | 05060708090A0B0C0D | 010201020103040304");
    QTest::newRow("RLE4, v5 header, pixel offset 0") << [] {
        Layout l = Rle(4, 2, 2, "02F1 0000 0112 0001");
        l.infoSize = 124;
        l.zeroOffset = true;
        return l;
    }() << QByteArray::fromHex("0100 | 0F01");
}

void TestBitmapFile::rlePicturesGiveTheirPixels()
{
    QFETCH(Layout, layout);
    QFETCH(QByteArray, indices);
    QCOMPARE(indices.size(), layout.width * layout.height);
    WriteFileAt("picture.bmp", Bmp(layout));

    LOAD_OR_FAIL(image, LoadBitmapFile("picture.bmp"));
    ComparePicture(image, layout,
                   [&](int x, int y) { return IndexColour(layout, uchar(indices[y * layout.width + x])); });
}

void TestBitmapFile::rleSizeIsBounded_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("message"); // empty: the picture loads

    QTest::newRow("4096 x 4096 loads") << 4096 << 4096 << QString();
    QTest::newRow("4097 x 4096 is refused") << 4097 << 4096 << QString(NotValid);
    QTest::newRow("2^24 x 1 loads") << (1 << 24) << 1 << QString();
    QTest::newRow("(2^24+1) x 1 is refused") << (1 << 24) + 1 << 1 << QString(NotValid);
}

void TestBitmapFile::rleSizeIsBounded()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, message);

    // A few bytes may claim any size, since the end escape leaves the rest of the picture unwritten.
    const Layout layout = Rle(8, width, height, "0105 0001");
    WriteFileAt("large.bmp", Bmp(layout));
    if (!message.isEmpty()) {
        QCOMPARE(MessageOf([] { LoadBitmapFile("large.bmp"); }), message);
        return;
    }
    LOAD_OR_FAIL(image, LoadBitmapFile("large.bmp"));
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(QColor(image.pixel(0, height - 1)), QColor(PaletteColour(5)));
    QCOMPARE(QColor(image.pixel(width - 1, 0)), QColor(PaletteColour(0)));
}

void TestBitmapFile::badFilesGiveExactMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("setup"); // "file" with the content, "none", "directory", "pipe" or "device"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // %1 stands for the file's full path

    const QString noSuchFile = QStringLiteral("Cannot open file \"%1\". No such file or directory");
    const auto file = [](const char* row, const QByteArray& content, const char* message) {
        QTest::newRow(row) << QStringLiteral("bad.bmp") << QStringLiteral("file") << content << QString(message);
    };
    const auto with = [](const std::function<void(Layout&)>& set) {
        Layout l;
        set(l);
        return Bmp(l);
    };
    const auto patched = [](QByteArray b, int at, quint32 v) {
        Patch32(b, at, v);
        return b;
    };
    const QByteArray good24 = Bmp(Layout());
    const QByteArray good8 = with([](Layout& l) { l.bits = 8; });

    QTest::newRow("missing file") << "missing.bmp"
                                  << "none" << QByteArray() << noSuchFile;
    QTest::newRow("missing file with a Cyrillic name") << "Нет.bmp"
                                                       << "none" << QByteArray() << noSuchFile;
    QTest::newRow("missing folder") << "nowhere/missing.bmp"
                                    << "none" << QByteArray() << noSuchFile;
    // A directory stands for "exists but cannot be read as a file": permissions would not do,
    // since the tests run as root, who reads any file whatever its mode.
    QTest::newRow("directory in the file's place")
        << "Вершина.bmp"
        << "directory" << QByteArray() << "Cannot open file \"%1\". Is a directory";
    // Opening a pipe with no writer would wait for one; a device gives endless bytes (or none).
    // Neither is a picture file, and neither is read.
    QTest::newRow("named pipe in the file's place") << "Вершина.bmp"
                                                    << "pipe" << QByteArray() << NotValid;
    QTest::newRow("link to a zero device") << "Вершина.bmp"
                                           << "device" << QByteArray() << NotValid;

    file("empty file", QByteArray(), NotValid);
    file("one byte B", "B", NotValid);
    file("XX instead of BM", "XX" + good24.mid(2), NotValid);
    file("lower-case bm", "bm" + good24.mid(2), NotValid);
    file("BM and 5 bytes", "BM" + QByteArray(5, '\0'), ReadError);
    file("file header only", good24.left(14), ReadError);
    file("info header cut short", good24.left(14 + 20), ReadError);
    file("masks after the info header cut short", with([](Layout& l) {
                                                      l.bits = 32;
                                                      l.compression = 3;
                                                      l.masks[0] = 0xFF0000;
                                                      l.masks[1] = 0xFF00;
                                                      l.masks[2] = 0xFF;
                                                  }).left(14 + 40 + 6),
         ReadError);
    file("palette cut short", good8.left(14 + 40 + 4 * 10), ReadError);
    file("last pixel row cut short", good24.left(good24.size() - 5), ReadError);
    file("pixel rows missing", good24.left(14 + 40), ReadError);
    file("pixel offset beyond the end", patched(good24, 10, quint32(good24.size() + 100)), ReadError);
    // With no pixel offset the pixels would follow a palette of 16 GiB: far past the end.
    file("palette of 2^32-1 colours, pixel offset 0", patched(patched(good8, 14 + 32, 0xFFFFFFFF), 10, 0), ReadError);
    const auto rle = [](int bits, int width, int height, const char* hex) {
        return Bmp(Rle(bits, width, height, hex));
    };
    const auto topDown = [](Layout l) {
        l.topDown = true;
        return Bmp(l);
    };
    file("RLE8 on 4 bits", patched(rle(4, 5, 1, "0501 0001"), 14 + 16, 1), NotValid);
    file("RLE4 on 8 bits", patched(rle(8, 5, 1, "0512 0001"), 14 + 16, 2), NotValid);
    file("RLE8 on 24 bits", patched(good24, 14 + 16, 1), NotValid);
    file("RLE8 top-down", topDown(Rle(8, 5, 2, "0501 0000 0502 0001")), NotValid);
    file("RLE4 top-down", topDown(Rle(4, 5, 2, "0512 0000 0534 0001")), NotValid);
    file("RLE8 run past the line end", rle(8, 5, 2, "0601 0001"), NotValid);
    file("RLE4 run past the line end", rle(4, 9, 1, "0A12 0001"), NotValid);
    file("RLE8 absolute run past the line end", rle(8, 5, 1, "0301 0003 010203 00 0001"), NotValid);
    file("RLE4 absolute run past the line end", rle(4, 4, 1, "0005 12345000 0001"), NotValid);
    file("RLE8 absolute run past the line end, cut short", rle(8, 2, 1, "0003 01"), NotValid);
    file("RLE8 delta past the line end", rle(8, 5, 2, "0002 0600 0001"), NotValid);
    file("RLE8 delta past the last line", rle(8, 5, 2, "0002 0002 0001"), NotValid);
    file("RLE8 run after the last line", rle(8, 5, 1, "0000 0101 0001"), NotValid);
    file("RLE8 end of line after the last line", rle(8, 5, 1, "0000 0000 0001"), NotValid);
    file("RLE8 without its pixel data", rle(8, 5, 1, ""), ReadError);
    file("RLE8 without end of bitmap", rle(8, 5, 1, "0501 0000"), ReadError);
    file("RLE8 cut inside an escape", rle(8, 5, 1, "0501 00"), ReadError);
    file("RLE8 cut inside a delta", rle(8, 5, 1, "0002 01"), ReadError);
    file("RLE8 cut inside an absolute run", rle(8, 5, 1, "0004 010203"), ReadError);
    file("RLE4 cut before an absolute run's padding", rle(4, 9, 1, "0005 89ABC0"), ReadError);
    file("JPEG compression", patched(good24, 14 + 16, 4), NotValid);
    file("bitfields on 24 bits", patched(good24, 14 + 16, 3), NotValid);
    file("info header size 64", patched(good24, 14, 64), NotValid);
    file("info header size 41", patched(good24, 14, 41), NotValid);
    file("info header size 0", patched(good24, 14, 0), NotValid);
    file("zero width", patched(good24, 14 + 4, 0), NotValid);
    file("negative width", patched(good24, 14 + 4, quint32(-9)), NotValid);
    file("width -2^31", patched(good24, 14 + 4, 0x80000000u), NotValid);
    file("zero height", patched(good24, 14 + 8, 0), NotValid);
    file("two planes", patched(good24, 14 + 12, 0x00180002), NotValid);
    file("7 bits per pixel", patched(good24, 14 + 12, 0x00070001), NotValid);
    file("0 bits per pixel", patched(good24, 14 + 12, 0x00000001), NotValid);
}

void TestBitmapFile::badFilesGiveExactMessages()
{
    QFETCH(QString, name);
    QFETCH(QString, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    if (setup == "file")
        WriteFileAt(name.toUtf8(), content);
    else if (setup == "directory")
        QVERIFY(QDir().mkdir(name));
    else if (setup == "pipe")
        QCOMPARE(::mkfifo(name.toUtf8().constData(), 0666), 0);
    else if (setup == "device") {
        // A zero device of the test's own, never one of the machine's.
        MakePrivateDevice("zero", DeviceKind::Zero);
        QCOMPARE(::symlink(QDir::current().absoluteFilePath("zero").toUtf8().constData(), name.toUtf8().constData()),
                 0);
    }

    const int before = OpenDescriptors();
    QCOMPARE(MessageOf([&] { LoadBitmapFile(name); }), expected.replace("%1", QDir::currentPath() + "/" + name));
    QCOMPARE(OpenDescriptors(), before); // a failed load leaves no file open
}

void TestBitmapFile::hugeClaimsFailBeforeAllocating_data()
{
    QTest::addColumn<quint32>("infoSize");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<int>("bits");

    QTest::newRow("(2^31-1) x (2^31-1), 24-bit") << 40u << qint64(0x7FFFFFFF) << qint64(0x7FFFFFFF) << 24;
    QTest::newRow("(2^31-1) x -2^31 top-down, 32-bit") << 40u << qint64(0x7FFFFFFF) << qint64(-0x80000000LL) << 32;
    QTest::newRow("1 x (2^31-1), 32-bit") << 40u << qint64(1) << qint64(0x7FFFFFFF) << 32;
    QTest::newRow("30000 x 30000, 24-bit") << 40u << qint64(30000) << qint64(30000) << 24;
    QTest::newRow("65535 x 65535, core header") << 12u << qint64(65535) << qint64(65535) << 24;
}

void TestBitmapFile::hugeClaimsFailBeforeAllocating()
{
    QFETCH(quint32, infoSize);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(int, bits);

    // A 60-byte file whose header claims the picture: file header, info header, the rest zeros.
    QByteArray bytes("BM");
    PutU32(bytes, 60);
    PutU32(bytes, 0);
    PutU32(bytes, 0);
    PutU32(bytes, infoSize);
    if (infoSize == 12) {
        PutU16(bytes, quint32(width));
        PutU16(bytes, quint32(height));
        PutU16(bytes, 1);
        PutU16(bytes, quint32(bits));
    } else {
        PutU32(bytes, quint32(width));
        PutU32(bytes, quint32(height));
        PutU16(bytes, 1);
        PutU16(bytes, quint32(bits));
    }
    bytes.append(60 - bytes.size(), '\0');
    WriteFileAt("huge.bmp", bytes);

    const AddressSpaceCap cap;
    QVERIFY(cap.Active());
    // The cap bites: the image the header claims could not even be made under it. So had the
    // loader allocated first, it would have failed another way than the short file's read error.
    QVERIFY(QImage(int(width), int(qAbs(height)), QImage::Format_RGB32).isNull());
    QCOMPARE(MessageOf([] { LoadBitmapFile("huge.bmp"); }), QString(ReadError));
}

void TestBitmapFile::largeFilesCostOnlyWhatTheHeadersNeed_data()
{
    QTest::addColumn<QByteArray>("start"); // the file's first bytes; 1.5 GB of zeros follow
    QTest::addColumn<QString>("message"); // empty: the picture of `start` alone loads
    QTest::newRow("no bitmap") << QByteArray("XX not a bitmap") << QString(NotValid);
    QTest::newRow("small uncompressed picture") << Bmp(Layout()) << QString();
    QTest::newRow("small RLE8 picture") << Bmp(Rle(8, 5, 2, "0501 0000 0502 0001")) << QString();
}

void TestBitmapFile::largeFilesCostOnlyWhatTheHeadersNeed()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, message);
    WriteFileAt("large.bmp", start);
    // Sparse: the zeros take no disk, but reading them would take memory and time.
    QCOMPARE(::truncate("large.bmp", (off_t(3) << 29) + start.size()), 0);
    const auto [image, failure, rise] = LoadMeasured("large.bmp");
    QCOMPARE(failure, message);
    if (message.isEmpty()) {
        QCOMPARE(image, DecodeBitmap(start));
        QVERIFY(!image.isNull());
    }
    if (rise < 0)
        QSKIP("the kernel keeps no resettable peak of resident memory");
    QVERIFY2(rise < 16 * 1024, qPrintable(QStringLiteral("the load raised the resident peak by %1 KiB").arg(rise)));
}

void TestBitmapFile::eachLoadReadsTheFileAnew_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("2 x 1 red, then 3 x 2 blue") << Solid(2, 1, qRgb(255, 0, 0)) << Solid(3, 2, qRgb(0, 0, 255));
    QTest::newRow("8-bit, then 24-bit") << Bmp([] {
        Layout l;
        l.bits = 8;
        return l;
    }()) << Bmp(Layout());
    // The same size and headers, only the last pixel's bytes differ.
    QTest::newRow("2 x 2 red, then its last pixel blue") << Solid(2, 2, qRgb(255, 0, 0)) << [] {
        QByteArray b = Solid(2, 2, qRgb(255, 0, 0));
        const int last = b.size() - 2 - 3; // a 24-bit row of 2 pixels is padded by 2 bytes
        b[last] = char(255);
        b[last + 1] = 0;
        b[last + 2] = 0;
        return b;
    }();
}

void TestBitmapFile::eachLoadReadsTheFileAnew()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);

    const int before = OpenDescriptors();
    WriteFileAt("again.bmp", first);
    LOAD_OR_FAIL(a, LoadBitmapFile("again.bmp"));
    QCOMPARE(OpenDescriptors(), before); // the file is closed once loaded
    WriteFileAt("again.bmp", second);
    LOAD_OR_FAIL(b, LoadBitmapFile("again.bmp"));

    WriteFileAt("first.bmp", first);
    WriteFileAt("second.bmp", second);
    LOAD_OR_FAIL(firstAlone, LoadBitmapFile("first.bmp"));
    LOAD_OR_FAIL(secondAlone, LoadBitmapFile("second.bmp"));
    QCOMPARE(a, firstAlone);
    QCOMPARE(b, secondAlone);
    QVERIFY(a != b);
}

void TestBitmapFile::cp1251Spelling_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Вершина.bmp") << "Вершина.bmp" << QByteArray("\xC2\xE5\xF0\xF8\xE8\xED\xE0.bmp");
    QTest::newRow("АЯая") << "АЯая" << QByteArray("\xC0\xDF\xE0\xFF");
    QTest::newRow("Ёлка ёж") << "Ёлка ёж" << QByteArray("\xA8\xEB\xEA\xE0 \xB8\xE6");
    QTest::newRow("plain.bmp") << "plain.bmp" << QByteArray("plain.bmp");
    QTest::newRow("Größe.bmp") << "Größe.bmp" << QByteArray();
    QTest::newRow("日本.bmp") << "日本.bmp" << QByteArray();
}

void TestBitmapFile::cp1251Spelling()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp1251Spelling(name), bytes);
}

void TestBitmapFile::pictureFileTriesBothSpellings_data()
{
    QTest::addColumn<bool>("utf8Exists");
    QTest::addColumn<bool>("cp1251Exists");
    QTest::addColumn<QString>("loaded"); // which file the picture comes from, or "none"
    QTest::newRow("UTF-8 spelling only") << true << false << "utf8";
    QTest::newRow("CP1251 spelling only") << false << true << "cp1251";
    QTest::newRow("both spellings") << true << true << "utf8";
    QTest::newRow("neither spelling") << false << false << "none";
}

void TestBitmapFile::pictureFileTriesBothSpellings()
{
    QFETCH(bool, utf8Exists);
    QFETCH(bool, cp1251Exists);
    QFETCH(QString, loaded);

    const QString name = QStringLiteral("Вершина.bmp");
    const QByteArray utf8Picture = Solid(2, 1, qRgb(255, 0, 0));
    const QByteArray cp1251Picture = Solid(3, 2, qRgb(0, 0, 255));
    if (utf8Exists)
        WriteFileAt(name.toUtf8(), utf8Picture);
    if (cp1251Exists)
        WriteFileAt(QByteArray("\xC2\xE5\xF0\xF8\xE8\xED\xE0.bmp"), cp1251Picture);

    if (loaded == "none") {
        QCOMPARE(MessageOf([&] { LoadPictureFile(name); }),
                 QString("Cannot open file \"%1\". No such file or directory").arg(QDir::currentPath() + "/" + name));
        return;
    }
    WriteFileAt("expected.bmp", loaded == "utf8" ? utf8Picture : cp1251Picture);
    LOAD_OR_FAIL(picture, LoadPictureFile(name));
    LOAD_OR_FAIL(expected, LoadBitmapFile("expected.bmp"));
    QCOMPARE(picture, expected);
}

void TestBitmapFile::programPicturesLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("background"); // the colour left out
    const QColor magenta(255, 0, 255);
    const QColor white(255, 255, 255);
    QTest::newRow("Вершина.bmp") << "Вершина.bmp" << QSize(11, 11) << magenta;
    QTest::newRow("search-number.bmp") << "search-number.bmp" << QSize(25, 25) << white;
    QTest::newRow("search-degree.bmp") << "search-degree.bmp" << QSize(25, 25) << white;
    QTest::newRow("search-weight.bmp") << "search-weight.bmp" << QSize(25, 25) << white;
    QTest::newRow("plexaro.bmp") << "plexaro.bmp" << QSize(32, 32) << magenta;
    QTest::newRow("plexaro-app.bmp") << "plexaro-app.bmp" << QSize(32, 32) << magenta;
}

void TestBitmapFile::programPicturesLoad()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QColor, background);

    LOAD_OR_FAIL(image, LoadPictureFile(QStringLiteral(PLEXARO_ASSETS) + "/" + name));
    QCOMPARE(image.size(), size);
    QCOMPARE(TransparentColor(image), background);

    const QImage masked = WithTransparency(image);
    QCOMPARE(qAlpha(masked.pixel(0, size.height() - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            opaque += qAlpha(masked.pixel(x, y)) == 255;
    QVERIFY(opaque > 0);
    QVERIFY(opaque < size.width() * size.height());
}

void TestBitmapFile::vertexPicturePixels_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("colour"); // invalid: transparent
    QTest::newRow("bottom-left corner (0, 10)") << QPoint(0, 10) << QColor();
    QTest::newRow("top-left corner (0, 0)") << QPoint(0, 0) << QColor();
    QTest::newRow("centre (5, 5)") << QPoint(5, 5) << QColor(220, 50, 40);
    QTest::newRow("top of the outline (5, 0)") << QPoint(5, 0) << QColor(0, 0, 0);
    QTest::newRow("left of the outline (0, 5)") << QPoint(0, 5) << QColor(0, 0, 0);
}

void TestBitmapFile::vertexPicturePixels()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, colour);

    LOAD_OR_FAIL(vertex, LoadPictureFile(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp")));
    const QImage masked = WithTransparency(vertex);
    const QRgb pixel = masked.pixel(point);
    if (!colour.isValid()) {
        QCOMPARE(qAlpha(pixel), 0);
        return;
    }
    QCOMPARE(qAlpha(pixel), 255);
    QCOMPARE(QColor(pixel), colour);
}

void TestBitmapFile::picturesOverThePixelBoundAreRefused_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("message"); // empty: the picture loads

    QTest::newRow("8-bit 4096 x 4096 loads") << 4096 << 4096 << 8 << QString();
    QTest::newRow("8-bit 4097 x 4096 is refused") << 4097 << 4096 << 8 << QString(NotValid);
    QTest::newRow("24-bit 4096 x 4097 is refused") << 4096 << 4097 << 24 << QString(NotValid);
    QTest::newRow("1-bit 65536 x 257 is refused") << 65536 << 257 << 1 << QString(NotValid);
}

void TestBitmapFile::picturesOverThePixelBoundAreRefused()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bits);
    QFETCH(QString, message);

    // Uncompressed files that hold every row (sparse: their zeros take no disk), so only the
    // picture's size can refuse them.
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bits = bits;
    const int entries = bits <= 8 ? 1 << bits : 0;
    const qint64 dataAt = 14 + 40 + 4 * entries;
    const qint64 stride = (qint64(width) * bits + 31) / 32 * 4;
    layout.height = 1; // Bmp() writes the headers and one row; the header then claims them all
    QByteArray start = Bmp(layout);
    Patch32(start, 22, quint32(height));
    start.truncate(int(dataAt));
    WriteFileAt("large.bmp", start);
    QCOMPARE(::truncate("large.bmp", off_t(dataAt + stride * height)), 0);

    const auto [image, failure, rise] = LoadMeasured("large.bmp");
    QCOMPARE(failure, message);
    if (message.isEmpty()) {
        QCOMPARE(image.size(), QSize(width, height));
        QCOMPARE(QColor(image.pixel(width - 1, 0)), QColor(PaletteColour(0)));
        return;
    }
    if (rise < 0)
        QSKIP("the kernel keeps no resettable peak of resident memory");
    // Refused from the headers, before the rows are read or the picture made.
    QVERIFY2(rise < 16 * 1024, qPrintable(QStringLiteral("the load raised the resident peak by %1 KiB").arg(rise)));
}

void TestBitmapFile::aFileOfTheLastBytesGivesTheSamePicture_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("shared");

    const QByteArray plain = large_pictures::Plain24(150, 150);
    QByteArray lastPixelBlack = plain;
    const int last = lastPixelBlack.size() - 2 - 3; // a 24-bit row of 150 pixels is padded by 2 bytes
    lastPixelBlack[last] = lastPixelBlack[last + 1] = lastPixelBlack[last + 2] = 0;
    QTest::newRow("150 x 150 24-bit twice") << plain << plain << true;
    QTest::newRow("150 x 150 24-bit, then with bytes after it") << plain << plain + QByteArray(100, 'x') << true;
    QTest::newRow("150 x 150 24-bit, then its last pixel black") << plain << lastPixelBlack << false;
    QTest::newRow("4096 x 4096 RLE8 twice") << large_pictures::Rle4096() << large_pictures::Rle4096() << true;
}

void TestBitmapFile::aFileOfTheLastBytesGivesTheSamePicture()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, shared);

    WriteFileAt("again.bmp", first);
    LOAD_OR_FAIL(a, LoadBitmapFile("again.bmp"));
    WriteFileAt("again.bmp", second);
    LOAD_OR_FAIL(b, LoadBitmapFile("again.bmp"));
    // Sharing is seen in the pixels' address: the same bytes give the very same picture.
    QCOMPARE(b.constBits() == a.constBits(), shared);
    LOAD_OR_FAIL(alone, DecodeBitmap(second));
    QCOMPARE(b, alone);
}

namespace {

// What happens to "v.bmp" as the reads made together take their fourth share of 16.
enum class Change { None, OtherPicture, Folder };
Change g_change = Change::None;
int g_takes = 0;
std::atomic<bool> g_allTaken{false};

// Set: the other thread's first take waits until this thread has taken every picture.
std::atomic<bool> g_holdTheOtherThread{false};
std::atomic<bool> g_allPicturesTaken{false};

void ChangeAtTheFourthTake(int, bool taken)
{
    if (g_holdTheOtherThread && g_takes == 0) {
        QElapsedTimer waited;
        waited.start();
        while (!g_allPicturesTaken && waited.elapsed() < 10000)
            QThread::yieldCurrentThread();
    }
    if (!taken)
        g_allTaken = true;
    if (!taken || ++g_takes != 4)
        return;
    if (g_change == Change::OtherPicture)
        QVERIFY(::rename("other.bmp", "v.bmp") == 0);
    else if (g_change == Change::Folder)
        QVERIFY(QFile::remove(QStringLiteral("v.bmp")) && QDir().mkdir(QStringLiteral("v.bmp")));
}

// The opens of files of the current folder named `name` since the watch began.
int OpensOf(int watch, const QByteArray& name)
{
    int opens = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t got;
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0)
        for (char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if ((event->mask & IN_OPEN) && event->len > 0 && name == event->name)
                ++opens;
            p += sizeof(inotify_event) + event->len;
        }
    return opens;
}

} // namespace

void TestBitmapFile::conversionsHereGiveQtsPixelsAndWaitForNoPool_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Sizes about Qt's own bound of 2^17 pixels, a band of one row, and one of rows not dividing it.
    const QList<std::pair<const char*, QSize>> sizes = {{"small", QSize(37, 11)},
                                                        {"just below the bound", QSize(256, 511)},
                                                        {"at the bound", QSize(256, 512)},
                                                        {"drawing area", QSize(1000, 700)},
                                                        {"rows wider than the bound", QSize(140000, 2)}};
    const QList<std::tuple<const char*, QImage::Format, QImage::Format>> formats = {
        {"premultiplied to straight", QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32},
        {"straight to premultiplied", QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {"opaque to 24 bits", QImage::Format_RGB32, QImage::Format_RGB888},
        {"premultiplied to opaque", QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32},
        {"palette to straight", QImage::Format_Indexed8, QImage::Format_ARGB32}};
    for (const auto& [sizeName, size] : sizes)
        for (const auto& [formatName, from, to] : formats)
            QTest::addRow("%s, %s", sizeName, formatName) << size << int(from) << int(to);
}

void TestBitmapFile::conversionsHereGiveQtsPixelsAndWaitForNoPool()
{
    QFETCH(QSize, size);
    QFETCH(int, from);
    QFETCH(int, to);
    QImage image(size, QImage::Format(from));
    if (!kPoolBlockable)
        QSKIP("Qt's own pool threads are not instrumented for ThreadSanitizer");

    QVERIFY(!image.isNull());
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgba(i, 255 - i, (i * 7) & 255, i | 1));
        image.setColorTable(table);
    }
    // Every byte its own value, alpha included; premultiplied pixels kept valid.
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            line[x] = uchar((seed = seed * 1103515245u + 12345u) >> 24);
        if (image.format() == QImage::Format_ARGB32_Premultiplied) {
            auto* pixels = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(pixels[x]);
                pixels[x] =
                    qRgba(qRed(pixels[x]) * a / 255, qGreen(pixels[x]) * a / 255, qBlue(pixels[x]) * a / 255, a);
            }
        }
    }
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(2834);
    QImage here;
    {
        BlockedPool pool;
        here = kit::ConvertedHere(image, QImage::Format(to));
        QVERIFY2(pool.Free(), "the conversion waited for Qt's thread pool");
    }
    QCOMPARE(here.format(), QImage::Format(to));
    QCOMPARE(here.dotsPerMeterX(), 3780);
    QCOMPARE(here.dotsPerMeterY(), 2834);
    // Qt's own conversion, a row at a time: a whole large image would be converted on its pool.
    for (int y = 0; y < image.height(); ++y) {
        const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format(to));
        const std::size_t used = (std::size_t(image.width()) * std::size_t(row.depth()) + 7) / 8;
        QVERIFY2(std::memcmp(here.constScanLine(y), row.constScanLine(0), used) == 0,
                 qPrintable(QStringLiteral("row %1").arg(y)));
    }
}

void TestBitmapFile::picturesReadTogetherAreEachReadAnew_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("firstOther"); // the first picture taken after the change
    QTest::addColumn<int>("opens");
    QTest::addColumn<bool>("takenFirst"); // every picture taken before the other thread reads
    // The first read, then 99 together; after the change each of the later ones is read again by
    // LoadPictureFile: 1 + 99 + 51.
    QTest::newRow("the file unchanged") << int(Change::None) << 100 << 100 << false;
    QTest::newRow("another picture from the 50th read on") << int(Change::OtherPicture) << 49 << 151 << false;
    QTest::newRow("a folder from the 50th read on") << int(Change::Folder) << 49 << 101 << false;
    // Each read not begun when its picture is taken is made then, once.
    QTest::newRow("the pictures taken before the reads") << int(Change::None) << 100 << 100 << true;
}

void TestBitmapFile::picturesReadTogetherAreEachReadAnew()
{
    QFETCH(int, change);
    QFETCH(int, firstOther);
    QFETCH(int, opens);
    QFETCH(bool, takenFirst);
    const QByteArray first = Solid(3, 2, qRgb(255, 0, 0));
    const QByteArray other = Solid(3, 2, qRgb(0, 0, 255));
    WriteFileAt("v.bmp", first);
    WriteFileAt("other.bmp", other);
    LOAD_OR_FAIL(firstAlone, DecodeBitmap(first));
    LOAD_OR_FAIL(otherAlone, DecodeBitmap(other));
    const QString folderMessage =
        QString("Cannot open file \"%1\". Is a directory").arg(QDir::currentPath() + "/v.bmp");

    // One worker takes the shares in order, so the change falls between two known reads.
    kit::WorkerCountForTesting = 1;
    g_change = Change(change);
    g_takes = 0;
    g_allTaken = false;
    g_holdTheOtherThread = takenFirst;
    g_allPicturesTaken = false;
    kit::Shares::onTake = &ChangeAtTheFourthTake;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Closes watched too: inotify merges an event into an identical one still queued before it.
    QVERIFY(::inotify_add_watch(watch, ".", IN_OPEN | IN_CLOSE_NOWRITE) >= 0);
    QList<QImage> pictures;
    QString failure;
    {
        PictureReads reads(QStringLiteral("v.bmp"), 100);
        try {
            // The first picture sets the others' reads going; they are all made before the next is
            // taken, so that none is made as its picture is taken, on this side of the change.
            pictures << reads.Next();
            QElapsedTimer waited;
            waited.start();
            while (!takenFirst && !g_allTaken && waited.elapsed() < 10000)
                QThread::yieldCurrentThread();
            for (int i = 1; i < 100 && (takenFirst || g_allTaken); ++i)
                pictures << reads.Next();
            g_allPicturesTaken = true;
        } catch (const plexaro::Exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        g_allPicturesTaken = true;
    }
    kit::Shares::onTake = nullptr;
    kit::WorkerCountForTesting = 0;
    const int seen = OpensOf(watch, "v.bmp");
    ::close(watch);
    QVERIFY2(g_allTaken, "the reads made together never ended");

    QCOMPARE(seen, opens);
    if (Change(change) == Change::Folder) {
        QCOMPARE(failure, folderMessage);
        QCOMPARE(pictures.size(), firstOther);
    } else {
        QCOMPARE(failure, QString());
        QCOMPARE(pictures.size(), 100);
    }
    for (int i = 0; i < pictures.size(); ++i) {
        const QImage& expected = i < firstOther ? firstAlone : otherAlone;
        QVERIFY2(pictures[i] == expected, qPrintable(QString::number(i)));
        // Markers of one picture share one copy of it.
        const QImage& sharer = pictures[i < firstOther ? 0 : firstOther];
        QVERIFY2(pictures[i].constBits() == sharer.constBits(), qPrintable(QString::number(i)));
    }
}

QTEST_GUILESS_MAIN(TestBitmapFile)
#include "test_BitmapFile.moc"
