/*
 * Finds the usable area of a widget's screen and fits rectangles and windows into it.
 * fitWindowIntoScreen reserves room for the frame, settles the size, and then places the framed
 * rectangle with clampIntoArea.
 */
#include "common/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {
// Room left for a frame the window manager adds (title bar and borders)
// before the window exists and its real frame can be measured.
constexpr int kFrameAllowance = 32;
} // namespace

QRect availableScreenArea(const QWidget *widget)
{
    const QScreen *screen = nullptr;
    // A window has a handle only once its native window exists, so the walk goes on to the parents
    // until one names a screen.
    for (const QWidget *w = widget; w && !screen; w = w->parentWidget())
        if (w->isWindow() && w->windowHandle())
            screen = w->windowHandle()->screen();
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect clampIntoArea(const QRect &rect, const QRect &area)
{
    if (area.isEmpty())
        return rect;
    QRect out(rect.topLeft(), rect.size().boundedTo(area.size()));
    // QRect's right() is left + width - 1, hence the + 1: in an area 0 to 1919, a 400 wide
    // rectangle gets at most left 1520. Bounding the size first keeps clamp's limits in order.
    out.moveLeft(std::clamp(out.left(), area.left(), area.right() - out.width() + 1));
    out.moveTop(std::clamp(out.top(), area.top(), area.bottom() - out.height() + 1));
    return out;
}

void fitWindowIntoScreen(QWidget *window)
{
    const QRect area = availableScreenArea(window);
    if (area.isEmpty())
        return;
    // The frame once the window is shown; an allowance before.
    const QRect frame = window->frameGeometry();
    const int extraWidth = window->isVisible() ? frame.width() - window->width() : kFrameAllowance / 4;
    const int extraHeight = window->isVisible() ? frame.height() - window->height() : kFrameAllowance;
    const QRect room = area.adjusted(0, 0, -extraWidth, -extraHeight);
    // The minimum size counts only as far as there is room: with minimum 800 and room 700 the
    // width becomes 700.
    const QSize size = window->size().boundedTo(room.size()).expandedTo(window->minimumSize().boundedTo(room.size()));
    if (size != window->size())
        window->resize(size);
    if (window->testAttribute(Qt::WA_Moved) || window->isVisible()) {
        const QRect placed = clampIntoArea(QRect(window->pos(), size + QSize(extraWidth, extraHeight)), area);
        window->move(placed.topLeft());
    }
}
