/*
 * Builds the dialogs that create, modify and import principal profiles and that compare the saved
 * defaults with the active profile. Constructors lay out the widgets, fill them from the Manager
 * or the comparison and set the starting state of their buttons; the accept handlers copy the
 * fields into a request, call the Manager and close the dialog on success. A new profile runs
 * through nested dialogs: runNewProfile opens EnterPrincipalDialog, which opens NewProfileDialog,
 * which asks VerifyStorageDialog to confirm a hidden name. Nested dialogs and file choosers go
 * through DialogRunner and FileDialog, so their answers can be scripted.
 */
#include "manager/ui/profile_dialogs.h"

#include "manager/core/library.h"
#include "manager/core/strings.h"
#include "manager/ui/lifetime_fields.h"
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5_status.h>

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kvkapps {

namespace {

// The stretch goes in first and takes the spare width, which pushes the buttons to the right edge
// in the order given. The layout comes back without a parent; the caller's addLayout takes
// ownership of it.
QHBoxLayout *buttonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

// "&Principal" and "&Realm" above their combo boxes, joined by "@" (200).
void principalAtRealm(QGroupBox *box, QComboBox *principal, QComboBox *realm)
{
    // Constructing the grid on the box installs it as the box's layout. The labels fill row 0 and
    // the combos row 1; the middle column holds nothing but the "@", so the sign stands between
    // the two combos.
    auto *grid = new QGridLayout(box);
    auto *pl = new QLabel(QObject::tr("&Principal"), box);
    // A buddy makes the label's Alt shortcut move the focus to the combo box, which has no
    // mnemonic of its own.
    pl->setBuddy(principal);
    auto *rl = new QLabel(QObject::tr("&Realm"), box);
    rl->setBuddy(realm);
    auto *at = new QLabel(QStringLiteral("@"), box);
    setControlId(at, 200);
    grid->addWidget(pl, 0, 0);
    grid->addWidget(rl, 0, 2);
    grid->addWidget(principal, 1, 0);
    grid->addWidget(at, 1, 1);
    grid->addWidget(realm, 1, 2);
}

// The number serves both as control id and in the object name, so id 170 gives "combo170". Callers
// fill the box later; the minimum contents length keeps room for 18 characters whatever the
// entries are.
QComboBox *combo(QWidget *parent, uint32_t id, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setEditable(editable);
    setControlId(c, id);
    c->setObjectName(QStringLiteral("combo%1").arg(id));
    c->setMinimumContentsLength(18);
    // A combo box that is not editable has no line edit and lineEdit() returns null, so the length
    // limit may be set only in the editable case.
    if (editable)
        c->lineEdit()->setMaxLength(259);
    return c;
}

// Radio buttons that share a parent exclude each other in Qt, so passing the same group box for
// the three media choices is what makes them one set.
QRadioButton *radio(QWidget *parent, const QString &text, uint32_t id)
{
    auto *r = new QRadioButton(text, parent);
    setControlId(r, id);
    r->setObjectName(QStringLiteral("radio%1").arg(id));
    return r;
}

uint32_t warning() { return K5UI_MB_ICONWARNING | K5UI_MB_OK; }

} // namespace

// Replaces the contents of both boxes. It emits the boxes' change signals, so the dialogs here
// call it before they connect to those signals and then work out the button state once by hand.
void fillPrincipalAndRealm(QComboBox *principal, QComboBox *realm, const Manager::ComboFill &fill)
{
    realm->clear();
    realm->addItems(fill.realms);
    // The index refers to fill.realms, so it can be applied only after the items are in.
    realm->setCurrentIndex(fill.realmIndex);
    principal->clear();
    principal->addItems(fill.principals);
    // The drop-down shows between 1 and 5 rows: no principals give max(0, 1) = 1, three give 3,
    // and twelve give min(12, 5) = 5.
    principal->setMaxVisibleItems(std::min(std::max(int(fill.principals.size()), 1), 5));
    // This comes last because adding items to an empty combo box selects the first one and puts
    // its text in the edit field. Set any earlier, the wanted principal would be overwritten.
    principal->setEditText(fill.principal);
}

// ---- Enter Principal

EnterPrincipalDialog::EnterPrincipalDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, tr("Enter Principal"), "IDD_GET_FULL_PRINC", -1), manager_(manager)
{
    QGroupBox *box = group(tr("Full principal name"), 447);
    principal_ = combo(box, 170, true);
    realm_ = combo(box, 171, false);
    principalAtRealm(box, principal_, realm_);
    ok_ = button(tr("OK"), 1);
    ok_->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttonRow({ok_, cancel, helpButton(516)}));
    connect(ok_, &QPushButton::clicked, this, &EnterPrincipalDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &EnterPrincipalDialog::reject);

    fillPrincipalAndRealm(principal_, realm_, manager_.savedDefaultsComboFill());
    // Picking a list entry enables OK directly, while typed text goes through updateOk, which
    // checks that something is left in the field.
    connect(principal_, &QComboBox::activated, this, [this] { ok_->setEnabled(true); });
    connect(principal_, &QComboBox::editTextChanged, this, &EnterPrincipalDialog::updateOk);
    // The boxes were filled before the signals were connected, so the first state of OK has to be
    // worked out here.
    updateOk();
    installContextHelp();
}

