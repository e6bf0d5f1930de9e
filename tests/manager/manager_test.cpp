// The credentials manager driven through its real widgets under the
// offscreen platform, against a Heimdal KDC of its own. The process first
// builds a private desktop (registry scopes, runtime folder, realm) and then
// runs the tests in a child that loads the library with that configuration.
#include "peers/kdc/kdc_realm.h"
#include "peers/kdc/kpasswdd.h"
#include "manager/manager_widgets.h"

#include "manager/core/duration.h"
#include "manager/core/library.h"
#include "manager/core/settings.h"
#include "manager/core/strings.h"
#include "manager/ui/first_start.h"
#include "manager/ui/help.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/main_window.h"
#include "manager/ui/pages.h"
#include "manager/ui/profile_dialogs.h"
#include "manager/ui/seams.h"
#include "manager/ui/single_instance.h"
#include "manager/ui/ticket_dialogs.h"

#include "common/help.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvkapps;
using namespace kvkapps::test;
namespace kt = kavtec::test;

namespace {

// The user's saved defaults and storage list, reset for each test.
void resetUser(const std::vector<std::string> &storages = {}, const char *principal = "alice")
{
    // The struct holds bare pointers into name, principal and the storages' strings, so these must
    // live until kvCfgSetUserData has returned. Media 2 goes with the .cch file storages
    // throughout these tests.
    CfgUserData d{};
    std::string name = qualifyFileName(std::string(principal) + "@TEST.REALM.cch");
    d.flags = KV_USER_DEFCACHENAME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM |
              KV_USER_CACHELIST;
    d.DefCacheName = name.data();
    d.DefCacheMedia = 2;
    d.DefPrincipal = const_cast<char *>(principal);
    d.DefRealm = const_cast<char *>("TEST.REALM");
    std::vector<char *> list;
    for (const auto &s : storages)
        list.push_back(const_cast<char *>(s.c_str()));
    // The closing null is not counted in CacheListCount: without storages the count is 0 and the
    // array holds just the null.
    list.push_back(nullptr);
    d.CacheListCount = int32_t(storages.size());
    d.CacheList = list.data();
    // In a plain function a failed QCOMPARE marks the test as failed and returns from here, not
    // from the test that called.
    QCOMPARE(kvCfgSetUserData(&d), 0);
    k5CtxSetAsTmpDefault(nullptr);
    std::unique_ptr<kavtec::reg::Store> user;
    kavtec::reg::Store::open(kavtec::reg::Scope::User, user);
    // Drops window settings an earlier test saved. shutdownPromptAndSettings, for one, leaves a
    // hidden toolbar and clearing at shutdown switched on, which the next window would start with.
    user->deleteKey(kSettingsKey);
}

std::vector<std::string> storageList()
{
    // Copies the names, so the library's list can be freed before returning. A null list gives an
    // empty result.
    std::vector<std::string> out;
    int32_t n = 0;
    char **names = nullptr;
    k5amGetFileCacheList(&n, &names);
    for (int32_t i = 0; names && i < n; ++i)
        out.emplace_back(names[i]);
    k5amFreeFileCacheList(names);
    return out;
}

QStringList services(MainWindow &w)
{
    // Column 0 of the ticket list in display order. An empty list means that the selected tab
    // shows no tickets.
    QStringList out;
    QTreeWidget *list = w.profilePage()->ticketList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Authenticates the current profile through the dialog.
void authenticate(MainWindow &w, const QString &password)
{
    // The answer is queued before the command is given, because the command opens a modal dialog
    // and returns only when that has closed. Control 208 is the password field and 1 the OK
    // button.
    DialogRunner::expect([password](QDialog &d) {
        control<QLineEdit>(&d, 208)->setText(password);
        click(&d, 1);
    });
    w.command(101);
}

} // namespace

// Drives the window by command and control numbers, with dialogs, message boxes and file choosers
// answered through DialogRunner, MessageBox and FileDialog. An answer has to be set before the
// step that needs it. Qt runs the slots in their order here, in one process, with init and cleanup
// around each. The logs, the user's registry, the cache folder and the desktop's default outlive a
// test, so whatever init does not reset must be put back by the test that changed it.
class ManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With the viewer in test mode, help requests can be read back through lastHelpRequest.
        // whatsThisAndContextHelp turns this off for a moment to see the real help window, then on
        // again.
        setHelpViewerForTests(true);
        installQtUiProvider();
        MessageBox::setScreenshotDir(shotDir());
    }

    void init()
    {
        // Runs before each test and before each data row. Besides the logs and the saved defaults,
        // alice's default storage is deleted, so tickets from one test can't show up in the next.
        MessageBox::log().clear();
        FileDialog::log().clear();
        DialogRunner::reset();
        resetUser();
        std::remove(qualifyFileName("alice@TEST.REALM.cch").c_str());
    }

    void cleanup()
    {
        // Boxes a test did not expect appear in the output this way, which often tells why a later
        // check failed.
        for (const auto &m : MessageBox::log())
            qInfo("shown: %s | %s", qPrintable(m.text), qPrintable(m.caption));
        // An answer still queued means that a dialog the test counted on never opened. If this
        // comparison fails it returns before the reset below, and init then clears the queue for
        // the next test.
        QCOMPARE(DialogRunner::pending(), 0);
        DialogRunner::reset();
    }

    void durationSplitter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        // Days are turned into hours and added to the hours given: 1d2h is 24 + 2 = 26. The upper
        // case row works the same way, 2 * 24 + 1 = 49.
        QTest::newRow("days hours minutes") << "1d2h30m" << 26 << 30 << 0;
        QTest::newRow("a week") << "1w" << 168 << 0 << 0;
        QTest::newRow("digits at the end are hours") << "90" << 90 << 0 << 0;
        QTest::newRow("a space acts as an hours unit") << "1d 5m" << 24 << 5 << 0;
        QTest::newRow("upper case units") << "2D1H1M1S" << 49 << 1 << 1;
        // Minutes are replaced, not summed: "5m7m" is 7 and not 12.
        QTest::newRow("a later token replaces an earlier one") << "5m7m" << 0 << 7 << 0;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
    }
    void durationSplitter()
    {
        QFETCH(QString, text);
        QFETCH(int, hours);
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QCOMPARE(splitDuration(text), (HoursMinutesSeconds{hours, minutes, seconds}));
    }

    void lifetimeFieldsClampAndFill()
    {
        QCOMPARE(readHoursField("8759"), 8759);
        // 8760 is 365 * 24. Both a larger number and text that isn't a number end up at this top
        // value, not at 0.
        QCOMPARE(readHoursField("9000"), 8760);
        QCOMPARE(readHoursField("x"), 8760);
        QCOMPARE(readMinutesOrSecondsField("59"), 59);
        // The top value for minutes and seconds is 60, not 59: 59 stays as it is, 75 is cut to 60,
        // and an empty field counts as 60 too.
        QCOMPARE(readMinutesOrSecondsField("75"), 60);
        QCOMPARE(readMinutesOrSecondsField(""), 60);
        // 36090 seconds are 10 hours with 90 seconds left, which are 1 minute and 30 seconds.
        QCOMPARE(fieldsFromSeconds(36000 + 90), (HoursMinutesSeconds{10, 1, 30}));
        QCOMPARE(fieldsFromSeconds(0), (HoursMinutesSeconds{}));
    }

    void startsWithTheDefaultProfileAndHiddenTab()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        QTabBar *tabs = w.tabBar();
        // The default profile and, behind it, the tab for hidden profiles, which stays last when
        // other profiles are added.
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("alice@TEST.REALM"));
        QCOMPARE(tabs->tabText(1), loadText(353));
        // The images tell the tabs' states apart: 1 marks the active profile, 2 the hidden tab
        // while it asks for a storage name, 3 the hidden tab while it shows an active hidden
        // profile, and -1 an ordinary profile that is not active.
        QCOMPARE(w.manager().tabs()[0].image, 1);
        QCOMPARE(w.manager().tabs()[1].image, 2);
        QCOMPARE(tabs->currentIndex(), 0);
        // Button 144 makes the shown profile the active one. It is disabled here because the
        // default profile is active already.
        QVERIFY(!control<QPushButton>(w.profilePage(), 144)->isEnabled());
        // An empty storage: nothing to clear.
        QVERIFY(!control<QPushButton>(w.profilePage(), 151)->isEnabled());
        QVERIFY(!w.action(104)->isEnabled());
        QVERIFY(!w.action(114)->isEnabled());
        // The default file storage joins the storage list.
        QCOMPARE(storageList().size(), size_t(1));
        shoot(&w, "main-window-empty");

        // The toolbar: separator, 101, separator, 115, 116, 117, separator,
        // 330, separator; tooltips by name, status texts by command.
        QStringList layout;
        // Puts the whole toolbar into one list, so a missing, moved or renamed button shows up in
        // a single comparison. An action is written as its object name and tooltip, a separator as
        // "|".
        for (QAction *a : w.toolBar()->actions())
            layout << (a->isSeparator() ? QStringLiteral("|") : a->objectName() + "=" + a->toolTip());
        QCOMPARE(layout, (QStringList{"|", "tool101=Authenticate", "|", "tool115=Create New Profile",
                                      "tool116=Remove Profile", "tool117=Clear All Tickets", "|",
                                      "tool330=What's This?", "|"}));
        // Index 1, since index 0 is the leading separator.
        QCOMPARE(w.toolBar()->actions()[1]->statusTip(), loadText(101));
        for (int id : {99, 100, 101, 104, 105, 106, 107, 111, 114, 115, 116, 117, 118, 119, 120, 330})
            QCOMPARE(w.action(id)->statusTip(), loadText(id));
        QCOMPARE(w.action(107)->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(w.action(106)->shortcut(), QKeySequence(Qt::Key_F3));
    }

    void authenticateFillsTheTicketList()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(control<QLabel>(&d, 201)->text(), QStringLiteral("alice@TEST.REALM"));
            // OK stays disabled until a password has been typed; the setText below has to enable
            // it before the click can work.
            QVERIFY(!control<QPushButton>(&d, 1)->isEnabled());
            control<QLineEdit>(&d, 208)->setText(QString::fromStdString(kt::KdcRealm::password()));
            shoot(&d, "dialog-authenticate");
            click(&d, 1);
        });
        w.command(101);
        // krbtgt/REALM@REALM is the ticket-granting ticket, the one a password login yields. Once
        // it is there, clearing tickets (151) and commands 104 and 114 become available.
        QCOMPARE(services(w), QStringList{"krbtgt/TEST.REALM@TEST.REALM"});
        QVERIFY(control<QPushButton>(w.profilePage(), 151)->isEnabled());
        QVERIFY(w.action(104)->isEnabled());
        QVERIFY(w.action(114)->isEnabled());
        QVERIFY(MessageBox::log().empty());
        // The remaining lifetime is shown beside the three columns.
        QVERIFY(!w.profilePage()->ticketList()->topLevelItem(0)->text(3).isEmpty());

        // A service ticket, and the dialog remembers host and service.
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(control<QLabel>(&d, 397)->text(), QStringLiteral("TEST.REALM"));
            QCOMPARE(control<QLineEdit>(&d, 395)->text(), QStringLiteral("host"));
            control<QLineEdit>(&d, 396)->setText("localhost");
            shoot(&d, "dialog-service-ticket");
            click(&d, 1);
        });
        w.command(114);
        // The list now holds two tickets, so the new one is looked for instead of comparing the
        // whole list.
        QVERIFY2(services(w).contains("host/localhost@TEST.REALM"), qPrintable(services(w).join(",")));
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(control<QLineEdit>(&d, 396)->text(), QStringLiteral("localhost"));
            QCOMPARE(control<QLineEdit>(&d, 396)->selectedText(), QStringLiteral("localhost")); // typing replaces it
            QCOMPARE(control<QLineEdit>(&d, 395)->text(), QStringLiteral("host"));
            // Button 2 cancels: this dialog is opened just to look at the values it remembered,
            // and no ticket is asked for.
            click(&d, 2);
        });
        w.command(114);
        QVERIFY(MessageBox::log().empty());
        // A host that no DNS knows is asked for as typed, in the profile's
        // realm: the KDC's answer, not "Invalid or incomplete host name".
        MessageBox::setNextAnswer(K5UI_IDOK);
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 396)->setText("db.nowhere.invalid");
            click(&d, 1);
        });
        w.command(114);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        // 7 is the Kerberos error for a server principal the KDC does not know. Either that number
        // or the words "not found" show that the request reached the KDC.
        QVERIFY2(MessageBox::log()[0].text.contains("(7)") || MessageBox::log()[0].text.contains("not found"),
                 qPrintable(MessageBox::log()[0].text));
        QVERIFY(!MessageBox::log()[0].text.contains("host name"));
        // The box was expected. It is cleared so that the log holds just what the rest of the test
        // brings up.
        MessageBox::log().clear();
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 396)->setText("localhost");
            click(&d, 2);
        });
        w.command(114);
        shoot(&w, "main-window-tickets");

        // Clear tickets asks first; No keeps them, Yes empties the storage.
        MessageBox::setNextAnswer(K5UI_IDNO);
        w.command(151);
        // Both tickets, the ticket-granting one and the one for localhost, must still be there
        // after No.
        QCOMPARE(services(w).size(), 2);
        MessageBox::setNextAnswer(K5UI_IDYES);
        w.command(151);
        QVERIFY(services(w).isEmpty());
        QCOMPARE(MessageBox::log().back().text, loadText(317));
        QVERIFY(!w.action(104)->isEnabled());
    }

    void ticketsOtherProgramsObtainShowWithoutActivation()
    {
        MainWindow w;
        QVERIFY(w.start());
        QVERIFY(services(w).isEmpty());
        // Another holder of the same storage obtains a ticket.
        Ctx *other = nullptr;
        // The same storage name and media as the window's profile, opened through a second
        // context, as another program would do it.
        const std::string cache = qualifyFileName("alice@TEST.REALM.cch");
        QCOMPARE(k5CtxInit(0, "alice", "TEST.REALM", cache.c_str(), 2, &other), 0);
        const std::string password = kt::KdcRealm::password();
        QCOMPARE(k5Init(other, int32_t(password.size()), password.c_str()), 0);
        // Waits with the event loop running, for up to three seconds. The window is never
        // activated or refreshed here, so it has to notice the change on its own.
        QTRY_COMPARE_WITH_TIMEOUT(services(w).size(), qsizetype(1), 3000);
        // ... and destroys them.
        CCache *storage = nullptr;
        QCOMPARE(k5ccResolveInternal(other, &storage), 0);
        // Initializing a storage that holds tickets empties it. The storage is closed before the
        // context it was resolved through is freed.
        QCOMPARE(k5ccInitialize(other, storage), 0);
        k5ccClose(&storage);
        k5CtxFree(other);
        QTRY_VERIFY_WITH_TIMEOUT(services(w).isEmpty(), 3000);
    }

    // A renewable ticket-granting ticket near its end: the warning offers
    // Renew, which renews it without a password; the ticket's details say
    // what "kvk klist -v" says.
    void expiryWarningRenewsARenewableTicketAndDetailsShowIt()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        ProfileOptions options;
        // 540 seconds are nine minutes, near enough to the end for the warning to appear at once.
        // The two hours of renewable life leave room for a renewal.
        options.lifetime = 540;
        options.renewLifetime = 7200;
        QCOMPARE(w.manager().beginAuthenticate("alice", "TEST.REALM", options,
                                               QByteArray::fromStdString(kt::KdcRealm::password())),
                 0);
        QCOMPARE(w.manager().finishAuthenticate(0), 0);
        // The ticket was obtained through the manager directly and not by a window command, so the
        // list is brought up to date by hand.
        w.manager().refresh();
        QCOMPARE(services(w).size(), qsizetype(1));
        // A copy and not a reference: the renewal below replaces the ticket, and the old values
        // are still needed to compare with.
        const TicketRow before = w.manager().tickets()[0];
        QVERIFY(before.flags & 0x00800000); // renewable
        QVERIFY(before.renewTill > before.endtime);
        // The check is called directly, so the test does not depend on when the window would make
        // it by itself.
        w.checkExpiry();
        auto *button = w.findChild<QPushButton *>("expiryAuthenticate");
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QString("Renew"));
        shoot(&w, "main-window-expiry-renew");

        // Details on a double click: every line of the verbose listing.
        QTreeWidget *list = w.profilePage()->ticketList();
        DialogRunner::expect([&](QDialog &d) {
            auto text = [&](const char *name) { return d.findChild<QLabel *>(name)->text(); };
            QCOMPARE(text("detailServer"), QString("krbtgt/TEST.REALM@TEST.REALM"));
            QCOMPARE(text("detailClient"), QString("alice@TEST.REALM"));
            const QStringList flags = text("detailFlags").split(", ");
            QVERIFY2(flags.contains("renewable") && flags.contains("initial"), qPrintable(text("detailFlags")));
            // The type's name is followed by its number in brackets. Just the number is checked,
            // against the ticket row, because which type is used depends on what the KDC picked.
            QVERIFY(text("detailSessionEtype").endsWith(QString(" (%1)").arg(before.sessionEtype)));
            QVERIFY(text("detailTicketEtype").contains("key version"));
            QCOMPARE(text("detailEndTime"), timeText(before.endtime));
            QCOMPARE(text("detailRenewTill"), timeText(before.renewTill));
            QVERIFY(!text("detailAddresses").isEmpty());
            shoot(&d, "ticket-details");
            // The dialog is modal, so the double click returns only after it is closed here.
            d.reject();
        });
        // visualItemRect answers in viewport coordinates, and an item view takes its mouse input
        // on the viewport, so both clicks are sent there and not to the list widget.
        const QPoint onRow = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onRow);
        // An empty queue proves that the double click opened the dialog: the checks inside the
        // handler count for nothing if it never ran.
        QCOMPARE(DialogRunner::pending(), 0);
        // The Details button shows the same, for the current row.
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(d.findChild<QLabel *>("detailServer")->text(), QString("krbtgt/TEST.REALM@TEST.REALM"));
            d.reject();
        });
        QTest::mouseClick(w.findChild<QPushButton *>("button152"), Qt::LeftButton);
        QCOMPARE(DialogRunner::pending(), 0);

        // Renew: no dialog, no password, a new ticket from the ticket-granting
        // service (so no longer "initial").
        QVERIFY(before.flags & 0x00400000);
        QTest::mouseClick(button, Qt::LeftButton);
        // Nothing was queued, and the message log checked next stays empty too: the renewal went
        // through without asking the user.
        QCOMPARE(DialogRunner::pending(), 0);
        QVERIFY(MessageBox::log().empty());
        QCOMPARE(services(w).size(), qsizetype(1));
        const TicketRow after = w.manager().tickets()[0];
        QVERIFY(!(after.flags & 0x00400000));
        QVERIFY(after.flags & 0x00800000);
        // Not strictly greater: a renewal within the same second as the login gives the same end
        // time.
        QVERIFY(after.endtime >= before.endtime);
        // Renewing moves the end time but not the limit up to which the ticket can be renewed.
        QCOMPARE(after.renewTill, before.renewTill);
    }

    void expiryWarningAndContextHelpInDialogs()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        DialogRunner::expect([](QDialog &d) {
            // Right click and F1 on the minutes field: the lifetime topic.
            auto *minutes = control<QSpinBox>(&d, 172);
            // The event carries a position inside the field and the same point in global
            // coordinates. It is sent to the field itself, as a right click there would be.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), minutes->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(minutes, &menu);
            QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXTMENU));
            // The minutes field, 172, has the topic numbered like the hours field, 174; the
            // password field below has a topic of its own, 208.
            QCOMPARE(lastHelpRequest().topic, 174u);
            auto *password = control<QLineEdit>(&d, 208);
            password->setFocus();
            QTest::keyClick(password, Qt::Key_F1);
            QCOMPARE(lastHelpRequest().command, unsigned(HELP_WM_HELP));
            QCOMPARE(lastHelpRequest().topic, 208u);
            // Hours 0, minutes 9 and seconds 0 make the 540 seconds that currentLifetime must
            // report afterwards.
            control<QSpinBox>(&d, 174)->setValue(0);
            minutes->setValue(9);
            control<QSpinBox>(&d, 173)->setValue(0);
            password->setText(QString::fromStdString(kt::KdcRealm::password()));
            click(&d, 1);
        });
        w.command(101);
        QCOMPARE(services(w).size(), qsizetype(1));
        QCOMPARE(w.manager().currentLifetime(), 540);
        w.checkExpiry();
        QVERIFY(w.expiryWarning()->isVisible());
        QVERIFY(w.expiryWarning()->text().contains("alice@TEST.REALM"));
        const QString left = w.profilePage()->ticketList()->topLevelItem(0)->text(3);
        // Part minutes are cut off: one second after the login 539 seconds are left, which shows
        // as 8m.
        QVERIFY2(left == "9m" || left == "8m", qPrintable(left));
        shoot(&w, "main-window-expiry-warning");
        // A ticket that is not renewable is replaced by authenticating.
        QCOMPARE(w.findChild<QPushButton *>("expiryAuthenticate")->text(), QString("Authenticate..."));
        // The next Authenticate starts from the profile's lifetime.
        DialogRunner::expect([](QDialog &d) {
            // The lifetime entered last time, zero hours and nine minutes, was kept with the
            // profile, so the dialog opens with it and not with the usual default.
            QCOMPARE(control<QSpinBox>(&d, 174)->value(), 0);
            QCOMPARE(control<QSpinBox>(&d, 172)->value(), 9);
            click(&d, 2);
        });
        w.command(101);
    }

    void staleTicketsAreDroppedAtStart()
    {
        // A listed storage holding only an expired ticket.
        const std::string cache = qualifyFileName("stale.cch");
        // The storage is written by hand because a KDC would not hand out a ticket that has
        // already ended.
        Ctx *ctx = nullptr;
        QCOMPARE(k5CtxInit(0, "alice", "TEST.REALM", cache.c_str(), 2, &ctx), 0);
        CCache *storage = nullptr;
        QCOMPARE(k5ccResolveInternal(ctx, &storage), 0);
        QCOMPARE(k5ccInitialize(ctx, storage), 0);
        Creds old{};
        QCOMPARE(k5ParseName(ctx, &old.client), 0);
        // 10 is the length of "TEST.REALM"; the name parts follow and a null ends them.
        QCOMPARE(k5BuildPrincipal(&old.server, 10, "TEST.REALM", "krbtgt", "TEST.REALM", nullptr), 0);
        const int32_t now = k5osGetLocalTime(nullptr);
        // Issued and valid from two hours ago, ended one hour ago, and not renewable.
        old.times = {now - 7200, now - 7200, now - 3600, 0};
        uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        old.keyblock.keytype = 1;
        old.keyblock.length = 8;
        old.keyblock.contents = key;
        uint8_t ticket[4] = {0x61, 0x02, 0x30, 0x00};
        old.ticket = {4, ticket};
        QCOMPARE(k5ccStoreCred(storage, &old), 0);
        // The key and the ticket bytes are arrays on the stack. Their pointers are taken out
        // first, so that k5FreeCredContents releases just the two names the library allocated.
        old.keyblock.contents = nullptr;
        old.ticket.data = nullptr;
        k5FreeCredContents(&old);
        k5ccClose(&storage);
        k5CtxFree(ctx);
        // init has already saved an empty list, so the defaults are written again with this
        // storage in it, before the window reads them.
        resetUser({cache});

        MainWindow w;
        QVERIFY(w.start());
        // The default profile, the listed storage and the hidden tab. The storage keeps its tab
        // although its ticket has ended.
        QCOMPARE(w.tabBar()->count(), 3);
        w.manager().selectTab(0);
        QVERIFY(services(w).isEmpty());
        QVERIFY(MessageBox::log().empty());
        std::remove(cache.c_str());
    }

    void importAProfileFromAFile()
    {
        const std::string file = qualifyFileName("imported/carol.cch");
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        Ctx *ctx = nullptr;
        QCOMPARE(k5CtxInit(0, "carol", "TEST.REALM", file.c_str(), 2, &ctx), 0);
        CCache *storage = nullptr;
        QCOMPARE(k5ccResolveInternal(ctx, &storage), 0);
        // Storing no ticket is enough for this test: an initialized storage already records its
        // principal, and the imported tab takes its name from there.
        QCOMPARE(k5ccInitialize(ctx, storage), 0);
        k5ccClose(&storage);
        k5CtxFree(ctx);

        MainWindow w;
        QVERIFY(w.start());
        // Set before the dialog runs, because Browse (399) takes its answer from here. The chosen
        // name also has to enable the button that was disabled a line earlier.
        FileDialog::setNextFileName(QString::fromStdString(file));
        DialogRunner::expect([](QDialog &d) {
            QVERIFY(!control<QPushButton>(&d, 1)->isEnabled());
            click(&d, 399);
            click(&d, 1);
        });
        w.command(119);
        QCOMPARE(FileDialog::log().back().title, loadText(367));
        QCOMPARE(FileDialog::log().back().filters, QStringList{"Credentials Storage (*.cch)"});
        QCOMPARE(w.tabBar()->count(), 3);
        // The imported profile goes between the default one and the hidden tab, and it is
        // selected.
        QCOMPARE(w.tabBar()->tabText(1), QStringLiteral("carol@TEST.REALM"));
        QCOMPARE(w.tabBar()->currentIndex(), 1);
        bool listed = false;
        // Compared as files and not as text, since the list may spell the path in another way.
        for (const auto &s : storageList())
            listed = listed || sameFile(s, file);
        QVERIFY(listed);
        // The same file again: 364 titled "Import Profile".
        MessageBox::setNextAnswer(K5UI_IDOK);
        DialogRunner::expect([&](QDialog &d) {
            control<QLineEdit>(&d, 398)->setText(QString::fromStdString(file));
            click(&d, 1);
            // The click returns after the box has been answered. The dialog must still be open for
            // a correction, so the handler has to cancel it, or the command below would not
            // return.
            QVERIFY(d.isVisible());
            click(&d, 2);
        });
        w.command(119);
        QCOMPARE(MessageBox::log().back().text, loadText(364));
        QCOMPARE(MessageBox::log().back().caption, loadText(367));
        std::filesystem::remove_all(std::filesystem::path(file).parent_path());
    }

    void wrongPasswordShowsTheLibraryTextAndCancelShowsNothing()
    {
        MainWindow w;
        QVERIFY(w.start());
        MessageBox::setNextAnswer(K5UI_IDOK);
        // The dialog comes back for the same principal, its password field
        // empty and focused; Cancel there ends it.
        bool cameBack = false;
        // The two answers are used in the order they are queued: this one for the first dialog,
        // the next for the one that comes back after the refusal.
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 208)->setText("wrong password");
            click(&d, 1);
        });
        DialogRunner::expect([&cameBack](QDialog &d) {
            cameBack = true;
            QCOMPARE(control<QLabel>(&d, 201)->text(), QStringLiteral("alice@TEST.REALM"));
            QVERIFY(control<QLineEdit>(&d, 208)->text().isEmpty());
            QCOMPARE(d.focusWidget(), control<QLineEdit>(&d, 208));
            shoot(&d, "dialog-authenticate-again");
            click(&d, 2);
        });
        w.command(101);
        // Shows that the second handler ran, and with it the checks it contains.
        QVERIFY(cameBack);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].caption, QStringLiteral("Lumetra Kavtec"));
        QVERIFY(!MessageBox::log()[0].text.isEmpty());
        QVERIFY(services(w).isEmpty());

        MessageBox::log().clear();
        // Cancel in both dialogs, authenticating (101) and changing the password (105), ends the
        // command without a box.
        DialogRunner::expect([](QDialog &d) { click(&d, 2); });
        w.command(101);
        DialogRunner::expect([](QDialog &d) { click(&d, 2); });
        w.command(105);
        QVERIFY(MessageBox::log().empty());
    }

    void aRefusedCacheIsNamedWithItsReason()
    {
        // A link planted at the profile's cache: the box says which path
        // was refused and why, not only the library's bare text.
        const std::string cache = qualifyFileName("alice@TEST.REALM.cch");
        // init has removed the storage, so the name is free for the link. It points to nothing,
        // which shows that the refusal is about the link and not about the content of a file
        // behind it.
        QCOMPARE(::symlink("/nonexistent/elsewhere", cache.c_str()), 0);
        MainWindow w;
        w.start();
        // Whatever the start itself showed about the link is dropped, so the box examined below
        // comes from authenticating.
        MessageBox::log().clear();
        MessageBox::setNextAnswer(K5UI_IDOK);
        authenticate(w, QString::fromStdString(kt::KdcRealm::password()));
        // Removes the link itself. This comes before the checks, since a failed check returns at
        // once and would leave the link in place.
        std::remove(cache.c_str());
        QVERIFY(!MessageBox::log().empty());
        const QString text = MessageBox::log().back().text;
        QVERIFY2(text.startsWith("Can't open credentials cache") &&
                     text.contains(QString::fromStdString(cache) + " is a symbolic link"),
                 qPrintable(text));
    }

    void changePasswordMismatchShows411()
    {
        MainWindow w;
        QVERIFY(w.start());
        MessageBox::setNextAnswer(K5UI_IDOK);
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(control<QLabel>(&d, 412)->text(), QStringLiteral("alice@TEST.REALM"));
            control<QLineEdit>(&d, 413)->setText("secret");
            control<QLineEdit>(&d, 220)->setText("new one");
            // The two new passwords differ in one character, the letter o against the digit 0, so
            // they have to be compared in full.
            control<QLineEdit>(&d, 221)->setText("new 0ne");
            shoot(&d, "dialog-change-password");
            click(&d, 1);
            QVERIFY(d.isVisible()); // the dialog stays
            click(&d, 2);
        });
        w.command(105);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, loadText(411));
        QCOMPARE(MessageBox::log()[0].caption, loadText(410));
    }

    void changePasswordAtTheRealmsPasswordServer()
    {
        // dave exists for this test: his password really changes at the KDC, which would break the
        // other tests if alice or carol were used.
        resetUser({}, "dave");
        MainWindow w;
        QVERIFY(w.start());
        // Queues the filled-in dialog and the answer to the one box that follows, then runs the
        // command. The same new password goes into both fields, so the mismatch check does not
        // step in.
        auto change = [&](const QString &old, const QString &fresh) {
            DialogRunner::expect([=](QDialog &d) {
                control<QLineEdit>(&d, 413)->setText(old);
                control<QLineEdit>(&d, 220)->setText(fresh);
                control<QLineEdit>(&d, 221)->setText(fresh);
                click(&d, 1);
            });
            MessageBox::setNextAnswer(K5UI_IDOK);
            w.command(105);
        };
        // A wrong old password: the library's text for the server's answer.
        change("not the password", "An0ther-l0ng-Passw0rd");
        QCOMPARE(MessageBox::log().size(), size_t(1));
        // Text 409 reports success, so a box with any other text is the refusal.
        QVERIFY(MessageBox::log()[0].text != loadText(409));
        MessageBox::log().clear();
        // "secret" is the password the parent process gave dave when it created him.
        change("secret", "An0ther-l0ng-Passw0rd");
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, loadText(409));
        QCOMPARE(MessageBox::log()[0].caption, loadText(410));
        QCOMPARE(MessageBox::log()[0].style(), uint32_t(K5UI_MB_OK));
        // Only the new password gets tickets now: the old one is refused and
        // the dialog asks again.
        MessageBox::setNextAnswer(K5UI_IDOK);
        // Queued ahead of the answer that authenticate() adds: the old password meets the first
        // dialog, the new one the dialog that comes back.
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 208)->setText("secret");
            click(&d, 1);
        });
        authenticate(w, "An0ther-l0ng-Passw0rd");
        // The success box of the change and one refusal of the old password; the new password adds
        // none.
        QCOMPARE(MessageBox::log().size(), size_t(2));
        QCOMPARE(services(w), QStringList{"krbtgt/TEST.REALM@TEST.REALM"});
        // init deletes alice's storage only, so the one made for dave is removed here.
        std::remove(qualifyFileName("dave@TEST.REALM.cch").c_str());
    }

    void newFileProfileBecomesActiveAndDuplicatesAreRefused()
    {
        MainWindow w;
        QVERIFY(w.start());
        const QString storage = QString::fromStdString(qualifyFileName("carol-profile.cch"));
        std::remove(storage.toUtf8().constData());
        // Two dialogs, one inside the other: OK in the principal dialog opens the one that creates
        // the profile. The second answer is therefore queued from within the first handler, before
        // its click.
        auto newProfile = [&](const QString &principal, std::function<void(QDialog &)> create) {
            DialogRunner::expect([principal, create](QDialog &d) {
                control<QComboBox>(&d, 170)->setEditText(principal);
                shoot(&d, "dialog-enter-principal");
                DialogRunner::expect(create);
                click(&d, 1);
                if (d.result() != 0)
                    click(&d, 2);
            });
            w.command(115);
        };
        newProfile("carol", [&](QDialog &d) {
            QCOMPARE(control<QLabel>(&d, 201)->text(), QStringLiteral("carol@TEST.REALM"));
            QVERIFY(control<QLineEdit>(&d, 420)->text().endsWith("carol@TEST.REALM.cch"));
            // Browse (file storages only): a save dialog in the user folder;
            // ".cch" is added.
            QVERIFY(!control<QPushButton>(&d, 188)->isEnabled()); // no machine media: memory
            // Button 223 selects file storage, which makes Browse usable. The chosen file name is
            // returned without an extension, to show that the dialog adds it.
            control<QRadioButton>(&d, 223)->click();
            FileDialog::setNextFileName(QStringLiteral("/some/where/named"));
            click(&d, 188);
            QCOMPARE(control<QLineEdit>(&d, 420)->text(), QStringLiteral("/some/where/named.cch"));
            const FileDialog::Request &asked = FileDialog::log().back();
            QCOMPARE(asked.kind, FileDialog::Kind::Save);
            QCOMPARE(asked.title, loadText(363));
            // Qualifying an empty name gives the user's storage folder itself, where the file
            // chooser must open.
            QCOMPARE(asked.folder, QString::fromStdString(qualifyFileName({})));
            QCOMPARE(asked.filters, (QStringList{"Credentials Storage (*.cch)", "All Files (*.*)"}));
            control<QLineEdit>(&d, 420)->setText(storage);
            control<QRadioButton>(&d, 223)->click();
            shoot(&d, "dialog-new-profile");
            click(&d, 187);
        });
        QCOMPARE(w.tabBar()->count(), 3);
        QCOMPARE(w.tabBar()->tabText(1), QStringLiteral("carol@TEST.REALM"));
        QCOMPARE(w.tabBar()->currentIndex(), 1);
        // Creating the profile made it the active one, so the mark moved from alice's tab to
        // carol's.
        QCOMPARE(w.manager().tabs()[1].image, 1); // the new profile is the active one
        QCOMPARE(w.manager().tabs()[0].image, -1);
        QVERIFY(QFile::exists(storage));
        bool listed = false;
        for (const auto &s : storageList())
            listed = listed || sameFile(s, storage.toStdString());
        QVERIFY(listed);

        // The same storage and media again: 364, the dialog stays.
        MessageBox::setNextAnswer(K5UI_IDOK);
        newProfile("carol", [&](QDialog &d) {
            control<QLineEdit>(&d, 420)->setText(storage);
            control<QRadioButton>(&d, 223)->click();
            click(&d, 187);
            // The refusal keeps the dialog open with what was entered. The handler then cancels,
            // since the dialogs would otherwise wait on.
            QVERIFY(d.isVisible());
            click(&d, 2);
        });
        QCOMPARE(MessageBox::log().back().text, loadText(364));
        QCOMPARE(MessageBox::log().back().caption, loadText(363));
        QCOMPARE(w.tabBar()->count(), 3);

        // The active profile cannot be removed; the default one can, after a question.
        MessageBox::setNextAnswer(K5UI_IDOK);
        w.command(116);
        QCOMPARE(MessageBox::log().back().text, loadText(366));
        // alice's profile is the saved default but no longer the active one, which is why it can
        // be removed here.
        w.manager().selectTab(0);
        MessageBox::setNextAnswer(K5UI_IDYES);
        w.command(116);
        QCOMPARE(MessageBox::log().back().text, loadText(361));
        QCOMPARE(w.tabBar()->count(), 2);

        // A separate program sees the active profile's storage.
        std::string out;
        // The exit code is of no interest as long as the program ran: the new storage has no
        // tickets yet. What counts is that the output names carol.
        QCOMPARE(kt::runProgram({KVK_PROGRAM, "klist"}, &out) >= 0, true);
        QVERIFY2(QString::fromStdString(out).contains("carol"), out.c_str());
        std::remove(storage.toUtf8().constData());
    }

    void setAsActiveChangesTheDesktopDefaultAndNoRestoresIt()
    {
        MainWindow w;
        QVERIFY(w.start());
        authenticate(w, "secret");
        // A memory profile for carol becomes the active one when created.
        DialogRunner::expect([](QDialog &d) {
            control<QComboBox>(&d, 170)->setEditText("carol");
            DialogRunner::expect([](QDialog &create) {
                // 222 selects memory storage. The two handlers are nested because this dialog
                // opens from within the principal dialog.
                control<QRadioButton>(&create, 222)->click();
                create.findChild<QLineEdit *>("edit420")->setText("carol memory");
                click(&create, 187);
            });
            click(&d, 1);
        });
        w.command(115);
        // The new profile's tab is the current one now, so this logs carol in, while alice's
        // tickets from before stay in their own storage.
        authenticate(w, "secret");
        std::string out;
        kt::runProgram({KVK_PROGRAM, "klist"}, &out);
        QVERIFY2(QString::fromStdString(out).contains("carol@TEST.REALM"), out.c_str());

        // Back to alice with the button: images follow, kvk sees alice.
        w.tabBar()->setCurrentIndex(0);
        // Selecting a tab changes what is shown but not which profile is active, so the button is
        // enabled until it is clicked.
        QVERIFY(control<QPushButton>(w.profilePage(), 144)->isEnabled());
        click(w.profilePage(), 144);
        QVERIFY(!control<QPushButton>(w.profilePage(), 144)->isEnabled());
        QCOMPARE(w.manager().tabs()[0].image, 1);
        QCOMPARE(w.manager().tabs()[1].image, -1);
        kt::runProgram({KVK_PROGRAM, "klist"}, &out);
        QVERIFY2(QString::fromStdString(out).contains("alice@TEST.REALM"), out.c_str());

        // carol active again, then "No" at exit: the saved defaults (alice)
        // are the desktop's default again, their tickets kept.
        w.tabBar()->setCurrentIndex(1);
        click(w.profilePage(), 144);
        // Button 410 is No. close() asks because carol is active while the saved defaults name
        // alice.
        DialogRunner::expect([](QDialog &d) { click(&d, 410); });
        QVERIFY(w.close());
        Ctx *def = nullptr;
        // Without a principal, realm or storage the library opens the desktop's default, which is
        // what any other program would get now.
        QCOMPARE(k5CtxInit(1, nullptr, nullptr, nullptr, 0, &def), 0);
        QCOMPARE(fullName(def), QStringLiteral("alice@TEST.REALM"));
        // A non-zero end time shows that alice's ticket from the start of the test is still there.
        QVERIFY(tgtEndtime(def) != 0);
        k5CtxFree(def);
    }

    void hiddenProfiles()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        // Creating: the verification must match (408), then the profile is
        // shown under "Hidden Profiles" and made active.
        MessageBox::setNextAnswer(K5UI_IDOK);
        // Three dialogs deep: the principal, the new profile, and the repeated storage name. The
        // last is asked for twice, and each answer is queued just before the click that opens it.
        // The principal is not changed, so the hidden profile belongs to alice.
        DialogRunner::expect([](QDialog &d) {
            DialogRunner::expect([](QDialog &create) {
                control<QRadioButton>(&create, 224)->click();
                // For a hidden profile the storage name is what opens it again, so it is masked
                // like a password.
                QCOMPARE(control<QLineEdit>(&create, 420)->echoMode(), QLineEdit::Password);
                control<QLineEdit>(&create, 420)->setText("my secret storage");
                DialogRunner::expect([](QDialog &verify) {
                    // The last letter is wrong, f for e, so the names differ at their very end.
                    control<QLineEdit>(&verify, 455)->setText("my secret storagf");
                    shoot(&verify, "dialog-verify-storage");
                    click(&verify, 1);
                });
                click(&create, 187);
                QVERIFY(create.isVisible());
                DialogRunner::expect([](QDialog &verify) {
                    control<QLineEdit>(&verify, 455)->setText("my secret storage");
                    click(&verify, 1);
                });
                click(&create, 187);
            });
            click(&d, 1);
        });
        w.command(115);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, loadText(408));
        QVERIFY(w.manager().hiddenTabSelected());
        QCOMPARE(w.manager().tabs().back().image, 3);
        // There is no prompt page while the hidden profile itself is shown; the page comes back
        // once the profile is covered.
        QVERIFY(w.hiddenPage() == nullptr);
        QCOMPARE(w.manager().principalText(), QStringLiteral("alice@TEST.REALM"));
        authenticate(w, QString::fromStdString(kt::KdcRealm::password()));

        // The next activation covers it with the prompt again ...
        w.manager().activate();
        QApplication::processEvents();
        QVERIFY(w.hiddenPage() != nullptr);
        QVERIFY(!control<QPushButton>(w.hiddenPage(), 190)->isEnabled());
        shoot(&w, "main-window-hidden-prompt");
        // ... a wrong name gives 355, the right one shows it at once.
        MessageBox::setNextAnswer(K5UI_IDOK);
        control<QLineEdit>(w.hiddenPage(), 191)->setText("not my storage");
        click(w.hiddenPage(), 190);
        QCOMPARE(MessageBox::log().back().text, loadText(355));
        QCOMPARE(MessageBox::log().back().caption, loadText(356));
        control<QLineEdit>(w.hiddenPage(), 191)->setText("my secret storage");
        click(w.hiddenPage(), 190);
        QApplication::processEvents();
        QVERIFY(w.hiddenPage() == nullptr);
        // The ticket obtained before the profile was covered is still in it: covering hides the
        // profile and deletes nothing.
        QCOMPARE(services(w), QStringList{"krbtgt/TEST.REALM@TEST.REALM"});

        // An active hidden profile never asks to save defaults.
        DefaultsComparison c;
        QCOMPARE(w.manager().saveDefaultsNeeded(c), 0);

        // A listed memory profile that is not hidden: "Profile is not hidden."
        MessageBox::setNextAnswer(K5UI_IDOK);
        DialogRunner::expect([](QDialog &d) {
            DialogRunner::expect([](QDialog &create) {
                control<QRadioButton>(&create, 222)->click();
                control<QLineEdit>(&create, 420)->setText("plain memory");
                click(&create, 187);
            });
            click(&d, 1);
        });
        w.command(115);
        // The hidden tab is the last one, wherever the new memory profile was put.
        w.manager().selectTab(int(w.manager().tabs().size()) - 1);
        QApplication::processEvents();
        control<QLineEdit>(w.hiddenPage(), 191)->setText("plain memory");
        MessageBox::setNextAnswer(K5UI_IDOK);
        click(w.hiddenPage(), 190);
        QCOMPARE(MessageBox::log().back().text, QStringLiteral("Profile is not hidden."));
        QCOMPARE(MessageBox::log().back().caption, QStringLiteral("Open hidden profile"));

        // Clear all tickets reaches the hidden profile too.
        MessageBox::setNextAnswer(K5UI_IDYES);
        // The hidden profile is covered at this point, and its tickets must go all the same.
        w.command(117);
        Ctx *ctx = nullptr;
        // The storage is opened again by its qualified name with media 3, the one for memory. A
        // result of 0 from k5CtxIsValidTgt means that no usable ticket-granting ticket is left in
        // it.
        QCOMPARE(k5CtxInit(1, nullptr, nullptr, qualifyFileName("my secret storage").c_str(), 3, &ctx), 0);
        QCOMPARE(k5CtxIsValidTgt(ctx), 0);
        k5CtxFree(ctx);
    }

    void listedStorageOfAGoneRealmIsRemovedAndStaleTicketsDropped()
    {
        // A realm that is configured only for this test.
        const char *kdc = "127.0.0.1:1";
        // The realm is known while bob's storage is made. The second call, with no KDCs at all,
        // takes it out again before the window starts, so the listed storage then belongs to a
        // realm nobody knows.
        QCOMPARE(kvCfgUpdateRealm("GONE.REALM", 1, &kdc, nullptr, nullptr, 0, nullptr, nullptr), 0);
        Ctx *ctx = nullptr;
        const std::string gone = qualifyFileName("bob@GONE.REALM.cch");
        QCOMPARE(k5CtxInit(0, "bob", "GONE.REALM", gone.c_str(), 2, &ctx), 0);
        CCache *cache = nullptr;
        QCOMPARE(k5ccResolveInternal(ctx, &cache), 0);
        QCOMPARE(k5ccInitialize(ctx, cache), 0);
        k5ccClose(&cache);
        k5CtxFree(ctx);
        QCOMPARE(kvCfgUpdateRealm("GONE.REALM", 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
        resetUser({gone});

        // The box comes up during start(), so its answer has to be waiting before that.
        MessageBox::setNextAnswer(K5UI_IDOK);
        MainWindow w;
        QVERIFY(w.start());
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, loadText(373));
        QCOMPARE(MessageBox::log()[0].caption, loadText(372));
        for (const auto &s : storageList())
            QVERIFY(!sameFile(s, gone));
        // Being taken off the list is not enough: the storage file has to be deleted too.
        QVERIFY(!QFile::exists(QString::fromStdString(gone)));
        QCOMPARE(w.tabBar()->count(), 2);
    }

    void shutdownPromptAndSettings()
    {
        // Modify the default profile's principal: the active profile then
        // differs from the saved defaults.
        auto *w = new MainWindow;
        QVERIFY(w->start());
        w->show();
        authenticate(*w, QString::fromStdString(kt::KdcRealm::password()));
        QCOMPARE(services(*w).size(), qsizetype(1));
        DialogRunner::expect([](QDialog &d) {
            // Modifying a profile can't change its kind of storage: the file choice is set and
            // locked, while principal and file name can be edited.
            QVERIFY(!control<QRadioButton>(&d, 223)->isEnabled());
            QVERIFY(control<QRadioButton>(&d, 223)->isChecked());
            control<QComboBox>(&d, 170)->setEditText("carol");
            control<QLineEdit>(&d, 420)->setText(QString::fromStdString(qualifyFileName("carol-modified.cch")));
            shoot(&d, "dialog-modify-profile");
            click(&d, 1);
        });
        w->command(390);
        QCOMPARE(w->tabBar()->tabText(0), QStringLiteral("carol@TEST.REALM"));
        // The new file name replaces the old storage: the file is deleted and, as checked below,
        // no longer listed.
        QVERIFY(!QFile::exists(QString::fromStdString(qualifyFileName("alice@TEST.REALM.cch"))));
        QVERIFY(services(*w).isEmpty()); // modifying a profile removes its tickets
        for (const auto &s : storageList())
            QVERIFY(!sameFile(s, qualifyFileName("alice@TEST.REALM.cch")));
        // Tickets again, for "Clear All Tickets On Shutdown".
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 208)->setText("secret");
            click(&d, 1);
        });
        w->command(101);
        QCOMPARE(services(*w), QStringList{"krbtgt/TEST.REALM@TEST.REALM"});
        QVERIFY(MessageBox::log().empty());

        // Cancel keeps the window open.
        DialogRunner::expect([](QDialog &d) {
            // Opened by button 393 from within the question about saving, so this handler is
            // queued inside the outer one. Row 2 is the principal, with the saved value in column
            // 1 and the active profile's in column 2.
            DialogRunner::expect([](QDialog &show) {
                auto *list = control<QTreeWidget>(&show, 394);
                QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral("alice"));
                QCOMPARE(list->topLevelItem(2)->text(2), QStringLiteral("carol"));
                shoot(&show, "dialog-show-defaults");
                click(&show, 1);
            });
            click(&d, 393);
            shoot(&d, "dialog-save-defaults");
            click(&d, 2);
        });
        // Cancel makes close() return false.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());

        // Toolbar off shrinks the window by its height; on grows it again.
        const int height = w->height();
        // Taken while the toolbar is still visible, as the amount by which the window has to
        // shrink.
        const int toolbar = w->toolBar()->sizeHint().height();
        w->command(111);
        QCOMPARE(w->height(), height - toolbar);
        w->command(111);
        QCOMPARE(w->height(), height);
        // The third switch leaves the toolbar off, and command 118 turns on clearing at shutdown.
        // Both differ from what a new window starts with, so reading them back proves that they
        // were saved.
        w->command(111);
        w->command(118);

        // Yes saves the active profile as the defaults; settings are written.
        DialogRunner::expect([](QDialog &d) { click(&d, 411); });
        QVERIFY(w->close());
        delete w;
        UserData saved;
        QCOMPARE(kvCfgGetUserData(KV_USER_DEFPRINCIPAL, saved.out()), 0);
        QCOMPARE(QString::fromUtf8(saved.get()->DefPrincipal), QStringLiteral("carol"));
        const WindowSettings s = readWindowSettings();
        QVERIFY(s.clearOnShutdown);
        {
            // "Clear All Tickets On Shutdown" emptied the storage.
            Ctx *ctx = nullptr;
            QCOMPARE(k5CtxInit(1, nullptr, nullptr, qualifyFileName("carol-modified.cch").c_str(), 2, &ctx), 0);
            // 0 means no valid ticket, although one was obtained before closing.
            QCOMPARE(k5CtxIsValidTgt(ctx), 0);
            k5CtxFree(ctx);
        }
        QVERIFY(!s.showToolbar);

        // Read back at the next start.
        MainWindow again;
        QVERIFY(again.start());
        QVERIFY(again.action(118)->isChecked());
        QVERIFY(!again.action(111)->isChecked());
        QVERIFY(again.toolBar()->isHidden());
        std::remove(qualifyFileName("carol-modified.cch").c_str());
    }

    void whatsThisAndContextHelp()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        // Key presses go where the focus is, so the window must be shown and active before
        // Shift+F1 is sent.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F1, Qt::ShiftModifier); // as command 330
        auto *authenticateButton = control<QPushButton>(w.profilePage(), 149);
        // In this mode the click asks for help and must not press the button: no answer is queued
        // for an authentication dialog.
        QTest::mouseClick(authenticateButton, Qt::LeftButton);
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXTPOPUP));
        QCOMPARE(lastHelpRequest().topic, 149u);
        QVERIFY(lastHelpRequest().shown);

        // The tab control has no topic: no popup.
        setHelpViewerForTests(true);
        // HELP_QUIT serves as a marker. If it is still the last request after the click on the
        // tabs, nothing was asked for in between. The same trick is used for the right click on
        // the tabs below.
        ShowHelp(moduleOf(nullptr, 0), &w, "KVKAPPS.HLP", HELP_QUIT, 0);
        w.command(330);
        QTest::mouseClick(w.tabBar(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_QUIT));

        // Escape ends the mode without help.
        w.command(330);
        // After Escape the click on label 201 is an ordinary one, so the marker must still be the
        // last request.
        QTest::keyClick(&w, Qt::Key_Escape);
        QTest::mouseClick(control<QLabel>(w.profilePage(), 201), Qt::LeftButton);
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_QUIT));

        // A right click on a control of the main window: its popup; on the
        // tab control (no topic): nothing.
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(2, 2), authenticateButton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(authenticateButton, &onButton);
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXTMENU));
        QCOMPARE(lastHelpRequest().topic, 149u);
        ShowHelp(moduleOf(nullptr, 0), &w, "KVKAPPS.HLP", HELP_QUIT, 0);
        QContextMenuEvent onTabs(QContextMenuEvent::Mouse, QPoint(2, 2), w.tabBar()->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w.tabBar(), &onTabs);
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_QUIT));

        // F1 in the main window opens the contents; a dialog's Help button its topic.
        w.action(107)->trigger();
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_FINDER));
        DialogRunner::expect([](QDialog &d) {
            // Button 207 is Help. It asks for the dialog's own topic, 500, while F1 in the main
            // window asks for the contents.
            click(&d, 207);
            QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXT));
            QCOMPARE(lastHelpRequest().topic, 500u);
            QVERIFY(lastHelpRequest().shown);
            click(&d, 2);
        });
        w.command(101);

        // The help window itself, at a topic.
        setHelpViewerForTests(false);
        showHelpTopic(&w, 500);
        QVERIFY(helpWindow());
        QVERIFY(QTest::qWaitForWindowExposed(helpWindow()));
        shoot(helpWindow(), "help-window-topic-500");
        helpWindow()->close();
        // Back to test mode, because the setting lasts beyond this test.
        setHelpViewerForTests(true);
    }

    void everyHelpTopicExists()
    {
        QFile file(KAVTEC_SOURCE_DIR "/share/kavtec/help/KVKAPPS.html");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Topics listed by number here, since the two tables cover just what belongs to single
        // controls.
        std::vector<uint32_t> topics = {85, 86, 500, 501, 502, 503, 504, 505, 506, 507, 516, 521, 522};
        for (const auto *table : {&managerHelpTable(), &libraryDialogsHelpTable()})
            for (size_t i = 1; i < table->size(); i += 2)
                if ((*table)[i] != 0 && (*table)[i] != uint32_t(-1))
                    topics.push_back((*table)[i]);
        for (uint32_t topic : topics) {
            const QString id = QStringLiteral("id=\"topic-%1\"").arg(topic);
            QVERIFY2(html.contains(id), qPrintable(id));
            // The anchor alone is not enough: the part cut out for the topic must contain
            // something to show.
            QVERIFY(!QString::fromStdString(
                         helpTopicHtml(KAVTEC_SOURCE_DIR "/share/kavtec/help/KVKAPPS.html", topic)).trimmed().isEmpty());
        }
    }

    void libraryPasswordDialog()
    {
        Ctx *ctx = nullptr;
        QCOMPARE(k5CtxInit(0, "alice", "TEST.REALM", "pw.cch", 2, &ctx), 0);
        // Nine bytes take eight characters and the closing zero, so the ten digits typed below
        // come back as "01234567" with a size of 8.
        char buffer[9];
        int32_t size = sizeof buffer;
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(control<QLabel>(&d, 13)->text(), QStringLiteral("alice@TEST.REALM"));
            control<QLineEdit>(&d, 20)->setText("0123456789");
            shoot(&d, "dialog-library-password");
            click(&d, 1);
        });
        QCOMPARE(k5osReadPassword(0, ctx, &size, buffer), 0);
        QCOMPARE(size, 8);
        QCOMPARE(QByteArray(buffer), QByteArray("01234567"));
        // The size goes in as the buffer's capacity and comes back as the password's length, so it
        // is set again before each call.
        size = sizeof buffer;
        DialogRunner::expect([](QDialog &d) { click(&d, 1); });
        // OK with an empty field gives 234; Cancel, below, gives 104.
        QCOMPARE(k5osReadPassword(0, ctx, &size, buffer), 234);
        size = sizeof buffer;
        DialogRunner::expect([](QDialog &d) { click(&d, 2); });
        QCOMPARE(k5osReadPassword(0, ctx, &size, buffer), 104);
        k5CtxFree(ctx);

        // The initial configuration for a user without a saved principal.
        std::unique_ptr<kavtec::reg::Store> user;
        kavtec::reg::Store::open(kavtec::reg::Scope::User, user);
        // With the principal gone from the saved defaults, k5osGetUserDefaults has to ask for it.
        // The realm is still saved and must already be filled in.
        user->deleteValue(kt::kUserKrb5, "DefPrincipal");
        DialogRunner::expect([](QDialog &d) {
            QCOMPARE(d.objectName(), QStringLiteral("CONFIG_DEFAULT"));
            auto *realm = control<QComboBox>(&d, 62);
            QCOMPARE(realm->currentText(), QStringLiteral("TEST.REALM"));
            control<QLineEdit>(&d, 61)->setText("dave");
            shoot(&d, "dialog-initial-configuration");
            click(&d, 1);
        });
        QCOMPARE(k5osGetUserDefaults(), 1);
        UserData saved;
        // Read back from the saved configuration, to see that the dialog's answer was stored and
        // not just used.
        QCOMPARE(kvCfgGetUserData(KV_USER_DEFPRINCIPAL, saved.out()), 0);
        QCOMPARE(QString::fromUtf8(saved.get()->DefPrincipal), QStringLiteral("dave"));
    }

    void firstStartAsksForPrincipalAndRealmInTheManager()
    {
        // A user without any saved defaults, on the same machine: the
        // library in that process refuses to load, the manager asks.
        kt::TempDir fresh("kv-first-start");
        // A new process is needed because this one has already loaded the library with a
        // configured user.
        const pid_t child = fork();
        if (child == 0) {
            setsid(); // no terminal for the library to ask on
            setenv("KAVTEC_USER_DIR", fresh.path().c_str(), 1);
            // main() checks this after KVKAPPS_TEST_CHILD, which is inherited from this process.
            // So the child skips building a desktop and goes to its first-start branch.
            setenv("KVKAPPS_TEST_FIRST_START", "1", 1);
            execl("/proc/self/exe", "manager_tests", static_cast<char *>(nullptr));
            // Reached only if execl fails; 127 then shows up as the wrong exit status below.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        std::unique_ptr<kavtec::reg::Store> user;
        // Opens the registry by its path, since this process has its own user folder and would
        // otherwise read that.
        QCOMPARE(kavtec::reg::Store::openPath(fresh / "registry.db", user), kavtec::reg::Status::Ok);
        std::string principal, realm;
        QCOMPARE(user->getString(kt::kUserKrb5, "DefPrincipal", principal), kavtec::reg::Status::Ok);
        QCOMPARE(user->getString(kt::kUserKrb5, "DefRealm", realm), kavtec::reg::Status::Ok);
        QCOMPARE(principal, std::string("erin"));
        QCOMPARE(realm, std::string("TEST.REALM"));
        // At the next start the library loads and completes the rest itself.
        user.reset();
        const std::string kvk = KVK_PROGRAM;
        std::string out;
        // The error output is joined to the normal output, so a complaint about missing
        // configuration can't be missed.
        kt::runProgram({"env", "KAVTEC_USER_DIR=" + fresh.path(), "bash", "-c", kvk + " klist 2>&1"}, &out);
        QVERIFY2(!QString::fromStdString(out).contains("not been configured"), out.c_str());
        QCOMPARE(kavtec::reg::Store::openPath(fresh / "registry.db", user), kavtec::reg::Status::Ok);
        std::string cache;
        QCOMPARE(user->getString(kt::kUserKrb5, "DefCacheName", cache), kavtec::reg::Status::Ok);
        QVERIFY2(QString::fromStdString(cache).endsWith("erin@TEST.REALM.cch"), cache.c_str());
    }

    void secondInstanceRaisesTheFirstAndExits()
    {
        MainWindow w;
        QVERIFY(w.start());
        SingleInstance instance;
        // This process takes the place of the first instance, so the program started next must
        // find it and give way.
        QVERIFY(instance.claim());
        bool raised = false;
        connect(&instance, &SingleInstance::raiseRequested, this, [&] { raised = true; });
        QProcess second;
        second.start(KVKAPPS_PROGRAM, {});
        QVERIFY(second.waitForStarted());
        // Keeps this process's event loop running while it waits, so that it can take the second
        // program's request. A blocking wait would stop that loop.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(raised, 5000);
    }

    void theProgramStartsItsWindowAndASecondStartRaisesIt()
    {
        // The program itself: it starts, holds the desktop's instance and
        // keeps running; a second start hands over and ends with 0.
        QProcess first;
        first.start(KVKAPPS_PROGRAM, {});
        QVERIFY(first.waitForStarted());
        const QString socket = QString::fromStdString(kavtec::ipc::runDir()) + "/kvkapps.instance";
        // The socket shows that the first program holds the instance. Starting the second one
        // earlier would leave open which of them becomes the first.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
        QProcess second;
        second.start(KVKAPPS_PROGRAM, {});
        // A blocking wait will do here: the first instance is a separate process with an event
        // loop of its own.
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void terminationEndsTheProgramAsItsExitDoesAndLeavesNoSharedMemory()
    {
        // The program on a desktop of its own, so that only it holds that
        // desktop's shared memory; ended as a logout ends it.
        for (int signal : {SIGTERM, SIGHUP}) {
            kt::TempDir run("kv-kvkapps-run");
            ::chmod(run.path().c_str(), 0700);
            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.path()));
            program.setProcessEnvironment(environment);
            program.start(KVKAPPS_PROGRAM, {});
            QVERIFY(program.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(run / "kavtec/kvkapps.instance")), 10000);
            // That desktop's objects, by the scope its random key gives.
            const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
            // The names depend on the runtime folder, so this process takes the program's folder
            // for one call and goes back to its own right after, before a failed check could
            // return with the wrong one still set.
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(run.path()));
            // The / builds the path first and + then puts "scope:" in front of it. The first 16
            // characters of the keyed name form the part used in the object names.
            const std::string scope = kavtec::ipc::keyedName("scope:" + run / "kavtec").substr(0, 16);
            qputenv("XDG_RUNTIME_DIR", own);
            QVERIFY(!scope.empty());
            const QString prefix = QString("kavtec-%1-%2-").arg(::geteuid()).arg(QString::fromStdString(scope));
            // Linux shows POSIX shared memory as files in /dev/shm. The user's number and the
            // scope in the prefix leave out objects of other desktops, such as the one this
            // process runs on.
            auto objects = [&] { return QDir("/dev/shm").entryList({prefix + "*"}, QDir::System | QDir::Files); };
            // The objects must be seen first; otherwise finding none at the end would prove
            // nothing.
            QTRY_VERIFY2_WITH_TIMEOUT(!objects().isEmpty(), qPrintable(prefix), 10000);

            ::kill(pid_t(program.processId()), signal);
            QVERIFY(program.waitForFinished(10000));
            // A process killed by the signal itself would count as a crash, so a normal exit with
            // 0 shows that the program caught it and shut down in order.
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QVERIFY2(objects().isEmpty(), qPrintable(objects().join(", ")));
        }
    }

    void screenshotsOfTheRemainingWindows()
    {
        MainWindow w;
        QVERIFY(w.start());
        w.show();
        DialogRunner::expect([](QDialog &d) {
            shoot(&d, "dialog-about");
            QCOMPARE(control<QLabel>(&d, 41)->text(), QStringLiteral("Version 6.00"));
            click(&d, 1);
        });
        w.command(100);
        DialogRunner::expect([](QDialog &d) {
            control<QLineEdit>(&d, 398)->setText("/nonexistent/x.cch");
            shoot(&d, "dialog-import-profile");
            // The path does not exist, so the click brings up a box. The dialog stays open
            // afterwards and is cancelled by hand.
            MessageBox::setNextAnswer(K5UI_IDOK);
            click(&d, 1);
            QVERIFY(d.isVisible());
            click(&d, 2);
        });
        w.command(119);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        // No, so that the question (text 357) is seen without clearing anything.
        MessageBox::setNextAnswer(K5UI_IDNO);
        w.command(117);
        QCOMPARE(MessageBox::log().back().text, loadText(357));
    }
};


