// SPDX-License-Identifier: MIT
#include "SpeedButton.h"

#include "BitmapFile.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace kit {

SpeedButton::SpeedButton(QWidget* parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void SpeedButton::SetCaption(const QString& caption)
{
    setText(caption);
    setAccessibleName(caption);
}

void SpeedButton::SetGlyph(const QImage& glyph)
{
    // Not an icon: the style would scale it to its own icon size and smooth it.
    glyph_ = WithTransparency(glyph);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    update();
}

void SpeedButton::paintEvent(QPaintEvent* event)
{
    if (glyph_.isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    // Pixel for pixel, centred over the bevel; on a screen of two or more device pixels to one, by
    // the whole part of that ratio without smoothing. A button held down shows it one pixel down
    // and to the right, as if pushed in.
    const qreal ratio = devicePixelRatioF();
    const int factor = std::max(1, static_cast<int>(ratio));
    QImage shown =
        factor == 1 ? glyph_ : glyph_.scaled(glyph_.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    shown.setDevicePixelRatio(ratio);
    const int pushed = (option.state & (QStyle::State_Sunken | QStyle::State_On)) ? factor : 0;
    const QSize device = size() * ratio;
    const QPoint at((device.width() - shown.width() + 1) / 2 + pushed,
                    (device.height() - shown.height() + 1) / 2 + pushed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(at) / ratio, shown);
}

void SpeedButton::SetHint(const QString& hint)
{
    setToolTip(hint);
    if (toolButtonStyle() == Qt::ToolButtonIconOnly || text().isEmpty())
        setAccessibleName(hint);
}

} // namespace kit
