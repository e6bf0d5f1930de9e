#include "common/message_box.h"

#include <deque>

#include <QDir>
#include <QMessageBox>

namespace kavtec::desktop {

namespace {

std::deque<MessageBox::Answer> &nextAnswers()
{
    static std::deque<MessageBox::Answer> answers;
    return answers;
}
std::function<void(QWidget *)> &screenshotHook()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}
bool unattendedBoxes = false;

QMessageBox::Icon qtIcon(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Error: return QMessageBox::Critical;
    case MessageBox::Question: return QMessageBox::Question;
    case MessageBox::Warning: return QMessageBox::Warning;
    case MessageBox::Information: return QMessageBox::Information;
    case MessageBox::NoIcon: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MessageBox::Buttons buttons)
{
    switch (buttons) {
    case MessageBox::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBox::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageBox::Ok: break;
    }
    return QMessageBox::Ok;
}

MessageBox::Answer closedAnswer(MessageBox::Buttons buttons)
{
    switch (buttons) {
    case MessageBox::OkCancel: return MessageBox::AnswerCancel;
    case MessageBox::YesNo: return MessageBox::AnswerNo;
    case MessageBox::Ok: break;
    }
    return MessageBox::AnswerOk;
}

MessageBox::Answer answerOf(int button, MessageBox::Buttons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return MessageBox::AnswerOk;
    case QMessageBox::Yes: return MessageBox::AnswerYes;
    case QMessageBox::No: return MessageBox::AnswerNo;
    case QMessageBox::Cancel: return MessageBox::AnswerCancel;
    default: return closedAnswer(buttons);
    }
}

// The first words of a text as a file name.
QString fileNameOf(QString text)
{
    text = text.left(40);
    for (QChar &c : text)
        if (!c.isLetterOrNumber())
            c = u'-';
    return text;
}

} // namespace

MessageBox::Icon MessageBox::iconOf(uint32_t style)
{
    switch (style & 0xF0u) {
    case Error: return Error;
    case Question: return Question;
    case Warning: return Warning;
    case Information: return Information;
    default: return NoIcon;
    }
}

MessageBox::Buttons MessageBox::buttonsOf(uint32_t style)
{
    switch (style & 0xFu) {
    case OkCancel: return OkCancel;
    case YesNo: return YesNo;
    default: return Ok;
    }
}

MessageBox::Answer MessageBox::show(QWidget *parent, const QString &text, const QString &caption, Icon icon,
                                    Buttons buttons)
{
    log().push_back({text, caption, icon, buttons});
    QMessageBox box(qtIcon(icon), caption, text, qtButtons(buttons), parent);
    if (!nextAnswers().empty() || unattendedBoxes) {
        Answer answer = closedAnswer(buttons);
        if (!nextAnswers().empty()) {
            answer = nextAnswers().front();
            nextAnswers().pop_front();
        }
        if (screenshotHook()) {
            box.show();
            screenshotHook()(&box);
        }
        return answer;
    }
    return answerOf(box.exec(), buttons);
}

void MessageBox::setNextAnswer(Answer answer) { nextAnswers().push_back(answer); }
void MessageBox::setUnattended(bool unattended) { unattendedBoxes = unattended; }
std::vector<MessageBox::Shown> &MessageBox::log()
{
    static std::vector<Shown> shown;
    return shown;
}
void MessageBox::setScreenshotHook(std::function<void(QWidget *)> hook) { screenshotHook() = std::move(hook); }

void MessageBox::setScreenshotDir(const QString &dir)
{
    if (dir.isEmpty()) {
        setScreenshotHook({});
        return;
    }
    setScreenshotHook([dir](QWidget *box) {
        QDir().mkpath(dir);
        const auto *messageBox = static_cast<QMessageBox *>(box);
        box->grab().save(QStringLiteral("%1/message-%2.png").arg(dir, fileNameOf(messageBox->text())));
        box->hide();
    });
}

} // namespace kavtec::desktop
