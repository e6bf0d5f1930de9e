// The applet's message boxes: the desktop programs' message box with the
// applet's caption (string 2020). Its test seams are those of
// common/message_box.h; setTestMode answers every box at once.
#pragma once

#include <QString>

#include "common/message_box.h"

class QWidget;

namespace kavtec::lcs {

class MessageBox : public kavtec::desktop::MessageBox {
public:
    static void show(QWidget *parent, const QString &text, Icon icon);
    static void setTestMode(bool answerWithoutShowing) { setUnattended(answerWithoutShowing); }
};

} // namespace kavtec::lcs
