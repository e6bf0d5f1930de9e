/*
 * Carries out the message boxes, file choosers and modal dialogs of the program, or replays
 * answers queued by a test. File names and dialog handlers wait in two first-in, first-out queues
 * shared by the whole process; each call takes the front entry and falls back to the real modal
 * dialog when its queue is empty. Entries must therefore be queued in the order in which the
 * dialogs will open.
 */
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

namespace kvkapps {

namespace {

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

} // namespace

// The library's style bits and answers are the shared box's own numbers.
static_assert(MessageBox::Error == K5UI_MB_ICONERROR && MessageBox::Question == K5UI_MB_ICONQUESTION
              && MessageBox::Warning == K5UI_MB_ICONWARNING && MessageBox::Information == K5UI_MB_ICONINFO);
static_assert(MessageBox::Ok == K5UI_MB_OK && MessageBox::OkCancel == K5UI_MB_OKCANCEL
              && MessageBox::YesNo == K5UI_MB_YESNO);
static_assert(MessageBox::AnswerOk == K5UI_IDOK && MessageBox::AnswerCancel == K5UI_IDCANCEL
              && MessageBox::AnswerYes == K5UI_IDYES && MessageBox::AnswerNo == K5UI_IDNO);

// Splits the combined style bits into the icon and the buttons the shared box expects. The answer
// is returned unconverted, which the assertions above make valid.
int MessageBox::show(QWidget *owner, const QString &text, const QString &caption, uint32_t style)
{
    return kavtec::desktop::MessageBox::show(owner, text, caption, iconOf(style), buttonsOf(style));
}

std::optional<QString> FileDialog::run(QWidget *owner, const Request &request)
{
    // Recorded before the queue is looked at, so scripted and real requests both appear in the
    // log.
    log().push_back(request);
    if (!fileNames().empty()) {
        // A queued entry may itself be empty, which plays a cancelled chooser; an empty queue, by
        // contrast, opens the real one.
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

int DialogRunner::run(QDialog &dialog)
{
    if (handlers().empty())
        return dialog.exec();
    // The handler is moved out and removed before it runs. If it makes the dialog open another
    // one, that nested run then finds the next handler at the front and not this one again.
    Handler handler = std::move(handlers().front());
    handlers().pop_front();
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // Lets the pending show and layout events arrive, so the handler finds the dialog as a user
    // would see it.
    QApplication::processEvents();
    handler(dialog);
    dialog.hide();
    return dialog.result();
}

void DialogRunner::expect(Handler handler) { handlers().push_back(std::move(handler)); }
bool DialogRunner::scripted() { return !handlers().empty(); }
void DialogRunner::reset() { handlers().clear(); }
int DialogRunner::pending() { return int(handlers().size()); }

} // namespace kvkapps
