// SPDX-License-Identifier: MIT
#pragma once
// The canvas of an image control: lines, ellipses and pictures drawn on the control's picture.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

#include "Raster.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

class Image;

// Drawing on an image control's picture. A solid 1-pixel pen draws lines with the rasteriser
// straight into the picture's pixels; wider pens, ellipses and pictures go through QPainter. The
// painter and the pixel access stay open between calls and are closed whenever the picture is read,
// so a full redraw costs one QPainter::begin at most.
// On a screen of other than one device pixel to a logical one, every shape is drawn a second time,
// at the screen's resolution, into the picture the control shows there (Image::ScreenPicture); the
// logical picture, the one saved, is drawn exactly as on a screen of one to one.
class Canvas {
public:
    explicit Canvas(Image& owner)
        : owner_(owner)
    {
    }
    void SetPen(const QColor& color, int width);
    QColor PenColor() const { return pen_.color(); }
    int PenWidth() const { return pen_.width(); }
    void MoveTo(std::int64_t x, std::int64_t y);
    void LineTo(std::int64_t x, std::int64_t y);
    // Lines in the current pen, as MoveTo and LineTo for each would draw them; the order does not
    // show, since they share one colour. Nothing at all is drawn for no segments. A large batch is
    // shared out among threads.
    void Lines(const std::vector<Segment>& segments, FullTiles* tiles = nullptr);
    // With the 1-pixel pen, the tiles of the picture already full of its colour, which Lines then
    // keeps up to date: a line they say does not show need not be given. True while nothing but
    // lines in that pen is drawn. Asking makes the picture, as a line would. None for other pens.
    std::unique_ptr<FullTiles> Tiles();
    // Whether the segment covers the same pixels drawn either way in the current pen: always for
    // the 1-pixel pen; for wider pens when both ends lie in the picture, since QPainter's clipping
    // of a line reaching outside depends on its direction.
    bool SameBothWays(const Segment& segment) const;
    void Ellipse(int x1, int y1, int x2, int y2);
    // Draws a picture prepared by WithTransparency at its own size.
    void Draw(int x, int y, const QImage& picture);

private:
    friend class Image;
    QPainter& Painter();
    // The picture's pixels for the rasteriser; false when the pen or the picture needs QPainter.
    bool Raster(RasterTarget& target, std::uint32_t& pixel);
    bool RasterPen() const;
    // Wide or coloured pens: QPainter, on several threads for a large batch.
    void PainterLines(const std::vector<Segment>& segments);
    void End();
    // The same shapes on the screen's picture, when the control keeps one.
    void ScreenLine(const Segment& segment);
    void ScreenLines(const std::vector<Segment>& segments);
    bool ScreenRaster(RasterTarget& target, std::uint32_t& pixel);
    QPainter& ScreenPainter();
    // A new picture comes with a new canvas: black pen, 1 pixel, at the origin.
    void Restart();
    static QPen DefaultPen() { return QPen(QColor(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin); }

    Image& owner_;
    std::unique_ptr<QPainter> painter_;
    // The picture's pixels while the rasteriser draws; closed like the painter.
    RasterTarget raster_;
    // The screen's pixels, unscaled, for its painter, which is closed first.
    QImage screenPixels_;
    std::unique_ptr<QPainter> screenPainter_;
    RasterTarget screenRaster_;
    QPen pen_ = DefaultPen();
    std::int64_t penX_ = 0;
    std::int64_t penY_ = 0;
};

} // namespace kit
