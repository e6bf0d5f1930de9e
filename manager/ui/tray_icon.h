// The manager in the desktop's tray, and what keeps running beside the
// window: the tray icon (QSystemTrayIcon, which reaches StatusNotifierItem
// desktops and the classic tray) with the active profile's state in its
// image and tooltip and a menu of the usual commands; the automatic
// renewal; and the desktop notifications it gives. Closing the window with
// a tray present hides it (the KAPPS setting "CloseToTray", on unless 0);
// the first time, a notification says that the program keeps running.
#pragma once

#include "manager/core/auto_renewal.h"
#include "manager/core/notifier.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kvkapps {

class MainWindow;

// What the tray's image shows of the active profile's TGT.
enum class TrayState { None, Valid, EndsSoon, Expired };
TrayState trayStateOf(bool haveTgt, int32_t endtime, int32_t now);
// "alice@EXAMPLE.COM: 3 h 12 min left", "... expired", "No tickets".
QString trayToolTip(const QString &principal, TrayState state, int32_t left);

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // bus: the session bus of the notifications (a test's own in tests).
    TrayIcon(MainWindow &window, const QDBusConnection &bus);
    ~TrayIcon() override;

    // Shows the icon where the desktop has a tray, and starts the renewal.
    void start();
    void update(); // image, tooltip and menu from the manager's state
    // Another program (kvk switch) made another listed profile the desktop's
    // active one: the window follows, as its Set As Active Profile would.
    void followActiveProfile();

    TrayState state() const { return state_; }
    QString toolTip() const { return toolTip_; }
    QMenu *menu() { return &menu_; }
    AutoRenewal &renewal() { return renewal_; }
    Notifier &notifier() { return notifier_; }
    QSystemTrayIcon &icon() { return icon_; }
    // Closing the window hides it rather than ending the program.
    bool closeHides() const;
    void windowHidden(); // the first time: a notification that it keeps running
    void quit();

private:
    QIcon imageOf(TrayState state) const;
    void rebuildMenu();
    void toggleWindow();

    MainWindow &window_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    Notifier notifier_;
    AutoRenewal renewal_;
    QTimer tick_;
    QTimer follow_; // the desktop's active profile, which has no change notice
    TrayState state_ = TrayState::None;
    QString toolTip_;
    bool quitting_ = false;
    QString toldProblem_; // the standard cache's last problem told
    bool following_ = false; // selecting the tab shows changes that call back
};

} // namespace kvkapps
