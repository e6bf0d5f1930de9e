/*
 * Shows the manager's state in one window and turns user commands, storage messages and timer
 * ticks into calls on Manager. Menu, toolbar and page commands meet in command(); the manager's
 * changed signal leads to sync(), which brings tabs, page and menu actions in line with the model.
 * The constructor builds and connects the widgets, and start() must follow to load the settings,
 * start the manager, fix the size and begin watching. Until then started_ keeps activation and
 * close events away from the manager.
 */
#include "manager/ui/main_window.h"
#include "manager/ui/tray_icon.h"

#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/strings.h"
#include "manager/ui/help.h"
#include "manager/ui/images.h"
#include "manager/ui/options_dialog.h"
#include "manager/ui/pages.h"
#include "manager/ui/profile_dialogs.h"
#include "manager/ui/seams.h"
#include "manager/ui/ticket_dialogs.h"
#include "common/screen_fit.h"
#include "manager/ui/ticket_details.h"
#include "manager/ui/whats_this.h"

#include "platform/ipc/ipc.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kvkapps {

namespace {

// The message the library posts when a watched storage changes.
constexpr uint32_t kStorageChanged = 0x8000 + 0x4B;
// The ticket-granting ticket's warning starts this long before it expires.
constexpr int32_t kExpiryWarningSeconds = 600;

} // namespace

// One instance for the whole program, handed out by reference so that its callbacks can be set
// from outside. They may be empty, so command() tests each before calling it.
ConfigurationSheets &configurationSheets()
{
    static ConfigurationSheets sheets;
    return sheets;
}

// The manager gets a reference to a window that has no widgets yet. The constructor only connects
// to its signals; start() is what sets it working.
MainWindow::MainWindow() : manager_(*this)
{
    setObjectName(QStringLiteral("IDD_KRB_MANAGER2"));
    setWindowTitle(QString::fromLatin1(literal::kProgramName));
    setWindowIcon(programIcon());
    statusBar()->setFont(lightFont(statusBar()->font()));
    statusBar()->setSizeGripEnabled(false); // the window keeps the size of its contents
    buildMenu();
    buildToolbar();

    auto *central = new QWidget(this);
    tabs_ = new QTabBar(central);
    tabs_->setObjectName(QStringLiteral("tab160"));
    setControlId(tabs_, 160);
    tabs_->setFont(lightFont(tabs_->font()));
    tabs_->setExpanding(false);
    tabs_->setIconSize(QSize(19, 17));
    pages_ = new QStackedWidget(central);
    profilePage_ = new ProfilePage(pages_);
    pages_->addWidget(profilePage_);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(tabs_);
    layout->addWidget(pages_, 1);
    layout->setSpacing(0);
    setCentralWidget(central);

    // currentChanged also fires when syncTabs adds, removes or selects tabs. Without the syncing_
    // test, redrawing the model would come back as a choice made by the user.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!syncing_)
            manager_.selectTab(index);
    });
    connect(profilePage_, &ProfilePage::command, this, &MainWindow::command);
    connect(profilePage_, &ProfilePage::detailsWanted, this, &MainWindow::showTicketDetails);
    connect(&manager_, &Manager::changed, this, &MainWindow::sync);
    connect(&manager_, &Manager::focusRequested, this, &MainWindow::focusControl);
    connect(&manager_, &Manager::currentProfileChanged, this, &MainWindow::watchCurrentStorage);

    // The remaining lifetime and the warning before the ticket-granting
    // ticket expires; outside every operation the window runs.
    expiryText_ = new QLabel(this);
    expiryText_->setObjectName(QStringLiteral("expiryWarning"));
    expiryButton_ = new QPushButton(tr("Authenticate..."), this);
    expiryButton_->setObjectName(QStringLiteral("expiryAuthenticate"));
    expiryButton_->setFlat(true);
    statusBar()->addPermanentWidget(expiryText_);
    statusBar()->addPermanentWidget(expiryButton_);
    expiryText_->hide();
    expiryButton_->hide();
    // expiryRenews_ was stored together with the button's text, so a click does what the button
    // says even if the ticket has changed since.
    connect(expiryButton_, &QPushButton::clicked, this, [this] {
        // A renewable ticket is renewed without a password; any other is
        // replaced by authenticating again.
        if (expiryRenews_) {
            const int32_t rc = manager_.renewActiveTgt();
            report(rc);
            checkExpiry(TimeLeft::UpdateList);
            return;
        }
        // The warning is about the active profile, but ID_AUTHENTICATE works with the current one,
        // so the active profile's tab is selected first, unless it already is.
        for (int i = 0; i < int(manager_.tabs().size()); ++i)
            if (manager_.tabs()[size_t(i)].data == manager_.active() && manager_.selectedTab() != i)
                manager_.selectTab(i);
        command(ID_AUTHENTICATE);
    });
    expiryTimer_ = new QTimer(this);
    // The warning counts whole minutes, so a check every 30 seconds keeps the shown number at most
    // half a minute behind.
    expiryTimer_->setInterval(30 * 1000);
    connect(expiryTimer_, &QTimer::timeout, this, [this] { checkExpiry(TimeLeft::UpdateList); });

    endpoint_ = std::make_unique<kavtec::ipc::WindowEndpoint>();
    if (endpoint_->valid()) {
        // The notifier fires as long as unread data waits on the descriptor, so the handler reads
        // until receive returns false. A burst of messages thus ends in a single refresh.
        notifier_ = new QSocketNotifier(endpoint_->fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            kavtec::ipc::WindowMessage m{};
            bool any = false;
            while (endpoint_->receive(m, 0))
                any = any || m.message == kStorageChanged;
            // The messages are used up even when no refresh follows, during shutdown or while the
            // hidden-profile page is open.
            if (any && !manager_.closing() && !manager_.hiddenPageExists())
                manager_.refresh();
        });
    }
    whatsThis_ = new WhatsThisMode(this);
    // Comes last because the filter reaches only children that exist by now; sync() adds the
    // hidden-profile page later through watch. F1 is ignored here since it is the shortcut of the
    // help contents.
    contextHelp_ = new ContextHelp(this, managerHelpTable(), ContextHelp::F1::Ignored);
}

