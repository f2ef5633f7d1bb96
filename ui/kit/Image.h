// SPDX-License-Identifier: MIT
#pragma once
// The image control the windows are written against: a picture that may be absent, shown with its
// bottom-left colour left out when transparent; its canvas (Canvas.h) makes a white bitmap of the
// control's size on first use; click on release, double-click on the second press, mouse moves,
// presses and releases, all delivered through the error guard.
#include <QImage>
#include <QWidget>

#include "Accessibility.h"
#include "Canvas.h"

#include <cstdint>
#include <functional>

namespace kit {

// The mouse buttons and modifier keys held during a mouse event.
struct ShiftState {
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    // Exactly the left button: no other button and none of Shift, Ctrl and Alt.
    bool IsLeftOnly() const
    {
        return buttons == Qt::LeftButton && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    }
};

// A position as Qt may take it: far beyond any screen yet far from the int limits, so that Qt's own
// rectangle arithmetic (adding sizes and parent offsets) cannot overflow. Anything farther is
// off every screen either way.
constexpr int kFarPosition = 1 << 20;
int ClipPosition(std::int64_t v);

class Image : public QWidget, public AccessibleActions {
public:
    explicit Image(QWidget* parent = nullptr);
    ~Image() override;

    // What a click and a double-click deliver, for keys and a screen reader's actions: the
    // double-click comes, as the mouse's does, after a click.
    void Click();
    void DoubleClick();
    // Taken by the program's keys alone: neither the mouse nor Tab gives it the focus. While it
    // has the focus a dotted frame shows round it on the screen, never in any picture.
    void SetKeyFocusable(bool on) { keyFocusable_ = on; }

    QStringList ActionNames() const override;
    QString LocalizedActionName(const QString& name) const override;
    void TriggerAction(const QString& name) override;
    bool TakesKeyFocus() const override { return keyFocusable_; }
    QString Description() const override { return Describe ? Describe() : QString(); }
    QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }

    // What a screen reader reads of the control after its name, asked each time it is read.
    std::function<QString()> Describe;
    // The hint at a point of the control, asked as the pointer rests there; none where it is empty.
    std::function<QString(QPoint)> HintAt;

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(ShiftState, int x, int y)> OnMouseMove;
    // A button going down (the second press of a double-click included) and coming up again.
    std::function<void(Qt::MouseButton)> OnMouseDown;
    std::function<void(Qt::MouseButton)> OnMouseUp;

    // The position as it was given; the widget itself stands at the nearest place Qt can take
    // (ClipPosition), which differs only far off the screen. A plain QWidget::move counts too.
    std::int32_t Left() const { return x() == ClipPosition(left_) ? left_ : x(); }
    std::int32_t Top() const { return y() == ClipPosition(top_) ? top_ : y(); }
    void SetLeft(std::int32_t left) { SetPosition(left, Top()); }
    void SetTop(std::int32_t top) { SetPosition(Left(), top); }
    void SetPosition(std::int32_t left, std::int32_t top);

    void SetTransparent(bool on);
    void SetAutoSize(bool on) { autoSize_ = on; }
    void SetShowHint(bool on) { showHint_ = on; }
    void SetHint(const QString& hint);
    QString Hint() const { return hint_; }
    // Name and accessible name at once, so a screen reader tells the controls apart.
    void SetName(const QString& name);
    // Shows the control without the repaint of its own that Qt posts to a child it shows; the caller
    // repaints the parent over it. Each child with a repaint of its own is weighed against every
    // sibling above it, which for thousands shown at once took longer than painting them.
    void ShowInParentRepaint();

    bool HasPicture() const { return !picture_.isNull(); }
    // The picture as it stands; null when there is none.
    const QImage& Picture();
    void SetPicture(const QImage& picture);
    // Takes another control's picture; an empty one leaves this control without a picture.
    void AssignPicture(Image& other);
    // The picture with its transparent colour left out, as the control shows it.
    const QImage& ShownPicture();
    Canvas& GetCanvas() { return canvas_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class Canvas;
    // The canvas's first use on an empty picture: a white bitmap of the control's size.
    QImage& BitmapForDrawing();
    void PictureChanged();
    // What the control shows on a screen of `ratio` device pixels to one, at that resolution: the
    // drawing made for that screen, else the shown picture, scaled by Qt at a whole ratio (each pixel
    // a square) and resampled by area at any other (each pixel its share, so a circle stays round).
    const QImage& ScreenPicture(qreal ratio);

    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    QImage picture_;
    QImage shown_;
    bool shownValid_ = false;
    // The canvas's drawing at the resolution of the screen it began on, when that is not one to one;
    // null when the picture came from elsewhere or the screen is one to one.
    QImage screen_;
    qreal screenRatio_ = 1;
    // The buffers of a picture and its screen's drawing last dropped, for the next white picture.
    QImage spare_;
    QImage spareScreen_;
    QImage screenShown_;
    bool transparent_ = false;
    bool autoSize_ = false;
    bool showHint_ = false;
    bool clickPending_ = false;
    bool keyFocusable_ = false;
    bool showRepaintSkipped_ = false;
    QString hint_;
    Canvas canvas_{*this};
};

} // namespace kit