// Only an entirely empty field blocks OK; blanks count as text.
void EnterPrincipalDialog::updateOk() { ok_->setEnabled(!principal_->currentText().isEmpty()); }

// Opens the second step on top of this dialog. NewProfileDialog ends with 0 once the profile
// exists, and then this dialog closes with 0 too. On another result it stays open with the
// principal and realm still filled in, so the user can correct them and go on.
void EnterPrincipalDialog::accept()
{
    NewProfileDialog next(manager_, this, principal_->currentText().left(259), realm_->currentText().left(259));
    if (DialogRunner::run(next) == 0)
        done(0);
}

// ---- Create New Principal Profile

NewProfileDialog::NewProfileDialog(Manager &manager, QWidget *owner, const QString &principal, const QString &realm)
    : ManagerDialog(owner, tr("Create New Principal Profile"), "IDD_NEW_CACHE", -1), manager_(manager),
      principal_(principal), realm_(realm)
{
    // The name was settled in the previous step, so it is shown as plain text. create() uses the
    // strings kept in principal_ and realm_, not this label.
    QGroupBox *who = group(tr("Principal full name"), 407);
    QLabel *name = label(QStringLiteral("%1@%2").arg(principal, realm), 201);
    name->setParent(who);
    (new QVBoxLayout(who))->addWidget(name);

    QGroupBox *where = group(tr("Credentials storage"), 406);
    storage_ = edit(420);
    storage_->setParent(where);
    storage_->setMaxLength(259);
    browse_ = button(tr("&Browse..."), 188);
    browse_->setParent(where);
    auto *whereRow = new QGridLayout(where);
    auto *sl = new QLabel(tr("Storage &name"), where);
    sl->setBuddy(storage_);
    whereRow->addWidget(sl, 0, 0, 1, 2);
    whereRow->addWidget(storage_, 1, 0);
    whereRow->addWidget(browse_, 1, 1);

    QGroupBox *media = group(tr("Storage media"), 405);
    file_ = radio(media, tr("&File"), 223);
    memory_ = radio(media, tr("&Memory"), 222);
    hidden_ = radio(media, tr("Hi&dden"), 224);
    auto *mediaRow = new QHBoxLayout(media);
    mediaRow->addWidget(file_);
    mediaRow->addWidget(memory_);
    mediaRow->addWidget(hidden_);

    QGroupBox *life = group(tr("&Ticket lifetime"));
    lifetime_ = new LifetimeFields(LifetimeFields::kTicketLifetime, life);
    (new QVBoxLayout(life))->addWidget(lifetime_);

    create_ = button(tr("&Create"), 187);
    create_->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(who);
    layout->addWidget(where);
    layout->addWidget(media);
    layout->addWidget(life);
    layout->addLayout(buttonRow({create_, cancel, helpButton(501)}));
    // The advanced section (renewable lifetime, ticket options) is never
    // shown: new profiles are neither proxiable nor forwardable, nor renewable.

    storage_->setText(manager_.newStorageName(principal, realm));
    // Connected after the suggested name was set, so that first text does not reach the lambda.
    // The next statement sets the button for it, and an empty suggestion leaves Create disabled.
    connect(storage_, &QLineEdit::textChanged, this, [this] { create_->setEnabled(!storage_->text().isEmpty()); });
    create_->setEnabled(!storage_->text().isEmpty());
    (kvCfgGetDefaultMedia() == kMediaFile ? file_ : memory_)->setChecked(true);
    // Browsing makes sense for a file only. Checking a radio button from code emits no clicked
    // signal, so mediaChosen does not run for the default choice and the button is set here. The
    // default is File or Memory; Hidden has to be chosen by the user.
    browse_->setEnabled(file_->isChecked());
    // The starting lifetime depends on the realm, which cannot change while this dialog is open,
    // so it is read once.
    lifetime_->setLifetime(manager_.defaultLifetimeFor(realm));
    // The clicked signal comes once for a user's choice. With toggled, one switch would call
    // mediaChosen twice, for the button going off and for the one going on.
    for (QRadioButton *r : {file_, memory_, hidden_})
        connect(r, &QRadioButton::clicked, this, &NewProfileDialog::mediaChosen);
    connect(browse_, &QPushButton::clicked, this, &NewProfileDialog::browse);
    connect(create_, &QPushButton::clicked, this, &NewProfileDialog::create);
    connect(cancel, &QPushButton::clicked, this, &NewProfileDialog::reject);
    installContextHelp();
}

