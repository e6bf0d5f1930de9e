#include "clocksync/applet/message_box.h"

#include "clocksync/applet/applet_text.h"
#include "clocksync/engine/messages.h"

#include <QMessageBox>

namespace kavtec::lcs {

namespace {
bool testMode = false;
QList<MessageBox::Shown> shownBoxes;
std::function<void(QWidget *)> screenshotHook;
} // namespace

void MessageBox::show(QWidget *parent, const QString &text, Icon icon)
{
    const QString caption = tableText(IDS_APPLET_NAME);
    shownBoxes.append({text, caption, icon});
    QMessageBox box(icon == Warning ? QMessageBox::Warning
                        : icon == Error ? QMessageBox::Critical
                                        : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, parent);
    if (testMode) {
        if (screenshotHook) {
            box.show();
            screenshotHook(&box);
        }
        return;
    }
    box.exec();
}

void MessageBox::setTestMode(bool on) { testMode = on; }
const QList<MessageBox::Shown> &MessageBox::shown() { return shownBoxes; }
void MessageBox::clearShown() { shownBoxes.clear(); }
void MessageBox::setScreenshotHook(std::function<void(QWidget *)> hook) { screenshotHook = std::move(hook); }

} // namespace kavtec::lcs
