// The Find dialog (Edit > Find, Ctrl+F): the word to look for in the listed
// events' texts. Find Next (F3) looks again for the same word.
#pragma once

#include "eventviewer/ui/dialog_support.h"

class QLineEdit;

namespace qntrail {

class CFindDlg : public CContextHelpDlg {
    Q_OBJECT
public:
    CFindDlg(const QString &last, QWidget *parent);
    QString needle() const;
    QLineEdit *edit() const { return edit_; }

private:
    QLineEdit *edit_;
};

} // namespace qntrail
