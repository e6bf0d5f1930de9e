// The viewer's document: the one open event log, its last known state, and
// the change check that tells the views how the log moved (update hints).
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "eventviewer/core/event_log.h"
#include "eventviewer/core/prompter.h"

namespace qntrail {

enum Hint : int {
    HintClosed = 1,      // the log was closed: empty the list
    HintRefill = 2,      // refill the list from scratch (state)
    HintIncremental = 3, // state = new state, old = old state
    HintExtraText = 4,   // text = a record's message for the extra-data pane
};

struct UpdateHint {
    LogState state;
    LogState old;
    QString text;
};

class CQnTrailDoc : public QObject {
    Q_OBJECT
public:
    explicit CQnTrailDoc(QObject *parent = nullptr);
    ~CQnTrailDoc() override;

    static QString defaultLogName() { return QStringLiteral("qnevent.qel"); }

    // Opens the default log; a failure shows message 34457 and empties the views.
    bool OnNewDocument();
    // Opens a log file. A failure shows message 34457 and keeps the previous
    // log; it reports success only while the program has no main window yet,
    // so that start-up goes on with an empty document.
    bool OnOpenDocument(const QString &path);
    void setHasMainWindow(bool has) { hasMainWindow_ = has; }

    // Who answers the document's questions and shows that it is busy (not
    // owned). Without one a message goes to the diagnostic output and is
    // answered OK, or No when it asks.
    void setPrompter(Prompter *prompter) { prompter_ = prompter; }
    Prompter *prompter() const { return prompter_; }
    Prompter::Answer message(const QString &text, Prompter::Icon icon, Prompter::Buttons buttons = Prompter::Ok);

    void CloseLog();
    // The change check: sends hint 3 and keeps the new state when the oldest
    // or the newest identifier moved. Nothing while printing or without a log.
    bool Refresh();
    // The texts of a record, or null when it cannot be read.
    const RecordText *GetRecordText(uint32_t id);

    bool isOpen() const { return bool(log_); }
    bool canClear() const;
    // Clears the log; on success runs the change check.
    bool ClearLogEvents();

    EventLog *log() const { return log_.get(); }
    const LogState &logState() const { return state_; }
    QString pathName() const { return path_; }
    QString title() const { return title_; }
    bool isDefaultLog() const { return isDefault_; }

    void setPrinting(bool printing) { printing_ = printing; }
    bool printing() const { return printing_; }

    // Sends a hint to every view but the sender.
    void UpdateAllViews(QObject *sender, int hint, const UpdateHint &object = {});

    // Writes text lines, each followed by CR LF, and one more CR LF; the file
    // is replaced only when all of it was written. error gets the reason.
    static bool writeTextLines(const QString &path, const QStringList &lines, QString *error);

signals:
    void updated(QObject *sender, int hint, const qntrail::UpdateHint &object);
    void titleChanged(const QString &title);
    // A log was opened (before its views are refilled).
    void logOpened();

private:
    bool openLog(const std::string &path);
    void setTitle(const QString &title);

    std::unique_ptr<EventLog> log_;
    LogState state_;
    LogState scratch_;
    Prompter *prompter_ = nullptr;
    bool printing_ = false;
    bool hasMainWindow_ = false;
    bool isDefault_ = false;
    QString path_;
    QString title_;
    RecordBuffer record_;
    RecordText text_;
};

} // namespace qntrail
