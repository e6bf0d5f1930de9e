#include "eventviewer/ui/widget_prompter.h"

#include <QApplication>
#include <QWidget>

#include "eventviewer/ui/message_box.h"

namespace qntrail {

WidgetPrompter::~WidgetPrompter()
{
    // A cursor still set when the window goes would stay for good.
    while (busyDepth_ > 0)
        busy(false);
}

Prompter::Answer WidgetPrompter::message(const QString &text, Icon icon, Buttons buttons)
{
    MessageBox::Icon boxIcon = MessageBox::Information;
    switch (icon) {
    case Information: boxIcon = MessageBox::Information; break;
    case Exclamation: boxIcon = MessageBox::Exclamation; break;
    case Stop: boxIcon = MessageBox::Stop; break;
    case Question: boxIcon = MessageBox::Question; break;
    }
    // Over the window once it is shown; before that (at start-up) the box
    // stands on its own in the middle of the screen.
    QWidget *owner = window_ && window_->isVisible() ? window_ : nullptr;
    switch (MessageBox::show(text, boxIcon, buttons == YesNo ? MessageBox::YesNo : MessageBox::Ok, owner)) {
    case MessageBox::AnswerYes: return AnswerYes;
    case MessageBox::AnswerNo: return AnswerNo;
    default: return AnswerOk;
    }
}

void WidgetPrompter::busy(bool on)
{
    if (on) {
        ++busyDepth_;
        if (qApp)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        --busyDepth_;
        if (qApp)
            QApplication::restoreOverrideCursor();
    }
}

} // namespace qntrail
