#include "eventviewer/ui/message_box.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QQueue>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
QQueue<MessageBox::Answer> nextAnswers;
QList<MessageBox::Shown> shownBoxes;
std::function<void(QWidget *)> screenshotHook;
bool unattendedBoxes = false;
QQueue<QString> nextFileNames;
QString proposedName;
QString filterText;

QMessageBox::Icon qtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Information: return QMessageBox::Information;
    case MessageBox::Exclamation: return QMessageBox::Warning;
    case MessageBox::Stop: return QMessageBox::Critical;
    case MessageBox::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}
} // namespace

MessageBox::Answer MessageBox::show(const QString &text, Icon icon, Buttons buttons, QWidget *parent)
{
    const QString caption = qntrail::text(IDS_APP_NAME);
    shownBoxes.append({text, caption, icon, buttons});
    QMessageBox box(qtIcon(icon), caption, text,
                    buttons == YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (!nextAnswers.isEmpty() || unattendedBoxes) {
        const Answer answer = !nextAnswers.isEmpty() ? nextAnswers.dequeue() : buttons == YesNo ? AnswerNo : AnswerOk;
        if (screenshotHook) {
            box.show();
            screenshotHook(&box);
        }
        return answer;
    }
    const int result = box.exec();
    if (buttons == Ok)
        return AnswerOk;
    return result == QMessageBox::Yes ? AnswerYes : AnswerNo;
}

void MessageBox::setNextAnswer(Answer answer) { nextAnswers.enqueue(answer); }
const QList<MessageBox::Shown> &MessageBox::shown() { return shownBoxes; }
void MessageBox::clearShown() { shownBoxes.clear(); }
void MessageBox::setUnattended(bool unattended) { unattendedBoxes = unattended; }
void MessageBox::setScreenshotHook(std::function<void(QWidget *)> hook) { screenshotHook = std::move(hook); }

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                    const QString &filter)
{
    proposedName = directory;
    filterText = filter;
    if (!nextFileNames.isEmpty())
        return nextFileNames.dequeue();
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                    const QString &filter, const QString &defaultSuffix)
{
    proposedName = proposed;
    filterText = filter;
    if (!nextFileNames.isEmpty())
        return nextFileNames.dequeue();
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setNextFileName(const QString &name) { nextFileNames.enqueue(name); }
QString FileDialog::lastProposed() { return proposedName; }
QString FileDialog::lastFilter() { return filterText; }

} // namespace qntrail
