// Keeping windows on the screen: every window of the desktop programs fits
// the available area of its screen (the screen less panels and docks), at any
// scale factor, and a saved position is only restored clamped into it.
#pragma once

#include <QRect>

class QWidget;

// The available area of the screen that holds `widget` (or its parent's
// screen, or the primary one), in logical pixels.
QRect availableScreenArea(const QWidget *widget);

// `rect` made no larger than `area` and moved, as little as it takes, to lie
// inside it.
QRect clampIntoArea(const QRect &rect, const QRect &area);

// Shrinks a window that is larger than its screen's available area and moves
// it inside, allowing for the window manager's frame. Call before showing.
void fitWindowIntoScreen(QWidget *window);
