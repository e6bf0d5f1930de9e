#include "manager/ui/library_dialogs.h"

#include "manager/ui/images.h"
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5_status.h>

#include <QApplication>
#include <QComboBox>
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

QWidget *ownerWindow() { return QApplication::activeWindow(); }

int32_t messageBox(void *, uint32_t, const char *text, const char *caption, uint32_t style)
{
    return MessageBox::show(ownerWindow(), QString::fromUtf8(text ? text : ""), QString::fromUtf8(caption ? caption : ""),
                            style);
}

int32_t readPassword(void *, uint32_t, const char *principal, char *buffer, int32_t size, int32_t *length,
                     const char *helpFile, int32_t helpTopic)
{
    *length = 0;
    PasswordDialog dialog(ownerWindow(), QString::fromUtf8(principal ? principal : "(Unknown)"), size - 1, helpFile,
                          helpTopic);
    const int result = DialogRunner::run(dialog);
    QString typed = dialog.passwordBox()->text();
    dialog.passwordBox()->clear();
    if (result != 0) {
        std::memset(static_cast<void *>(typed.data()), 0, size_t(typed.size()) * sizeof(QChar));
        return K5_E_CANCELED;
    }
    QByteArray bytes = typed.toUtf8();
    std::memset(static_cast<void *>(typed.data()), 0, size_t(typed.size()) * sizeof(QChar));
    const int32_t n = std::min<int32_t>(int32_t(bytes.size()), size - 1);
    std::memcpy(buffer, bytes.constData(), size_t(n));
    buffer[n] = '\0';
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    *length = n;
    return 0;
}

int32_t initialConfig(void *, K5UiInitialConfig *request)
{
    InitialConfigDialog dialog(ownerWindow(), *request);
    if (DialogRunner::run(dialog) != 0)
        return K5_E_CANCELED;
    const QByteArray principal = dialog.principal().left(259).toUtf8();
    const QByteArray realm = dialog.realm().left(259).toUtf8();
    std::snprintf(request->principal, sizeof request->principal, "%s", principal.constData());
    std::snprintf(request->realm, sizeof request->realm, "%s", realm.constData());
    return 0;
}

QHBoxLayout *buttonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace

void installQtUiProvider()
{
    K5UiProvider provider{};
    provider.messageBox = messageBox;
    provider.readPassword = readPassword;
    provider.initialConfig = initialConfig;
    k5osSetUiProvider(&provider);
}

PasswordDialog::PasswordDialog(QWidget *owner, const QString &principal, int maxLength, const char *helpFile,
                               int helpTopic)
    : ManagerDialog(owner, tr("Lumetra Kavtec"), "PASSWORD", 104, libraryDialogsHelpTable())
{
    QLabel *label = this->label(tr("Principal"), 11);
    QLabel *name = this->label(principal, 13);
    name->setFont(lightFont(name->font()));
    password_ = edit(20, true);
    password_->setMaxLength(std::max(0, maxLength));
    password_->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    auto *pl = new QLabel(tr("&Password"), this);
    pl->setBuddy(password_);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    QPushButton *help = button(tr("Help"), 42);
    const QString file = QString::fromUtf8(helpFile ? helpFile : "KVKAPPS.HLP>ref");
    connect(help, &QPushButton::clicked, this, [this, helpTopic] { showHelpTopic(this, uint32_t(helpTopic)); });
    Q_UNUSED(file);
    auto *grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(pl, 1, 0);
    grid->addWidget(password_, 1, 1);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttonRow({ok, cancel, help}));
    connect(ok, &QPushButton::clicked, this, [this] { done(0); });
    connect(cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
    password_->setFocus();
    installContextHelp();
}

InitialConfigDialog::InitialConfigDialog(QWidget *owner, const K5UiInitialConfig &request)
    : ManagerDialog(owner, tr("Initial Configuration"), "CONFIG_DEFAULT", 104, libraryDialogsHelpTable())
{
    QGroupBox *box = group(tr("Initial configuration"), 66);
    auto *text = new QLabel(tr("Since this is the first time you are using Lumetra Kavtec your user settings are not "
                               "configured.  Please verify that the Principal and Realm names are correct."),
                            box);
    text->setWordWrap(true);
    setControlId(text, 65);
    (new QVBoxLayout(box))->addWidget(text);
    principal_ = edit(61);
    principal_->setMaxLength(259);
    auto *pl = new QLabel(tr("Default principal"), this);
    realm_ = new QComboBox(this);
    setControlId(realm_, 62);
    realm_->setObjectName(QStringLiteral("combo62"));
    auto *rl = new QLabel(tr("Default realm"), this);
    QPushButton *ok = button(tr("OK"), 1);
    ok->setDefault(true);
    QPushButton *cancel = button(tr("Cancel"), 2);
    QPushButton *help = button(tr("Help"), 42);
    const uint32_t topic = uint32_t(request.helpTopic ? request.helpTopic : 86);
    connect(help, &QPushButton::clicked, this, [this, topic] { showHelpTopic(this, topic); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(pl);
    layout->addWidget(principal_);
    layout->addWidget(rl);
    layout->addWidget(realm_);
    layout->addLayout(buttonRow({ok, cancel, help}));
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);

    if (request.proposedPrincipal)
        principal_->setText(QString::fromUtf8(request.proposedPrincipal));
    ok->setEnabled(!principal_->text().isEmpty());
    // The configured realms are offered whether or not one is proposed, so
    // that a user without a proposal can still pick one.
    QStringList realms;
    for (int32_t i = 0; i < request.realmCount; ++i)
        if (request.realms && request.realms[i])
            realms << QString::fromUtf8(request.realms[i]).left(259);
    realms.sort();
    realm_->addItems(realms);
    if (request.proposedRealm)
        realm_->setCurrentIndex(realms.indexOf(QString::fromUtf8(request.proposedRealm)));
    connect(principal_, &QLineEdit::textChanged, this, [this, ok] { ok->setEnabled(!principal_->text().isEmpty()); });
    connect(ok, &QPushButton::clicked, this, [this] { done(0); });
    connect(cancel, &QPushButton::clicked, this, &InitialConfigDialog::reject);
    installContextHelp();
}

QString InitialConfigDialog::principal() const { return principal_->text(); }
QString InitialConfigDialog::realm() const { return realm_->currentText(); }

} // namespace kvkapps
