// SPDX-License-Identifier: MIT
#pragma once
// Loading of Windows BMP pictures with our own parser, so that every failure has a known message
// and no byte sequence can make the program read outside the file or allocate beyond its size.
#include "Errors.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kit {

// The file cannot be opened: "Cannot open file "<full path>". <system reason>".
class EFOpenError : public plexaro::Exception {
public:
    // fullPath is UTF-8 (or the bytes as the file system has them); code is the errno value.
    EFOpenError(const std::string& fullPath, int code);
    int ErrorCode;
};

// The bytes are not a picture this loader understands: "Bitmap image is not valid".
class EInvalidGraphic : public plexaro::Exception {
public:
    EInvalidGraphic();
};

// The file ends before the picture it announces: "Stream read error".
class EReadError : public plexaro::Exception {
public:
    EReadError();
};

// Decodes BMP bytes (uncompressed, bit fields, or bottom-up RLE8 / RLE4, whose skipped pixels take
// palette index 0) into a Format_RGB32 image, or throws EInvalidGraphic / EReadError.
QImage DecodeBitmap(const QByteArray& bytes);

// Reads the named file anew (relative names against the current directory) and decodes it.
// The file is closed again before this returns.
QImage LoadBitmapFile(const QString& fileName);

// The Windows-1251 bytes of a name made of ASCII and Cyrillic letters (А-я, Ёё);
// empty when some character has no such byte.
QByteArray Cp1251Spelling(const QString& name);

// The picture loader the windows use: the name spelled in UTF-8 first; when no such file
// exists, the same name spelled in Windows-1251 (as files unpacked from Windows archives are).
// When neither exists, the error names the UTF-8 path.
QImage LoadPictureFile(const QString& name);

// The pictures of the next `count` markers, each read anew from the file as LoadPictureFile reads
// it. After the first, which is read in turn, the reads are made on other threads while the markers
// are made, each only far enough to see whether the file still begins with the bytes that picture
// came from, which is all it takes to give that picture again; a read no thread has begun when its
// picture is taken is made then, and any read that finds something else is made again in turn by
// LoadPictureFile, which decodes it or throws its failure.
class PictureReads {
public:
    // Fewer reads left than this are made in turn.
    static constexpr std::size_t kTogether = 32;

    PictureReads(const QString& name, std::size_t count);
    // Waits for the reads under way; those not begun are called off.
    ~PictureReads();
    PictureReads(const PictureReads&) = delete;
    PictureReads& operator=(const PictureReads&) = delete;
    // The next picture; past `count`, LoadPictureFile's.
    QImage Next();

private:
    enum : char { kPending, kReading, kSame, kOther };
    void ReadTogether();
    // Reads for the picture at from_ + k unless some thread has begun to.
    void Claim(std::size_t k, std::vector<char>& buffer);

    QString name_;
    std::size_t count_;
    std::size_t taken_ = 0;
    // The reads made together: for the pictures from from_ on, `together_` of them.
    std::size_t from_ = 0;
    std::size_t together_ = 0;
    std::unique_ptr<std::atomic<char>[]> same_;
    QByteArray utf8_;
    QByteArray cp1251_;
    QByteArray start_;
    QImage picture_;
    std::vector<std::vector<char>> buffers_; // one for each worker, the last for this thread
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The image in `format`, converted on this thread alone. Qt converts a large image on its global
// thread pool and waits for it, and that wait never ends when no thread can be made (a user's
// thread limit spent); a piece of fewer than 2^17 pixels it converts in place, so this converts the
// image a band of rows at a time. Throws std::bad_alloc when there is no memory for the copy.
QImage ConvertedHere(const QImage& image, QImage::Format format);

// The colour that stands for "no paint": that of the bottom-left pixel (invalid for an empty image).
QColor TransparentColor(const QImage& image);

// An ARGB32_Premultiplied copy in which every pixel of TransparentColor is fully transparent.
QImage WithTransparency(const QImage& image);

} // namespace kit
