// SPDX-License-Identifier: MIT
#pragma once
// Whether a picture shows black at a point: where a line of the 1-pixel pen was drawn. A null
// picture (the drawing area before its first use) shows none.
#include <QColor>
#include <QImage>
#include <QPoint>

inline bool IsBlack(const QImage& picture, QPoint p)
{
    return !picture.isNull() && picture.pixelColor(p) == QColor(Qt::black);
}