// Brings the storage field in line with the chosen media. The echo mode is first put back to
// normal, which covers a change from Hidden to File or Memory, and is then masked again if Hidden
// is the choice.
void NewProfileDialog::mediaChosen()
{
    browse_->setEnabled(file_->isChecked());
    storage_->setEchoMode(QLineEdit::Normal);
    if (hidden_->isChecked()) {
        // Drops the suggested name, so a hidden storage gets a name the user typed. Through
        // textChanged the empty field also disables Create until something is entered.
        storage_->clear();
        storage_->setFocus();
        storage_->setEchoMode(QLineEdit::Password);
    }
}

void NewProfileDialog::browse()
{
    // The Save kind accepts a name that does not exist yet, which a new storage needs. The current
    // field text is offered as the starting name.
    const auto chosen = FileDialog::run(
        this, {FileDialog::Kind::Save, loadText(363), QString::fromStdString(qualifyFileName({})),
               storage_->text().left(259), {tr("Credentials Storage (*.cch)"), tr("All Files (*.*)")}});
    // Cancelling leaves the storage name as it was.
    if (!chosen)
        return;
    QString name = *chosen;
    // Compares just the part after the last dot: "work" becomes "work.cch", "work.txt" becomes
    // "work.txt.cch", and "work.cch" stays as it is.
    if (QFileInfo(name).suffix() != QLatin1String("cch"))
        name += QLatin1String(".cch");
    // Setting the text emits textChanged, which also enables Create.
    storage_->setText(name);
}

// Confirms a hidden name, gathers the request and lets the Manager create the profile. The dialog
// closes on success only; each early return or reported failure leaves it open with its fields
// kept.
void NewProfileDialog::create()
{
    // The name of a hidden storage is masked while it is typed, so a slip would go unseen. The
    // user has to enter it a second time before anything is created.
    if (hidden_->isChecked()) {
        VerifyStorageDialog verify(this);
        // VerifyStorageDialog ends with 1 on OK; any other result drops the attempt.
        if (DialogRunner::run(verify) != 1)
            return;
        // The verify box takes at most 258 characters while this field takes 259, so the name is
        // cut to the shorter length before comparing. Otherwise a name of 259 characters could
        // never match.
        if (verify.storageName() != storage_->text().left(258)) {
            MessageBox::show(this, loadText(408), loadText(363), warning());
            storage_->setFocus();
            return;
        }
    }
    Manager::NewProfile request;
    request.principal = principal_;
    request.realm = realm_;
    request.storage = storage_->text();
    // Hidden is not a media type of its own. With Hidden chosen, file_ is unchecked, so the
    // request carries kMediaMemory together with hidden = true; plain Memory differs only in that
    // flag.
    request.media = file_->isChecked() ? kMediaFile : kMediaMemory;
    request.hidden = hidden_->isChecked();
    request.options.lifetime = lifetime_->lifetime();
    // Two kinds of failure have texts of their own: a storage that is already listed, and one that
    // could not be created or opened. The remaining codes go to the library's error message.
    const int32_t rc = manager_.createProfile(request);
    if (rc == 0)
        done(0);
    else if (rc == kStorageListed)
        MessageBox::show(this, loadText(364), loadText(363), warning());
    else if (rc == K5_E_CC_CREATE || rc == K5_E_CC_OPEN)
        MessageBox::show(this, loadText(402), loadText(363), warning());
    else
        k5amErrorMessage(0, rc);
}

