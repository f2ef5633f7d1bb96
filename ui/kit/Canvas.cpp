// SPDX-License-Identifier: MIT
#include "Canvas.h"

#include "Image.h"
#include "ImageConvert.h"
#include "WorkShare.h"

#include <algorithm>
#include <cmath>

namespace kit {

void Canvas::SetPen(const QColor& color, int width)
{
    pen_.setColor(color);
    pen_.setWidth(width);
    if (painter_)
        painter_->setPen(pen_);
}

QPainter& Canvas::Painter()
{
    if (!painter_) {
        raster_ = {};
        QImage& bitmap = owner_.BitmapForDrawing();
        painter_ = std::make_unique<QPainter>(&bitmap);
        painter_->setPen(pen_);
        painter_->setBrush(Qt::white);
        owner_.update();
    }
    return *painter_;
}

bool Canvas::RasterPen() const
{
    return pen_.width() <= 1 && pen_.style() == Qt::SolidLine && pen_.color().alpha() == 255;
}

bool Canvas::Raster(RasterTarget& target, std::uint32_t& pixel)
{
    const QColor colour = pen_.color();
    if (!RasterPen())
        return false;
    if (!raster_.bits) {
        QImage& bitmap = owner_.BitmapForDrawing();
        const QImage::Format format = bitmap.format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
            return false;
        painter_.reset();
        raster_.bits = reinterpret_cast<std::uint32_t*>(bitmap.bits());
        raster_.stride = bitmap.bytesPerLine() / 4;
        raster_.width = bitmap.width();
        raster_.height = bitmap.height();
        owner_.update();
    }
    target = raster_;
    pixel = colour.rgba();
    return true;
}

void Canvas::End()
{
    painter_.reset();
    raster_ = {};
    screenPainter_.reset();
    screenPixels_ = QImage();
    screenRaster_ = {};
}

bool Canvas::ScreenRaster(RasterTarget& target, std::uint32_t& pixel)
{
    QImage& screen = owner_.screen_;
    if (!screenRaster_.bits) {
        screenPainter_.reset();
        screenPixels_ = QImage();
        screenRaster_.bits = reinterpret_cast<std::uint32_t*>(screen.bits());
        screenRaster_.stride = screen.bytesPerLine() / 4;
        screenRaster_.width = screen.width();
        screenRaster_.height = screen.height();
    }
    target = screenRaster_;
    pixel = pen_.color().rgba();
    return pen_.style() == Qt::SolidLine && pen_.color().alpha() == 255;
}

QPainter& Canvas::ScreenPainter()
{
    if (!screenPainter_) {
        screenRaster_ = {};
        // The screen's picture carries its ratio, which a painter on it would scale by; this one
        // paints the same pixels in device pixels.
        QImage& screen = owner_.screen_;
        screenPixels_ = QImage(screen.bits(), screen.width(), screen.height(), screen.bytesPerLine(), screen.format());
        screenPainter_ = std::make_unique<QPainter>(&screenPixels_);
        screenPainter_->setBrush(Qt::white);
    }
    return *screenPainter_;
}

void Canvas::MoveTo(std::int64_t x, std::int64_t y)
{
    // Obtaining the canvas makes the bitmap.
    RasterTarget target;
    std::uint32_t pixel;
    if (!Raster(target, pixel))
        Painter();
    penX_ = x;
    penY_ = y;
}

namespace {

// Lines whose ends both lie within this distance of the picture go to QPainter as they are; Qt's
// rasteriser works in fixed point and mangles farther ones (a line to x = 2^31 - 3 went left).
constexpr std::int64_t kNearPicture = 4096;

bool Near(std::int64_t v, int size)
{
    return v >= -kNearPicture && v <= size + kNearPicture;
}

// Cuts the segment to the picture widened by margin on every side (Liang-Barsky); false when it misses.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double right, double bottom, double margin)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0;
    double t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + margin, right + margin - x0, y0 + margin, bottom + margin - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

// The line QPainter is given for the segment, a far line first clipped to the picture; false when
// nothing of it can show.
bool PainterSegment(const QSize& size, double penWidth, const Segment& s, QLine& line)
{
    if (Near(s.x0, size.width()) && Near(s.y0, size.height()) && Near(s.x1, size.width())
        && Near(s.y1, size.height())) {
        line = QLine(int(s.x0), int(s.y0), int(s.x1), int(s.y1));
        return true;
    }
    // Double keeps every 64-bit difference of 32-bit positions to well under a pixel.
    double x0 = double(s.x0), y0 = double(s.y0), x1 = double(s.x1), y1 = double(s.y1);
    if (!ClipSegment(x0, y0, x1, y1, size.width(), size.height(), penWidth + 1.0))
        return false;
    line = QLine(int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1)));
    return true;
}

