#include "eventviewer/core/qntrail_doc.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

#include "eventviewer/core/resources.h"

namespace qntrail {

CQnTrailDoc::CQnTrailDoc(QObject *parent) : QObject(parent) { title_ = text(IDS_UNTITLED); }

CQnTrailDoc::~CQnTrailDoc() = default;

void CQnTrailDoc::setTitle(const QString &title)
{
    title_ = title;
    emit titleChanged(title_);
}

Prompter::Answer CQnTrailDoc::message(const QString &text, Prompter::Icon icon, Prompter::Buttons buttons)
{
    if (prompter_)
        return prompter_->message(text, icon, buttons);
    qWarning().noquote() << text;
    return buttons == Prompter::YesNo ? Prompter::AnswerNo : Prompter::AnswerOk;
}

bool CQnTrailDoc::openLog(const std::string &path)
{
    std::unique_ptr<EventLog> opened = EventLog::open(path);
    if (!opened)
        return false;  // the previous log stays open
    if (log_)
        CloseLog();
    log_ = std::move(opened);
    if (!log_->state(state_)) {
        CloseLog();
        return false;
    }
    emit logOpened();
    return true;
}

bool CQnTrailDoc::OnNewDocument()
{
    if (!openLog({})) {
        message(text(IDS_OPEN_FAILED), Prompter::Exclamation);
        UpdateAllViews(nullptr, HintClosed);
        return false;
    }
    isDefault_ = true;
    path_ = defaultLogName();
    setTitle(defaultLogName());
    UpdateAllViews(nullptr, HintRefill, {state_, {}, {}});
    return true;
}

bool CQnTrailDoc::OnOpenDocument(const QString &path)
{
    // The library would create a missing file; the viewer only opens logs
    // that exist.
    if (!QFileInfo(path).isFile() || !openLog(QFile::encodeName(path).toStdString())) {
        message(text(IDS_OPEN_FAILED), Prompter::Exclamation);
        // The title names what is shown: it goes to "Untitled" only when no
        // log stays open.
        if (!log_) {
            path_.clear();
            setTitle(text(IDS_UNTITLED));
        }
        return !hasMainWindow_;
    }
    isDefault_ = false;
    path_ = QFileInfo(path).absoluteFilePath();
    setTitle(QFileInfo(path).fileName());
    UpdateAllViews(nullptr, HintRefill, {state_, {}, {}});
    return true;
}

void CQnTrailDoc::CloseLog()
{
    if (!log_)
        return;
    log_.reset();
    state_ = {};
    UpdateAllViews(nullptr, HintClosed);
}

bool CQnTrailDoc::Refresh()
{
    if (!log_ || printing_)
        return false;
    if (!log_->state(scratch_))
        return false;
    if (scratch_.sameRange(state_))
        return false;
    const LogState old = state_;
    state_ = scratch_;
    UpdateAllViews(nullptr, HintIncremental, {scratch_, old, {}});
    return true;
}

const RecordText *CQnTrailDoc::GetRecordText(uint32_t id)
{
    if (!log_ || !log_->readRecord(id, record_) || !log_->format(record_, text_))
        return nullptr;
    return &text_;
}

bool CQnTrailDoc::canClear() const { return log_ && log_->canClear(); }

bool CQnTrailDoc::ClearLogEvents()
{
    if (!log_ || !log_->clear())
        return false;
    Refresh();
    return true;
}

void CQnTrailDoc::UpdateAllViews(QObject *sender, int hint, const UpdateHint &object)
{
    emit updated(sender, hint, object);
}

bool CQnTrailDoc::writeTextLines(const QString &path, const QStringList &lines, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    bytes += "\r\n";
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace qntrail