// ---- Verify Storage Name

VerifyStorageDialog::VerifyStorageDialog(QWidget *owner)
    : ManagerDialog(owner, tr("Verify Storage Name"), "IDD_VERIFY_STORAGE", 2)
{
    name_ = edit(455, true);
    // One character less than the storage field in NewProfileDialog; create() cuts its side of the
    // comparison to match.
    name_->setMaxLength(258);
    auto *l = new QLabel(tr("&Storage name"), this);
    l->setBuddy(name_);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    // The field starts empty, and no textChanged comes until the user types, so OK is disabled by
    // hand.
    ok->setEnabled(false);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(l);
    row->addWidget(name_, 1);
    layout->addLayout(row);
    layout->addLayout(buttonRow({ok, cancel}));
    connect(name_, &QLineEdit::textChanged, this, [this, ok] { ok->setEnabled(!name_->text().isEmpty()); });
    // The 1 is what NewProfileDialog::create tests for before it reads the name.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, &VerifyStorageDialog::reject);
    installContextHelp();
}

// Read after the dialog has closed. That works because the caller holds the dialog object, and the
// field with it, until the comparison is done.
QString VerifyStorageDialog::storageName() const { return name_->text(); }

// ---- Modify Principal Profile

ModifyProfileDialog::ModifyProfileDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, tr("Modify Principal Profile"), "IDD_MODIFY_CACHE", -1), manager_(manager)
{
    QGroupBox *who = group(tr("Principal full name"), 409);
    principal_ = combo(who, 170, true);
    realm_ = combo(who, 171, false);
    principalAtRealm(who, principal_, realm_);

    QGroupBox *where = group(tr("Credentials storage"), 406);
    storage_ = edit(420);
    storage_->setParent(where);
    storage_->setMaxLength(259);
    QPushButton *browse = button(tr("&Browse..."), 188);
    browse->setParent(where);
    auto *whereRow = new QGridLayout(where);
    auto *sl = new QLabel(tr("Storage &name"), where);
    sl->setBuddy(storage_);
    whereRow->addWidget(sl, 0, 0, 1, 2);
    whereRow->addWidget(storage_, 1, 0);
    whereRow->addWidget(browse, 1, 1);

    QGroupBox *media = group(tr("Storage media"), 405);
    file_ = radio(media, tr("File"), 223);
    memory_ = radio(media, tr("Memory"), 222);
    hidden_ = radio(media, tr("Hidden"), 224);
    auto *mediaRow = new QHBoxLayout(media);
    for (QRadioButton *r : {file_, memory_, hidden_}) {
        mediaRow->addWidget(r);
        r->setEnabled(false); // the media cannot be changed here
    }

    QGroupBox *life = group(tr("&Ticket lifetime"));
    lifetime_ = new LifetimeFields(LifetimeFields::kTicketLifetime, life);
    (new QVBoxLayout(life))->addWidget(lifetime_);

    ok_ = button(tr("OK"), 1);
    ok_->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(who);
    layout->addWidget(where);
    layout->addWidget(media);
    layout->addWidget(life);
    layout->addLayout(buttonRow({ok_, cancel, helpButton(502)}));

    // Reads the storage name and media type of the current profile. They decide which radio button
    // is checked and whether the storage can be edited.
    std::string name;
    int32_t m = 0;
    storageOf(manager_.current(), name, m);
    storage_->setText(QString::fromStdString(name));
    // The type is resolved before it is compared, so the test sees the resolved media and not the
    // raw value from storageOf.
    if (k5ccResolveType(m) == kMediaFile) {
        file_->setChecked(true);
        browse->setEnabled(true);
    } else {
        browse->setEnabled(false);
        // Memory and hidden storages both end up in this branch, so the media type cannot tell
        // them apart; the selected tab does.
        if (manager_.hiddenTabSelected()) {
            hidden_->setChecked(true);
            // The name of a hidden storage stays fixed and masked here. The disabled field still
            // returns its text, so updateOk and accept work with it as usual.
            storage_->setEnabled(false);
            storage_->setEchoMode(QLineEdit::Password);
        } else {
            memory_->setChecked(true);
        }
    }
    fillPrincipalAndRealm(principal_, realm_, manager_.comboFill(manager_.current()));
    // Zero means there is no lifetime to show, and the fields then keep the values LifetimeFields
    // started with.
    if (const int32_t lifetime = manager_.currentLifetime(); lifetime != 0)
        lifetime_->setLifetime(lifetime);

    // The signals are connected after the fields have been filled, so loading the current profile
    // triggers no handler; updateOk is called once at the end instead.
    connect(principal_, &QComboBox::activated, this, [this] { ok_->setEnabled(true); });
    connect(principal_, &QComboBox::editTextChanged, this, &ModifyProfileDialog::updateOk);
    connect(storage_, &QLineEdit::textChanged, this, &ModifyProfileDialog::updateOk);
    connect(browse, &QPushButton::clicked, this, [this] {
        const auto chosen = FileDialog::run(
            this, {FileDialog::Kind::Save, loadText(363), QString::fromStdString(qualifyFileName({})),
                   storage_->text().left(259), {tr("Credentials Storage (*.cch)"), tr("All Files (*.*)")}});
        if (!chosen)
            return;
        QString n = *chosen;
        // The same suffix rule as in NewProfileDialog::browse: a name that does not end in ".cch"
        // gets it appended.
        if (QFileInfo(n).suffix() != QLatin1String("cch"))
            n += QLatin1String(".cch");
        storage_->setText(n);
    });
    connect(ok_, &QPushButton::clicked, this, &ModifyProfileDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ModifyProfileDialog::reject);
    updateOk();
    installContextHelp();
}

