#!/usr/bin/env python3
"""Draws the program's pictures pixel by pixel and writes them to assets/ as 24-bit BMP files.

Standard library only, so the pictures can be made again anywhere. Every picture keeps its
bottom-left pixel in the background colour: the program takes that pixel's colour as transparent.
"""
import math
import os
import struct
import sys

MAGENTA = (255, 0, 255)  # background; the windows leave it out when painting
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
VERTEX_RED = (220, 50, 40)
DARK = (40, 40, 48)
BLUE = (40, 90, 180)
YELLOW = (250, 210, 60)


class Canvas:
    def __init__(self, width, height, background=MAGENTA):
        self.width = width
        self.height = height
        self.background = background
        self.px = [[background] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def disc(self, cx, cy, r, fill, outline=None):
        """A filled circle; its rim (inside pixels touching an outside one) in the outline colour."""
        inside = lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        for y in range(self.height):
            for x in range(self.width):
                if not inside(x, y):
                    continue
                rim = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                self.set(x, y, outline if (rim and outline is not None) else fill)

    def ring(self, cx, cy, r_out, r_in, colour):
        for y in range(self.height):
            for x in range(self.width):
                d2 = (x - cx) ** 2 + (y - cy) ** 2
                if r_in * r_in < d2 <= r_out * r_out:
                    self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        """A straight segment; width widens it to a square brush centred on the path."""
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        lo = -(width // 2)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dy in range(lo, lo + width):
                for dx in range(lo, lo + width):
                    self.set(x + dx, y + dy, colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def rounded_square(self, x0, y0, x1, y1, radius, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                cx = min(max(x, x0 + radius), x1 - radius)
                cy = min(max(y, y0 + radius), y1 - radius)
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.set(x, y, colour)

    def bmp(self):
        """The picture as a bottom-up 24-bit BI_RGB BMP with rows padded to 4 bytes."""
        stride = (self.width * 3 + 3) // 4 * 4
        pixels = bytearray()
        for y in range(self.height - 1, -1, -1):
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += bytes(stride - len(row))
            pixels += row
        offset = 14 + 40
        header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(pixels),
                           2835, 2835, 0, 0)
        return header + info + bytes(pixels)


def vertex():
    c = Canvas(11, 11)
    c.disc(5, 5, 5.2, VERTEX_RED, BLACK)
    return c


# Toolbar glyphs: 25 x 25 on white, which the buttons leave out.
GLYPH_RED = (255, 0, 0)
GLYPH_DARK_RED = (128, 0, 0)
GLYPH_NAVY = (0, 0, 128)
GLYPH_BLUE = (0, 0, 255)

LETTER_N = ("X...X",
            "XX..X",
            "XX..X",
            "X.X.X",
            "X..XX",
            "X..XX",
            "X...X")
LETTER_W = ("X.....X",
            "X.....X",
            "X..X..X",
            "X..X..X",
            "X.X.X.X",
            ".X...X.")


def letter(c, rows, left, top, colour):
    for dy, row in enumerate(rows):
        for dx, mark in enumerate(row):
            if mark == "X":
                c.set(left + dx, top + dy, colour)


def number_glyph():
    """A vertex: a red disc with a dark-red rim inside a black ring."""
    c = Canvas(25, 25, WHITE)
    c.ring(12, 12, 11.6, 9.6, BLACK)
    c.disc(12, 12, 7.5, GLYPH_DARK_RED)
    c.disc(12, 12, 5.9, GLYPH_RED)
    return c


def degree_glyph():
    """A vertex, a red disc with a black rim, and a small navy N at its upper right."""
    c = Canvas(25, 25, WHITE)
    c.disc(10, 14, 7.5, GLYPH_RED, BLACK)
    letter(c, LETTER_N, 18, 1, GLYPH_NAVY)
    return c


def weight_glyph():
    """An edge, a black diagonal line edged in blue from upper left to lower right, and a small red W."""
    c = Canvas(25, 25, WHITE)
    for y in range(c.height):
        for x in range(c.width):
            along = (x + y) / 2
            if not 2 <= along <= 22:
                continue
            across = abs(x - y) / math.sqrt(2)
            if across <= 0.8:
                c.set(x, y, BLACK)
            elif across <= 2.2:
                c.set(x, y, GLYPH_BLUE)
    letter(c, LETTER_W, 16, 1, GLYPH_RED)
    return c


def window_icon():
    c = Canvas(32, 32)
    a, b, d = (16, 5), (5, 25), (26, 25)
    for p, q in ((a, b), (b, d), (d, a)):
        c.line(p[0], p[1], q[0], q[1], DARK, width=2)
    for x, y in (a, b, d):
        c.disc(x, y, 4.4, VERTEX_RED, BLACK)
    return c


def program_icon():
    c = Canvas(32, 32)
    c.rounded_square(1, 1, 30, 30, 6, BLUE)
    c.line(9, 22, 22, 9, WHITE, width=2)
    c.disc(9, 22, 4.4, YELLOW, BLACK)
    c.disc(22, 9, 4.4, YELLOW, BLACK)
    return c


PICTURES = {
    "Вершина.bmp": vertex,
    "search-number.bmp": number_glyph,
    "search-degree.bmp": degree_glyph,
    "search-weight.bmp": weight_glyph,
    "plexaro.bmp": window_icon,
    "plexaro-app.bmp": program_icon,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in PICTURES.items():
        canvas = draw()
        assert canvas.px[canvas.height - 1][0] == canvas.background, name + ": bottom-left must be background"
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(canvas.bmp())
        print(os.path.normpath(os.path.join(out_dir, name)))


if __name__ == "__main__":
    main()
