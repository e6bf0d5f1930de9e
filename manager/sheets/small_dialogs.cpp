#include "manager/sheets/small_dialogs.h"

#include "manager/sheets/sheet_strings.h"
#include "manager/sheets/type_names.h"
#include "manager/ui/help.h"
#include "manager/ui/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvkapps::sheets {

namespace {

// OK (1), Cancel (2) and a Help button with the dialog's topic.
QHBoxLayout *okCancelHelp(ManagerDialog *dialog, QPushButton *ok, QPushButton *cancel, QPushButton *help)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

QCheckBox *hiddenCheckBox(QWidget *parent, const char *label, uint32_t id)
{
    auto *box = new QCheckBox(QString::fromUtf8(label), parent);
    setControlId(box, id);
    box->setObjectName(QStringLiteral("check%1").arg(id));
    box->setEnabled(false);
    box->setVisible(false);
    return box;
}

} // namespace

const AddNameDialog::Layout kAddKdcLayout{"Add KDC", "IDD_KCFG_ADD_KDC", "&KDC host", 358, 367,
                                          "Add to Host-to-Realm Table", 511, int(kMaxHostName)};
const AddNameDialog::Layout kAddHostLayout{"Add Host To Realm", "IDD_KCFG_ADD_HOST", "H&ost", 356, 0, nullptr, 510,
                                           int(kMaxHostName)};
const AddNameDialog::Layout kAddPrincipalLayout{"Add Principal", "IDD_ADD_PRINC", "&Principal", 359, 0, nullptr, 509,
                                                int(kMaxRealmName)};

AddNameDialog::AddNameDialog(QWidget *owner, const Layout &layout, std::function<bool(const QString &)> check)
    : ManagerDialog(owner, QString::fromUtf8(layout.caption), layout.name, -1, configHelpTable()),
      check_(std::move(check))
{
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    box_ = edit(layout.boxId);
    box_->setMaxLength(layout.maxLength);
    box_->setMinimumWidth(260);
    QLabel *caption = label(QString::fromUtf8(layout.label));
    caption->setBuddy(box_);
    form->addRow(caption, box_);
    column->addLayout(form);
    if (layout.hiddenBoxId)
        column->addWidget(hiddenCheckBox(this, layout.hiddenLabel, layout.hiddenBoxId));
    ok_ = button(tr("OK"), 1);
    QPushButton *cancel = button(tr("Cancel"), 2);
    column->addLayout(okCancelHelp(this, ok_, cancel, helpButton(layout.helpTopic)));
    ok_->setEnabled(false);
    connect(box_, &QLineEdit::textChanged, this, [this] { ok_->setEnabled(!box_->text().isEmpty()); });
    installContextHelp();
}

QString AddNameDialog::text() const { return box_->text(); }

void AddNameDialog::accept()
{
    if (box_->text().isEmpty())
        return;
    if (check_ && !check_(box_->text()))
        return;
    done(QDialog::Accepted);
}

AddRealmDialog::AddRealmDialog(QWidget *owner)
    : ManagerDialog(owner, sheetText(379), "IDD_KCFG_ADD_REALM", -1, configHelpTable())
{
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    realm_ = edit(355);
    realm_->setMaxLength(int(kMaxRealmName));
    kdc_ = edit(419);
    kdc_->setMaxLength(int(kMaxHostName));
    realm_->setMinimumWidth(260);
    QLabel *realmLabel = label(tr("&Realm")), *kdcLabel = label(tr("&KDC host"));
    realmLabel->setBuddy(realm_);
    kdcLabel->setBuddy(kdc_);
    form->addRow(realmLabel, realm_);
    form->addRow(kdcLabel, kdc_);
    column->addLayout(form);
    column->addWidget(hiddenCheckBox(this, "&Add to Host-to-Realm Table", 357));
    ok_ = button(tr("OK"), 1);
    column->addLayout(okCancelHelp(this, ok_, button(tr("Cancel"), 2), helpButton(508)));
    ok_->setEnabled(false);
    connect(realm_, &QLineEdit::textChanged, this, &AddRealmDialog::updateOk);
    connect(kdc_, &QLineEdit::textChanged, this, &AddRealmDialog::updateOk);
    installContextHelp();
}

void AddRealmDialog::updateOk() { ok_->setEnabled(!realm_->text().isEmpty() && !kdc_->text().isEmpty()); }

QString AddRealmDialog::realm() const { return realm_->text(); }

void AddRealmDialog::accept()
{
    switch (addRealm(realm_->text().toStdString(), kdc_->text().toStdString())) {
    case AddRealmOutcome::Added: done(QDialog::Accepted); return;
    case AddRealmOutcome::BothBoxesNeeded: showSheetMessage(this, message::kAddRealmBothBoxes); return;
    case AddRealmOutcome::BadRealmName: showSheetMessage(this, message::kBadRealmName); return;
    case AddRealmOutcome::BadKdcHost: showSheetMessage(this, message::kBadKdcHostInRealm); return;
    case AddRealmOutcome::AlreadyExists: showSheetMessage(this, message::kRealmExists); return;
    case AddRealmOutcome::NotStored: showSheetMessage(this, message::kRealmNotAdded); return;
    }
}

