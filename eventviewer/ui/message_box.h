// Every message box and file dialog of the viewer goes through these thin
// wrappers, so that a test can say the next answer before it acts (and no
// test waits on a modal loop) and can read what was shown.
#pragma once

#include <functional>

#include <QList>
#include <QString>

class QWidget;

namespace qntrail {

class MessageBox {
public:
    enum Icon { Information, Exclamation, Stop, Question };
    enum Buttons { Ok, YesNo };
    enum Answer { AnswerOk = 1, AnswerYes = 6, AnswerNo = 7 };

    struct Shown {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
    };

    // Shows the box (caption: the program's name) and returns the answer.
    static Answer show(const QString &text, Icon icon, Buttons buttons = Ok, QWidget *parent = nullptr);

    // Test seam: answer the next boxes without showing them modally; each is
    // still built, and handed to the screenshot hook when one is set.
    static void setNextAnswer(Answer answer);
    static const QList<Shown> &shown();
    static void clearShown();
    // Tests: a box without an answer said before it answers at once (OK, or
    // No) instead of waiting for a user who is not there.
    static void setUnattended(bool unattended);
    static void setScreenshotHook(std::function<void(QWidget *box)> hook);
};

class FileDialog {
public:
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                   const QString &filter);
    // Asks before overwriting; defaultSuffix without a dot ("txt").
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                   const QString &filter, const QString &defaultSuffix);

    // Test seam: the next dialog answers this name (empty = cancelled) and
    // records what it was asked.
    static void setNextFileName(const QString &name);
    static QString lastProposed();
    static QString lastFilter();
};

} // namespace qntrail
