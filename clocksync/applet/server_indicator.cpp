#include "clocksync/applet/server_indicator.h"

#include <QPainter>
#include <QPainterPath>

namespace kavtec::lcs {

ServerIndicator::ServerIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(20, 20);
    loop_.setInterval(120);
    connect(&loop_, &QTimer::timeout, this, [this] {
        frame_ = frame_ >= 9 ? 3 : frame_ + 1;
        update();
    });
}

void ServerIndicator::setState(IndicatorState state)
{
    state_ = state;
    loop_.stop();
    switch (state) {
    case IndicatorState::Idle: frame_ = 0; break;
    case IndicatorState::Failed: frame_ = 1; break;
    case IndicatorState::Used: frame_ = 2; break;
    case IndicatorState::Working:
        frame_ = 3;
        loop_.start();
        break;
    }
    update();
}

void ServerIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QColor frameColour = palette().color(QPalette::Mid);
    p.setPen(QPen(frameColour, 1.2));
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(r);
    if (frame_ == 1) { // failed: a red cross
        p.setPen(QPen(QColor(200, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    } else if (frame_ == 2) { // used: a green tick
        p.setPen(QPen(QColor(20, 150, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(5.5, 10.5);
        tick.lineTo(8.5, 13.5);
        tick.lineTo(14.5, 6.5);
        p.drawPath(tick);
    } else if (frame_ >= 3) { // working: a turning arc
        p.setPen(QPen(QColor(30, 90, 200), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r.adjusted(2, 2, -2, -2), (frame_ - 3) * -60 * 16 + 90 * 16, -120 * 16);
    }
}

} // namespace kavtec::lcs
