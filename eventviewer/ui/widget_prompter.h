// The widgets' answer to the core's questions: the viewer's message box
// over a window, and the wait cursor while the core is busy.
#pragma once

#include "eventviewer/core/prompter.h"

class QWidget;

namespace qntrail {

class WidgetPrompter : public Prompter {
public:
    // window: the owner of the message boxes (may be null).
    explicit WidgetPrompter(QWidget *window = nullptr) : window_(window) {}
    ~WidgetPrompter() override;
    Answer message(const QString &text, Icon icon, Buttons buttons) override;
    void busy(bool on) override;

private:
    QWidget *window_;
    int busyDepth_ = 0;
};

} // namespace qntrail
