// A server indicator (the animation clip 200): frame 0 idle, 1 failed,
// 2 used, 3 to 9 working, played in a loop. Drawn, not loaded.
#pragma once

#include <QTimer>
#include <QWidget>

#include "clocksync/engine/engine.h"

namespace kavtec::lcs {

class ServerIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ServerIndicator(QWidget *parent = nullptr);
    void setState(IndicatorState state);
    IndicatorState state() const { return state_; }
    int frame() const { return frame_; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    IndicatorState state_ = IndicatorState::Idle;
    int frame_ = 0;
    QTimer loop_;
};

} // namespace kavtec::lcs
