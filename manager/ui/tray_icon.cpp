/*
 * Keeps the tray icon, its tooltip and its menu in step with the manager's active profile, and
 * turns renewal events into desktop notifications. The constructor only connects signals and sets
 * intervals; start() shows the icon and sets the timers and the renewal going. The slower timer,
 * the manager's changed signal and a finished renewal lead to update(), which first follows the
 * desktop's active profile, then derives the state from the TGT's end time, and rebuilds the menu
 * last. Two flags, following_ and quitting_, mark the stretches in which a call made here may come
 * back into this object.
 */
#include "manager/ui/tray_icon.h"

#include "manager/core/autostart.h"
#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/settings.h"
#include "manager/ui/main_window.h"

#include "platform/registry/registry.h"

#include <kavtec/kvkrb5_status.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace kvkapps {

namespace {

// The caller's default comes back when the user's store cannot be opened or the settings key does
// not exist yet.
uint32_t readDword(const char *name, uint32_t missing)
{
    using namespace kavtec::reg;
    std::unique_ptr<Store> user;
    uint32_t value = missing;
    if (Store::open(Scope::User, user) == Status::Ok && user->keyExists(kSettingsKey))
        user->getDword(kSettingsKey, name, value);
    return value;
}

void writeDword(const char *name, uint32_t value)
{
    using namespace kavtec::reg;
    std::unique_ptr<Store> user;
    if (Store::open(Scope::User, user) == Status::Ok)
        user->setDword(kSettingsKey, name, value);
}

QString leftText(int32_t seconds)
{
    // Rounds up, so the last second still reads "1 min left" rather than 0: 61 s gives 2 min, and
    // 3541 s gives 60 and so "1 h 0 min left".
    const int32_t minutes = (seconds + 59) / 60;
    if (minutes >= 60)
        return QObject::tr("%1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
    return QObject::tr("%1 min left").arg(minutes);
}

} // namespace

TrayState trayStateOf(bool haveTgt, int32_t endtime, int32_t now)
{
    if (!haveTgt)
        return TrayState::None;
    // A ticket ending exactly now counts as expired, so the difference below is at least 1.
    if (endtime <= now)
        return TrayState::Expired;
    return endtime - now <= kEndsSoonSeconds ? TrayState::EndsSoon : TrayState::Valid;
}

QString trayToolTip(const QString &principal, TrayState state, int32_t left)
{
    switch (state) {
    case TrayState::None: return QObject::tr("%1: no tickets").arg(principal);
    case TrayState::Expired: return QObject::tr("%1: tickets expired").arg(principal);
    // Valid and EndsSoon share this text; left is used in no other state, so its value does not
    // matter for the two above. The two-argument arg() fills both places in one pass, so a percent
    // sign in the principal is not taken for a place marker.
    default: return QStringLiteral("%1: %2").arg(principal, leftText(left));
    }
}

TrayIcon::TrayIcon(MainWindow &window, const QDBusConnection &bus)
    : QObject(&window), window_(window), notifier_(bus, this), renewal_(window.manager(), this)
{
    icon_.setContextMenu(&menu_);
    // Only a plain click toggles the window; the context menu is opened by the icon itself.
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleWindow();
    });
    notifier_.setFallback([this](const QString &summary, const QString &body) {
        if (icon_.isVisible())
            icon_.showMessage(summary, body, QSystemTrayIcon::Warning);
    });
    connect(&notifier_, &Notifier::authenticateRequested, this, [this] {
        window_.show();
        window_.raise();
        window_.activateWindow();
        window_.command(ID_AUTHENTICATE);
    });
    const QString title = tr("Kavtec Manager");
    connect(&renewal_, &AutoRenewal::endsSoon, this, [this, title](const QString &who, int32_t end) {
        notifier_.notify(title, Notifier::endsSoonText(who, timeText(end)), Notifier::Action::Authenticate);
        update();
    });
    connect(&renewal_, &AutoRenewal::renewalFailed, this, [this, title](const QString &who, int32_t code, int32_t) {
        // The first failure is told; the retries go to the event log only.
        for (const ProfileEntry &e : window_.manager().profiles())
            if (fullName(e.context) == who && renewal_.failuresOf(e.context) > 1)
                return;
        LibString text;
        *text.out() = k5osRCString(code, nullptr);
        // The bare number stands in when the library gives no text for the code.
        notifier_.notify(title, Notifier::renewalFailedText(who, text ? text.qstr() : QString::number(code)));
    });
    connect(&renewal_, &AutoRenewal::expired, this, [this, title](const QString &who) {
        notifier_.notify(title, Notifier::expiredText(who), Notifier::Action::Authenticate);
        update();
    });
    connect(&renewal_, &AutoRenewal::renewed, this, [this] { update(); });
    connect(&window.manager(), &Manager::changed, this, [this] { update(); });
    // Two seconds bounds how long a switch made by another program goes unnoticed; the slower
    // timer below keeps the minutes in the tooltip current.
    follow_.setInterval(2000);
    connect(&follow_, &QTimer::timeout, this, &TrayIcon::followActiveProfile);
    tick_.setInterval(30 * 1000);
    connect(&tick_, &QTimer::timeout, this, &TrayIcon::update);
}

