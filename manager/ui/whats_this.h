// The "What's This?" mode: the next click on a control of the main window
// shows that control's popup topic; Escape or a click elsewhere ends the
// mode without help.
#pragma once

#include <QObject>

class QWidget;

namespace kvkapps {

class WhatsThisMode : public QObject {
    Q_OBJECT
public:
    explicit WhatsThisMode(QWidget *window);
    void begin();
    bool active() const { return active_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end();
    QWidget *window_;
    bool active_ = false;
};

} // namespace kvkapps
