// The dialogs of principal profiles: Enter Principal, Create New Principal
// Profile, Verify Storage Name, Modify Principal Profile, Import Profile,
// and the save-defaults prompt with its Show Defaults list.
#pragma once

#include "manager/core/manager_state.h"
#include "manager/ui/dialog_base.h"

class QComboBox;
class QRadioButton;
class QTreeWidget;

namespace kvkapps {

class LifetimeFields;

// Shared by Enter Principal and Modify. Any earlier entries are replaced, and the principal box
// must be editable.
void fillPrincipalAndRealm(QComboBox *principal, QComboBox *realm, const Manager::ComboFill &fill);

// First step of the New profile chain. It creates nothing itself and keeps a reference to the
// Manager, which must outlive the dialog.
class EnterPrincipalDialog : public ManagerDialog {
    Q_OBJECT
public:
    EnterPrincipalDialog(Manager &manager, QWidget *owner);

private:
    void updateOk();
    void accept() override;
    Manager &manager_;
    QComboBox *principal_;
    QComboBox *realm_;
    QPushButton *ok_;
};

class NewProfileDialog : public ManagerDialog {
    Q_OBJECT
public:
    NewProfileDialog(Manager &manager, QWidget *owner, const QString &principal, const QString &realm);

private:
    void mediaChosen();
    void browse();
    void create();
    Manager &manager_;
    // Fixed when the dialog is constructed and copied into the request unchanged; the user cannot
    // edit them in this step.
    QString principal_, realm_;
    QLineEdit *storage_;
    QPushButton *browse_;
    QRadioButton *file_, *memory_, *hidden_;
    LifetimeFields *lifetime_;
    QPushButton *create_;
};

// Only collects the repeated name. Comparing it with the first entry is left to
// NewProfileDialog::create, which reads storageName() after a result of 1.
class VerifyStorageDialog : public ManagerDialog {
    Q_OBJECT
public:
    explicit VerifyStorageDialog(QWidget *owner);
    QString storageName() const;

private:
    QLineEdit *name_;
};

class ModifyProfileDialog : public ManagerDialog {
    Q_OBJECT
public:
    ModifyProfileDialog(Manager &manager, QWidget *owner);

private:
    void updateOk();
    void accept() override;
    Manager &manager_;
    QComboBox *principal_, *realm_;
    QLineEdit *storage_;
    // Display only in this dialog: set from the current profile and disabled, but still read by
    // accept().
    QRadioButton *file_, *memory_, *hidden_;
    LifetimeFields *lifetime_;
    QPushButton *ok_;
};

// OK stays disabled while the name is empty, and only a successful import closes the dialog
// through accept().
class ImportDialog : public ManagerDialog {
    Q_OBJECT
public:
    ImportDialog(Manager &manager, QWidget *owner);

private:
    void accept() override;
    Manager &manager_;
    QLineEdit *name_;
    QPushButton *ok_;
};

// Results: 411 Yes, 410 No, 2 Cancel.
class SaveDefaultDialog : public ManagerDialog {
    Q_OBJECT
public:
    SaveDefaultDialog(const DefaultsComparison &comparison, QWidget *owner);

private:
    // Held by value, so Show can open the list at any time, whatever becomes of the caller's
    // object.
    DefaultsComparison comparison_;
};

class ShowDefaultsDialog : public ManagerDialog {
    Q_OBJECT
public:
    ShowDefaultsDialog(const DefaultsComparison &comparison, QWidget *owner);
};

// Runs the New profile chain; 0 or -1.
int runNewProfile(Manager &manager, QWidget *owner);

} // namespace kvkapps