// menu_ is declared after icon_ and so is destroyed before it; detaching it here keeps the icon
// from holding a dead menu.
TrayIcon::~TrayIcon() { icon_.setContextMenu(nullptr); }

void TrayIcon::start()
{
    // Runs before show() so that the icon already has its image and tooltip when it appears. The
    // timers and the renewal start even on a desktop without a tray.
    update();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        icon_.show();
    tick_.start();
    follow_.start();
    renewal_.setEnabled(readAutoRenewSetting());
}

bool TrayIcon::closeHides() const
{
    // quitting_ lets a close during quit() go through, and without a visible icon a hidden window
    // could not be brought back from the tray. A missing setting counts as on.
    return !quitting_ && icon_.isVisible() && readDword("CloseToTray", 1) != 0;
}

void TrayIcon::windowHidden()
{
    if (readDword("KeepsRunningShown", 0) != 0)
        return;
    writeDword("KeepsRunningShown", 1);
    notifier_.notify(tr("Kavtec Manager"),
                     tr("The manager keeps running in the tray and renews the tickets. Quit it from the tray's menu."));
}

void TrayIcon::quit()
{
    quitting_ = true;
    window_.command(ID_APP_EXIT);
    // A hidden window's close does not end the event loop by itself.
    if (window_.manager().closing())
        QApplication::quit();
    // If the exit did not go through, closing the window must hide it again.
    quitting_ = false;
}

void TrayIcon::toggleWindow()
{
    if (window_.isVisible()) {
        window_.hide();
    } else {
        window_.show();
        window_.raise();
        window_.activateWindow();
    }
    // The Show/Hide entry takes its text from the window's visibility, which has just changed.
    rebuildMenu();
}

