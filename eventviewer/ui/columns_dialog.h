// The Columns dialog: the shown columns in order (each keeps its width) and
// the fields not shown; "<<", ">>", "Up" and "Down" move them.
#pragma once

#include "eventviewer/core/columns.h"
#include "eventviewer/ui/dialog_support.h"

class QListWidget;
class QPushButton;

namespace qntrail {

class CColumnsDlg : public CContextHelpDlg {
    Q_OBJECT
public:
    CColumnsDlg(const Columns &columns, QWidget *parent);
    // The shown columns (at most five).
    Columns columns() const;

    void add();     // "<<": the selected field before the selected column
    void remove();  // ">>"
    void moveUp();
    void moveDown();

private:
    void updateButtons();
    void insertAvailable(int field);

    QListWidget *shown_;
    QListWidget *available_;
    QPushButton *add_, *remove_, *up_, *down_;
};

// "Version %s 32-bit" and the notice.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent);
};

} // namespace qntrail
