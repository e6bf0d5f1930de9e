#include "manager/ui/whats_this.h"

#include "manager/ui/help.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace kvkapps {

WhatsThisMode::WhatsThisMode(QWidget *window) : QObject(window), window_(window) {}

void WhatsThisMode::begin()
{
    if (active_)
        return;
    active_ = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    qApp->installEventFilter(this);
}

void WhatsThisMode::end()
{
    if (!active_)
        return;
    active_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

bool WhatsThisMode::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            end();
        return true; // other keys are swallowed
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        end();
        if (!window_->frameGeometry().contains(global) || widget->window() != window_)
            return true;
        QWidget *target = widget->childAt(widget->mapFromGlobal(global));
        if (!target)
            target = widget;
        for (QWidget *w = target; w; w = w->parentWidget()) {
            const uint32_t id = controlIdOf(w);
            if (id == 0)
                continue;
            const int64_t topic = topicOf(managerHelpTable(), id);
            if (topic == 0)
                continue;
            if (topic > 0)
                showPopupTopic(window_, uint32_t(topic));
            break;
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return active_;
    default:
        return false;
    }
}

} // namespace kvkapps
