// "Options": how the manager runs beside its window (automatic renewal,
// the tray, start at login) and which file the desktop's other Kerberos
// programs find the active profile's tickets in (the library's
// StandardCache setting: off, the default file, or a chosen file).
#pragma once

#include "manager/core/options.h"
#include "manager/ui/dialog_base.h"

class QCheckBox;
class QRadioButton;

namespace kvkapps {

class OptionsDialog : public ManagerDialog {
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget *owner);

    // What was stored by OK (the options read at opening until then).
    const Options &before() const { return before_; }
    const Options &after() const { return after_; }
    void accept() override;

private:
    Options shown() const;
    void chooseFile();
    void sync();

    Options before_, after_;
    QCheckBox *autoRenew_ = nullptr;
    QCheckBox *closeToTray_ = nullptr;
    QCheckBox *startAtLogin_ = nullptr;
    QRadioButton *off_ = nullptr;
    QRadioButton *byDefault_ = nullptr;
    QRadioButton *file_ = nullptr;
    QLabel *defaultPath_ = nullptr;
    QLineEdit *path_ = nullptr;
    QPushButton *browse_ = nullptr;
};

} // namespace kvkapps