EncryptionTypesDialog::EncryptionTypesDialog(QWidget *owner, DefaultsCopy &copy)
    : ManagerDialog(owner, tr("Ticket Encryption Types"), "IDD_ENC_TYPE_LIST", -1, configHelpTable()), copy_(copy)
{
    auto *column = new QVBoxLayout(this);
    QGroupBox *box = group(tr("Allowed &TGS encryption types"), 451);
    auto *grid = new QGridLayout(box);
    list_ = new QListWidget(box);
    setControlId(list_, 432);
    list_->setObjectName("list432");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumWidth(220);
    useDefaults_ = new QCheckBox(tr("U&se defaults"), box);
    setControlId(useDefaults_, 436);
    useDefaults_->setObjectName("check436");
    add_ = button(tr("&Add..."), 442);
    remove_ = button(tr("&Remove"), 433);
    up_ = button(tr("&Up"), 434);
    down_ = button(tr("&Down"), 435);
    grid->addWidget(list_, 0, 0, 5, 1);
    grid->addWidget(add_, 0, 1);
    grid->addWidget(remove_, 1, 1);
    grid->addWidget(up_, 2, 1);
    grid->addWidget(down_, 3, 1);
    grid->addWidget(useDefaults_, 5, 0, 1, 2);
    column->addWidget(box);
    ok_ = button(tr("OK"), 1);
    column->addLayout(okCancelHelp(this, ok_, button(tr("Cancel"), 2), helpButton(518)));

    bool notSet = encryptionTypesNotSet(copy_);
    useDefaults_->setChecked(notSet);
    show(shownEncryptionTypes(copy_, notSet).types);
    connect(useDefaults_, &QCheckBox::clicked, this, &EncryptionTypesDialog::useDefaultsClicked);
    connect(list_, &QListWidget::itemSelectionChanged, this, &EncryptionTypesDialog::updateButtons);
    connect(add_, &QPushButton::clicked, this, [this] {
        AddEncryptionTypeDialog dialog(this);
        int type = DialogRunner::run(dialog);
        if (type < 0)
            return;
        QString name = QString::fromStdString(encryptionNameOf(type));
        if (list_->findItems(name, Qt::MatchExactly).isEmpty())
            list_->addItem(name);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (list_->count() <= 1) {
            showSheetMessage(this, message::kRemoveLastEncType);
        } else if (auto *item = list_->currentItem(); item && item->isSelected()) {
            delete item;
        }
        list_->clearSelection();
        ok_->setFocus();
    });
    auto move = [this](bool up) {
        int row = list_->currentRow();
        if (row < 0 || !list_->currentItem()->isSelected())
            return;
        int other = up ? row - 1 : row + 1;
        if (other < 0 || other >= list_->count())
            return;
        QString a = list_->item(row)->text();
        list_->item(row)->setText(list_->item(other)->text());
        list_->item(other)->setText(a);
        list_->setCurrentRow(other);
    };
    connect(up_, &QPushButton::clicked, this, [move] { move(true); });
    connect(down_, &QPushButton::clicked, this, [move] { move(false); });
    installContextHelp();
}

void EncryptionTypesDialog::show(const std::vector<int> &types)
{
    list_->clear();
    for (int type : types)
        list_->addItem(QString::fromStdString(encryptionNameOf(type)));
    updateButtons();
}

void EncryptionTypesDialog::useDefaultsClicked()
{
    bool checked = useDefaults_->isChecked();
    show(shownEncryptionTypes(copy_, checked).types);
    updateButtons();
}

void EncryptionTypesDialog::updateButtons()
{
    bool editable = !useDefaults_->isChecked();
    list_->setEnabled(editable);
    add_->setEnabled(editable);
    bool selected = editable && !list_->selectedItems().isEmpty();
    remove_->setEnabled(selected);
    up_->setEnabled(selected);
    down_->setEnabled(selected);
}

std::vector<int> EncryptionTypesDialog::listed() const
{
    std::vector<int> types;
    for (int i = 0; i < list_->count(); ++i)
        types.push_back(encryptionNumberOf(list_->item(i)->text().left(int(kMaxTypeName)).toStdString()));
    return types;
}

void EncryptionTypesDialog::accept()
{
    setEncryptionTypes(copy_, useDefaults_->isChecked(), listed());
    done(QDialog::Accepted);
}

AddEncryptionTypeDialog::AddEncryptionTypeDialog(QWidget *owner)
    : ManagerDialog(owner, tr("Add Encryption Type"), "IDD_ADD_ENC_TYPE", -1, configHelpTable())
{
    auto *column = new QVBoxLayout(this);
    QGroupBox *box = group(tr("Encryption type"));
    auto *inner = new QVBoxLayout(box);
    combo_ = new QComboBox(box);
    setControlId(combo_, 444);
    combo_->setObjectName("combo444");
    for (const auto &type : encryptionTypeNames())
        combo_->addItem(type.stringId ? sheetText(type.stringId) : QString::fromUtf8(type.name));
    combo_->model()->sort(0);
    combo_->setCurrentText(sheetText(395));
    inner->addWidget(combo_);
    column->addWidget(box);
    column->addLayout(okCancelHelp(this, button(tr("OK"), 1), button(tr("Cancel"), 2), helpButton(517, 207, tr("Help"))));
    installContextHelp();
}

void AddEncryptionTypeDialog::accept()
{
    done(encryptionNumberOf(combo_->currentText().left(int(kMaxTypeName)).toStdString()));
}

} // namespace kvkapps::sheets
