// SPDX-License-Identifier: MIT
#pragma once
// Loading of Windows BMP pictures with our own parser, so that every failure has a known message
// and no byte sequence can make the program read outside the file or allocate beyond its size.
#include "Errors.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <string>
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

// The picture this thread loaded last and the bytes it was decoded from; a null picture before the
// first. A file that begins with those bytes gives that picture again.
struct LastPicture {
    QByteArray bytes;
    QImage picture;
};
const LastPicture& LastLoaded();

// Whether the file, opened as LoadPictureFile opens it (UTF-8 name, else the Windows-1251 one), is a
// regular file that begins with `start`, read into `buffer`: the one thing a load needs to know of
// it to give the last picture again.
bool FileBeginsWith(const QByteArray& utf8, const QByteArray& cp1251, const QByteArray& start,
                    std::vector<char>& buffer);

// The colour that stands for "no paint": that of the bottom-left pixel (invalid for an empty image).
QColor TransparentColor(const QImage& image);

// An ARGB32_Premultiplied copy in which every pixel of TransparentColor is fully transparent.
QImage WithTransparency(const QImage& image);

} // namespace kit