// Wide or coloured pens: QPainter.
void PainterLine(QPainter& painter, const Segment& s)
{
    QLine line;
    if (PainterSegment(QSize(painter.device()->width(), painter.device()->height()), painter.pen().widthF(), s, line))
        painter.drawLine(line);
}

// The tiles of a picture whose every pixel holds the pen's colour. A line whose pixels all lie in
// such tiles changes nothing there, so it need not be drawn: in a dense batch of one colour most of
// the picture soon is, and most lines are passed over.
class PainterTiles {
public:
    static constexpr int kTile = 8;
    PainterTiles(QSize size, int penWidth)
        : width_(size.width())
        , height_(size.height())
        , columns_((width_ + kTile - 1) / kTile)
        , rows_((height_ + kTile - 1) / kTile)
        , full_(static_cast<std::size_t>(columns_ * rows_), 0)
        ,
        // QPainter's pixels of a line of this pen have their centres within the pen's half width
        // times the square root of 2 of the line, its caps included; a pixel more on each side
        // for the centres and the rounding.
        reach_(penWidth + 1)
    {
    }
    void Update(const QImage& picture, std::uint32_t pen)
    {
        std::vector<char> row(static_cast<std::size_t>(columns_));
        for (int ty = 0; ty < rows_; ++ty) {
            std::fill(row.begin(), row.end(), 1);
            for (int y = ty * kTile; y < std::min(height_, (ty + 1) * kTile); ++y) {
                const auto* pixels = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
                for (int x = 0; x < width_; ++x)
                    if (pixels[x] != pen)
                        row[static_cast<std::size_t>(x / kTile)] = 0;
            }
            std::copy(row.begin(), row.end(), full_.begin() + ty * columns_);
        }
        // The count of tiles not full above and left of each corner, for any rectangle at once.
        open_.assign(static_cast<std::size_t>((rows_ + 1) * (columns_ + 1)), 0);
        for (int ty = 0; ty < rows_; ++ty)
            for (int tx = 0; tx < columns_; ++tx)
                open_[Corner(tx + 1, ty + 1)] = open_[Corner(tx, ty + 1)] + open_[Corner(tx + 1, ty)]
                    - open_[Corner(tx, ty)] + (full_[static_cast<std::size_t>(ty * columns_ + tx)] ? 0 : 1);
    }
    // Whether every pixel of the picture within reach of the line lies in a full tile.
    bool Covers(const QLine& line) const
    {
        if (open_.empty())
            return false;
        const bool xMajor = std::abs(line.dx()) >= std::abs(line.dy());
        const int u0 = xMajor ? line.x1() : line.y1(), v0 = xMajor ? line.y1() : line.x1();
        const int u1 = xMajor ? line.x2() : line.y2(), v1 = xMajor ? line.y2() : line.x2();
        const int uSize = xMajor ? width_ : height_, vSize = xMajor ? height_ : width_;
        const int uLow = std::max(0, std::min(u0, u1) - reach_), uHigh = std::min(uSize - 1, std::max(u0, u1) + reach_);
        const int vMin = std::min(v0, v1), vMax = std::max(v0, v1);
        // The whole box round the line first: in a picture nearly full, most boxes hold no open tile.
        {
            const int vLow = std::max(0, vMin - 2 * reach_), vHigh = std::min(vSize - 1, vMax + 2 * reach_);
            if (uLow > uHigh || vLow > vHigh)
                return true;
            if (Open(xMajor, uLow, uHigh, vLow, vHigh) == 0)
                return true;
        }
        // The ideal minor coordinate at major coordinate u, held between the ends.
        const double slope = u0 == u1 ? 0.0 : double(v1 - v0) / double(u1 - u0);
        auto minor = [&](int u) { return std::clamp(v0 + double(u - u0) * slope, double(vMin), double(vMax)); };
        // One tile's width of the major axis at a time: the minor span the line's pixels may take there.
        for (int from = uLow - uLow % kTile; from <= uHigh; from += kTile) {
            const int to = std::min(uHigh, from + kTile - 1);
            const double a = minor(std::max(from, uLow)), b = minor(to);
            const int vLow = std::max(0, int(std::floor(std::min(a, b))) - 2 * reach_);
            const int vHigh = std::min(vSize - 1, int(std::ceil(std::max(a, b))) + 2 * reach_);
            if (vLow <= vHigh && Open(xMajor, std::max(from, uLow), to, vLow, vHigh) != 0)
                return false;
        }
        return true;
    }

private:
    std::size_t Corner(int tx, int ty) const { return static_cast<std::size_t>(ty * (columns_ + 1) + tx); }
    // Open tiles under the pixels from major uLow to uHigh and minor vLow to vHigh, all inside.
    int Open(bool xMajor, int uLow, int uHigh, int vLow, int vHigh) const
    {
        const int x0 = (xMajor ? uLow : vLow) / kTile, x1 = (xMajor ? uHigh : vHigh) / kTile + 1;
        const int y0 = (xMajor ? vLow : uLow) / kTile, y1 = (xMajor ? vHigh : uHigh) / kTile + 1;
        return open_[Corner(x1, y1)] - open_[Corner(x0, y1)] - open_[Corner(x1, y0)] + open_[Corner(x0, y0)];
    }
    int width_, height_, columns_, rows_;
    std::vector<char> full_;
    std::vector<int> open_;
    int reach_;
};

} // namespace

