// SPDX-License-Identifier: MIT
#pragma once
// The layout the windows were designed in, brought to the screen: its font and its scale.
#include <QFont>
#include <QRect>

namespace kit {

// The sans font standing in for "MS Sans Serif" at the given pixel height.
QFont SansFont(int pixelHeight);

// Rounds like the platform's MulDiv: a * b / c to the nearest, halves away from zero.
int MulDiv(int a, int b, int c);

// Rescales a layout given at 120 pixels per inch to the screen: the font height by the screen's
// pixels per inch over 120, then every position and size by the font's text height over 16.
class DesignScale {
public:
    // ppi: the screen's logical pixels per inch.
    explicit DesignScale(int ppi);
    static DesignScale ForScreen();
    int FontHeight() const { return fontHeight_; }
    int TextHeight() const { return textHeight_; }
    int Scale(int v) const { return MulDiv(v, textHeight_, 16); }
    // Edges are scaled, so neighbouring controls stay flush.
    QRect Rect(int left, int top, int width, int height) const;

private:
    int fontHeight_;
    int textHeight_;
};

} // namespace kit