// Both fields must hold text, since the profile needs a storage and a principal. Both change
// signals lead here, so neither can enable OK while the other is empty.
void ModifyProfileDialog::updateOk()
{
    ok_->setEnabled(!storage_->text().isEmpty() && !principal_->currentText().isEmpty());
}

// Sends the complete state of the dialog, changed or not; finding the differences is left to the
// Manager.
void ModifyProfileDialog::accept()
{
    Manager::Modification change;
    change.principal = principal_->currentText();
    change.realm = realm_->currentText();
    change.storage = storage_->text();
    // Disabled radio buttons still report their checked state, so this returns the media found by
    // the constructor. A hidden profile goes out as kMediaMemory with the hidden flag set.
    change.media = file_->isChecked() ? kMediaFile : kMediaMemory;
    change.hidden = hidden_->isChecked();
    change.lifetime = lifetime_->lifetime();
    // A result of -1 keeps the dialog open for another try. Any other result closes it with 0, so
    // the caller does not see the Manager's own code.
    if (manager_.modifyProfile(change) != -1)
        done(0);
}

// ---- Import Profile

ImportDialog::ImportDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, loadText(367), "IDD_IMPORT", 0), manager_(manager)
{
    QGroupBox *box = group(tr("&File name"));
    name_ = edit(398);
    name_->setParent(box);
    name_->setMaxLength(259);
    QPushButton *browse = button(tr("&Browse..."), 399);
    browse->setParent(box);
    auto *row = new QHBoxLayout(box);
    row->addWidget(name_, 1);
    row->addWidget(browse);
    ok_ = button(tr("OK"), 1);
    ok_->setDefault(true);
    // The name starts out empty; typing or browsing emits textChanged, which then decides the
    // state of OK.
    ok_->setEnabled(false);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttonRow({ok_, cancel, helpButton(505)}));
    connect(name_, &QLineEdit::textChanged, this, [this] { ok_->setEnabled(!name_->text().isEmpty()); });
    connect(browse, &QPushButton::clicked, this, [this] {
        // The Open kind asks for an existing file, so no suffix is added to the answer as it is
        // for the Save choosers. When the chooser is cancelled the typed name stays.
        const auto chosen = FileDialog::run(this, {FileDialog::Kind::Open, loadText(367),
                                                   QString::fromStdString(qualifyFileName({})), name_->text(),
                                                   {tr("Credentials Storage (*.cch)")}});
        if (chosen)
            name_->setText(*chosen);
    });
    connect(ok_, &QPushButton::clicked, this, &ImportDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ImportDialog::reject);
    installContextHelp();
}

