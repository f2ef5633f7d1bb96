// SPDX-License-Identifier: MIT
#include "Image.h"

#include "Accessibility.h"
#include "BitmapFile.h"
#include "ErrorGuard.h"
#include "ImageConvert.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kit {

int ClipPosition(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -kFarPosition, kFarPosition));
}

Image::Image(QWidget* parent)
    : QWidget(parent)
{
    InstallAccessibleFactory();
    setAttribute(Qt::WA_NoSystemBackground);
}

Image::~Image()
{
    canvas_.End();
}

void Image::SetPosition(std::int32_t left, std::int32_t top)
{
    left_ = left;
    top_ = top;
    move(ClipPosition(left), ClipPosition(top));
}

void Image::SetTransparent(bool on)
{
    transparent_ = on;
    shownValid_ = false;
    update();
}

void Image::ShowInParentRepaint()
{
    show();
    // Qt posted the repaint while showing, unless a hidden parent keeps the control from showing yet.
    showRepaintSkipped_ = isVisible();
}

bool Image::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateLater && showRepaintSkipped_) {
        showRepaintSkipped_ = false;
        return true;
    }
    if (event->type() != QEvent::ToolTip || !HintAt)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QString hint;
    Guard([&] { hint = HintAt(help->pos()); });
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), hint, this);
    }
    return true;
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
    // A redraw drops the picture and begins a white one of the same size: its memory is kept for
    // that, not handed back to the system to be asked for again and faulted in page by page.
    if (picture.isNull()) {
        spare_ = picture_.isDetached() ? std::move(picture_) : QImage();
        spareScreen_ = screen_.isDetached() ? std::move(screen_) : QImage();
    }
    picture_ = picture;
    screen_ = QImage();
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    PictureChanged();
}

void Image::AssignPicture(Image& other)
{
    SetPicture(other.Picture());
}

namespace {

// Markers made from one file share one picture (see LoadPictureFile); they share its transparent
// copy too, which for a large picture is as large as the picture. The key names the picture's
// data and changes with every change to it, so a stale copy is never handed out.
QImage SharedTransparentCopy(const QImage& picture)
{
    static qint64 lastKey = 0;
    static QImage lastCopy;
    if (lastCopy.isNull() || picture.cacheKey() != lastKey) {
        lastCopy = QImage();
        lastCopy = WithTransparency(picture);
        lastKey = picture.cacheKey();
    }
    return lastCopy;
}

} // namespace

const QImage& Image::ShownPicture()
{
    canvas_.End();
    // An opaque picture is shown as it is; keeping no second reference spares a detach per redraw.
    if (!transparent_ || picture_.isNull())
        return picture_;
    if (!shownValid_) {
        shown_ = SharedTransparentCopy(picture_);
        shownValid_ = true;
    }
    return shown_;
}

namespace {

// A 32-bit picture of that size: the spare one when it fits, else a new one. The spare is let go.
QImage Reused(QImage& spare, QSize size)
{
    QImage picture = spare.size() == size && spare.format() == QImage::Format_RGB32 && spare.isDetached()
        ? std::move(spare)
        : QImage(size, QImage::Format_RGB32);
    spare = QImage();
    return picture;
}

} // namespace

QImage& Image::BitmapForDrawing()
{
    bool fresh = false;
    if (picture_.isNull()) {
        picture_ = Reused(spare_, size());
        picture_.fill(Qt::white);
        fresh = true;
    }
    // Beside the picture, a drawing of the same shapes for the screen, made at the ratio of the
    // screen the drawing begins on. A picture not drawn from white is first scaled to it.
    if (screen_.isNull()) {
        if (const qreal ratio = devicePixelRatioF(); ratio != 1) {
            if (fresh) {
                screen_ = Reused(spareScreen_, picture_.size() * ratio);
                screen_.fill(Qt::white);
            } else {
                screen_ = ConvertedHere(ForScreen(picture_, ratio),
                                        picture_.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
            }
            screen_.setDevicePixelRatio(ratio);
            screenRatio_ = ratio;
        }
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

const QImage& Image::ScreenPicture(qreal ratio)
{
    canvas_.End();
    if (!screen_.isNull() && screenRatio_ == ratio)
        return screen_;
    const QImage& shown = ShownPicture();
    if (WholeRatio(ratio))
        return shown;
    // Markers made from one file share one picture, and so one copy for the screen.
    static qint64 lastKey = 0;
    static qreal lastRatio = 0;
    static QImage lastCopy;
    if (lastCopy.isNull() || shown.cacheKey() != lastKey || lastRatio != ratio) {
        lastCopy = QImage();
        lastCopy = ForScreen(shown, ratio);
        lastKey = shown.cacheKey();
        lastRatio = ratio;
    }
    screenShown_ = lastCopy;
    return screenShown_;
}

namespace {

// The dotted focus frame in device pixels: round(ratio) of them across, white under black dots as
// long, two dots' length apart, as the 1-pixel dotted pen draws it at one to one.
QImage FocusFrame(QSize size, qreal ratio)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    const int across = std::max(1, qRound(ratio));
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool top = y < across, bottom = y >= h - across, left = x < across, right = x >= w - across;
            if (!(top || bottom || left || right))
                continue;
            // Along the edge the pixel lies on: x on the top and bottom edges, y on the sides.
            const int along = (top || bottom) ? x : y;
            row[x] = (along / across) % 3 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    frame.setDevicePixelRatio(ratio);
    return frame;
}

} // namespace

void Image::paintEvent(QPaintEvent* event)
{
    if (picture_.isNull() && !hasFocus())
        return;
    QPainter painter(this);
    // Another ratio than one to one: what the screen shows at its own resolution, device pixel for
    // device pixel (Qt rounds the control's place to a whole device pixel).
    if (const qreal ratio = devicePixelRatioF(); ratio != 1) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (!picture_.isNull())
            painter.drawImage(QPointF(0, 0), ScreenPicture(ratio));
        if (hasFocus())
            painter.drawImage(QPointF(0, 0), FocusFrame(size() * ratio, ratio));
        return;
    }
    if (!picture_.isNull()) {
        const QImage& shown = ShownPicture();
        painter.drawImage(event->rect().topLeft(), shown, event->rect());
    }
    // Over the picture, on the screen only: a saved picture stamps ShownPicture. Black dots on
    // white show on the drawing area's white and on the window colour alike.
    if (hasFocus()) {
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(frame);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(frame);
    }
}

void Image::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void Image::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void Image::Click()
{
    if (OnClick)
        Guard(OnClick);
}

void Image::DoubleClick()
{
    Click();
    if (OnDblClick)
        Guard(OnDblClick);
}

namespace {

const QString kClickAction = QStringLiteral("click");
const QString kDoubleClickAction = QStringLiteral("double click");

} // namespace

QStringList Image::ActionNames() const
{
    QStringList names;
    if (OnClick)
        names << kClickAction;
    if (OnDblClick)
        names << kDoubleClickAction;
    return names;
}

QString Image::LocalizedActionName(const QString& name) const
{
    return name == kDoubleClickAction ? QStringLiteral("Двойной щелчок") : QStringLiteral("Щелчок");
}

void Image::TriggerAction(const QString& name)
{
    QTimer::singleShot(0, this, [this, name] {
        // A modal box open keeps the mouse from the window behind it; its actions as well.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
            return;
        if (name == kDoubleClickAction)
            DoubleClick();
        else if (name == kClickAction)
            Click();
    });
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
