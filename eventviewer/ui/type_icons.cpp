#include "eventviewer/ui/type_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "eventviewer/core/event_log.h"

namespace qntrail {

namespace {
QPixmap draw(uint32_t type)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    switch (type) {
    case TypeError:
        p.setPen(QColor(0x80, 0, 0));
        p.setBrush(QColor(0xd0, 0x20, 0x20));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case TypeWarning: {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        p.setPen(QColor(0x80, 0x60, 0));
        p.setBrush(QColor(0xf0, 0xc0, 0x20));
        p.drawPath(triangle);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 3, 16, 12), Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case TypeInfo:
        p.setPen(QColor(0, 0x30, 0x80));
        p.setBrush(QColor(0x20, 0x60, 0xd0));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        break;
    case TypeDebug:
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0xb0, 0xb0, 0xb0));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("D"));
        break;
    default:
        return {};
    }
    return pixmap;
}
} // namespace

QPixmap typeIcon(uint32_t type)
{
    static const QPixmap icons[4] = {draw(TypeError), draw(TypeWarning), draw(TypeInfo), draw(TypeDebug)};
    switch (type) {
    case TypeError: return icons[0];
    case TypeWarning: return icons[1];
    case TypeInfo: return icons[2];
    case TypeDebug: return icons[3];
    default: return {};
    }
}

QPixmap toolIcon(const char *name)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x38, 0x48), 1.2));
    if (qstrcmp(name, "print") == 0) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));          // paper going in
        p.setBrush(QColor(0x90, 0x98, 0xa8));
        p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);  // the printer
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14, 10, 7));         // the printed page
        p.drawLine(QPointF(9, 17), QPointF(15, 17));
        p.drawLine(QPointF(9, 19), QPointF(14, 19));
    } else {
        for (int offset : {0, 6}) {
            p.setBrush(offset ? Qt::white : QColor(0xe8, 0xe8, 0xe8));
            p.drawRect(QRectF(4 + offset, 3 + offset, 11, 14));
            for (int line = 0; line < 3; ++line)
                p.drawLine(QPointF(6.5 + offset, 7 + offset + 3 * line), QPointF(12.5 + offset, 7 + offset + 3 * line));
        }
    }
    return pixmap;
}

QPixmap programIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    p.setPen(QPen(QColor(0x30, 0x40, 0x60), 2));
    p.setBrush(QColor(0xf4, 0xf4, 0xf0));
    p.drawRoundedRect(QRectF(6, 4, 36, 40), 3, 3);
    const QColor rows[] = {QColor(0xd0, 0x20, 0x20), QColor(0xf0, 0xc0, 0x20), QColor(0x20, 0x60, 0xd0),
                           QColor(0x20, 0x60, 0xd0)};
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(rows[i]);
        p.drawEllipse(QRectF(11, 10 + 8.5 * i, 6, 6));
        p.setBrush(QColor(0x60, 0x68, 0x78));
        p.drawRect(QRectF(20, 11.5 + 8.5 * i, 17, 3));
    }
    return pixmap;
}

} // namespace qntrail
