// The one message box of the desktop programs. Every box goes through it,
// so that a test says the next answer before it acts (no test waits on a
// modal loop), reads what was shown, and takes a picture of each box.
//
// Icons, buttons and answers carry the classic numbers (style bits
// MB_ICON*, MB_OK/OKCANCEL/YESNO and IDOK/IDCANCEL/IDYES/IDNO), which are
// also those of the library's user-interface calls (K5UI_MB_*, K5UI_ID*).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

class QWidget;

namespace kavtec::desktop {

class MessageBox {
public:
    enum Icon : uint32_t { NoIcon = 0, Error = 0x10, Question = 0x20, Warning = 0x30, Information = 0x40 };
    enum Buttons : uint32_t { Ok = 0, OkCancel = 1, YesNo = 4 };
    enum Answer : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

    struct Shown {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
        // The box as classic style bits (icon and buttons).
        uint32_t style() const { return uint32_t(icon) | uint32_t(buttons); }
    };

    // Shows the box modally over parent (may be null) and returns the answer:
    // Ok boxes answer OK; a Yes/No box that is closed answers No, an
    // OK/Cancel box Cancel.
    static Answer show(QWidget *parent, const QString &text, const QString &caption, Icon icon,
                       Buttons buttons = Ok);
    // Style bits to icon and buttons; bits of neither kind give no icon
    // and an OK button.
    static Icon iconOf(uint32_t style);
    static Buttons buttonsOf(uint32_t style);

    // Test seams. A box with an answer said before it is answered at once
    // instead of running modally; it is still built, shown and handed to
    // the screenshot hook.
    static void setNextAnswer(Answer answer);
    // When set, a box without an answer said before answers at once as if
    // closed (OK, No or Cancel) instead of waiting for a user who is not
    // there.
    static void setUnattended(bool unattended);
    // Every box shown, oldest first (tests may clear it).
    static std::vector<Shown> &log();
    static void setScreenshotHook(std::function<void(QWidget *box)> hook);
    // A hook that saves each box as DIR/message-<its first words>.png.
    static void setScreenshotDir(const QString &dir);
};

} // namespace kavtec::desktop
