// SPDX-License-Identifier: MIT
#include "ImageConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kit {

QImage ConvertedHere(const QImage& image, QImage::Format format)
{
    if (image.isNull() || image.format() == format)
        return image;
    // Qt shares a conversion out when the image has (width * height) >> 16 of 2 or more, one row at
    // the least.
    constexpr qsizetype kInPlace = (qsizetype(1) << 17) - 1;
    const int width = image.width(), height = image.height();
    const int rows = int(std::clamp<qsizetype>(kInPlace / width, 1, height));
    if (rows == height) {
        QImage out = image.convertToFormat(format);
        if (out.isNull())
            throw std::bad_alloc();
        return out;
    }
    QImage out(image.size(), format);
    if (out.isNull())
        throw std::bad_alloc();
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setDevicePixelRatio(image.devicePixelRatio());
    for (int top = 0; top < height; top += rows) {
        const int count = std::min(rows, height - top);
        const QImage band = image.copy(0, top, width, count).convertToFormat(format);
        if (band.isNull())
            throw std::bad_alloc();
        const qsizetype bytes = std::min(band.bytesPerLine(), out.bytesPerLine());
        for (int y = 0; y < count; ++y)
            std::memcpy(out.scanLine(top + y), band.constScanLine(y), static_cast<std::size_t>(bytes));
    }
    return out;
}

namespace {

// The picture resampled to `size` by area: each device pixel takes the colours of the logical
// pixels it overlaps in proportion to the overlap. Enlarging by less than two, most device pixels
// lie within one logical pixel and keep its colour; only those across an edge between two mix
// them. Mirror images stay mirror images, so a round picture stays round.
QImage ResampledByArea(const QImage& picture, QSize size)
{
    const QImage from = ConvertedHere(picture, QImage::Format_ARGB32_Premultiplied);
    QImage to(size, QImage::Format_ARGB32_Premultiplied);
    struct Share {
        int first, count;
        double weight[8];
    };
    // The logical pixels under device pixels 0 to n - 1 of an axis n long over m logical ones.
    auto shares = [](int n, int m) {
        std::vector<Share> all(static_cast<std::size_t>(n));
        const double step = double(m) / double(n);
        for (int i = 0; i < n; ++i) {
            const double a = i * step, b = (i + 1) * step;
            Share& share = all[static_cast<std::size_t>(i)];
            share.first = std::min(m - 1, int(std::floor(a)));
            share.count = 0;
            for (int k = share.first; k < m && k < b && share.count < 8; ++k)
                share.weight[share.count++] = (std::min(b, double(k + 1)) - std::max(a, double(k))) / step;
        }
        return all;
    };
    const std::vector<Share> across = shares(size.width(), from.width());
    const std::vector<Share> down = shares(size.height(), from.height());
    for (int y = 0; y < size.height(); ++y) {
        const Share& row = down[static_cast<std::size_t>(y)];
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Share& column = across[static_cast<std::size_t>(x)];
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < row.count; ++j) {
                const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(row.first + j));
                for (int i = 0; i < column.count; ++i) {
                    const QRgb p = in[column.first + i];
                    const double w = row.weight[j] * column.weight[i];
                    sum[0] += w * qAlpha(p), sum[1] += w * qRed(p), sum[2] += w * qGreen(p), sum[3] += w * qBlue(p);
                }
            }
            auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int alpha = channel(sum[0]);
            out[x] = qRgba(std::min(channel(sum[1]), alpha), std::min(channel(sum[2]), alpha),
                           std::min(channel(sum[3]), alpha), alpha);
        }
    }
    return to;
}

} // namespace

bool WholeRatio(qreal ratio)
{
    return ratio == std::floor(ratio);
}

// The picture as a screen of `ratio` device pixels to one shows it, at that resolution.
QImage ForScreen(const QImage& picture, qreal ratio)
{
    const QSize size = picture.size() * ratio;
    QImage shown = WholeRatio(ratio) ? picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                     : ResampledByArea(picture, size);
    shown.setDevicePixelRatio(ratio);
    return shown;
}

} // namespace kit
