// SPDX-License-Identifier: MIT
#pragma once
// The canvas's own line rasteriser for the 1-pixel pen, writing straight into a 32-bit picture's
// pixels: QPainter's cosmetic line path is many times slower than the memory allows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// The pixels of a 32-bit picture (QImage::bits(), bytesPerLine() / 4) and its size.
struct RasterTarget {
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
};

struct Segment {
    std::int64_t x0, y0, x1, y1;
};

// Coordinates are exact below this magnitude; larger ones are clamped to it.
constexpr std::int64_t kRasterLimit = std::int64_t(1) << 61;

// Writes `pixel` at one pixel per step along the segment's major axis, from end to end both
// included, each at the ideal line's minor coordinate rounded half up, so a segment covers the
// same pixels whichever way it is drawn. Only rows rowBegin to rowEnd - 1 of the target are
// written; a segment outside them costs a few comparisons.
void RasterLine(const RasterTarget& target, int rowBegin, int rowEnd, const Segment& segment, std::uint32_t pixel);

// The tiles of a picture whose every pixel already holds one colour. Lines of that colour only ever
// add it, so a tile once full stays full, and a run of a line whose pixels all lie in full tiles
// changes nothing: in a dense batch most of the picture is soon full, and most lines are passed
// over whole, or all but the runs through the tiles still open.
class FullTiles {
public:
    static constexpr int kShift = 3;
    static constexpr int kTile = 1 << kShift;

    FullTiles(const RasterTarget& target, std::uint32_t pixel);
    // Looks again at the tiles not yet full.
    void Refresh();
    // Whether the tiles were taken of this picture in this colour.
    bool Of(const RasterTarget& target, std::uint32_t pixel) const
    {
        return target.bits == target_.bits && target.stride == target_.stride && target.width == target_.width
            && target.height == target_.height && pixel == pixel_;
    }
    // Whether every pixel from (x0, y0) to (x1, y1), all inside the picture, lies in a full tile.
    bool Full(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const
    {
        return Cover(x0, y0, x1, y1) == Covered::All;
    }
    // How many of the tiles from (x0, y0) to (x1, y1), all inside the picture, are full.
    enum class Covered { None, Some, All };
    Covered Cover(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const
    {
        const std::size_t across = static_cast<std::size_t>(columns_) + 1;
        const auto l = static_cast<std::size_t>(x0 >> kShift), r = static_cast<std::size_t>(x1 >> kShift) + 1;
        const auto t = static_cast<std::size_t>(y0 >> kShift), b = static_cast<std::size_t>(y1 >> kShift) + 1;
        const int open = sums_[b * across + r] - sums_[b * across + l] - sums_[t * across + r] + sums_[t * across + l];
        return open == 0 ? Covered::All : std::size_t(open) == (r - l) * (b - t) ? Covered::None : Covered::Some;
    }
    // Whether any tile is full: while none is, the tiles can pass over nothing.
    bool AnyFull() const { return open_.size() < full_.size(); }
    // False when the segment, drawn in the tiles' colour, would change no pixel: it misses the
    // picture, or its box lies in full tiles.
    bool Shows(const Segment& segment) const;
    // The largest rectangle of full tiles, in pixels from (x0, y0) to (x1, y1); false when no tile is
    // full. A line between two points in it changes nothing.
    bool LargestFull(int& x0, int& y0, int& x1, int& y1) const;
    // Counts the calls to Refresh that found tiles newly full.
    int Generation() const { return generation_; }
    const std::vector<int>& Open() const { return open_; }
    // The pixels of a tile within the picture: x0 to x1 - 1, y0 to y1 - 1.
    void Bounds(int tile, int& x0, int& y0, int& x1, int& y1) const;

private:
    bool Filled(int tile) const;
    RasterTarget target_;
    std::uint32_t pixel_;
    int columns_, rows_;
    std::vector<char> full_;
    std::vector<int> open_;
    // The count of open tiles above and left of each tile corner, for any rectangle at once.
    std::vector<int> sums_;
    int generation_ = 0;
};

// Every segment in one colour. A large batch is shared out among threads: the calling thread draws
// into the picture, each other thread into a mask of its own that is laid over the picture at the
// end, so the picture is the one drawing them in turn would give. It goes in rounds, passing over
// the runs of lines in tiles that an earlier round filled; `tiles`, when taken of this picture in
// this colour, are used and kept up to date.
void RasterLines(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel,
                 FullTiles* tiles = nullptr);

// Lines as a screen of `ratio` device pixels to one logical pixel shows them, drawn at its own
// resolution into a picture `ratio` times the logical one's size. Each end lies at the device pixels
// of its logical position, and every line is a whole number of device pixels across its minor axis
// along its whole length: copies of one device line, side by side.
struct ScreenScale {
    double ratio = 1;
    // The pen's width in logical pixels. Width 1 stands for the rasteriser's own line, one pixel on
    // each step of its major axis about the pixel centres: round(ratio) device pixels across. A wider
    // one stands for QPainter's stroke about the ideal line between pixel corners, whose pixels
    // across the minor axis grow with the slope; the device line keeps that weight.
    int penWidth = 1;
};

// The segment in `scale`, written as RasterLine writes its device lines.
void RasterLineScaled(const RasterTarget& target, const Segment& segment, std::uint32_t pixel,
                      const ScreenScale& scale);
// Every segment in one colour in `scale`, shared out among threads as RasterLines does.
void RasterLinesScaled(const RasterTarget& target, const std::vector<Segment>& segments, std::uint32_t pixel,
                       const ScreenScale& scale);

} // namespace kit
