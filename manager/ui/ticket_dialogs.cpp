#include "manager/ui/ticket_dialogs.h"

#include "manager/core/library.h"
#include "manager/core/strings.h"
#include "manager/ui/busy_cursor.h"
#include "manager/ui/images.h"
#include "manager/ui/lifetime_fields.h"
#include "manager/ui/profile_dialogs.h"
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5_status.h>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace kvkapps {

namespace {

QHBoxLayout *buttonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

void wipe(QLineEdit *box)
{
    // Replace the text the box holds with as many blanks before clearing.
    box->setText(QString(box->text().size(), u' '));
    box->clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        std::memset(static_cast<void *>(text.data()), 0, size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

// ---- Authenticate

AuthenticateDialog::AuthenticateDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, tr("Authenticate"), "IDD_KINIT_DLG", kCancelled), manager_(manager)
{
    QLabel *principalLabel = label(tr("Principal"), 142);
    QLabel *principalText = label(QString(), 201);
    password_ = edit(208, true);
    password_->setMaxLength(127);
    auto *passwordLabel = new QLabel(tr("P&assword"), this);
    passwordLabel->setBuddy(password_);
    // The principal and realm travel in combo boxes that are never shown.
    principal_ = new QComboBox(this);
    principal_->setEditable(true);
    setControlId(principal_, 170);
    principal_->setObjectName(QStringLiteral("combo170"));
    realm_ = new QComboBox(this);
    setControlId(realm_, 171);
    realm_->setObjectName(QStringLiteral("combo171"));
    principal_->hide();
    realm_->hide();

    QGroupBox *life = group(tr("&Ticket lifetime"));
    lifetime_ = new LifetimeFields(LifetimeFields::kTicketLifetime, life);
    (new QVBoxLayout(life))->addWidget(lifetime_);

    ok_ = button(tr("OK"), 1);
    ok_->setDefault(true);
    ok_->setEnabled(false);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *grid = new QGridLayout;
    grid->addWidget(principalLabel, 0, 0);
    grid->addWidget(principalText, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(password_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(life);
    layout->addLayout(buttonRow({ok_, cancel, helpButton(500)}));
    connect(password_, &QLineEdit::textChanged, this, [this] { ok_->setEnabled(!password_->text().isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &AuthenticateDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &AuthenticateDialog::reject);
    installContextHelp();

    LibString full;
    const int32_t rc =
        manager.current() ? k5CtxGetPrincName(manager.current(), full.out(), nullptr) : K5_E_BAD_CONTEXT_VERSION;
    if (rc == K5_E_BAD_CONTEXT_VERSION || rc == K5_E_NO_CONTEXT || rc == K5_E_CONTEXT_INVALID)
        return;
    principalText->setText(full.qstr());
    principalText->setFont(lightFont(principalText->font()));
    fillPrincipalAndRealm(principal_, realm_, manager.comboFill(manager.current()));
    password_->setFocus();
    if (const int32_t lifetime = manager.currentLifetime(); lifetime != 0)
        lifetime_->setLifetime(lifetime);
}

void AuthenticateDialog::accept()
{
    if (password_->text().isEmpty()) {
        password_->setFocus();
        k5amErrorMessage(0, K5_E_PASSWORD_REQUIRED);
        return;
    }
    ProfileOptions options; // the advanced section is never shown
    options.lifetime = lifetime_->lifetime();
    QString typed = password_->text();
    QByteArray password = typed.left(260).toUtf8();
    wipe(typed);
    wipe(password_);
    const int32_t rc = manager_.beginAuthenticate(principal_->currentText(), realm_->currentText(), options, password);
    explicit_bzero(password.data(), size_t(password.size()));
    done(rc);
}

int runAuthenticate(Manager &manager, QWidget *owner)
{
    // A mistyped password is said, and the dialog comes back for the same
    // principal with an empty password field, as ticket tools do.
    constexpr int32_t kPreauthFailed = K5_KDC_ERR_PREAUTH_FAILED, kWrongPassword = K5_E_INTEGRITY_FAILED;
    for (;;) {
        int32_t result;
        {
            AuthenticateDialog dialog(manager, owner);
            result = DialogRunner::run(dialog);
        }
        int32_t rc;
        {
            BusyCursor busy;
            rc = manager.finishAuthenticate(result);
        }
        if (rc != kPreauthFailed && rc != kWrongPassword)
            return rc;
        k5amErrorMessage(0, rc);
    }
}

// ---- Get Service Ticket

ServiceTicketDialog::ServiceTicketDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, tr("Get Service Ticket"), "IDD_SVCTKT_DLG", kCancelled), manager_(manager)
{
    QLabel *realmLabel = label(tr("Realm"), 11);
    QLabel *realm = label(tr("(Unknown)"), 397);
    host_ = edit(396);
    host_->setMaxLength(145);
    service_ = edit(395);
    service_->setMaxLength(259);
    auto *hl = new QLabel(tr("Host &name"), this);
    hl->setBuddy(host_);
    auto *sl = new QLabel(tr("&Service name"), this);
    sl->setBuddy(service_);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *grid = new QGridLayout;
    grid->addWidget(realmLabel, 0, 0);
    grid->addWidget(realm, 0, 1);
    grid->addWidget(hl, 1, 0);
    grid->addWidget(host_, 1, 1);
    grid->addWidget(sl, 2, 0);
    grid->addWidget(service_, 2, 1);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({ok, cancel, helpButton(504)}));
    host_->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
    connect(ok, &QPushButton::clicked, this, &ServiceTicketDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ServiceTicketDialog::reject);
    installContextHelp();

    LibString realmName;
    openingResult_ = manager.current() ? k5CtxGetRealm(manager.current(), realmName.out()) : K5_E_BAD_CONTEXT_VERSION;
    if (openingResult_ != 0)
        return;
    realm->setText(realmName.qstr());
    host_->setText(manager.rememberedHost());
    // Typing replaces last time's host; the service stays as it was.
    host_->selectAll();
    host_->setFocus();
    service_->setText(manager.rememberedService().isEmpty() ? QStringLiteral("host") : manager.rememberedService());
}

void ServiceTicketDialog::accept()
{
    manager_.rememberServiceTicket(host_->text().left(259), service_->text().left(259));
    done(0);
}

int runServiceTicket(Manager &manager, QWidget *owner)
{
    int32_t result;
    {
        ServiceTicketDialog dialog(manager, owner);
        if (dialog.openingResult() != 0)
            return dialog.openingResult();
        result = DialogRunner::run(dialog);
    }
    if (result != 0)
        return result;
    BusyCursor busy;
    return manager.getServiceTicket(manager.rememberedHost(), manager.rememberedService());
}

// ---- Change Password

ChangePasswordDialog::ChangePasswordDialog(Manager &manager, QWidget *owner)
    : ManagerDialog(owner, loadText(410), "PASSWORD_VERIFY", kCancelled)
{
    QLabel *principalLabel = label(tr("Principal"), 11);
    QLabel *principal = label(tr("(Unknown)"), 412);
    old_ = edit(413, true);
    new_ = edit(220, true);
    verify_ = edit(221, true);
    auto *grid = new QGridLayout;
    grid->addWidget(principalLabel, 0, 0);
    grid->addWidget(principal, 0, 1);
    int row = 1;
    for (auto [text, box] : {std::pair{tr("&Old password"), old_}, std::pair{tr("&New password"), new_},
                             std::pair{tr("&Verify new password"), verify_}}) {
        box->setMaxLength(127);
        auto *l = new QLabel(text, this);
        l->setBuddy(box);
        grid->addWidget(l, row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({ok, cancel, helpButton(503)}));
    old_->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
    connect(ok, &QPushButton::clicked, this, &ChangePasswordDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ChangePasswordDialog::reject);
    installContextHelp();

    LibString full;
    openingResult_ =
        manager.current() ? k5CtxGetPrincName(manager.current(), full.out(), nullptr) : K5_E_BAD_CONTEXT_VERSION;
    if (openingResult_ != 0)
        return;
    principal->setText(full.qstr());
    principal->setFont(lightFont(principal->font()));
}

void ChangePasswordDialog::accept()
{
    QString fresh = new_->text().left(128), verify = verify_->text().left(128);
    if (fresh != verify) {
        wipe(fresh);
        wipe(verify);
        MessageBox::show(this, loadText(411), loadText(410), K5UI_MB_ICONWARNING | K5UI_MB_OK);
        return;
    }
    QString old = old_->text().left(128);
    oldPassword_ = old.toUtf8();
    newPassword_ = fresh.toUtf8();
    wipe(old);
    wipe(fresh);
    wipe(verify);
    for (QLineEdit *box : {old_, new_, verify_})
        wipe(box);
    done(0);
}

void ChangePasswordDialog::takePasswords(QByteArray &oldPassword, QByteArray &newPassword)
{
    oldPassword = std::exchange(oldPassword_, {});
    newPassword = std::exchange(newPassword_, {});
}

int runChangePassword(Manager &manager, QWidget *owner, uint32_t ownerHandle)
{
    QByteArray oldPassword, newPassword;
    {
        ChangePasswordDialog dialog(manager, owner);
        if (dialog.openingResult() != 0)
            return dialog.openingResult();
        const int result = DialogRunner::run(dialog);
        if (result != 0)
            return result;
        dialog.takePasswords(oldPassword, newPassword);
    }
    BusyCursor busy;
    return manager.changePassword(ownerHandle, oldPassword, newPassword);
}

// ---- About

AboutDialog::AboutDialog(QWidget *owner)
    : ManagerDialog(owner, tr("About Lumetra Kavtec Manager"), "KA_IDD_ABOUT_DLG", 2)
{
    auto *icon = new QLabel(this);
    setControlId(icon, 504);
    icon->setPixmap(programIcon().pixmap(48, 48));
    auto *name = new QLabel(QString::fromLatin1(literal::kProgramName), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    QLabel *version = label(loadText(40).replace(QLatin1String("%s"), QLatin1String(literal::kProgramVersion)), 40);
    auto *product = new QLabel(QStringLiteral("Lumetra Kavtec\u00ae"), this);
    auto *notice = new QLabel(tr("Credentials manager for Kerberos 5 on this desktop.\n"
                                 "Part of the Lumetra Kavtec network-security suite."),
                              this);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *krb = new QLabel(tr("KRB5 Authentication"), this);
    QLabel *libraryVersion = label(loadText(41), 41);
    char buffer[30] = {};
    if (k5LibVersion(sizeof buffer, buffer) > 0 && buffer[0]) {
        buffer[sizeof buffer - 1] = '\0';
        libraryVersion->setText(loadText(41).replace(QLatin1String("%s"), QString::fromUtf8(buffer)));
    }
    libraryVersion->setFont(lightFont(libraryVersion->font()));
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    auto *text = new QVBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{name, version, product, notice, line, krb, libraryVersion})
        text->addWidget(w);
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttonRow({ok}));
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

} // namespace kvkapps