QIcon TrayIcon::imageOf(TrayState state) const
{
    // The program's image with a mark of the state in its corner.
    QPixmap pixmap = QIcon(QStringLiteral(":/kvkapps/kvkapps.svg")).pixmap(64, 64);
    if (pixmap.isNull()) {
        // QPainter needs a pixmap that is not null, so without the program's image the mark is
        // drawn on a transparent square.
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
    }
    QColor mark;
    switch (state) {
    case TrayState::Valid: mark = QColor(0x2e, 0x9d, 0x3a); break;
    case TrayState::EndsSoon: mark = QColor(0xe0, 0xa0, 0x00); break;
    case TrayState::Expired: mark = QColor(0xc8, 0x20, 0x20); break;
    case TrayState::None: mark = QColor(0x80, 0x80, 0x80); break;
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(mark);
    // The outline is centred on the circle's edge: 36 + 26 + 1.5 = 63.5, just inside the 64 units
    // of the image.
    p.drawEllipse(QRectF(36, 36, 26, 26));
    return QIcon(pixmap);
}

void TrayIcon::followActiveProfile()
{
    Manager &m = window_.manager();
    if (following_ || m.closing() || m.hiddenActive())
        return;
    OwnedContext desktop;
    std::string name, activeName;
    int32_t media = 0, activeMedia = 0;
    if (k5CtxInit(1, nullptr, nullptr, nullptr, 0, desktop.out()) != 0 || !storageOf(desktop.get(), name, media))
        return;
    // Profiles are compared by storage medium and file, not by principal; when the active one
    // already matches there is nothing to follow.
    if (m.active() && storageOf(m.active(), activeName, activeMedia) && activeMedia == media &&
        sameFile(activeName, name))
        return;
    const auto &tabs = m.tabs();
    // The last tab is left out: with three tabs, 0 and 1 are looked at. If no listed profile
    // matches, the selection stays as it is.
    for (int i = 0; i + 1 < int(tabs.size()); ++i) {
        std::string tabName;
        int32_t tabMedia = 0;
        if (storageOf(tabs[size_t(i)].data, tabName, tabMedia) && tabMedia == media && sameFile(tabName, name)) {
            // Both calls below can raise the manager's changed signal, which runs update() and so
            // this method again; the flag makes that inner call return at once.
            following_ = true;
            m.selectTab(i);
            m.setAsActive();
            following_ = false;
            return;
        }
    }
}

void TrayIcon::update()
{
    followActiveProfile();
    // A standard cache the other Kerberos programs read but this suite
    // cannot write: said once, with what to set instead.
    LibString problem;
    if (k5ccStandardCacheProblem(problem.out()) == 0 && problem) {
        const QString text = problem.qstr();
        // The timer comes by here every 30 seconds; comparing with the last text told keeps the
        // same problem from being announced each time, while a different one is.
        if (text != toldProblem_) {
            toldProblem_ = text;
            notifier_.notify(tr("Kavtec Manager"),
                             tr("The other Kerberos programs of this desktop do not see these tickets: %1.").arg(text));
        }
    }
    Manager &m = window_.manager();
    Ctx *active = m.active();
    TgtTimes times;
    const bool have = active && readTgtTimes(active, times);
    const int32_t now = k5osGetLocalTime(nullptr);
    const TrayState state = trayStateOf(have, times.end, now);
    const QString who = active ? fullName(active) : tr("No profile");
    toolTip_ = trayToolTip(who, state, times.end - now);
    icon_.setToolTip(toolTip_);
    // The image is redrawn only on a change of state. The null check covers the first call, when
    // state_ already is None and a profile without tickets would otherwise get no image.
    if (state != state_ || icon_.icon().isNull())
        icon_.setIcon(imageOf(state));
    state_ = state;
    rebuildMenu();
}

void TrayIcon::rebuildMenu()
{
    menu_.clear();
    Manager &m = window_.manager();
    auto add = [this](const QString &text, const char *name, auto slot) {
        QAction *a = menu_.addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(tr("&Authenticate..."), "trayAuthenticate", [this] {
        window_.show();
        window_.command(ID_AUTHENTICATE);
    });
    QAction *renew = add(tr("&Renew"), "trayRenew", [this] {
        const int32_t rc = window_.manager().renewActiveTgt();
        // A renewal the user cancelled is no error to report.
        if (rc != 0 && rc != K5_E_CANCELED)
            k5amErrorMessage(0, rc);
        update();
    });
    renew->setEnabled(m.activeTgtRenewable());
    add(tr("&Clear Tickets"), "trayClear", [this] {
        // Clear asks about the current profile: the active one is shown first.
        window_.command(ID_CLEAR_TICKETS);
        update();
    });
    menu_.addSeparator();
    QMenu *profiles = menu_.addMenu(tr("&Profiles"));
    profiles->setObjectName(QStringLiteral("trayProfiles"));
    // The group is exclusive, so one profile at most carries the check mark.
    auto *group = new QActionGroup(profiles);
    const auto &tabs = m.tabs();
    for (int i = 0; i + 1 < int(tabs.size()); ++i) {
        QAction *a = profiles->addAction(tabs[size_t(i)].text);
        a->setCheckable(true);
        a->setChecked(tabs[size_t(i)].data == m.active());
        a->setActionGroup(group);
        // The entry holds the tab's position, not the profile, so the menu must be rebuilt
        // whenever the tabs change.
        connect(a, &QAction::triggered, this, [this, i] {
            Manager &mm = window_.manager();
            mm.selectTab(i);
            mm.setAsActive();
            update();
        });
    }
    menu_.addSeparator();
    QAction *login = add(tr("Start at &Login"), "trayStartAtLogin", [this](bool on) {
        if (!setStartAtLogin(on, QApplication::applicationFilePath()))
            k5amErrorMessage(0, K5_E_CC_OPEN);
        // Reads the setting back, so after a failure the check mark shows what really holds and
        // not what was clicked.
        rebuildMenu();
    });
    login->setCheckable(true);
    login->setChecked(startsAtLogin());
    add(tr("&Options..."), "trayOptions", [this] {
        window_.show();
        window_.raise();
        window_.command(ID_OPTIONS);
        rebuildMenu();
    });
    add(window_.isVisible() ? tr("&Hide Window") : tr("&Show Window"), "trayShowHide", [this] { toggleWindow(); });
    add(tr("&Quit"), "trayQuit", [this] { quit(); });
}

} // namespace kvkapps
