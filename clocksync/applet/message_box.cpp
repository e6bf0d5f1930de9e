#include "clocksync/applet/message_box.h"

#include "clocksync/applet/applet_text.h"
#include "clocksync/engine/messages.h"

namespace kavtec::lcs {

void MessageBox::show(QWidget *parent, const QString &text, Icon icon)
{
    kavtec::desktop::MessageBox::show(parent, text, tableText(IDS_APPLET_NAME), icon);
}

} // namespace kavtec::lcs
