// SPDX-License-Identifier: MIT
#pragma once
// Vertex pictures that are valid yet large once decoded, for the tests and the benchmarks of what
// markers cost: a 1,084-byte RLE8 file of 4096 x 4096 pixels and plain 24-bit files of any size.
#include <QByteArray>

namespace large_pictures {

inline void Put(QByteArray& bytes, quint32 value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// File and info headers of a bottom-up picture whose pixels start at `dataAt`.
inline QByteArray Headers(int width, int height, int bits, quint32 compression, quint32 dataAt, quint32 dataSize)
{
    QByteArray bytes("BM");
    Put(bytes, dataAt + dataSize, 4);
    Put(bytes, 0, 4);
    Put(bytes, dataAt, 4);
    Put(bytes, 40, 4);
    Put(bytes, quint32(width), 4);
    Put(bytes, quint32(height), 4);
    Put(bytes, 1, 2);
    Put(bytes, quint32(bits), 2);
    Put(bytes, compression, 4);
    Put(bytes, dataSize, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    return bytes;
}

// 4096 x 4096 white pixels (the bottom-left colour, left out when shown) but for ten navy ones on
// the second line from the bottom: 14 + 40 header bytes, 256 palette entries and 6 bytes of data.
inline QByteArray Rle4096()
{
    const QByteArray data = QByteArray::fromHex("0000"
                                                "0A01"
                                                "0001"); // a line up, 10 of colour 1, the end
    QByteArray bytes = Headers(4096, 4096, 8, 1, 14 + 40 + 256 * 4, quint32(data.size()));
    for (int i = 0; i < 256; ++i)
        Put(bytes, i == 0 ? 0xFFFFFF : 0x000080, 4);
    return bytes + data;
}

// A white 24-bit picture with a black square from (2, 2) to (8, 8).
inline QByteArray Plain24(int width, int height)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    QByteArray bytes = Headers(width, height, 24, 0, 54, quint32(stride * height));
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row;
        QByteArray line(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const char v = (x >= 2 && x <= 8 && y >= 2 && y <= 8) ? '\0' : char(0xFF);
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = v;
        }
        bytes += line;
    }
    return bytes;
}

} // namespace large_pictures