// The parent half: a private desktop and a running realm, then the tests in
// a child that loads the library with them.
int main(int argc, char **argv)
{
    // The variable tells the halves apart: without it this process builds the desktop, and the
    // child it starts finds it set and goes on to the tests below.
    if (!getenv("KVKAPPS_TEST_CHILD")) {
        // The folders, the realm and the password server are locals of this block, so they last
        // until the child has been waited for.
        kt::PrivateEnvironment env;
        kt::TempDir realms("kv-realms");
        auto realm = std::make_unique<kt::KdcRealm>("TEST.REALM", realms.path());
        realm->start();
        // dave's password is changed by the tests.
        if (kt::runProgram({"kadmin.heimdal", "--config-file=" + realm->krb5Conf(), "-l", "add", "--password=secret",
                            "--use-defaults", "dave"}) != 0)
            return 1;
        kt::Kpasswdd kpasswdd(*realm);
        const std::string caches = env.path("caches");
        std::filesystem::create_directories(caches);
        kt::ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 3;
        seed.cacheName = "alice@TEST.REALM.cch";
        seed.realms = {{"TEST.REALM", {realm->kdcAddress()}, kpasswdd.address(), "kpasswd"}};
        // Comes after both servers have been made, because the configuration contains their
        // addresses.
        kt::seedConfig(seed, caches);
        setenv("KVKAPPS_TEST_CHILD", "1", 1);
        std::vector<std::string> args(argv, argv + argc);
        // Runs the same program again, whatever name it was called by. The other arguments are
        // passed on, so choosing single tests still works in the child.
        args[0] = "/proc/self/exe";
        std::vector<char *> pointers;
        // The pointers lead into the strings of args, which must not change from here on. execv
        // needs the closing null.
        for (auto &a : args)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // A fork alone would keep the library as the parent loaded it; a fresh start of the
            // program makes it read the new configuration.
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that was ended by a signal has no exit status and counts as a failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    QApplication app(argc, argv);
    if (getenv("KVKAPPS_TEST_FIRST_START")) {
        // The child of firstStartAsksForPrincipalAndRealmInTheManager.
        installQtUiProvider();
        // Records what the dialog offered before the handler fills in "erin": the machine's realm
        // and a principal that is not empty.
        bool proposed = false;
        DialogRunner::expect([&](QDialog &d) {
            auto *realm = qobject_cast<QComboBox *>(findControl(&d, 62));
            auto *principal = qobject_cast<QLineEdit *>(findControl(&d, 61));
            proposed = realm && principal && realm->currentText() == "TEST.REALM" && !principal->text().isEmpty();
            shoot(&d, "dialog-initial-configuration-first-start");
            principal->setText("erin");
            qobject_cast<QPushButton *>(findControl(&d, 1))->click();
        });
        // 0 needs both a completed configuration and the right proposals. The test in the parent
        // process sees nothing of this one but its exit status and the registry.
        return completeFirstStart() == FirstStart::Configured && proposed ? 0 : 1;
    }
    ManagerTest test;
    // qExec returns the number of failed tests, or 0 if none failed, and the parent half passes
    // that on as its own exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "manager_test.moc"
