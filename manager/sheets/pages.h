// The pages of the three configuration sheets.
#pragma once

#include "manager/sheets/config_model.h"
#include "manager/sheets/property_sheet.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace kvkapps {
class LifetimeFields;
}

namespace kvkapps::sheets {

class RealmListPage : public SheetPage {
    Q_OBJECT
public:
    explicit RealmListPage(PropertySheet *sheet);
    void fill(const QString &select = QString());

private:
    void updateButtons();
    void addRealmClicked();
    void removeClicked();
    void propertiesClicked();

    PropertySheet *sheet_;
    QListWidget *list_;
    QPushButton *add_, *remove_, *properties_;
};

// "Machine Defaults" and a realm's "Realm Defaults": one page, two modes.
class DefaultsPage : public SheetPage {
    Q_OBJECT
public:
    // Machine defaults: realm is nullptr. Realm defaults: the realm sheet's state.
    DefaultsPage(RealmSheetState *realm);
    void activated() override;
    bool leaving() override;
    void store() override;
    DefaultsFields fields() const;

private:
    void fill();
    QComboBox *checksumCombo(uint32_t id);
    void reportNotSaved(const SheetMessage &message);

    RealmSheetState *realm_;
    bool notSavedShown_ = false;
    DefaultsCopy machineCopy_;
    DefaultsCopy &copy();
    QComboBox *defaultRealm_;
    QRadioButton *file_, *memory_;
    LifetimeFields *lifetime_;
    QComboBox *kdcSum_, *appSum_;
    QCheckBox *kdcUseDefaults_, *appUseDefaults_;
};

class KdcPage : public SheetPage {
    Q_OBJECT
public:
    KdcPage(PropertySheet *sheet, RealmSheetState &state);
    void store() override;

private:
    void fill(int select);
    void updateButtons();

    PropertySheet *sheet_;
    RealmSheetState &state_;
    QListWidget *list_;
    QLineEdit *admin_;
    QPushButton *remove_, *up_, *down_;
};

class HostsPage : public SheetPage {
    Q_OBJECT
public:
    HostsPage(PropertySheet *sheet, RealmSheetState &state);
    void activated() override;
    void store() override;

private:
    void fill();
    PropertySheet *sheet_;
    RealmSheetState &state_;
    QListWidget *list_;
    QPushButton *remove_;
};

class PreferencesPage : public SheetPage {
    Q_OBJECT
public:
    PreferencesPage();
    bool leaving() override;
    void store() override;

private:
    void updateRemove();
    void useDefaultClicked();

    QListWidget *principals_;
    QPushButton *remove_, *browse_;
    LifetimeFields *lifetime_;
    QLineEdit *folder_;
    QCheckBox *useDefault_;
    Preferences collected_;
    bool valid_ = false;
};

} // namespace kvkapps::sheets