MainWindow::~MainWindow()
{
    // A registered storage is given up while the endpoint still exists, with the same name and
    // media it was registered with. watched_ is empty when nothing was registered.
    if (!watched_.empty())
        k5ccRegisterNotify(0, endpoint_ ? endpoint_->handle() : 0, kStorageChanged, 0, 0, watched_.c_str(),
                           watchedMedia_);
    manager_.releaseProfiles();
}

void MainWindow::buildMenu()
{
    struct Item {
        int id;
        const char *text;
    };
    // The id serves as object name, help number, status text number and command at once. The entry
    // in actions_ lets sync() and command() find the action again.
    auto add = [this](QMenu *menu, int id, const QString &text) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QStringLiteral("action%1").arg(id));
        a->setProperty("controlId", id);
        a->setStatusTip(loadText(id));
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
        actions_[id] = a;
        return a;
    };
    const QList<std::pair<const char *, QList<Item>>> menus = {
        {"&Credentials",
         {{ID_NEW_PROFILE, "&New Principal Profile..."},
          {ID_REMOVE_PROFILE, "&Remove Principal Profile"},
          {ID_IMPORT_PROFILE, "&Import Principal Profile..."},
          {0, nullptr},
          {ID_AUTHENTICATE, "&Authenticate..."},
          {ID_CLEAR_TICKETS, "&Clear Tickets"},
          {ID_CLEAR_ALL_TICKETS, "Clear All &Tickets"},
          {ID_SERVICE_TICKET, "&Get Service Ticket..."},
          {0, nullptr},
          {ID_APP_EXIT, "E&xit"}}},
        {"&View", {{ID_VIEW_TOOLBAR, "&Toolbar"}}},
        {"&Tools", {{ID_CHANGE_PASSWORD, "&Change Password..."}, {0, nullptr}, {ID_OPTIONS, "&Options..."}}},
        {"C&onfiguration",
         {{ID_CONFIGURE_REALMS, "&Configure Realms..."}, {ID_PREFERENCES, "&Preferences..."}, {0, nullptr},
          {ID_CLEAR_ON_SHUTDOWN, "Clear &All Tickets On Shutdown"}}},
        {"&Help",
         {{ID_HELP_TOPICS, "&Help Topics"},
          {ID_WHATS_THIS, "&What's This?"},
          {0, nullptr},
          {ID_APP_ABOUT, "&About..."}}},
    };
    // Menus are numbered in the order of the list, and the number picks the status text, so moving
    // a menu also moves the texts.
    int popup = IDM_FIRST_POPUP;
    for (const auto &[title, items] : menus) {
        QMenu *menu = menuBar()->addMenu(tr(title));
        menu->setObjectName(QStringLiteral("menu%1").arg(popup));
        menu->menuAction()->setStatusTip(loadText(popup));
        ++popup;
        for (const Item &item : items) {
            if (item.id == 0)
                menu->addSeparator();
            else
                add(menu, item.id, tr(item.text));
        }
    }
    // Every id used with actions_[] must stay in the menu list above: for a missing one the
    // operator inserts a null pointer, and the call through it would crash.
    actions_[ID_VIEW_TOOLBAR]->setCheckable(true);
    actions_[ID_CLEAR_ON_SHUTDOWN]->setCheckable(true);
    // Accelerator table 130: F1 help contents, F3 realms configuration.
    actions_[ID_HELP_TOPICS]->setShortcut(QKeySequence(Qt::Key_F1));
    actions_[ID_HELP_TOPICS]->setShortcutContext(Qt::WindowShortcut);
    actions_[ID_CONFIGURE_REALMS]->setShortcut(QKeySequence(Qt::Key_F3));
    actions_[ID_CONFIGURE_REALMS]->setShortcutContext(Qt::WindowShortcut);
    // Shift+F1 enters "What's This?" mode, as on every desktop.
    actions_[ID_WHATS_THIS]->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    actions_[ID_WHATS_THIS]->setShortcutContext(Qt::WindowShortcut);
}

