// Test seams of the widgets: every message box, file dialog and modal
// dialog of the program goes through these, so a test says the next answer
// (or drives the dialog) before it acts and no test waits on a modal loop.
#pragma once

#include <QDialog>

#include "common/message_box.h"
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kvkapps {

// The desktop programs' message box (common/message_box.h, whose test seams
// it shares), told in the library's K5UI_MB_* style bits.
class MessageBox : public kavtec::desktop::MessageBox {
public:
    // Shows a box with K5UI_MB_* style bits; returns K5UI_ID*.
    static int show(QWidget *owner, const QString &text, const QString &caption, uint32_t style);
    // Tests: the answer of the next box (K5UI_ID*), shown without a loop.
    static void setNextAnswer(int answer) { kavtec::desktop::MessageBox::setNextAnswer(Answer(answer)); }
};

class FileDialog {
public:
    enum class Kind { Open, Save, Folder };
    struct Request {
        Kind kind;
        QString title;
        QString folder;
        QString startName;
        QStringList filters;
    };
    // The chosen name, or nothing when cancelled.
    static std::optional<QString> run(QWidget *owner, const Request &request);

    static void setNextFileName(const std::optional<QString> &name); // tests
    static std::vector<Request> &log();
};

// Runs modal dialogs. A test queues one handler per dialog it expects; the
// handler gets the dialog shown (not modal) and ends it with accept(),
// reject() or a button click. Without a handler queued, dialogs run modally.
class DialogRunner {
public:
    using Handler = std::function<void(QDialog &)>;
    static int run(QDialog &dialog);
    static void expect(Handler handler);
    static bool scripted();
    static void reset();
    static int pending();
};

} // namespace kvkapps