// Closes on success only. A storage that is already listed gets its own warning, other codes go to
// the library's error message, and in both cases the dialog stays open with the name in place.
void ImportDialog::accept()
{
    const int32_t rc = manager_.importProfile(name_->text());
    if (rc == 0)
        done(0);
    else if (rc == kStorageListed)
        MessageBox::show(this, loadText(364), loadText(367), warning());
    else
        k5amErrorMessage(0, rc);
}

// ---- Save defaults

SaveDefaultDialog::SaveDefaultDialog(const DefaultsComparison &comparison, QWidget *owner)
    : ManagerDialog(owner, tr("Lumetra Kavtec"), "IDD_SAVE_DEFAULT", 2), comparison_(comparison)
{
    auto *text = new QLabel(tr("You are exiting Lumetra Kavtec with an active profile that differs from your default "
                               "profile.\n\n Do you wish to change your defaults to match the current active "
                               "profile?\n\n Click Show to see the differences."),
                            this);
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    QPushButton *yes = button(tr("&Yes"), 411);
    yes->setDefault(true);
    QPushButton *no = button(tr("&No"), 410);
    QPushButton *cancel = button(tr("&Cancel"), 2);
    QPushButton *show = button(tr("&Show..."), 393);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttonRow({yes, no, cancel, show}));
    // Yes and No end the dialog with their own control ids, 411 and 410, so the caller can tell
    // the two answers apart by the result.
    connect(yes, &QPushButton::clicked, this, [this] { done(411); });
    connect(no, &QPushButton::clicked, this, [this] { done(410); });
    connect(cancel, &QPushButton::clicked, this, &SaveDefaultDialog::reject);
    // Show opens the comparison on top and does not end this dialog; the question is still there
    // when the list closes.
    connect(show, &QPushButton::clicked, this, [this] {
        ShowDefaultsDialog list(comparison_, this);
        DialogRunner::run(list);
    });
    installContextHelp();
}

ShowDefaultsDialog::ShowDefaultsDialog(const DefaultsComparison &c, QWidget *owner)
    : ManagerDialog(owner, tr("Show Defaults"), "IDD_SHOW_DEFAULTS", 1)
{
    auto *caption = new QLabel(tr("Changes"), this);
    auto *list = new QTreeWidget(this);
    setControlId(list, 394);
    list->setObjectName(QStringLiteral("list394"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({loadText(368), loadText(369), loadText(370)});
    // Gives the media name for a cell. A saved media that is not known, or a type that is neither
    // file nor memory, gives an empty cell.
    auto media = [](int32_t m, bool known) {
        if (!known)
            return QString();
        return m == kMediaFile ? loadText(313) : m == kMediaMemory ? loadText(314) : QString();
    };
    // One row per compared property, with the cells in the order of the header: property, saved
    // value, active value. The active media is passed as known, so only the saved one can be blank
    // for that reason.
    const QList<QStringList> rows = {
        {loadText(371), c.savedStorage, c.activeStorage},
        {loadText(374), media(c.savedMedia, c.savedMediaKnown), media(c.activeMedia, true)},
        {loadText(375), c.savedPrincipal, c.activePrincipal},
        {loadText(376), c.savedRealm, c.activeRealm}};
    for (const QStringList &r : rows)
        list->addTopLevelItem(new QTreeWidgetItem(r));
    // Widths are counted in average characters so they follow the font. The columns take 16 + 30 +
    // 30 = 76 units and the list at least 80, which leaves 4 for the frame. At 7 pixels a
    // character that is 532 of 560.
    const int unit = fontMetrics().averageCharWidth();
    list->setColumnWidth(0, 16 * unit);
    list->setColumnWidth(1, 30 * unit);
    list->setColumnWidth(2, 30 * unit);
    list->setMinimumWidth(80 * unit);
    // Six row heights hold the four rows and leave room for the header. This must come after the
    // rows are added, because the size hint of row 0 is -1 in an empty list.
    list->setMinimumHeight(list->sizeHintForRow(0) * 6);
    caption->setBuddy(list);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(list);
    layout->addLayout(buttonRow({ok, helpButton(506, 207, tr("Help"))}));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    installContextHelp();
}

// Entry point for creating a profile. The result is that of the first dialog, which passes on 0
// after NewProfileDialog has created the profile.
int runNewProfile(Manager &manager, QWidget *owner)
{
    EnterPrincipalDialog dialog(manager, owner);
    return DialogRunner::run(dialog);
}

} // namespace kvkapps
