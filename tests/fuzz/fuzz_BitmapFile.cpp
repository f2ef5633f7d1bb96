// SPDX-License-Identifier: MIT
// Any bytes as the vertex picture: a picture or one of the loader's messages, never a crash, and
// never a picture larger than the file's size can describe. The run's -malloc_limit_mb bounds
// every single allocation on the way.
#include "BitmapFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Uncompressed rows hold at least one pixel per bit; a compressed picture has its own bound.
constexpr std::int64_t kMaxCompressedPixels = std::int64_t(1) << 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("Вершина.bmp", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    try {
        const QImage picture = kit::LoadBitmapFile(path);
        if (picture.isNull())
            Fail("a null picture without a message");
        const std::int64_t pixels = std::int64_t(picture.width()) * picture.height();
        if (pixels > std::max<std::int64_t>(std::int64_t(size) * 8, kMaxCompressedPixels))
            Fail("a picture larger than its file describes");
    } catch (const kit::EInvalidGraphic& e) {
        if (std::string(e.what()) != "Bitmap image is not valid")
            Fail("EInvalidGraphic with another message");
    } catch (const kit::EReadError& e) {
        if (std::string(e.what()) != "Stream read error")
            Fail("EReadError with another message");
    } catch (const kit::EFOpenError&) {
        Fail("a readable file that cannot be opened");
    } catch (...) {
        Fail("a failure that is none of the loader's messages");
    }
    return 0;
}
