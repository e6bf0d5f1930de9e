// The dialogs of ticket operations (Authenticate, Get Service Ticket,
// Change Password) and the About box.
#pragma once

#include "manager/core/manager_state.h"
#include "manager/ui/dialog_base.h"

class QComboBox;

namespace kvkapps {

class LifetimeFields;

// Ends with 0 (the pending password is kept in the core) or 104.
class AuthenticateDialog : public ManagerDialog {
    Q_OBJECT
public:
    AuthenticateDialog(Manager &manager, QWidget *owner);

private:
    void accept() override;
    Manager &manager_;
    QLineEdit *password_;
    QComboBox *principal_, *realm_;
    LifetimeFields *lifetime_;
    QPushButton *ok_;
};

// Ends with 0 (host and service remembered in the core), 104, or the
// library's code when the realm cannot be had.
class ServiceTicketDialog : public ManagerDialog {
    Q_OBJECT
public:
    ServiceTicketDialog(Manager &manager, QWidget *owner);
    int32_t openingResult() const { return openingResult_; }

private:
    void accept() override;
    Manager &manager_;
    QLineEdit *host_, *service_;
    int32_t openingResult_ = 0;
};

// Ends with 0 (passwords handed over through takePasswords), 104, or the
// library's code when the principal cannot be had.
class ChangePasswordDialog : public ManagerDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(Manager &manager, QWidget *owner);
    int32_t openingResult() const { return openingResult_; }
    void takePasswords(QByteArray &oldPassword, QByteArray &newPassword);

private:
    void accept() override;
    QLineEdit *old_, *new_, *verify_;
    QByteArray oldPassword_, newPassword_;
    int32_t openingResult_ = 0;
};

class AboutDialog : public ManagerDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *owner);
};

int runAuthenticate(Manager &manager, QWidget *owner);
int runServiceTicket(Manager &manager, QWidget *owner);
int runChangePassword(Manager &manager, QWidget *owner, uint32_t ownerHandle);

} // namespace kvkapps
