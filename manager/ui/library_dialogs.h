// The Kerberos library's own dialogs in Qt ("PASSWORD" and
// "CONFIG_DEFAULT") and its message box, installed as the library's UI
// provider when the program starts. The library never links Qt; it calls
// these through the provider.
#pragma once

#include "manager/ui/dialog_base.h"

#include <kavtec/kvkrb5.h>

class QComboBox;

namespace kvkapps {

void installQtUiProvider();

class PasswordDialog : public ManagerDialog {
    Q_OBJECT
public:
    PasswordDialog(QWidget *owner, const QString &principal, int maxLength, const char *helpFile, int helpTopic);
    QLineEdit *passwordBox() const { return password_; }

private:
    QLineEdit *password_;
};

class InitialConfigDialog : public ManagerDialog {
    Q_OBJECT
public:
    InitialConfigDialog(QWidget *owner, const K5UiInitialConfig &request);
    QString principal() const;
    QString realm() const;

private:
    QLineEdit *principal_;
    QComboBox *realm_;
};

} // namespace kvkapps
