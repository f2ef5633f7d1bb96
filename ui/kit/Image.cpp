#include "Image.h"

#include "Accessibility.h"
#include "BitmapFile.h"
#include "ErrorGuard.h"

#include <QMouseEvent>
#include <QPaintEvent>

#include <limits>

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

bool Canvas::Raster(RasterTarget& target, std::uint32_t& pixel)
{
    const QColor colour = pen_.color();
    if (pen_.width() > 1 || pen_.style() != Qt::SolidLine || colour.alpha() != 255)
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
}

void Canvas::Restart()
{
    End();
    pen_ = DefaultPen();
    penX_ = 0;
    penY_ = 0;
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

bool FitsInt(std::int64_t v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

void PainterLine(QPainter& painter, const Segment& s)
{
    if (FitsInt(s.x0) && FitsInt(s.y0) && FitsInt(s.x1) && FitsInt(s.y1))
        painter.drawLine(int(s.x0), int(s.y0), int(s.x1), int(s.y1));
    else
        painter.drawLine(QLineF(qreal(s.x0), qreal(s.y0), qreal(s.x1), qreal(s.y1)));
}

} // namespace

void Canvas::LineTo(std::int64_t x, std::int64_t y)
{
    const Segment segment{penX_, penY_, x, y};
    RasterTarget target;
    std::uint32_t pixel;
    if (Raster(target, pixel))
        RasterLine(target, 0, target.height, segment, pixel);
    else
        PainterLine(Painter(), segment);
    penX_ = x;
    penY_ = y;
}

void Canvas::Lines(const std::vector<Segment>& segments)
{
    if (segments.empty())
        return;
    RasterTarget target;
    std::uint32_t pixel;
    if (Raster(target, pixel)) {
        RasterLines(target, segments, pixel);
    } else {
        QPainter& painter = Painter();
        for (const Segment& segment : segments)
            PainterLine(painter, segment);
    }
    penX_ = segments.back().x1;
    penY_ = segments.back().y1;
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Painter().drawEllipse(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
}

void Canvas::Draw(int x, int y, const QImage& picture)
{
    // Obtaining the canvas makes the bitmap even when there is nothing to draw.
    QPainter& painter = Painter();
    if (!picture.isNull())
        painter.drawImage(x, y, picture);
}

Image::Image(QWidget* parent)
    : QWidget(parent)
{
    SetAccessibleRole(this, QAccessible::Graphic);
    setAttribute(Qt::WA_NoSystemBackground);
}

Image::~Image()
{
    canvas_.End();
}

void Image::SetTransparent(bool on)
{
    transparent_ = on;
    shownValid_ = false;
    update();
}

void Image::SetHint(const QString& hint)
{
    if (hint == hint_)
        return;
    hint_ = hint;
    setToolTip(showHint_ ? hint : QString());
}

void Image::SetName(const QString& name)
{
    setObjectName(name);
    setAccessibleName(name);
}

const QImage& Image::Picture()
{
    canvas_.End();
    return picture_;
}

void Image::SetPicture(const QImage& picture)
{
    canvas_.Restart();
    picture_ = picture;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    PictureChanged();
}

void Image::AssignPicture(Image& other)
{
    SetPicture(other.Picture());
}

const QImage& Image::ShownPicture()
{
    canvas_.End();
    // An opaque picture is shown as it is; keeping no second reference spares a detach per redraw.
    if (!transparent_ || picture_.isNull())
        return picture_;
    if (!shownValid_) {
        shown_ = WithTransparency(picture_);
        shownValid_ = true;
    }
    return shown_;
}

QImage& Image::BitmapForDrawing()
{
    if (picture_.isNull()) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    // Drawing changes the picture, so the shown copy is stale until the painter ends.
    shownValid_ = false;
    return picture_;
}

void Image::PictureChanged()
{
    shownValid_ = false;
    update();
}

void Image::paintEvent(QPaintEvent* event)
{
    if (picture_.isNull())
        return;
    const QImage& shown = ShownPicture();
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), shown, event->rect());
}

void Image::mousePressEvent(QMouseEvent* event)
{
    // Qt's implicit grab keeps the mouse with this control until the button is released.
    if (event->button() == Qt::LeftButton)
        clickPending_ = true;
    if (OnMouseDown)
        Guard([&] { OnMouseDown(event->button()); });
}

void Image::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const bool click = clickPending_ && rect().contains(event->position().toPoint());
        clickPending_ = false;
        if (click && OnClick)
            Guard(OnClick);
    }
    if (OnMouseUp)
        Guard([&] { OnMouseUp(event->button()); });
}

void Image::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click: the double-click event, and no click on its release.
    if (OnMouseDown)
        Guard([&] { OnMouseDown(event->button()); });
    if (event->button() != Qt::LeftButton)
        return;
    clickPending_ = false;
    if (OnDblClick)
        Guard(OnDblClick);
}

void Image::mouseMoveEvent(QMouseEvent* event)
{
    if (!OnMouseMove)
        return;
    const QPoint p = event->position().toPoint();
    const ShiftState shift{event->buttons(), event->modifiers()};
    Guard([&] { OnMouseMove(shift, p.x(), p.y()); });
}

} // namespace kit
