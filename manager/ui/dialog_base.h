// What every dialog of the manager shares: numbered controls, a Help
// button's topic, F1 and right-click help from a table, its cancel result,
// and centering on its owner.
#pragma once

#include "manager/ui/help.h"

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvkapps {

class ManagerDialog : public QDialog {
    Q_OBJECT
public:
    ManagerDialog(QWidget *owner, const QString &caption, const char *name, int cancelResult,
                  const std::vector<uint32_t> &helpTable = managerHelpTable());

    // After the controls exist: F1 and right-click help for all of them.
    void installContextHelp();
    void reject() override { done(cancelResult_); }

protected:
    QPushButton *button(const QString &text, uint32_t id);
    QPushButton *helpButton(uint32_t topic, uint32_t id = 207, const QString &text = tr("&Help"));
    QLineEdit *edit(uint32_t id, bool masked = false);
    QLabel *label(const QString &text, uint32_t id = 0);
    QGroupBox *group(const QString &title, uint32_t id = 0);
    void showEvent(QShowEvent *event) override;

private:
    int cancelResult_;
    const std::vector<uint32_t> &helpTable_;
};

} // namespace kvkapps
