#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into seeds/ (run once; the output is committed)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    os.makedirs(os.path.join(here, "seeds", folder), exist_ok=True)
    with open(os.path.join(here, "seeds", folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, bits, pixels, compression=0, palette=b"", masks=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    offset = 14 + len(info) + len(masks) + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return header + info + masks + palette + pixels


grey = b"\x00\x00\x00\x00\xff\xff\xff\x00"
seeds = {
    "1bit": bmp(3, 2, 1, b"\xa0\x00\x00\x00\x40\x00\x00\x00", palette=grey),
    "4bit": bmp(2, 2, 4, b"\x10\x00\x00\x00\x01\x00\x00\x00", palette=grey),
    "8bit-rle": bmp(4, 2, 8, b"\x04\x01\x00\x00\x02\x00\x02\x01\x00\x01", compression=1, palette=grey),
    "4bit-rle": bmp(4, 2, 4, b"\x04\x10\x00\x00\x00\x04\x01\x10\x00\x00\x00\x01", compression=2, palette=grey),
    "16bit-fields": bmp(2, 2, 16, b"\x1f\x00\xe0\x07\x00\xf8\xff\xff", compression=3,
                        masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "24bit-topdown": bmp(2, -2, 24, b"\x00\x00\xff\xff\xff\xff\x00\x00" + b"\x00\xff\x00\x00\x00\x00\x00\x00"),
    "32bit": bmp(1, 1, 32, b"\x10\x20\x30\x00"),
    "truncated": bmp(8, 8, 24, b"\x00" * 30),
}
for name, data in seeds.items():
    write("BitmapFile", name + ".bmp", data)
with open(os.path.join(here, "..", "..", "assets", "Вершина.bmp"), "rb") as f:
    write("BitmapFile", "vertex.bmp", f.read())

texts = ["42", " 42", "+42", "-0", "007", "$1F", "0x1F", "x1F", "X1f", "-$A", "$FFFFFFFF", "$000000001",
         "$100000000", "2147483647", "-2147483648", "2147483648", "-2147483649", "", "   ", "+", "-", "$",
         "0x", "- 5", "+-5", "1.0", "1e3", "\t5", "-$80000000", "-$FFFFFFFF"]
for i, text in enumerate(texts):
    write("IntegerText", "%02d" % i, text.encode())

graphs = {
    "two": b"2\r\n0 1 \r\n1 0 \r\n",
    "empty-matrix": b"0\r\n",
    "extremes": b"2\r\n-2147483648 2147483647 \r\n2147483647 0 \r\n",
    "loose": b"3\t1\n2\r3 +5 007 $1F 0x1F",
    "eof-mark": b"2 1 2\x1a 3 4",
    "long-zeros": b"0" * 40,
    "bad-token": b"3 1 12abc 4",
    "bom": b"\xef\xbb\xbf2 0 1 1 0",
    "too-big": b"2147483648",
}
for name, data in graphs.items():
    write("GraphTextReader", name + ".txt", data)