// Solid opaque pens of any width: the rasteriser's device lines, each as wide along its whole length.
// Any other pen: QPainter, scaled.
void Canvas::ScreenLine(const Segment& segment)
{
    if (owner_.screen_.isNull())
        return;
    RasterTarget target;
    std::uint32_t pixel;
    if (ScreenRaster(target, pixel)) {
        RasterLineScaled(target, segment, pixel, ScreenScale{owner_.screenRatio_, pen_.width()});
        return;
    }
    QPainter& painter = ScreenPainter();
    painter.save();
    painter.scale(owner_.screenRatio_, owner_.screenRatio_);
    painter.setPen(pen_);
    PainterLine(painter, segment);
    painter.restore();
}

void Canvas::ScreenLines(const std::vector<Segment>& segments)
{
    if (owner_.screen_.isNull())
        return;
    RasterTarget target;
    std::uint32_t pixel;
    if (ScreenRaster(target, pixel)) {
        RasterLinesScaled(target, segments, pixel, ScreenScale{owner_.screenRatio_, pen_.width()});
        return;
    }
    for (const Segment& segment : segments)
        ScreenLine(segment);
}

void Canvas::Restart()
{
    End();
    pen_ = DefaultPen();
    penX_ = 0;
    penY_ = 0;
}

void Canvas::LineTo(std::int64_t x, std::int64_t y)
{
    const Segment segment{penX_, penY_, x, y};
    RasterTarget target;
    std::uint32_t pixel;
    if (Raster(target, pixel))
        RasterLine(target, 0, target.height, segment, pixel);
    else
        PainterLine(Painter(), segment);
    ScreenLine(segment);
    penX_ = x;
    penY_ = y;
}

void Canvas::Lines(const std::vector<Segment>& segments, FullTiles* tiles)
{
    if (segments.empty())
        return;
    RasterTarget target;
    std::uint32_t pixel;
    if (Raster(target, pixel))
        RasterLines(target, segments, pixel, tiles);
    else
        PainterLines(segments);
    ScreenLines(segments);
    penX_ = segments.back().x1;
    penY_ = segments.back().y1;
}

std::unique_ptr<FullTiles> Canvas::Tiles()
{
    RasterTarget target;
    std::uint32_t pixel;
    // A line the picture already shows whole may still be missing from the screen's picture, at
    // its own resolution: there every line is drawn.
    if (!Raster(target, pixel) || !owner_.screen_.isNull())
        return nullptr;
    return std::make_unique<FullTiles>(target, pixel);
}

bool Canvas::SameBothWays(const Segment& s) const
{
    if (RasterPen())
        return true;
    const QSize size = owner_.picture_.isNull() ? owner_.size() : owner_.picture_.size();
    auto inside = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < size.width() && y < size.height();
    };
    return inside(s.x0, s.y0) && inside(s.x1, s.y1);
}

