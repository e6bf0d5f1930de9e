#include "manager/ui/images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kvkapps {

namespace {

using Painter = void (*)(QPainter &);

QIcon drawn(int width, int height, Painter paint)
{
    QIcon icon;
    for (int scale : {1, 2, 3}) {
        QPixmap pixmap(width * scale, height * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void key(QPainter &p, QColor colour, QPointF at)
{
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(colour);
    p.drawEllipse(QRectF(at.x(), at.y(), 7, 7));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(at.x() + 2.3, at.y() + 2.3, 2.4, 2.4));
    p.setPen(QPen(colour.darker(150), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(at.x() + 7, at.y() + 3.5), QPointF(at.x() + 15, at.y() + 3.5));
    p.drawLine(QPointF(at.x() + 12.5, at.y() + 3.5), QPointF(at.x() + 12.5, at.y() + 7));
    p.drawLine(QPointF(at.x() + 14.5, at.y() + 3.5), QPointF(at.x() + 14.5, at.y() + 6));
}

void lock(QPainter &p, QPointF at)
{
    p.setPen(QPen(QColor(90, 90, 100), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(at.x() + 2.5, at.y(), 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(at.x() + 2.5, at.y() + 4.5), QPointF(at.x() + 2.5, at.y() + 6));
    p.drawLine(QPointF(at.x() + 9.5, at.y() + 4.5), QPointF(at.x() + 9.5, at.y() + 6));
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 180, 50));
    p.drawRoundedRect(QRectF(at.x(), at.y() + 6, 12, 9), 1.5, 1.5);
    p.setBrush(QColor(90, 60, 10));
    p.drawEllipse(QRectF(at.x() + 5, at.y() + 9, 2, 2));
}

void tick(QPainter &p, QPointF at)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 160, 60));
    p.drawEllipse(QRectF(at.x(), at.y(), 8, 8));
    p.setPen(QPen(Qt::white, 1.4));
    p.drawPolyline(QPolygonF({QPointF(at.x() + 1.8, at.y() + 4.2), QPointF(at.x() + 3.4, at.y() + 5.8),
                              QPointF(at.x() + 6.3, at.y() + 2.3)}));
}

void card(QPainter &p)
{
    p.setPen(QPen(QColor(60, 90, 140), 1));
    p.setBrush(QColor(220, 232, 250));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 10), 1.5, 1.5);
    p.setBrush(QColor(60, 90, 140));
    p.drawEllipse(QRectF(3.5, 4.5, 4, 4));
    p.drawRect(QRectF(9, 5, 4, 1));
    p.drawRect(QRectF(9, 8, 4, 1));
}

} // namespace

namespace {

QIcon drawTabImage(int index)
{
    switch (index) {
    case 1: return drawn(19, 17, [](QPainter &p) { key(p, QColor(220, 170, 40), {1, 5}); tick(p, {10.5, 8.5}); });
    case 2: return drawn(19, 17, [](QPainter &p) { lock(p, {3, 1}); });
    case 3: return drawn(19, 17, [](QPainter &p) { lock(p, {2, 1}); tick(p, {10.5, 8.5}); });
    case 0:
    case 4: return drawn(19, 17, [](QPainter &p) { key(p, QColor(200, 200, 200), {1, 5}); });
    default: return {};
    }
}

} // namespace

QIcon tabImage(int index)
{
    // Drawn once: the tabs are set again at every refresh.
    static const QIcon images[] = {drawTabImage(0), drawTabImage(1), drawTabImage(2), drawTabImage(3), drawTabImage(4)};
    return index >= 0 && index < 5 ? images[index] : QIcon();
}

QIcon toolbarImage(int index)
{
    switch (index) {
    case 0: return drawn(19, 16, [](QPainter &p) { key(p, QColor(220, 170, 40), {1, 4}); });
    case 1:
        return drawn(19, 16, [](QPainter &p) {
            card(p);
            p.setPen(QPen(QColor(40, 150, 60), 2.2));
            p.drawLine(QPointF(15, 9), QPointF(15, 15));
            p.drawLine(QPointF(12, 12), QPointF(18, 12));
        });
    case 2:
        return drawn(19, 16, [](QPainter &p) {
            card(p);
            p.setPen(QPen(QColor(200, 40, 40), 2));
            p.drawLine(QPointF(12.5, 9.5), QPointF(17.5, 14.5));
            p.drawLine(QPointF(17.5, 9.5), QPointF(12.5, 14.5));
        });
    case 3:
        return drawn(19, 16, [](QPainter &p) {
            QPainterPath arrow;
            arrow.moveTo(2, 1);
            arrow.lineTo(2, 13);
            arrow.lineTo(5, 10);
            arrow.lineTo(7.5, 15);
            arrow.lineTo(9.5, 14);
            arrow.lineTo(7, 9.5);
            arrow.lineTo(11, 9.5);
            arrow.closeSubpath();
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawPath(arrow);
            QFont f;
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(30, 80, 200));
            p.drawText(QRectF(10, 0, 9, 14), Qt::AlignCenter, QStringLiteral("?"));
        });
    case 4:
        return drawn(19, 16, [](QPainter &p) {
            for (int i = 0; i < 3; ++i) {
                p.setPen(QPen(QColor(120, 120, 130), 1));
                p.setBrush(QColor(250 - 20 * i, 240 - 20 * i, 200));
                p.drawRect(QRectF(1.5 + 2 * i, 1.5 + 2 * i, 10, 8));
            }
            p.setPen(QPen(QColor(200, 40, 40), 2));
            p.drawLine(QPointF(11.5, 8.5), QPointF(17.5, 14.5));
            p.drawLine(QPointF(17.5, 8.5), QPointF(11.5, 14.5));
        });
    default: return {};
    }
}

QIcon programIcon()
{
    static const QIcon icon = [] {
        QIcon fromTheme = QIcon(QStringLiteral(":/kvkapps/kvkapps.svg"));
        if (!fromTheme.isNull() && !fromTheme.availableSizes().isEmpty())
            return fromTheme;
        return drawn(32, 32, [](QPainter &p) {
            p.scale(32.0 / 19.0, 32.0 / 19.0);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 80, 150));
            p.drawRoundedRect(QRectF(0.5, 0.5, 18, 18), 3, 3);
            key(p, QColor(240, 190, 50), {1.5, 6});
        });
    }();
    return icon;
}

QFont lightFont(const QFont &font)
{
    QFont light = font;
    light.setWeight(QFont::Light);
    return light;
}

} // namespace kvkapps
