// How the viewer's core asks the user and says it is busy: the widgets
// answer with message boxes and the wait cursor, tests with a script. The
// core never touches a widget itself.
#pragma once

#include <utility>

#include <QString>

namespace qntrail {

class Prompter {
public:
    enum Icon { Information, Exclamation, Stop, Question };
    enum Buttons { Ok, YesNo };
    // The numbers of the classic answers (IDOK, IDYES, IDNO).
    enum Answer { AnswerOk = 1, AnswerYes = 6, AnswerNo = 7 };

    virtual ~Prompter() = default;
    // Shows a message with the program's caption and returns the answer.
    virtual Answer message(const QString &text, Icon icon, Buttons buttons) = 0;
    // Long work starts (true) or ends (false); starts and ends pair up and
    // may nest.
    virtual void busy(bool on) = 0;
};

// Busy for the life of the object; a null prompter is allowed.
class BusyScope {
public:
    explicit BusyScope(Prompter *prompter) : prompter_(prompter)
    {
        if (prompter_)
            prompter_->busy(true);
    }
    ~BusyScope() { end(); }
    // Ends the busy time before the object goes (once).
    void end()
    {
        if (prompter_)
            std::exchange(prompter_, nullptr)->busy(false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Prompter *prompter_;
};

} // namespace qntrail
