// Every message box and file dialog of the viewer goes through these thin
// wrappers, so that a test can say the next answer before it acts (and no
// test waits on a modal loop) and can read what was shown. The test seams of
// the message box are those of common/message_box.h.
#pragma once

#include <QString>

#include "common/message_box.h"

class QWidget;

namespace qntrail {

// The desktop programs' message box with the viewer's caption (its name)
// and the viewer's names for the icons.
class MessageBox : public kavtec::desktop::MessageBox {
public:
    static constexpr Icon Exclamation = Warning;
    static constexpr Icon Stop = Error;

    // Shows the box (caption: the program's name) and returns the answer.
    static Answer show(const QString &text, Icon icon, Buttons buttons = Ok, QWidget *parent = nullptr);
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
