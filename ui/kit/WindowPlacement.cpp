// SPDX-License-Identifier: MIT
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace kit {

void CentreOnDesktop(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    // move() places the window by its frame's corner, so the frame's rectangle is used throughout.
    window->move(frame.topLeft());
}

QPoint SnapToEdges(const QRect& frame, const QRect& screen, int buffer)
{
    auto snap = [buffer](int start, int length, int areaStart, int areaLength) {
        // The near edge is tested first, so it wins when both edges are within the buffer.
        if (std::abs(start - areaStart) <= buffer)
            return areaStart;
        // One past the last pixel: for an area from 0 to 1920, length 300 and buffer 10, a start
        // of 1612 ends at 1912 and becomes 1620.
        const int areaEnd = areaStart + areaLength;
        if (std::abs(start + length - areaEnd) <= buffer)
            return areaEnd - length;
        return start;
    };
    // Each axis snaps on its own, so a window near a corner lands in it.
    return QPoint(snap(frame.x(), frame.width(), screen.x(), screen.width()),
                  snap(frame.y(), frame.height(), screen.y(), screen.height()));
}

void SnapMovedWindow(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen || !window->isVisible())
        return;
    const QRect frame = window->frameGeometry();
    const QPoint to = SnapToEdges(frame, screen->availableGeometry());
    // The move this makes is not spontaneous, so it does not come back here.
    if (to != frame.topLeft())
        window->move(to);
}

void ShowModeless(QWidget* window)
{
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return;
    }
    // The mark is kept on the window itself and reads false until set, so a newly created window
    // is centred again.
    if (!window->property("kitShownOnce").toBool()) {
        window->setProperty("kitShownOnce", true);
        CentreOnDesktop(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kit
