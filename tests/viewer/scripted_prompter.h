// A prompter that answers from a script and keeps what the core asked and
// how it said it was busy, for tests of the viewer's core without widgets.
#pragma once

#include <QList>
#include <QQueue>

#include "eventviewer/core/prompter.h"

namespace qntrail::test {

struct ScriptedPrompter : Prompter {
    struct Shown {
        QString text;
        Icon icon;
        Buttons buttons;
    };
    QList<Shown> shown;
    // Answers in order; once they run out: OK, or No when asked.
    QQueue<Answer> answers;
    int busyDepth = 0;
    int busyStarts = 0;

    Answer message(const QString &text, Icon icon, Buttons buttons) override
    {
        shown.append({text, icon, buttons});
        if (!answers.isEmpty())
            return answers.dequeue();
        return buttons == YesNo ? AnswerNo : AnswerOk;
    }
    void busy(bool on) override
    {
        QVERIFY2(on || busyDepth > 0, "busy ended more often than it started");
        busyDepth += on ? 1 : -1;
        busyStarts += on ? 1 : 0;
    }
};

} // namespace qntrail::test
