// SPDX-License-Identifier: MIT
#pragma once
// Conversions of pictures made on the calling thread alone.
#include <QImage>

namespace kit {

// The image in `format`, converted on this thread alone. Qt converts a large image on its global
// thread pool and waits for it, and that wait never ends when no thread can be made (a user's
// thread limit spent); a piece of fewer than 2^17 pixels it converts in place, so this converts the
// image a band of rows at a time. Throws std::bad_alloc when there is no memory for the copy.
QImage ConvertedHere(const QImage& image, QImage::Format format);

// Whether a screen of `ratio` device pixels to one shows each logical pixel as a square of them.
bool WholeRatio(qreal ratio);

// The picture as a screen of `ratio` device pixels to one shows it, at that resolution: scaled by Qt
// at a whole ratio, else resampled by area (each device pixel its share, so a circle stays round).
QImage ForScreen(const QImage& picture, qreal ratio);

} // namespace kit
