/*
 * Runs message boxes, file choosers and modal dialogs either for real or from a script. Each of
 * the three kinds has its own first-in, first-out queue: when an entry is waiting it is used up
 * and no modal loop starts, otherwise the real Qt dialog runs. Message boxes and file choosers are
 * also logged before they are answered, in both modes. The queues and logs are shared by the whole
 * process, so entries left over from one test would be used by the next.
 */
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kvkapps {

namespace {

// Kept as a static inside a function, like the other queues here, so it is constructed on first
// use and does not depend on the order in which source files are initialised.
std::deque<int> &answers()
{
    static std::deque<int> a;
    return a;
}
QString &boxShots()
{
    static QString dir;
    return dir;
}
// An entry without a value stands for a cancelled chooser, which differs from an empty queue: that
// one opens the real dialog.
std::deque<std::optional<QString>> &fileNames()
{
    static std::deque<std::optional<QString>> n;
    return n;
}
std::deque<DialogRunner::Handler> &handlers()
{
    static std::deque<DialogRunner::Handler> h;
    return h;
}

// The icon sits in the second hex digit of the style, so the mask removes the button bits before
// the comparison.
QMessageBox::Icon iconOf(uint32_t style)
{
    switch (style & 0xF0u) {
    case K5UI_MB_ICONERROR: return QMessageBox::Critical;
    case K5UI_MB_ICONQUESTION: return QMessageBox::Question;
    case K5UI_MB_ICONWARNING: return QMessageBox::Warning;
    case K5UI_MB_ICONINFO: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int answerOf(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Yes: return K5UI_IDYES;
    case QMessageBox::No: return K5UI_IDNO;
    case QMessageBox::Cancel: return K5UI_IDCANCEL;
    default: return K5UI_IDOK;
    }
}

// Turns a message text into part of a file name: the first 40 characters, with everything but
// letters and digits replaced. "Save a/b?" becomes "Save-a-b-".
QString safeName(QString text)
{
    text = text.left(40);
    for (QChar &c : text)
        if (!c.isLetterOrNumber())
            c = u'-';
    return text;
}

} // namespace

int MessageBox::show(QWidget *owner, const QString &text, const QString &caption, uint32_t style)
{
    log().push_back({text, caption, style});
    QMessageBox box(iconOf(style), caption, text, QMessageBox::NoButton, owner);
    // The lowest hex digit selects the buttons; a value not listed here gives a single OK.
    switch (style & 0xFu) {
    case K5UI_MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case K5UI_MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // The scripted answer is returned as it was queued, without a check that the box offers that
    // button. The box is drawn only when a screenshot directory is set.
    if (!answers().empty()) {
        const int answer = answers().front();
        answers().pop_front();
        if (!boxShots().isEmpty()) {
            box.show();
            // Saving an image does not create directories, so the path is made first.
            QDir().mkpath(boxShots());
            box.grab().save(QStringLiteral("%1/message-%2.png").arg(boxShots(), safeName(text)));
            box.hide();
        }
        return answer;
    }
    return answerOf(QMessageBox::StandardButton(box.exec()));
}

// Answers add up: two calls in a row serve the next two boxes in that order.
void MessageBox::setNextAnswer(int answer) { answers().push_back(answer); }
std::vector<MessageBox::Shown> &MessageBox::log()
{
    static std::vector<Shown> shown;
    return shown;
}
void MessageBox::setScreenshotDir(const QString &dir) { boxShots() = dir; }

std::optional<QString> FileDialog::run(QWidget *owner, const Request &request)
{
    log().push_back(request);
    if (!fileNames().empty()) {
        // Copied before pop_front, which destroys the queue's own element.
        auto name = fileNames().front();
        fileNames().pop_front();
        return name;
    }
    QFileDialog dialog(owner, request.title, request.folder);
    dialog.setAcceptMode(request.kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == Kind::Save     ? QFileDialog::AnyFile
                       : request.kind == Kind::Folder ? QFileDialog::Directory
                                                      : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Choosing a folder shows directories only, so name filters are set just for the two file
    // kinds.
    if (request.kind == Kind::Folder)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    else
        dialog.setNameFilters(request.filters);
    if (!request.startName.isEmpty())
        dialog.selectFile(request.startName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void FileDialog::setNextFileName(const std::optional<QString> &name) { fileNames().push_back(name); }
std::vector<FileDialog::Request> &FileDialog::log()
{
    static std::vector<Request> requests;
    return requests;
}

// Returns the code the dialog ended with, whether it ran modally or was driven by a queued
// handler.
int DialogRunner::run(QDialog &dialog)
{
    if (handlers().empty())
        return dialog.exec();
    // Taken off the queue before it runs, so when the handler's click opens a nested dialog, that
    // dialog gets the next handler and not this one again.
    Handler handler = std::move(handlers().front());
    handlers().pop_front();
    // A handler that never ends the dialog therefore yields Rejected, which is 0.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // Delivers the pending show and layout events, so the handler finds the dialog laid out.
    QApplication::processEvents();
    handler(dialog);
    dialog.hide();
    return dialog.result();
}

void DialogRunner::expect(Handler handler) { handlers().push_back(std::move(handler)); }
bool DialogRunner::scripted() { return !handlers().empty(); }
// Clears only the dialog handlers; queued answers, file names and the logs stay.
void DialogRunner::reset() { handlers().clear(); }
int DialogRunner::pending() { return int(handlers().size()); }

} // namespace kvkapps
