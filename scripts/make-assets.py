#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's pictures pixel by pixel and writes them to assets/ as 24-bit BMP files,
and the desktop icon from the same shapes as the program's own icon: a scalable SVG and PNGs with
alpha in the hicolor sizes, under assets/icons/.

Standard library only, so the pictures can be made again anywhere. Every picture keeps its
bottom-left pixel in the background colour: the program takes that pixel's colour as transparent.
"""
import math
import os
import struct
import sys
import xml.dom.minidom
import zlib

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


# The program's icon, in pixel numbers of its 32 x 32 picture: a blue rounded square, and on it an
# edge in white between two yellow vertices rimmed in black.
ICON_SIZE = 32
ICON_SQUARE = (1, 1, 30, 30, 6)  # first and last pixel of each side, corner radius
ICON_EDGE = ((9, 22), (22, 9))
ICON_EDGE_WIDTH = 2
ICON_VERTEX_RADIUS = 4.4


def program_icon():
    c = Canvas(ICON_SIZE, ICON_SIZE)
    c.rounded_square(*ICON_SQUARE, BLUE)
    (x0, y0), (x1, y1) = ICON_EDGE
    c.line(x0, y0, x1, y1, WHITE, width=ICON_EDGE_WIDTH)
    for x, y in ICON_EDGE:
        c.disc(x, y, ICON_VERTEX_RADIUS, YELLOW, BLACK)
    return c


# The same icon as shapes on a 32-unit plane, where pixel p covers p to p + 1: the desktop's icons
# at any size, drawn by the SVG renderer or by icon_png() below.
def icon_shapes():
    x0, y0, x1, y1, radius = ICON_SQUARE
    (ax, ay), (bx, by) = [(x + 0.5, y + 0.5) for x, y in ICON_EDGE]
    # The pixel edge's square brush runs diagonally, so it looks wider than its two pixels.
    edge = ("line", (ax, ay, bx, by), ICON_EDGE_WIDTH * 1.2, WHITE)
    vertices = [("circle", (x, y, ICON_VERTEX_RADIUS), 1, YELLOW, BLACK) for x, y in ((ax, ay), (bx, by))]
    return [("rect", (x0, y0, x1 + 1 - x0, y1 + 1 - y0, radius + 0.5), BLUE), edge] + vertices


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


def icon_svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % ((ICON_SIZE,) * 4)]
    for shape in icon_shapes():
        kind, g = shape[0], shape[1]
        if kind == "rect":
            parts.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' % (*g, hex_colour(shape[2])))
        elif kind == "line":
            parts.append('  <line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g"/>'
                         % (*g, hex_colour(shape[3]), shape[2]))
        else:
            parts.append('  <circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="%g"/>'
                         % (*g, hex_colour(shape[3]), hex_colour(shape[4]), shape[2]))
    parts.append("</svg>")
    svg = ("\n".join(parts) + "\n").encode()
    xml.dom.minidom.parseString(svg)  # well-formed, or no file is written
    return svg


def shape_colour(shape, x, y):
    """The colour the shape gives the point (x, y) of the 32-unit plane, or None outside it."""
    kind, g = shape[0], shape[1]
    if kind == "rect":
        left, top, width, height, r = g
        cx = min(max(x, left + r), left + width - r)
        cy = min(max(y, top + r), top + height - r)
        return shape[2] if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None
    if kind == "line":
        ax, ay, bx, by = g
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        across = abs((x - ax) * dy - (y - ay) * dx) / math.hypot(dx, dy)
        return shape[3] if 0 <= t <= 1 and across <= shape[2] / 2 else None
    cx, cy, r = g
    d = math.hypot(x - cx, y - cy)
    if d > r + shape[2] / 2:
        return None
    return shape[4] if d > r - shape[2] / 2 else shape[3]


def icon_png(size):
    """The icon at size x size as an RGBA PNG, each pixel the mean of a grid of samples."""
    shapes = icon_shapes()
    grid = 8 if size < 32 else 4
    unit = ICON_SIZE / size
    rows = bytearray()
    for py in range(size):
        rows.append(0)  # filter: none
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(grid):
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) * unit
                    y = (py + (sy + 0.5) / grid) * unit
                    colour = None
                    for shape in shapes:
                        colour = shape_colour(shape, x, y) or colour
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            n = grid * grid
            rows += bytes((round(r / covered), round(g / covered), round(b / covered), round(255 * covered / n))
                          if covered else (0, 0, 0, 0))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


APP_ID = "org.plexaro.Plexaro"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def desktop_icons():
    """File names under assets/ and their contents: the hicolor theme's layout, as installed."""
    icons = {os.path.join("icons", "hicolor", "scalable", "apps", APP_ID + ".svg"): icon_svg()}
    for size in ICON_SIZES:
        icons[os.path.join("icons", "hicolor", "%dx%d" % (size, size), "apps", APP_ID + ".png")] = icon_png(size)
    return icons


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
    for name, data in desktop_icons().items():
        path = os.path.join(out_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
