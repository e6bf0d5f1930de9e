#include "manager/sheets/pages.h"

#include "manager/sheets/config_sheets.h"
#include "manager/sheets/sheet_strings.h"
#include "manager/sheets/small_dialogs.h"
#include "manager/sheets/type_names.h"
#include "manager/ui/help.h"
#include "manager/ui/lifetime_fields.h"
#include "manager/ui/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kvkapps::sheets {

namespace {

QListWidget *numberedList(QWidget *parent, uint32_t id)
{
    auto *list = new QListWidget(parent);
    setControlId(list, id);
    list->setObjectName(QStringLiteral("list%1").arg(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumWidth(180);
    return list;
}

bool hasSelection(const QListWidget *list) { return !list->selectedItems().isEmpty(); }

// The first entry carries the focus mark without being selected.
void markFirst(QListWidget *list)
{
    list->clearSelection();
    if (list->count() > 0)
        list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

QStringList texts(const QListWidget *list, int max)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text().left(max);
    return out;
}

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

QString checksumText(int number)
{
    for (const auto &type : checksumTypeNames())
        if (type.number == number)
            return sheetText(type.stringId);
    return {};
}

// The realm name shown on the realm sheet's pages (group 445, text 366).
QGroupBox *realmGroup(SheetPage *page, QLabel *&text, const QString &realm)
{
    auto *group = new QGroupBox(QObject::tr("Realm"), page);
    setControlId(group, 445);
    group->setObjectName("group445");
    auto *row = new QHBoxLayout(group);
    text = new QLabel(realm, group);
    setControlId(text, 366);
    text->setObjectName("text366");
    row->addWidget(text);
    return group;
}

// Swaps the selected entry with its neighbour; the moved name stays selected.
void moveSelected(QListWidget *list, std::vector<std::string> &names, bool up)
{
    int row = list->currentRow();
    if (row < 0 || !hasSelection(list))
        return;
    size_t to = moveEntry(names, size_t(row), up);
    if (int(to) == row)
        return;
    list->item(row)->setText(QString::fromStdString(names[size_t(row)]));
    list->item(int(to))->setText(QString::fromStdString(names[to]));
    list->setCurrentRow(int(to));
}

// Every page of a realm's sheet stores on OK; a machine configuration that
// refuses one refuses them all, and the user is told once.
void reportRealmNotSaved(QWidget *page, RealmSheetState &state)
{
    if (state.notSavedShown)
        return;
    state.notSavedShown = true;
    showSheetMessage(page, message::kRealmNotSaved);
}

} // namespace

// ---- Realms Configuration

RealmListPage::RealmListPage(PropertySheet *sheet)
    : SheetPage(sheetText(378), "IDD_CONFIG_REALMS", 513), sheet_(sheet)
{
    auto *column = new QVBoxLayout(this);
    QGroupBox *box = group(tr("Realm &list"), 416);
    auto *grid = new QGridLayout(box);
    list_ = numberedList(box, 350);
    add_ = button(tr("&Add..."), 351);
    remove_ = button(tr("&Remove"), 352);
    properties_ = button(tr("&Properties..."), 354);
    grid->addWidget(list_, 0, 0, 4, 1);
    grid->addWidget(add_, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->addWidget(properties_, 2, 1);
    grid->setRowStretch(3, 1);
    column->addWidget(box);
    connect(list_, &QListWidget::itemSelectionChanged, this, &RealmListPage::updateButtons);
    connect(list_, &QListWidget::itemDoubleClicked, this, &RealmListPage::propertiesClicked);
    connect(add_, &QPushButton::clicked, this, &RealmListPage::addRealmClicked);
    connect(remove_, &QPushButton::clicked, this, &RealmListPage::removeClicked);
    connect(properties_, &QPushButton::clicked, this, &RealmListPage::propertiesClicked);
    fill();
}

void RealmListPage::fill(const QString &select)
{
    list_->clear();
    for (const auto &realm : configuredRealms())
        list_->addItem(QString::fromStdString(realm));
    int row = 0;
    if (!select.isEmpty())
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->text() == select)
                row = i;
    if (list_->count() > 0)
        list_->setCurrentRow(row);
    updateButtons();
    (hasSelection(list_) ? properties_ : add_)->setFocus();
}

void RealmListPage::updateButtons()
{
    bool selected = hasSelection(list_);
    remove_->setEnabled(selected);
    properties_->setEnabled(selected);
}

void RealmListPage::addRealmClicked()
{
    AddRealmDialog dialog(this);
    if (DialogRunner::run(dialog) == QDialog::Accepted) {
        fill(dialog.realm().left(int(kMaxRealmName)));
        sheet_->cancelToClose();
    }
    add_->setFocus();
}

void RealmListPage::removeClicked()
{
    if (!hasSelection(list_))
        return;
    std::string realm = list_->currentItem()->text().left(int(kMaxRealmName)).toStdString();
    if (isDefaultRealm(realm)) {
        showSheetMessage(this, message::kRemoveDefaultRealm);
    } else if (showSheetMessage(this, message::kRemoveRealmQuestion) == K5UI_IDOK) {
        if (!removeRealm(realm))
            showSheetMessage(this, message::kRealmNotRemoved);
    }
    fill();
    sheet_->cancelToClose();
    remove_->setFocus();
}

void RealmListPage::propertiesClicked()
{
    QString realm;
    if (hasSelection(list_)) {
        realm = list_->currentItem()->text().left(int(kMaxRealmName));
        runRealmSheet(this, realm.toStdString());
    }
    fill(realm);
}

// ---- Machine Defaults / Realm Defaults

DefaultsPage::DefaultsPage(RealmSheetState *realm)
    : SheetPage(realm ? tr("Realm Defaults") : tr("Machine Defaults"), realm ? "IDD_REALM_DEFAULTS" : "IDD_GLOBAL_CONFIG",
                realm ? 520 : 519),
      realm_(realm)
{
    auto *column = new QVBoxLayout(this);
    QLabel *realmText = nullptr;
    QGroupBox *realmBox = realmGroup(this, realmText, realm ? QString::fromStdString(realm->realm()) : QString());
    column->addWidget(realmBox);
    realmBox->setVisible(realm != nullptr);

    QGroupBox *defaultRealm = group(tr("Default &realm"), 446);
    auto *realmRow = new QHBoxLayout(defaultRealm);
    defaultRealm_ = new QComboBox(defaultRealm);
    setControlId(defaultRealm_, 375);
    defaultRealm_->setObjectName("combo375");
    realmRow->addWidget(defaultRealm_);
    column->addWidget(defaultRealm);
    defaultRealm->setVisible(realm == nullptr);

    QGroupBox *media = group(tr("Default storage &media"), 457);
    auto *mediaRow = new QHBoxLayout(media);
    file_ = new QRadioButton(tr("File"), media);
    memory_ = new QRadioButton(tr("Memory"), media);
    setControlId(file_, 453);
    setControlId(memory_, 452);
    file_->setObjectName("radio453");
    memory_->setObjectName("radio452");
    mediaRow->addWidget(file_);
    mediaRow->addWidget(memory_);
    mediaRow->addStretch();
    column->addWidget(media);
    media->setVisible(realm == nullptr);

    QGroupBox *lifetime = group(tr("Default &ticket lifetime"), 425);
    auto *lifetimeRow = new QHBoxLayout(lifetime);
    lifetime_ = new LifetimeFields({448, 385, 449, 386, 450, 387}, lifetime);
    lifetimeRow->addWidget(lifetime_);
    column->addWidget(lifetime);

    auto checksumGroup = [this, column](const QString &title, uint32_t groupId, uint32_t comboId, uint32_t checkId,
                                        QComboBox *&combo, QCheckBox *&check) {
        QGroupBox *box = group(title, groupId);
        auto *row = new QHBoxLayout(box);
        combo = checksumCombo(comboId);
        check = new QCheckBox(tr("Use defaults"), box);
        setControlId(check, checkId);
        check->setObjectName(QStringLiteral("check%1").arg(checkId));
        row->addWidget(combo, 1);
        row->addWidget(check);
        column->addWidget(box);
        connect(check, &QCheckBox::clicked, this, [this, combo, check, comboId] {
            if (check->isChecked()) {
                const CfgDefaults &fallback = copy().fallback;
                combo->setCurrentText(checksumText(comboId == 423 ? fallback.KDCReqSumType : fallback.ApReqSumType));
            }
            combo->setEnabled(!check->isChecked());
        });
    };
    checksumGroup(tr("&KDC request sum type"), 428, 423, 426, kdcSum_, kdcUseDefaults_);
    checksumGroup(tr("&Application request sum type"), 429, 422, 427, appSum_, appUseDefaults_);

    QPushButton *encTypes = button(tr("&Configure Encryption Types..."), 430);
    auto *encRow = new QHBoxLayout;
    encRow->addWidget(encTypes);
    encRow->addStretch();
    column->addLayout(encRow);
    column->addStretch();
    connect(encTypes, &QPushButton::clicked, this, [this] {
        EncryptionTypesDialog dialog(this, copy());
        DialogRunner::run(dialog);
    });

    if (realm_) {
        // The realm's own record, falling back to the machine's defaults.
    } else {
        machineCopy_ = machineDefaultsCopy();
    }
    fill();
}

DefaultsCopy &DefaultsPage::copy() { return realm_ ? realm_->defaults : machineCopy_; }

QComboBox *DefaultsPage::checksumCombo(uint32_t id)
{
    auto *combo = new QComboBox(this);
    setControlId(combo, id);
    combo->setObjectName(QStringLiteral("combo%1").arg(id));
    for (const auto &type : checksumTypeNames())
        combo->addItem(sheetText(type.stringId));
    combo->model()->sort(0);
    return combo;
}

void DefaultsPage::fill()
{
    const DefaultsCopy &c = copy();
    if (!realm_) {
        defaultRealm_->clear();
        QStringList realms;
        for (const auto &r : configuredRealms())
            realms << QString::fromStdString(r);
        realms.sort();
        defaultRealm_->addItems(realms);
        defaultRealm_->setCurrentIndex(defaultRealm_->findText(QString::fromStdString(configuredDefaultRealm())));
        (defaultMediaIsMemory() ? memory_ : file_)->setChecked(true);
    }
    lifetime_->setLifetime(c.record.TKTLifeTime);
    ChecksumChoice kdc = kdcRequestChecksum(c), app = appRequestChecksum(c);
    kdcUseDefaults_->setChecked(kdc.useDefaults);
    kdcSum_->setEnabled(!kdc.useDefaults);
    kdcSum_->setCurrentIndex(kdcSum_->findText(checksumText(kdc.shownType)));
    appUseDefaults_->setChecked(app.useDefaults);
    appSum_->setEnabled(!app.useDefaults);
    appSum_->setCurrentIndex(appSum_->findText(checksumText(app.shownType)));
}

void DefaultsPage::activated() { fill(); }

bool DefaultsPage::leaving()
{
    if (!realm_ && !storeDefaultRealmAndMedia(defaultRealm_->currentText().left(int(kMaxRealmName)).toStdString(),
                                              file_->isChecked()))
        reportNotSaved(message::kDefaultRealmNotSaved);
    return true;
}

// A machine configuration that cannot be changed stays so while the sheet is
// open: it is told once, not at every page change.
void DefaultsPage::reportNotSaved(const SheetMessage &message)
{
    if (notSavedShown_)
        return;
    notSavedShown_ = true;
    showSheetMessage(this, message);
}

DefaultsFields DefaultsPage::fields() const
{
    return {lifetime_->lifetime(), kdcUseDefaults_->isChecked(), kdcSum_->currentText().toStdString(),
            appUseDefaults_->isChecked(), appSum_->currentText().toStdString()};
}

void DefaultsPage::store()
{
    if (realm_) {
        if (!realm_->storeDefaultsPage(fields()))
            reportRealmNotSaved(this, *realm_);
        return;
    }
    applyFields(machineCopy_, fields());
    const bool defaultsStored = storeMachineDefaults(machineCopy_);
    const bool realmStored =
        storeDefaultRealmAndMedia(defaultRealm_->currentText().left(int(kMaxRealmName)).toStdString(), file_->isChecked());
    if (!defaultsStored)
        showSheetMessage(this, message::kMachineDefaultsNotSaved);
    else if (!realmStored)
        reportNotSaved(message::kDefaultRealmNotSaved);
}

// ---- KDC

KdcPage::KdcPage(PropertySheet *sheet, RealmSheetState &state)
    : SheetPage(tr("KDC"), "IDD_REALM_PROP1", 514), sheet_(sheet), state_(state)
{
    auto *column = new QVBoxLayout(this);
    QLabel *realmText = nullptr;
    column->addWidget(realmGroup(this, realmText, QString::fromStdString(state.realm())));
    QGroupBox *box = group(tr("&KDC list"), 417);
    auto *grid = new QGridLayout(box);
    list_ = numberedList(box, 360);
    QPushButton *add = button(tr("&Add..."), 361);
    remove_ = button(tr("&Remove"), 362);
    up_ = button(tr("&Up"), 363);
    down_ = button(tr("&Down"), 364);
    grid->addWidget(list_, 0, 0, 5, 1);
    grid->addWidget(add, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->addWidget(up_, 2, 1);
    grid->addWidget(down_, 3, 1);
    grid->setRowStretch(4, 1);
    column->addWidget(box);
    QGroupBox *adminBox = group(tr("Kadmin &Server"));
    auto *adminRow = new QHBoxLayout(adminBox);
    admin_ = new QLineEdit(QString::fromStdString(state.adminServer), adminBox);
    setControlId(admin_, 365);
    admin_->setObjectName("edit365");
    admin_->setMaxLength(int(kMaxHostName));
    adminRow->addWidget(admin_);
    column->addWidget(adminBox);

    fill(-1);
    connect(list_, &QListWidget::itemSelectionChanged, this, &KdcPage::updateButtons);
    connect(add, &QPushButton::clicked, this, [this] {
        AddNameDialog dialog(this, kAddKdcLayout, [this](const QString &host) {
            if (!validHostName(host.toStdString(), true)) {
                showSheetMessage(this, message::kBadKdcHost);
                return false;
            }
            return true;
        });
        if (DialogRunner::run(dialog) == QDialog::Accepted && state_.addKdc(dialog.text().toStdString()))
            fill(-1);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        int row = list_->currentRow();
        if (row < 0 || !hasSelection(list_))
            return;
        std::string host = state_.kdcs[size_t(row)];
        switch (state_.removeKdc(size_t(row))) {
        case RealmSheetState::RemoveKdc::LastOne: showSheetMessage(this, message::kRemoveLastKdc); return;
        case RealmSheetState::RemoveKdc::RemovedAlsoHost:
            if (showSheetMessage(this, message::kRemoveKdcHostQuestion) == K5UI_IDYES)
                state_.dropHost(host);
            break;
        case RealmSheetState::RemoveKdc::Removed: break;
        }
        fill(-1);
        list_->clearSelection();
        sheet_->okButton()->setFocus();
    });
    connect(up_, &QPushButton::clicked, this, [this] { moveSelected(list_, state_.kdcs, true); });
    connect(down_, &QPushButton::clicked, this, [this] { moveSelected(list_, state_.kdcs, false); });
}

void KdcPage::fill(int select)
{
    list_->clear();
    for (const auto &kdc : state_.kdcs)
        list_->addItem(QString::fromStdString(kdc));
    if (select >= 0)
        list_->setCurrentRow(select);
    else
        markFirst(list_);
    updateButtons();
}

void KdcPage::updateButtons()
{
    bool selected = hasSelection(list_);
    remove_->setEnabled(selected);
    up_->setEnabled(selected);
    down_->setEnabled(selected);
}

void KdcPage::store()
{
    state_.kdcs = toStd(texts(list_, int(kMaxHostName)));
    state_.adminServer = admin_->text().left(int(kMaxHostName)).toStdString();
    if (!state_.storeKdcPage())
        reportRealmNotSaved(this, state_);
}

// ---- Hosts

HostsPage::HostsPage(PropertySheet *sheet, RealmSheetState &state)
    : SheetPage(tr("Hosts"), "IDD_H2R_TABLE", 515), sheet_(sheet), state_(state)
{
    auto *column = new QVBoxLayout(this);
    QLabel *realmText = nullptr;
    column->addWidget(realmGroup(this, realmText, QString::fromStdString(state.realm())));
    QGroupBox *box = group(tr("Hosts in &realm"), 421);
    auto *grid = new QGridLayout(box);
    list_ = numberedList(box, 370);
    QPushButton *add = button(tr("&Add..."), 371);
    remove_ = button(tr("&Remove"), 372);
    grid->addWidget(list_, 0, 0, 3, 1);
    grid->addWidget(add, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->setRowStretch(2, 1);
    column->addWidget(box);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(hasSelection(list_)); });
    connect(add, &QPushButton::clicked, this, [this] {
        AddNameDialog dialog(this, kAddHostLayout, [this](const QString &host) {
            if (!validHostName(host.toStdString(), false)) {
                showSheetMessage(this, message::kBadHost);
                return false;
            }
            if (!state_.addHost(host.toStdString())) {
                showSheetMessage(this, message::kHostInRealm);
                return false;
            }
            return true;
        });
        if (DialogRunner::run(dialog) == QDialog::Accepted)
            list_->addItem(dialog.text().left(int(kMaxHostName)));
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (!hasSelection(list_))
            return;
        QString host = list_->currentItem()->text().left(int(kMaxHostName));
        delete list_->currentItem();
        state_.dropHost(host.toStdString());
        list_->clearSelection();
        remove_->setEnabled(false);
        sheet_->okButton()->setFocus();
    });
    fill();
}

void HostsPage::fill()
{
    list_->clear();
    for (const auto &host : state_.hosts)
        list_->addItem(QString::fromStdString(host));
    markFirst(list_);
    remove_->setEnabled(false);
}

void HostsPage::activated() { fill(); }

void HostsPage::store()
{
    fill();
    state_.hosts = toStd(texts(list_, int(kMaxHostName)));
    if (!state_.storeHostsPage())
        reportRealmNotSaved(this, state_);
}

// ---- User Preferences

PreferencesPage::PreferencesPage() : SheetPage(sheetText(377), "IDD_USER_CONFIG", 512)
{
    Preferences prefs = loadPreferences();
    auto *column = new QVBoxLayout(this);

    QGroupBox *listBox = group(tr("&Principal list"), 414);
    auto *grid = new QGridLayout(listBox);
    principals_ = numberedList(listBox, 341);
    principals_->setSortingEnabled(true);
    QPushButton *add = button(tr("&Add..."), 380);
    remove_ = button(tr("&Remove"), 381);
    grid->addWidget(principals_, 0, 0, 3, 1);
    grid->addWidget(add, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->setRowStretch(2, 1);
    column->addWidget(listBox);

    QGroupBox *lifetimeBox = group(tr("Default &ticket lifetime"));
    auto *lifetimeRow = new QHBoxLayout(lifetimeBox);
    lifetime_ = new LifetimeFields({382, 385, 383, 386, 384, 387}, lifetimeBox);
    lifetimeRow->addWidget(lifetime_);
    column->addWidget(lifetimeBox);

    QGroupBox *folderBox = group(tr("User &folder"), 415);
    auto *folderGrid = new QGridLayout(folderBox);
    folder_ = new QLineEdit(folderBox);
    setControlId(folder_, 388);
    folder_->setObjectName("edit388");
    folder_->setMaxLength(259);
    useDefault_ = new QCheckBox(tr("&Use default user folder"), folderBox);
    setControlId(useDefault_, 389);
    useDefault_->setObjectName("check389");
    browse_ = button(tr("Browse..."), 454);
    folderGrid->addWidget(folder_, 0, 0);
    folderGrid->addWidget(browse_, 0, 1);
    folderGrid->addWidget(useDefault_, 1, 0, 1, 2);
    column->addWidget(folderBox);
    column->addStretch();

    if (prefs.hasLifetime)
        lifetime_->setLifetime(prefs.lifetime);
    for (const auto &p : prefs.principals)
        principals_->addItem(QString::fromStdString(p));
    if (principals_->count() > 0)
        principals_->setCurrentRow(0);
    updateRemove();
    folder_->setText(QString::fromStdString(prefs.folder));
    useDefault_->setChecked(prefs.useDefaultFolder);
    folder_->setEnabled(!prefs.useDefaultFolder);
    browse_->setEnabled(!prefs.useDefaultFolder);

    connect(principals_, &QListWidget::itemSelectionChanged, this, &PreferencesPage::updateRemove);
    connect(principals_, &QListWidget::currentRowChanged, this, &PreferencesPage::updateRemove);
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (hasSelection(principals_))
            delete principals_->currentItem();
        updateRemove();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        AddNameDialog dialog(this, kAddPrincipalLayout, [this](const QString &principal) {
            if (principalListed(toStd(texts(principals_, int(kMaxRealmName))), principal.toStdString())) {
                showSheetMessage(this, message::kPrincipalListed);
                return false;
            }
            return true;
        });
        if (DialogRunner::run(dialog) == QDialog::Accepted)
            principals_->addItem(dialog.text().left(int(kMaxRealmName)));
        updateRemove();
    });
    connect(useDefault_, &QCheckBox::clicked, this, &PreferencesPage::useDefaultClicked);
    connect(browse_, &QPushButton::clicked, this, [this] {
        FileDialog::Request request{FileDialog::Kind::Folder, tr("User folder"), folder_->text(), QString(), {}};
        if (auto chosen = FileDialog::run(this, request))
            folder_->setText(*chosen);
    });
}

void PreferencesPage::updateRemove() { remove_->setEnabled(hasSelection(principals_)); }

void PreferencesPage::useDefaultClicked()
{
    bool checked = useDefault_->isChecked();
    if (checked)
        folder_->setText(QString::fromStdString(defaultUserFolder()));
    folder_->setEnabled(!checked);
    browse_->setEnabled(!checked);
}

bool PreferencesPage::leaving()
{
    Preferences prefs;
    prefs.principals = toStd(texts(principals_, int(kMaxRealmName)));
    prefs.hasLifetime = true;
    prefs.lifetime = lifetime_->lifetime();
    prefs.folder = folder_->text().left(259).toStdString();
    prefs.useDefaultFolder = useDefault_->isChecked();
    if (!storePreferences(prefs)) {
        showSheetMessage(this, message::kInvalidUserFolder);
        return false;
    }
    return true;
}

void PreferencesPage::store() {}

} // namespace kvkapps::sheets
