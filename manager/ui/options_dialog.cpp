/*
 * Builds a form from the stored options and writes the user's changes back only on OK. The options
 * read at opening stay in before_, while shown() reads the widgets into a fresh value; accept()
 * hands both to writeOptions() and copies the new value to after_ only if that succeeds. After
 * Cancel or a refused value after() therefore still equals before(). sync() keeps the path
 * controls in step with the three radio buttons, at each toggle and once at the end of
 * construction.
 */
#include "manager/ui/options_dialog.h"

#include "manager/core/library.h"
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace kvkapps {

// after_ is copied from before_, which works because the header declares before_ first and members
// are initialised in that order. The widgets are filled from before_ as well, so OK without a
// change writes the same choices.
OptionsDialog::OptionsDialog(QWidget *owner)
    : ManagerDialog(owner, tr("Options"), "options", QDialog::Rejected), before_(readOptions()), after_(before_)
{
    auto check = [this](const QString &text, const char *name, bool on) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(QLatin1String(name));
        box->setChecked(on);
        return box;
    };
    autoRenew_ = check(tr("&Renew renewable tickets automatically, without a password"), "optionAutoRenew",
                       before_.autoRenew);
    closeToTray_ = check(tr("&Keep running in the tray when the window is closed"), "optionCloseToTray",
                         before_.closeToTray);
    startAtLogin_ = check(tr("&Start at login, in the tray"), "optionStartAtLogin", before_.startAtLogin);
    auto *running = new QGroupBox(tr("Running"), this);
    auto *runningLayout = new QVBoxLayout(running);
    runningLayout->addWidget(autoRenew_);
    runningLayout->addWidget(closeToTray_);
    runningLayout->addWidget(startAtLogin_);

    auto *standard = new QGroupBox(tr("Tickets for the other Kerberos programs"), this);
    auto *intro = new QLabel(tr("The tickets of the active profile are also written to the standard credentials "
                                "cache, which ssh, browsers and the desktop's other Kerberos programs read."),
                             standard);
    intro->setWordWrap(true);
    off_ = new QRadioButton(tr("O&ff"), standard);
    off_->setObjectName(QStringLiteral("standardCacheOff"));
    byDefault_ = new QRadioButton(tr("&Default file:"), standard);
    byDefault_->setObjectName(QStringLiteral("standardCacheDefault"));
    const DefaultStandardCache defaults = defaultStandardCache();
    defaultPath_ = new QLabel(defaults.text, standard);
    defaultPath_->setObjectName(QStringLiteral("standardCacheDefaultPath"));
    defaultPath_->setWordWrap(true);
    defaultPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped texts keep the room they need at the width they are given,
    // whatever the font and scale (a dialog's layout does not grow for them).
    const int textWidth = fontMetrics().averageCharWidth() * 56;
    // The default path shares its row with a radio button, so it gets 14 average characters less
    // than the intro: 42 instead of 56. The minimum height must be computed from that same width,
    // or the wrapped lines would be cut off.
    for (QLabel *wrapped : {intro, defaultPath_}) {
        const int width = wrapped == intro ? textWidth : textWidth - fontMetrics().averageCharWidth() * 14;
        wrapped->setMinimumWidth(width);
        wrapped->setMinimumHeight(wrapped->heightForWidth(width));
    }
    file_ = new QRadioButton(tr("&This file:"), standard);
    file_->setObjectName(QStringLiteral("standardCacheFile"));
    path_ = new QLineEdit(before_.standardCacheFile, standard);
    path_->setObjectName(QStringLiteral("standardCachePath"));
    path_->setMinimumWidth(fontMetrics().averageCharWidth() * 36);
    browse_ = new QPushButton(tr("B&rowse..."), standard);
    browse_->setObjectName(QStringLiteral("standardCacheBrowse"));
    // The group gives one signal for all three buttons. Moving the choice toggles two of them, so
    // sync() runs twice, which is harmless because it only reads the current state.
    auto *choice = new QButtonGroup(this);
    for (QRadioButton *r : {off_, byDefault_, file_})
        choice->addButton(r);
    // The stored choice is set before buttonToggled is connected, so nothing reacts to it here;
    // the sync() at the end of the constructor sets the first enabled state.
    switch (before_.standardCache) {
    case Options::StandardCache::Off: off_->setChecked(true); break;
    case Options::StandardCache::Default: byDefault_->setChecked(true); break;
    case Options::StandardCache::File: file_->setChecked(true); break;
    }
    auto *standardLayout = new QVBoxLayout(standard);
    standardLayout->addWidget(intro);
    auto *grid = new QGridLayout;
    standardLayout->addLayout(grid);
    grid->addWidget(off_, 1, 0, 1, 3);
    grid->addWidget(byDefault_, 2, 0);
    grid->addWidget(defaultPath_, 2, 1, 1, 2);
    grid->addWidget(file_, 3, 0);
    grid->addWidget(path_, 3, 1);
    grid->addWidget(browse_, 3, 2);
    grid->setColumnStretch(1, 1);
    connect(choice, &QButtonGroup::buttonToggled, this, [this] { sync(); });
    connect(browse_, &QPushButton::clicked, this, &OptionsDialog::chooseFile);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("optionsOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    buttons->addButton(helpButton(601), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(running);
    layout->addWidget(standard);
    layout->addWidget(buttons);
    sync();
    installContextHelp();
}

// Only the enabled state changes. A typed path stays in the field while another choice is selected
// and is there again when the user comes back to the file.
void OptionsDialog::sync()
{
    path_->setEnabled(file_->isChecked());
    browse_->setEnabled(file_->isChecked());
    defaultPath_->setEnabled(byDefault_->isChecked());
}

void OptionsDialog::chooseFile()
{
    const QString current = path_->text().trimmed();
    // An empty field starts the file dialog at the per-user name in /tmp: user id 1000 gives the
    // directory /tmp and the name krb5cc_1000. Otherwise the typed path is split the same way.
    const QFileInfo info(current.isEmpty() ? QStringLiteral("/tmp/krb5cc_%1").arg(::getuid()) : current);
    const auto chosen =
        FileDialog::run(this, {FileDialog::Kind::Save, tr("Standard Credentials Cache"), info.absolutePath(),
                               info.fileName(), {tr("All Files (*)")}});
    if (!chosen)
        return;
    path_->setText(*chosen);
    // Runs after the cancel check, so a cancelled file dialog changes neither the path nor the
    // choice.
    file_->setChecked(true);
}

Options OptionsDialog::shown() const
{
    Options o;
    o.autoRenew = autoRenew_->isChecked();
    o.closeToTray = closeToTray_->isChecked();
    o.startAtLogin = startAtLogin_->isChecked();
    // File is what remains when neither of the other two buttons is checked.
    o.standardCache = off_->isChecked()         ? Options::StandardCache::Off
                      : byDefault_->isChecked() ? Options::StandardCache::Default
                                                : Options::StandardCache::File;
    // The path is taken over only for File. With Off or Default the result keeps the initial
    // standardCacheFile of Options, so a path left in the disabled field is not passed on.
    if (o.standardCache == Options::StandardCache::File)
        o.standardCacheFile = path_->text().trimmed();
    return o;
}

// Replaces the plain closing of the dialog on OK: the dialog ends only after the options were
// written, and each failure returns with the dialog still open and the entries kept.
void OptionsDialog::accept()
{
    const Options wanted = shown();
    QString why;
    int32_t rc = K5_OK;
    // A missing file name is caught before writeOptions() is called. shown() has already trimmed
    // the path, so one made only of spaces counts as empty too.
    if (wanted.standardCache == Options::StandardCache::File && wanted.standardCacheFile.isEmpty()) {
        why = tr("Name the file of the standard credentials cache, or choose another way.");
        rc = K5_E_INVALID_ARGUMENT;
    } else {
        rc = writeOptions(before_, wanted, QApplication::applicationFilePath(), why);
    }
    // The message comes from the first source that has one: the text in why, then the library's
    // text for the code, then the bare number.
    if (rc != K5_OK) {
        // The library's own words for a refused value; nothing was stored.
        if (why.isEmpty()) {
            LibString text;
            *text.out() = k5osRCString(rc, nullptr);
            why = text ? text.qstr() : QString::number(rc);
        }
        MessageBox::show(this, why, tr("Options"),
                         K5UI_MB_OK | K5UI_MB_ICONWARNING);
        // Puts the cursor in the path with its text selected, so the next typing replaces it. For
        // the other choices the field is disabled and could not take the focus.
        if (wanted.standardCache == Options::StandardCache::File) {
            path_->setFocus();
            path_->selectAll();
        }
        return;
    }
    // Must be set before done(), which ends the dialog and notifies whoever waits for it; they may
    // read after() at once.
    after_ = wanted;
    done(QDialog::Accepted);
}

} // namespace kvkapps
