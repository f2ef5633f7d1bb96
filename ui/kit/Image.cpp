#include "Image.h"

#include "Accessibility.h"
#include "BitmapFile.h"
#include "ErrorGuard.h"

#include <QMouseEvent>
#include <QPaintEvent>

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
        QImage& bitmap = owner_.BitmapForDrawing();
        painter_ = std::make_unique<QPainter>(&bitmap);
        painter_->setPen(pen_);
        painter_->setBrush(Qt::white);
        owner_.update();
    }
    return *painter_;
}

void Canvas::End()
{
    painter_.reset();
}

void Canvas::Restart()
{
    End();
    pen_ = DefaultPen();
    penPos_ = QPoint();
}

void Canvas::MoveTo(int x, int y)
{
    Painter();
    penPos_ = QPoint(x, y);
}

void Canvas::LineTo(int x, int y)
{
    const QPoint to(x, y);
    Painter().drawLine(penPos_, to);
    penPos_ = to;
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
