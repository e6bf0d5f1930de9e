// The small dialogs of the configuration sheets: Add Realm, Add KDC, Add
// Host To Realm, Add Principal, Ticket Encryption Types and Add Encryption
// Type. Each "Add" dialog enables OK exactly while its boxes hold text and
// ends with -1 on Cancel.
#pragma once

#include "manager/sheets/config_model.h"
#include "manager/ui/dialog_base.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QListWidget;

namespace kvkapps::sheets {

// A dialog with one text box; `check` decides on OK whether the text is
// taken (it shows its own message and returns false to stay open).
class AddNameDialog : public ManagerDialog {
    Q_OBJECT
public:
    struct Layout {
        const char *caption;
        const char *name;      // object name (the dialog's resource name)
        const char *label;
        uint32_t boxId;
        uint32_t hiddenBoxId;  // a check box never shown, 0 for none
        const char *hiddenLabel;
        uint32_t helpTopic;
        int maxLength;
    };
    AddNameDialog(QWidget *owner, const Layout &layout, std::function<bool(const QString &)> check);
    QString text() const;
    void accept() override;

private:
    QLineEdit *box_;
    QPushButton *ok_;
    std::function<bool(const QString &)> check_;
};

extern const AddNameDialog::Layout kAddKdcLayout;
extern const AddNameDialog::Layout kAddHostLayout;
extern const AddNameDialog::Layout kAddPrincipalLayout;

// Add Realm: creates the realm (with its KDC as its first host) on OK.
class AddRealmDialog : public ManagerDialog {
    Q_OBJECT
public:
    explicit AddRealmDialog(QWidget *owner);
    QString realm() const;
    void accept() override;

private:
    void updateOk();
    QLineEdit *realm_, *kdc_;
    QPushButton *ok_;
};

// Ticket Encryption Types, on a defaults copy (written only when the page
// that opened it is confirmed).
class EncryptionTypesDialog : public ManagerDialog {
    Q_OBJECT
public:
    EncryptionTypesDialog(QWidget *owner, DefaultsCopy &copy);
    void accept() override;

private:
    void show(const std::vector<int> &types);
    void useDefaultsClicked();
    void updateButtons();
    std::vector<int> listed() const;

    DefaultsCopy &copy_;
    QCheckBox *useDefaults_;
    QListWidget *list_;
    QPushButton *add_, *remove_, *up_, *down_, *ok_;
};

// Add Encryption Type: the number of the chosen type, -1 on Cancel.
class AddEncryptionTypeDialog : public ManagerDialog {
    Q_OBJECT
public:
    explicit AddEncryptionTypeDialog(QWidget *owner);
    void accept() override;

private:
    QComboBox *combo_;
};

} // namespace kvkapps::sheets
