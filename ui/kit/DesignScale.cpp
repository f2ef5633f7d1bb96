// SPDX-License-Identifier: MIT
#include "DesignScale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace kit {

QFont SansFont(int pixelHeight)
{
    // Liberation Sans keeps Arial's metrics, the nearest of Debian's fonts to the old Windows sans,
    // so the captions fit the rectangles they were laid out in.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

int MulDiv(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    const long long q = c;
    const long long r = (std::llabs(p) * 2 + std::llabs(q)) / (std::llabs(q) * 2);
    return static_cast<int>((p < 0) != (q < 0) ? -r : r);
}

DesignScale::DesignScale(int ppi)
    : fontHeight_(MulDiv(14, ppi, 120))
    , textHeight_(MulDiv(16, ppi, 120))
{
}

DesignScale DesignScale::ForScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return DesignScale(screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96);
}

QRect DesignScale::Rect(int left, int top, int width, int height) const
{
    const int l = Scale(left);
    const int t = Scale(top);
    return QRect(l, t, Scale(left + width) - l, Scale(top + height) - t);
}

} // namespace kit