void MainWindow::buildToolbar()
{
    toolbar_ = new QToolBar(tr("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("toolbar501"));
    toolbar_->setProperty("controlId", 501);
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(19, 16));
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    struct Entry {
        int id;
        int image;
        int tip;
    };
    // In the entries below, an id of 0 stands for a separator. The tooltip has its own text
    // number, while the status text goes by the command id as in the menu.
    toolbar_->addSeparator();
    const Entry entries[] = {{ID_AUTHENTICATE, 0, 319}, {0, 0, 0},
                             {ID_NEW_PROFILE, 1, 363},  {ID_REMOVE_PROFILE, 2, 362}, {ID_CLEAR_ALL_TICKETS, 4, 358},
                             {0, 0, 0},                 {ID_WHATS_THIS, 3, 322}};
    for (const Entry &e : entries) {
        if (e.id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        // These actions are separate from the menu's and are not kept in actions_, so sync() does
        // not gray them. A click on a disabled command is stopped in command(), which looks at the
        // menu action.
        auto *a = new QAction(toolbarImage(e.image), loadText(e.tip), toolbar_);
        a->setObjectName(QStringLiteral("tool%1").arg(e.id));
        a->setToolTip(loadText(e.tip));
        a->setStatusTip(loadText(e.id));
        connect(a, &QAction::triggered, this, [this, id = e.id] { command(id); });
        toolbar_->addAction(a);
    }
    toolbar_->addSeparator();
}

// Null for commands without a menu entry, such as ID_PAGE_AUTHENTICATE; command() treats those as
// enabled.
QAction *MainWindow::action(int id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

bool MainWindow::start()
{
    // The settings come first because the check marks are read from them. setChecked does not emit
    // triggered, so setting the marks runs no command.
    manager_.loadSettings();
    actions_[ID_CLEAR_ON_SHUTDOWN]->setChecked(manager_.clearOnShutdown());
    actions_[ID_VIEW_TOOLBAR]->setChecked(manager_.toolbarChecked());
    if (!manager_.start())
        return false;
    started_ = true;
    sync();
    // The window is as large as its contents and not resized by the user;
    // on a screen too small for it (a large scale factor) the ticket list
    // gives up rows until the window fits.
    adjustSize();
    const QRect area = availableScreenArea(this);
    const int room = area.height() - 64; // room for the window manager's title bar and borders
    QSize size = sizeHint();
    if (!area.isEmpty() && size.height() > room) {
        // The list gives up just the missing height, but keeps at least four text lines. On a
        // screen area 600 high the room is 536; a window wanting 700 is 164 too tall, so a list
        // minimum of 400 falls to 236.
        QTreeWidget *list = profilePage_->ticketList();
        list->setMinimumHeight(std::max(list->fontMetrics().height() * 4,
                                        list->minimumHeight() - (size.height() - room)));
        size = size.boundedTo(QSize(area.width(), room)).expandedTo(minimumSizeHint());
    }
    setFixedSize(size);
    if (!area.isEmpty()) {
        // The window is centered first and then pushed back inside the area, in case it is still
        // larger than the space around the center.
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        move(clampIntoArea(r, area).topLeft());
    }
    // The size above includes the toolbar; if the toolbar is switched off, this takes its height
    // away again.
    applyToolbar(false);
    watchCurrentStorage();
    checkExpiry();
    expiryTimer_->start();
    return true;
}

// Changes the bar in place instead of rebuilding it. Surplus tabs go from the end and the rest are
// rewritten by position: with three tabs and a model of two, the third is removed and the first
// two get the model's texts. Tab and model indexes must agree, because selectTab receives the
// bar's index.
void MainWindow::syncTabs()
{
    const auto &model = manager_.tabs();
    syncing_ = true;
    while (tabs_->count() > int(model.size()))
        tabs_->removeTab(tabs_->count() - 1);
    for (int i = 0; i < int(model.size()); ++i) {
        const ProfileTab &t = model[size_t(i)];
        if (i >= tabs_->count())
            tabs_->addTab(QString());
        if (tabs_->tabText(i) != t.text)
            tabs_->setTabText(i, t.text);
        // The image index rides along in the tab's data, so an unchanged
        // image is not set again.
        const QVariant image = tabs_->tabData(i);
        // A new tab has no data yet and so always gets its image set; a negative number gives an
        // empty icon.
        if (!image.isValid() || image.toInt() != t.image) {
            tabs_->setTabIcon(i, t.image >= 0 ? tabImage(t.image) : QIcon());
            tabs_->setTabData(i, t.image);
        }
    }
    // With a negative selection the bar keeps the tab it shows, since there is no model tab to
    // mark.
    if (manager_.selectedTab() >= 0)
        tabs_->setCurrentIndex(manager_.selectedTab());
    syncing_ = false;
}

// Can be called at any time after start(), as it derives everything from the manager. The
// hidden-profile page exists only while the manager says so: it is created on the first sync that
// needs it and given up on the first that does not.
void MainWindow::sync()
{
    syncTabs();
    if (manager_.hiddenPageExists()) {
        if (!hiddenPage_) {
            hiddenPage_ = new HiddenProfilePage(pages_);
            connect(hiddenPage_, &HiddenProfilePage::command, this, &MainWindow::command);
            pages_->addWidget(hiddenPage_);
            contextHelp_->watch(hiddenPage_);
        }
        pages_->setCurrentWidget(hiddenPage_);
    } else {
        if (hiddenPage_) {
            pages_->removeWidget(hiddenPage_);
            // deleteLater, because this can run while a command signal of that very page is being
            // handled. The pointer is cleared at once, so that later calls no longer see the page.
            hiddenPage_->deleteLater();
            hiddenPage_ = nullptr;
        }
        pages_->setCurrentWidget(profilePage_);
    }
    profilePage_->show(manager_);
    const bool clear = manager_.clearTicketsEnabled() && manager_.current();
    actions_[ID_CLEAR_TICKETS]->setEnabled(clear);
    actions_[ID_SERVICE_TICKET]->setEnabled(clear);
    actions_[ID_CONFIGURE_REALMS]->setEnabled(manager_.configureRealmsEnabled());
    const bool profile = manager_.current() != nullptr;
    // With no current profile (an opened hidden profile was removed) the
    // profile commands wait for a tab or a hidden profile to be chosen.
    actions_[ID_AUTHENTICATE]->setEnabled(profile);
    actions_[ID_CHANGE_PASSWORD]->setEnabled(profile);
    checkExpiry();
}

// The storage name box is on the hidden-profile page, the other controls on the profile page. A
// number found on neither is ignored.
void MainWindow::focusControl(int id)
{
    if (id == IDC_STORAGE_NAME) {
        if (hiddenPage_)
            hiddenPage_->focusName();
        return;
    }
    if (QWidget *w = findControl(profilePage_, uint32_t(id)))
        w->setFocus();
}

void MainWindow::report(int32_t code)
{
    // A cancel is the user's own decision and gets no message.
    if (code != 0 && code != kCancelled)
        k5amErrorMessage(0, code);
}

void MainWindow::command(int id)
{
    // Shortcut, toolbar, page and expiry button end here, so this one test holds for all of them
    // as long as the command has a menu action.
    QAction *a = action(id);
    if (a && !a->isEnabled())
        return;
    switch (id) {
    case ID_ENTER:
    case ID_OPEN_HIDDEN:
        if (hiddenPage_)
            manager_.openHiddenProfile(hiddenPage_->storageName());
        break;
    case ID_APP_EXIT:
        // close() calls closeEvent before it returns. The flag tells it that Exit was meant, so
        // the window is not hidden in the tray; it is reset because the user may still cancel in
        // the save prompt.
        exiting_ = true;
        close();
        exiting_ = false;
        break;
    case ID_APP_ABOUT: {
        AboutDialog about(this);
        DialogRunner::run(about);
        break;
    }
    case ID_AUTHENTICATE:
    case ID_PAGE_AUTHENTICATE:
        if (manager_.current()) {
            // The refresh follows a failure or cancel as well, so the list shows whatever tickets
            // are there now.
            report(runAuthenticate(manager_, this));
            manager_.refresh();
        }
        break;
    case ID_CLEAR_TICKETS:
    case ID_PAGE_CLEAR_TICKETS:
        if (manager_.current())
            manager_.clearTickets();
        break;
    case ID_CHANGE_PASSWORD:
        if (manager_.current()) {
            const int32_t rc = runChangePassword(manager_, this, 0);
            if (rc == 0)
                MessageBox::show(this, loadText(409), loadText(410), K5UI_MB_OK);
            else
                report(rc);
        }
        break;
    case ID_CONFIGURE_REALMS:
        // Only for those who may write the machine configuration, whatever
        // reached the command (menu, F3, toolbar).
        if (manager_.configureRealmsEnabled() && configurationSheets().realms)
            configurationSheets().realms(this);
        break;
    case ID_HELP_TOPICS: showHelpContents(this); break;
    case ID_VIEW_TOOLBAR:
        manager_.setToolbarChecked(!manager_.toolbarChecked());
        applyToolbar(manager_.toolbarChecked());
        break;
    case ID_SERVICE_TICKET:
        if (manager_.current()) {
            report(runServiceTicket(manager_, this));
            manager_.refresh();
        }
        break;
    case ID_NEW_PROFILE: runNewProfile(manager_, this); break;
    case ID_REMOVE_PROFILE: manager_.removeProfile(); break;
    case ID_CLEAR_ALL_TICKETS:
        if (MessageBox::show(this, loadText(357), loadText(358), K5UI_MB_ICONQUESTION | K5UI_MB_YESNO) != K5UI_IDNO)
            manager_.clearAllTickets();
        break;
    case ID_CLEAR_ON_SHUTDOWN:
        // The click has already flipped the mark of the checkable action; setting it from the
        // manager's value afterwards keeps the two in step.
        manager_.setClearOnShutdown(!manager_.clearOnShutdown());
        actions_[ID_CLEAR_ON_SHUTDOWN]->setChecked(manager_.clearOnShutdown());
        break;
    case ID_IMPORT_PROFILE: {
        ImportDialog dialog(manager_, this);
        DialogRunner::run(dialog);
        break;
    }
    case ID_OPTIONS: {
        OptionsDialog dialog(this);
        // Without a tray icon nothing has to be told. Renewal is switched only if its setting
        // changed, while the icon is updated after every OK.
        if (DialogRunner::run(dialog) == QDialog::Accepted && tray_) {
            if (dialog.after().autoRenew != dialog.before().autoRenew)
                tray_->renewal().setEnabled(dialog.after().autoRenew);
            tray_->update();
        }
        break;
    }
    case ID_PREFERENCES:
        if (configurationSheets().preferences)
            configurationSheets().preferences(this);
        break;
    case ID_SET_ACTIVE: manager_.setAsActive(); break;
    case ID_WHATS_THIS: whatsThis_->begin(); break;
    case ID_MODIFY_PROFILE:
        if (manager_.current()) {
            ModifyProfileDialog dialog(manager_, this);
            DialogRunner::run(dialog);
            manager_.refresh();
        }
        break;
    default: break;
    }
    if (id == ID_CLEAR_ON_SHUTDOWN)
        return;
    // Choosing the toolbar item flips its mark before command() runs, so the mark is set again
    // from the manager's value, which is what counts.
    if (QAction *toolbarCheck = action(ID_VIEW_TOOLBAR))
        toolbarCheck->setChecked(manager_.toolbarChecked());
}

// Moves the window's top edge by the toolbar's height and leaves the bottom edge, so the contents
// stay in place on the screen. With a toolbar 30 high, a window at top 100 and height 500 goes to
// 130 and 470 when it is switched off, and back when switched on from the menu.
void MainWindow::applyToolbar(bool switchedOnByMenu)
{
    actions_[ID_VIEW_TOOLBAR]->setChecked(manager_.toolbarChecked());
    const int h = toolbar_->sizeHint().height();
    const bool on = manager_.toolbarChecked();
    // Nothing to do if a shown window already matches. At start the window is not yet visible, so
    // the setting is applied in any case.
    if (on == toolbar_->isVisible() && started_ && isVisible())
        return;
    QRect g = geometry();
    if (on && switchedOnByMenu) {
        g.setTop(g.top() - h);
    } else if (!on) {
        g.setTop(g.top() + h);
    } else {
        // Without the menu the window's size already allows for the toolbar, so it is only made
        // visible.
        toolbar_->setVisible(true);
        return;
    }
    toolbar_->setVisible(on);
    // The fixed size has to change first, as setGeometry cannot leave the limits that the old one
    // set.
    setFixedSize(g.size());
    setGeometry(g);
}

// Keeps one registration at a time, for the storage of the current profile. The old one is removed
// under its remembered name and media before the new pair is stored; an empty name ends the watch
// without a new one.
void MainWindow::watchCurrentStorage()
{
    if (!endpoint_ || !endpoint_->valid())
        return;
    std::string name;
    int32_t media = 0;
    storageOf(manager_.current(), name, media);
    if (name == watched_ && media == watchedMedia_)
        return;
    if (!watched_.empty())
        k5ccRegisterNotify(0, endpoint_->handle(), kStorageChanged, 0, 0, watched_.c_str(), watchedMedia_);
    watched_ = name;
    watchedMedia_ = media;
    if (!watched_.empty())
        k5ccRegisterNotify(1, endpoint_->handle(), kStorageChanged, 0, 0, watched_.c_str(), watchedMedia_);
}

void MainWindow::checkExpiry(TimeLeft list)
{
    if (list == TimeLeft::UpdateList)
        profilePage_->updateTimeLeft(manager_);
    Ctx *active = manager_.active();
    int32_t end = 0;
    if (active && active == manager_.current() && !manager_.hiddenPageExists()) {
        // The list already holds the current profile's tickets.
        LibString realm;
        if (k5CtxGetRealm(active, realm.out()) == 0 && realm) {
            const QString tgs = QStringLiteral("krbtgt/%1@%1").arg(realm.qstr());
            for (const TicketRow &row : manager_.tickets())
                if (row.service == tgs)
                    end = std::max(end, row.endtime);
        }
    } else if (active) {
        // The list shows another profile here, so the end time is asked of the active one
        // directly.
        end = tgtEndtime(active);
    }
    // An end of 0 means no ticket was found; it gives 0 seconds left and no warning, and an
    // expired ticket gives a negative number with the same effect.
    const int32_t left = end ? end - k5osGetLocalTime(nullptr) : 0;
    const bool warn = left > 0 && left <= kExpiryWarningSeconds && !manager_.hiddenActive();
    if (warn) {
        // Rounded up, so the text never says 0 minutes: 600 seconds give 10, 61 give 2, and 60
        // down to 1 give 1.
        const int minutes = (left + 59) / 60;
        const QString who = fullName(active);
        expiryText_->setText(minutes == 1 ? tr("The ticket-granting ticket of %1 expires in 1 minute.").arg(who)
                                          : tr("The ticket-granting ticket of %1 expires in %2 minutes.").arg(who).arg(minutes));
    }
    if (warn) {
        // Asked only while the warning shows, and kept for the button's click handler.
        expiryRenews_ = manager_.activeTgtRenewable();
        expiryButton_->setText(expiryRenews_ ? tr("Renew") : tr("Authenticate..."));
    }
    expiryText_->setVisible(warn);
    expiryButton_->setVisible(warn);
}

void MainWindow::showTicketDetails(int row)
{
    // A row outside the present list, negative ones included, opens nothing.
    if (row < 0 || row >= int(manager_.tickets().size()))
        return;
    TicketDetailsDialog dialog(this, manager_.tickets()[row]);
    DialogRunner::run(dialog);
}

QLabel *MainWindow::expiryWarning() const { return expiryText_; }

void MainWindow::raiseFromAnotherInstance()
{
    // A minimized window needs showNormal to come back; show() then covers one hidden in the tray,
    // and raising and activating work only on a visible window.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && started_)
        manager_.activate();
}

// Returns 0 when closing may go on and 2 when the window must stay open. Results 411 and 410 of
// the dialog stand for yes and no; anything else, such as a cancel, keeps the window.
int MainWindow::saveDefaultsPrompt()
{
    DefaultsComparison comparison;
    if (manager_.saveDefaultsNeeded(comparison) == 0)
        return 0;
    SaveDefaultDialog dialog(comparison, this);
    switch (DialogRunner::run(dialog)) {
    case 411: manager_.saveDefaultsYes(); return 0;
    case 410: manager_.saveDefaultsNo(); return 0;
    default: return 2;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A window that never started, or a shutdown already under way, closes without questions.
    if (!started_ || manager_.closing()) {
        event->accept();
        return;
    }
    // Comes before the prompt: hiding in the tray ends nothing, so there is nothing to ask yet.
    // The event is ignored, or Qt would go on to close the window.
    if (tray_ && !exiting_ && tray_->closeHides()) {
        hide();
        event->ignore();
        tray_->windowHidden();
        return;
    }
    if (saveDefaultsPrompt() == 2) {
        event->ignore();
        return;
    }
    // Reached only when the prompt allowed it, so a cancelled close leaves the manager running
    // unchanged.
    manager_.beginShutdown();
    event->accept();
}

int MainWindow::message(const QString &text, const QString &caption, uint32_t style)
{
    // A window hidden in the tray is not used as owner; the box then stands on its own.
    return MessageBox::show(isVisible() ? this : nullptr, text, caption, style);
}

void MainWindow::errorMessage(int32_t code) { k5amErrorMessage(0, code); }

} // namespace kvkapps