void Canvas::PainterLines(const std::vector<Segment>& segments)
{
    QPainter& painter = Painter();
    const QImage::Format format = owner_.picture_.format();
    // QPainter takes about a microsecond a line: from a few thousand on, threads pay.
    constexpr std::size_t kParallelFrom = 4096;
    const int workers = WorkerCount();
    const bool solid = pen_.style() == Qt::SolidLine && pen_.color().alpha() == 255
        && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
            || format == QImage::Format_ARGB32_Premultiplied);
    if (segments.size() < kParallelFrom || workers < 2 || !solid) {
        for (const Segment& segment : segments)
            PainterLine(painter, segment);
        return;
    }
    // The other threads draw with the same pen on pictures of their own, of the same size and
    // format, filled with a colour the pen cannot give. An opaque pen without antialiasing writes
    // its own colour or nothing, so every pixel they changed is one the lines cover, and it takes
    // the value QPainter gave it.
    const QSize size = owner_.picture_.size();
    const std::uint32_t blank = pen_.color().rgba() ^ 0x00FFFFFFu;
    std::vector<QImage> scratch(static_cast<std::size_t>(workers - 1));
    const QBrush brush = painter.brush();
    Shares shares(segments.size(), 64);
    const double penWidth = pen_.widthF();
    const std::uint32_t penPixel = pen_.color().rgba();
    const std::vector<bool> ran = ShareOut(workers - 1, [&](int worker) {
        // Each thread passes over the lines its own picture already shows whole, looking anew at
        // the picture every so many lines drawn.
        auto each = [&](QPainter& on) {
            const QImage& mine = *static_cast<const QImage*>(on.device());
            PainterTiles tiles(size, pen_.width());
            int drawn = 0;
            for (std::size_t from, to; shares.Take(worker, from, to);)
                for (std::size_t i = from; i < to; ++i) {
                    QLine line;
                    if (!PainterSegment(size, penWidth, segments[i], line) || tiles.Covers(line))
                        continue;
                    on.drawLine(line);
                    if (++drawn % 512 == 0)
                        tiles.Update(mine, penPixel);
                }
        };
        if (worker == 0) {
            each(painter);
            return;
        }
        QImage& own = scratch[static_cast<std::size_t>(worker - 1)];
        own = QImage(size, format);
        own.fill(blank);
        QPainter ownPainter(&own);
        ownPainter.setPen(pen_);
        ownPainter.setBrush(brush);
        each(ownPainter);
    });
    // The painter is closed before the picture's pixels are written; the next shape opens it again.
    End();
    QImage& picture = owner_.BitmapForDrawing();
    for (std::size_t k = 0; k < scratch.size(); ++k) {
        if (!ran[k + 1] || scratch[k].isNull())
            continue;
        for (int y = 0; y < size.height(); ++y) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(scratch[k].constScanLine(y));
            auto* to = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                if (from[x] != blank)
                    to[x] = from[x];
        }
    }
    owner_.update();
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Painter().drawEllipse(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
    if (owner_.screen_.isNull())
        return;
    // Whole device pixels: the ring's box and its pen, so that the ring is as even as at one to one.
    const qreal ratio = owner_.screenRatio_;
    QPainter& painter = ScreenPainter();
    QPen pen = pen_;
    pen.setWidth(std::max(1, qRound(pen_.widthF() * ratio)));
    painter.setPen(pen);
    painter.drawEllipse(
        QRect(qRound(x1 * ratio), qRound(y1 * ratio), qRound((x2 - x1) * ratio), qRound((y2 - y1) * ratio)));
}

void Canvas::Draw(int x, int y, const QImage& picture)
{
    // Obtaining the canvas makes the bitmap even when there is nothing to draw.
    QPainter& painter = Painter();
    if (picture.isNull())
        return;
    painter.drawImage(x, y, picture);
    if (owner_.screen_.isNull())
        return;
    const qreal ratio = owner_.screenRatio_;
    QImage shown = ForScreen(picture, ratio);
    shown.setDevicePixelRatio(1);
    ScreenPainter().drawImage(qRound(x * ratio), qRound(y * ratio), shown);
}

} // namespace kit
