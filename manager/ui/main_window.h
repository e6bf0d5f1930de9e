// The main window "Lumetra Kavtec Manager": menu, toolbar, tab control with
// its pages, status bar. It shows the core's state and forwards commands.
#pragma once

#include "manager/core/manager_state.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QSocketNotifier;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolBar;

namespace kavtec::ipc {
class WindowEndpoint;
}

namespace kvkapps {

class HiddenProfilePage;
class ProfilePage;
class WhatsThisMode;
class ContextHelp;

// The hooks where the configuration sheets plug in (commands 106 and 120).
struct ConfigurationSheets {
    std::function<void(QWidget *owner)> realms;
    std::function<void(QWidget *owner)> preferences;
};
ConfigurationSheets &configurationSheets();

class MainWindow : public QMainWindow, private Prompter {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    bool start();                    // the window's contents; false: the program ends
    Manager &manager() { return manager_; }
    void command(int id);
    QAction *action(int id) const;
    QTabBar *tabBar() const { return tabs_; }
    QToolBar *toolBar() const { return toolbar_; }
    ProfilePage *profilePage() const { return profilePage_; }
    HiddenProfilePage *hiddenPage() const { return hiddenPage_; }
    void raiseFromAnotherInstance();
    // The ticket-granting ticket's warning; with UpdateList also the time
    // each listed ticket has left (the list is new after every refresh).
    enum class TimeLeft { Keep, UpdateList };
    void checkExpiry(TimeLeft list = TimeLeft::Keep);
    QLabel *expiryWarning() const;
    void showTicketDetails(int row); // the details of the ticket list's row
    // The tray icon, when there is one: closing the window then hides it.
    void setTray(class TrayIcon *tray) { tray_ = tray; }
    class TrayIcon *tray() const { return tray_; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int message(const QString &text, const QString &caption, uint32_t style) override;
    void errorMessage(int32_t code) override;

    void buildMenu();
    void buildToolbar();
    void sync();
    void syncTabs();
    void applyToolbar(bool switchedOnByMenu);
    void focusControl(int id);
    void watchCurrentStorage();
    int saveDefaultsPrompt();
    void report(int32_t code);

    Manager manager_;
    std::map<int, QAction *> actions_;
    QToolBar *toolbar_ = nullptr;
    QTabBar *tabs_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    ProfilePage *profilePage_ = nullptr;
    HiddenProfilePage *hiddenPage_ = nullptr;
    QLabel *expiryText_ = nullptr;
    QPushButton *expiryButton_ = nullptr;
    bool expiryRenews_ = false; // the button renews (else it authenticates)
    QTimer *expiryTimer_ = nullptr;
    std::unique_ptr<kavtec::ipc::WindowEndpoint> endpoint_;
    QSocketNotifier *notifier_ = nullptr;
    std::string watched_;
    int32_t watchedMedia_ = 0;
    WhatsThisMode *whatsThis_ = nullptr;
    ContextHelp *contextHelp_ = nullptr;
    bool syncing_ = false;
    bool started_ = false;
    class TrayIcon *tray_ = nullptr;
    bool exiting_ = false; // Exit ends the program even with a tray
};

} // namespace kvkapps
