// SPDX-License-Identifier: MIT
#pragma once
// Where the windows open and come to rest on the screen.
#include <QPoint>
#include <QRect>

class QWidget;

namespace kit {

// Shows a window without blocking, or only brings it to the front when it is visible already.
// The first showing centres it on the desktop; later ones open it where it was.
void ShowModeless(QWidget* window);

// Centres a window on the screen's available area.
void CentreOnDesktop(QWidget* window);

// Where a window moved to `frame` comes to rest: each edge within `buffer` pixels of the same edge
// of the screen's available area lands on it.
QPoint SnapToEdges(const QRect& frame, const QRect& screen, int buffer = 10);

// Snaps a window that the user has moved (a spontaneous move) to the screen edges.
void SnapMovedWindow(QWidget* window);

} // namespace kit
