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
GLASS = (200, 230, 250)
HANDLE = (120, 72, 32)
BLUE = (40, 90, 180)
YELLOW = (250, 210, 60)


class Canvas:
    def __init__(self, width, height, background=MAGENTA):
        self.width = width
        self.height = height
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


def magnifier(symbol):
    """A lens at the top-left with its handle towards the bottom-right; symbol draws inside the glass."""
    c = Canvas(25, 25)
    c.disc(10, 10, 9.4, GLASS)
    c.ring(10, 10, 9.4, 7.6, DARK)
    c.line(17, 17, 22, 22, HANDLE, width=3)
    symbol(c)
    return c


def dot(c, cx, cy):
    """A small vertex: 3 x 3 fill in a black outline with the corners cut."""
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            if abs(dx) == 2 and abs(dy) == 2:
                continue
            c.set(cx + dx, cy + dy, BLACK if 2 in (abs(dx), abs(dy)) else VERTEX_RED)


def hash_sign(c):
    c.line(8, 6, 8, 14, BLACK)
    c.line(12, 6, 12, 14, BLACK)
    c.line(6, 8, 14, 8, BLACK)
    c.line(6, 12, 14, 12, BLACK)


def star_vertex(c):
    # A vertex of degree 3: three spokes from it at 120 degrees, each ending in a small black point.
    cx, cy = 10, 10
    for x, y in ((10, 5), (6, 13), (14, 13)):
        c.line(cx, cy, x, y, BLACK)
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
            c.set(x + dx, y + dy, BLACK)
    c.rect(cx - 1, cy - 1, cx + 1, cy + 1, VERTEX_RED)


def weighted_edge(c):
    # An edge: two vertices joined by a line.
    a, b = (7, 13), (13, 7)
    c.line(a[0], a[1], b[0], b[1], BLACK, width=2)
    dot(c, *a)
    dot(c, *b)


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
    "search-number.bmp": lambda: magnifier(hash_sign),
    "search-degree.bmp": lambda: magnifier(star_vertex),
    "search-weight.bmp": lambda: magnifier(weighted_edge),
    "plexaro.bmp": window_icon,
    "plexaro-app.bmp": program_icon,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in PICTURES.items():
        canvas = draw()
        assert canvas.px[canvas.height - 1][0] == MAGENTA, name + ": bottom-left must be background"
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(canvas.bmp())
        print(os.path.normpath(os.path.join(out_dir, name)))


if __name__ == "__main__":
    main()
