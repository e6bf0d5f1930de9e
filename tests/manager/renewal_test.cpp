// The manager beside its window: automatic renewal against a real KDC with
// short tickets (the scheduler's clock moved instead of waiting), the tray's
// states and menu, and desktop notifications received by a notification
// server of the test's own on a private session bus.
#include "peers/kdc/kdc_realm.h"
#include "manager/manager_widgets.h"

#include "manager/core/auto_renewal.h"
#include "manager/core/library.h"
#include "manager/core/notifier.h"
#include "manager/core/settings.h"
#include "manager/ui/main_window.h"
#include "manager/ui/seams.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/tray_icon.h"

#include "platform/registry/registry.h"

#include <kavtec/journal32.h>
#include <kavtec/kvkrb5.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkInformation>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvkapps;
using namespace kvkapps::test;
namespace kt = kavtec::test;

// The notification service of a desktop, as the test's own: it records
// every Notify and can invoke an action of a notification it showed.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app, summary, body;
        QStringList actions;
        uint id;
    };
    QList<Call> calls;
    QDBusConnection bus;
    explicit NotificationServer(const QDBusConnection &c) : bus(c) {}

    void invoke(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        bus.send(signal);
    }

public slots:
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({app, summary, body, actions, uint(calls.size() + 1)});
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

namespace {

std::string kdcDir() { return getenv("RENEWAL_TEST_KDC_DIR"); }

int kvk(const std::string &args)
{
    return kt::runProgram({"bash", "-c", std::string(KVK_PROGRAM) + " " + args + " >/dev/null 2>&1"});
}

// Tickets for alice into the profile's storage, the window's list refreshed.
void kinit(MainWindow &w, const std::string &options)
{
    const std::string pw = std::string(getenv("RENEWAL_TEST_DIR")) + "/pw";
    QCOMPARE(kvk("kinit " + options + " --password-file " + pw), 0);
    w.manager().refresh();
}

TgtTimes activeTimes(MainWindow &w)
{
    TgtTimes t;
    readTgtTimes(w.manager().active(), t);
    return t;
}

// The manager's events in the default log, newest first.
QStringList loggedMessages()
{
    QStringList out;
    QNHANDLE log = nullptr;
    if (QNOpenLog(nullptr, &log) != QN_OK)
        return out;
    QNEventRecord record;
    QNEventText text;
    for (int rc = QNReadNewest(log, &record, sizeof record); rc == QN_OK; rc = QNReadOlder(log, &record, sizeof record))
        if (record.source == kManagerEventSource && QNFormatRecord(log, &record, &text, sizeof text) == QN_OK)
            out << QString::fromUtf8(text.message);
    QNCloseLog(log);
    return out;
}

void shootText(const QString &name, const QString &summary, const QString &body)
{
    // A notification as a desktop shows it: its title over its text.
    QWidget card;
    card.setObjectName(QStringLiteral("notification"));
    card.resize(420, 150);
    QLabel title(QStringLiteral("<b>%1</b>").arg(summary.toHtmlEscaped()), &card);
    title.setGeometry(12, 8, 396, 24);
    QLabel text(body, &card);
    text.setWordWrap(true);
    text.setGeometry(12, 34, 396, 110);
    text.setAlignment(Qt::AlignTop | Qt::AlignLeft);
    card.show();
    shoot(&card, name);
}

} // namespace

class RenewalTest : public QObject {
    Q_OBJECT

    QProcess bus_;
    QProcess systemBus_; // the test's own system bus, where its login1 lives
    QDBusConnection login1_{QStringLiteral("none")};
    std::unique_ptr<NotificationServer> server_;
    QDBusConnection serverBus_{QStringLiteral("none")};
    QDBusConnection clientBus_{QStringLiteral("none")};
    int32_t offset_ = 0;

    std::unique_ptr<MainWindow> window()
    {
        auto w = std::make_unique<MainWindow>();
        if (!w->start())
            return nullptr;
        auto *tray = new TrayIcon(*w, clientBus_);
        w->setTray(tray);
        tray->renewal().setClock([this] { return k5osGetLocalTime(nullptr) + offset_; });
        tray->start();
        return w;
    }

private slots:
    void initTestCase()
    {
        installQtUiProvider();
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--print-address"),
                                                   QStringLiteral("--nofork")});
        if (!bus_.waitForStarted(10000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(bus_.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        serverBus_ = QDBusConnection::connectToBus(address, QStringLiteral("server"));
        clientBus_ = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        QVERIFY(serverBus_.isConnected() && clientBus_.isConnected());
        server_ = std::make_unique<NotificationServer>(serverBus_);
        QVERIFY(serverBus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_.get(),
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus_.registerService(QStringLiteral("org.freedesktop.Notifications")));

        // A system bus of the test's own, set before anything in this
        // process opens the system bus, with the login manager's name on
        // it: the suspend and resume signals come from there.
        systemBus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--print-address"),
                                                         QStringLiteral("--nofork")});
        QVERIFY(systemBus_.waitForStarted(10000) && systemBus_.waitForReadyRead(10000));
        const QString system = QString::fromUtf8(systemBus_.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.toUtf8());
        login1_ = QDBusConnection::connectToBus(system, QStringLiteral("login1"));
        QVERIFY(login1_.isConnected());
        QVERIFY(login1_.registerService(QStringLiteral("org.freedesktop.login1")));
        QCOMPARE(QDBusConnection::systemBus().baseService().isEmpty(), false);
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
        bus_.terminate();
        bus_.waitForFinished(5000);
        systemBus_.terminate();
        systemBus_.waitForFinished(5000);
    }
    void init()
    {
        offset_ = 0;
        server_->calls.clear();
        kvk("kdestroy");
    }

    void policyAndTrayModel()
    {
        struct Case {
            bool have;
            int32_t end, now;
            TrayState state;
        } cases[] = {
            {false, 0, 100, TrayState::None},
            {true, 100, 100, TrayState::Expired},
            {true, 700, 100, TrayState::EndsSoon},
            {true, 701, 100, TrayState::Valid},
        };
        for (const auto &c : cases)
            QCOMPARE(int(trayStateOf(c.have, c.end, c.now)), int(c.state));
        QCOMPARE(trayToolTip("alice@R", TrayState::Valid, 3 * 3600 + 11 * 60 + 5), QString("alice@R: 3 h 12 min left"));
        QCOMPARE(trayToolTip("alice@R", TrayState::EndsSoon, 90), QString("alice@R: 2 min left"));
        QCOMPARE(trayToolTip("alice@R", TrayState::Expired, -5), QString("alice@R: tickets expired"));
    }

    // Two-minute tickets renewable for ten: renewed once 80% has passed,
    // the service ticket kept, the renewal in the event log.
    void renewsBeforeExpiryAndKeepsServiceTickets()
    {
        auto w = window();
        QVERIFY(w);
        kinit(*w, "-l 2m -r 10m");
        QCOMPARE(kvk("kvno host/localhost@TEST.REALM"), 0);
        const TgtTimes first = activeTimes(*w);
        QVERIFY(first.renewable);
        AutoRenewal &renewal = w->tray()->renewal();
        QSignalSpy renewed(&renewal, &AutoRenewal::renewed);

        renewal.check(); // fresh: nothing to do, the next look at 80%
        QCOMPARE(renewed.count(), 0);
        // 80% would be 96 s, five minutes before the end is before its start:
        // the ticket is renewed at half of its lifetime (the KDC may make it
        // 119 s long when a second passes between the request and its answer).
        QVERIFY2(renewal.nextCheckAt() == first.start + (first.end - first.start) / 2,
                 qPrintable(QStringLiteral("next %1 start %2 end %3 till %4 now %5").arg(renewal.nextCheckAt()).arg(first.start).arg(first.end).arg(first.renewTill).arg(k5osGetLocalTime(nullptr))));

        offset_ = 61;
        QTest::qSleep(1100); // a renewal a second later has a later end
        renewal.check();
        QCOMPARE(renewed.count(), 1);
        const TgtTimes second = activeTimes(*w);
        QVERIFY2(second.end > first.end, "the renewed ticket lasts longer");
        QCOMPARE(second.renewTill, first.renewTill);
        QStringList services;
        for (const TicketRow &row : w->manager().tickets())
            services << row.service;
        QVERIFY2(services.contains("host/localhost@TEST.REALM"), qPrintable(services.join(", ")));
        QTRY_VERIFY(!loggedMessages().isEmpty());
        QVERIFY2(loggedMessages().first().startsWith("The ticket-granting ticket of alice@TEST.REALM was renewed"),
                 qPrintable(loggedMessages().first()));
        QCOMPARE(server_->calls.size(), 0); // a renewal is no news
    }

    // A ticket that lasts until its renew-till is not renewed: the user is
    // told at once (it ends within ten minutes) with Authenticate offered,
    // and once more when it has expired. Invoking the action opens
    // Authenticate.
    void stopsAtRenewTillThenNotifiesAndTheActionAuthenticates()
    {
        auto w = window();
        QVERIFY(w);
        kinit(*w, "-l 2m");
        AutoRenewal &renewal = w->tray()->renewal();
        QSignalSpy renewed(&renewal, &AutoRenewal::renewed);
        renewal.check();
        QCOMPARE(renewed.count(), 0);
        QTRY_COMPARE(server_->calls.size(), 1);
        const auto soon = server_->calls.last();
        QVERIFY2(soon.body.contains("The tickets of alice@TEST.REALM end at") && soon.body.contains("cannot be renewed"),
                 qPrintable(soon.body));
        QCOMPARE(soon.actions, QStringList({"authenticate", "Authenticate..."}));
        QCOMPARE(soon.app, QString("Kavtec Manager"));
        shootText("notification-ends-soon", soon.summary, soon.body);
        QCOMPARE(w->tray()->state(), TrayState::EndsSoon);

        renewal.check(); // told once per ticket
        QTest::qWait(200);
        QCOMPARE(server_->calls.size(), 1);

        offset_ = 130;
        renewal.check();
        QTRY_COMPARE(server_->calls.size(), 2);
        QCOMPARE(server_->calls.last().body, Notifier::expiredText("alice@TEST.REALM"));
        shootText("notification-expired", server_->calls.last().summary, server_->calls.last().body);

        bool opened = false;
        DialogRunner::expect([&](QDialog &d) {
            opened = d.windowTitle() == "Authenticate";
            d.reject();
        });
        server_->invoke(server_->calls.last().id, "authenticate");
        QTRY_VERIFY(opened);
        server_->invoke(999, "authenticate"); // not ours: nothing opens
        QTest::qWait(200);
        QCOMPARE(DialogRunner::pending(), 0);
    }

    // The KDC does not answer: retries with a growing delay, the first
    // failure told; the ticket still renews once the KDC is back.
    void aDeadKdcGivesRetriesAndANotification()
    {
        auto w = window();
        QVERIFY(w);
        // Four minutes: renewed at half, with room for two retries before the end.
        kinit(*w, "-l 4m -r 10m");
        const TgtTimes first = activeTimes(*w);
        AutoRenewal &renewal = w->tray()->renewal();
        QSignalSpy failed(&renewal, &AutoRenewal::renewalFailed);
        QSignalSpy renewed(&renewal, &AutoRenewal::renewed);
        pid_t kdc = 0;
        std::ifstream(kdcDir() + "/kdc.pid") >> kdc;
        QVERIFY(kdc > 0);
        // The KDC and its workers: its own process group.
        ::kill(-kdc, SIGSTOP);
        struct Resume {
            pid_t group;
            ~Resume() { ::kill(-group, SIGCONT); }
        } resume{kdc};
        auto clockNow = [this] { return k5osGetLocalTime(nullptr) + offset_; };
        offset_ = first.start + 121 - k5osGetLocalTime(nullptr);
        renewal.check();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(renewal.failuresOf(w->manager().active()), 1);
        QVERIFY2(renewal.nextCheckAt() >= clockNow() + 25 && renewal.nextCheckAt() <= clockNow() + 31,
                 "retried after 30 s");
        renewal.check(); // too early for the retry
        QCOMPARE(failed.count(), 1);
        offset_ += 31;
        renewal.check();
        QCOMPARE(failed.count(), 2);
        QVERIFY2(renewal.nextCheckAt() >= clockNow() + 55, "the delay doubles");
        QVERIFY(loggedMessages().first().contains("The next try is in 60 seconds."));
        ::kill(-kdc, SIGCONT);
        QTRY_VERIFY(!server_->calls.isEmpty());
        // The first failure is told; a retry is not.
        QStringList bodies;
        for (const auto &c : server_->calls)
            bodies << c.body;
        QVERIFY2(bodies.filter("could not be renewed").size() == 1, qPrintable(bodies.join(" | ")));
        shootText("notification-renewal-failed", server_->calls.first().summary,
                  bodies.filter("could not be renewed").first());

        offset_ += 61;
        renewal.check();
        QCOMPARE(renewed.count(), 1);
        QCOMPARE(renewal.failuresOf(w->manager().active()), 0);
    }

    // The renewal time passed while the machine slept or the network was
    // away (the clock moved with the timer still waiting a minute): the
    // resume the login manager announces on the system bus, and a change
    // of the network that Qt's network information reports, each bring the
    // look at once.
    void aResumeAndANetworkChangeLookAtOnce_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::newRow("resume") << true;
        QTest::newRow("network change") << false;
    }
    void aResumeAndANetworkChangeLookAtOnce()
    {
        QFETCH(bool, resume);
        auto w = window();
        QVERIFY(w);
        kinit(*w, "-l 2m -r 10m");
        AutoRenewal &renewal = w->tray()->renewal();
        QSignalSpy renewed(&renewal, &AutoRenewal::renewed);
        renewal.check();
        QCOMPARE(renewed.count(), 0);
        QVERIFY(renewal.nextCheckAt() > k5osGetLocalTime(nullptr) + 50); // the timer waits about a minute

        offset_ = 61;
        if (resume) {
            QDBusMessage resumed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                                              QStringLiteral("PrepareForSleep"));
            resumed << false;
            QVERIFY(login1_.send(resumed));
        } else {
            QNetworkInformation *network = QNetworkInformation::instance();
            QVERIFY2(network, "Qt's network information has no backend here");
            emit network->reachabilityChanged(network->reachability());
        }
        QTRY_COMPARE_WITH_TIMEOUT(renewed.count(), 1, 10000);
    }

    // A standard cache of a kind this suite cannot write: said once.
    void anUnwritableStandardCacheIsSaidOnce()
    {
        using namespace kavtec::reg;
        std::unique_ptr<Store> machine, user;
        QCOMPARE(int(Store::open(Scope::Machine, machine)), int(Status::Ok));
        QCOMPARE(int(Store::open(Scope::User, user)), int(Status::Ok));
        const char *key = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
        QCOMPARE(int(user->setString(key, "StandardCache", "default")), int(Status::Ok));
        QCOMPARE(int(machine->setString(key, "DefaultCcacheName", "KCM:")), int(Status::Ok));
        auto reload = [] {
            CfgUserData d{};
            d.flags = KV_USER_DEFREALM;
            d.DefRealm = const_cast<char *>("TEST.REALM");
            kvCfgSetUserData(&d);
        };
        reload();
        auto w = window();
        QVERIFY(w);
        kinit(*w, "-l 2m -r 10m");
        offset_ = 61;
        w->tray()->renewal().check(); // a renewal here writes the standard cache
        QTRY_COMPARE(server_->calls.size(), 1);
        QVERIFY2(server_->calls.last().body.contains("names KCM:, a kind of cache this suite cannot write; set "
                                                     "KRB5CCNAME=FILE:"),
                 qPrintable(server_->calls.last().body));
        shootText("notification-standard-cache", server_->calls.last().summary, server_->calls.last().body);
        w->tray()->update();
        QTest::qWait(200);
        QCOMPARE(server_->calls.size(), 1);
        user->deleteValue(key, "StandardCache");
        machine->deleteValue(key, "DefaultCcacheName");
        reload();
    }

    // kvk switch in a terminal: the running manager follows.
    void kvkSwitchIsSeenByARunningManager()
    {
        const std::string pw = std::string(getenv("RENEWAL_TEST_DIR")) + "/pw";
        QCOMPARE(kvk("kinit -c carol.cch --password-file " + pw + " carol"), 0);
        char *full = nullptr;
        QCOMPARE(k5osQualifyFileName("carol.cch", &full), 0);
        QCOMPARE(k5amAddFileCache(full), 0);
        k5Free(full);
        auto w = window();
        QVERIFY(w);
        QVERIFY(fullName(w->manager().active()) != "carol@TEST.REALM");
        QCOMPARE(kvk("switch carol"), 0);
        QTRY_COMPARE(fullName(w->manager().active()), QString("carol@TEST.REALM"));
        QCOMPARE(fullName(w->manager().current()), QString("carol@TEST.REALM"));
        QCOMPARE(kvk("switch alice"), 0);
        QTRY_COMPARE(fullName(w->manager().active()), QString("alice@TEST.REALM"));
    }

    void trayMenuAndCloseHides()
    {
        auto w = window();
        QVERIFY(w);
        kinit(*w, "-l 2h -r 10h");
        TrayIcon *tray = w->tray();
        tray->update();
        QCOMPARE(tray->state(), TrayState::Valid);
        QVERIFY2(tray->toolTip().startsWith("alice@TEST.REALM: 1 h") || tray->toolTip().startsWith("alice@TEST.REALM: 2 h"),
                 qPrintable(tray->toolTip()));
        QStringList names;
        for (QAction *a : tray->menu()->actions())
            if (!a->isSeparator())
                names << (a->menu() ? a->menu()->objectName() : a->objectName());
        QCOMPARE(names, QStringList({"trayAuthenticate", "trayRenew", "trayClear", "trayProfiles",
                                     "trayStartAtLogin", "trayOptions", "trayShowHide", "trayQuit"}));
        QVERIFY(tray->menu()->findChild<QAction *>("trayRenew")->isEnabled());
        QMenu *profiles = tray->menu()->findChild<QMenu *>("trayProfiles");
        QVERIFY(profiles && !profiles->actions().isEmpty());
        QVERIFY(profiles->actions().first()->isChecked());
        tray->menu()->popup(QPoint(10, 10));
        QTest::qWait(50);
        shoot(tray->menu(), "tray-menu");
        tray->menu()->hide();

        // Start at login: the autostart entry starts the manager hidden.
        const QString entry = QString::fromUtf8(getenv("XDG_CONFIG_HOME")) + "/autostart/kvkapps.desktop";
        tray->menu()->findChild<QAction *>("trayStartAtLogin")->trigger();
        QFile written(entry);
        QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(entry));
        const QString text = QString::fromUtf8(written.readAll());
        QVERIFY2(text.contains("\nExec=" + QApplication::applicationFilePath() + " --hidden\n"), qPrintable(text));
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        QVERIFY(tray->menu()->findChild<QAction *>("trayStartAtLogin")->isChecked());
        tray->menu()->findChild<QAction *>("trayStartAtLogin")->trigger();
        QVERIFY(!QFile::exists(entry));

        // Renew from the tray: a later end.
        const int32_t before = activeTimes(*w).end;
        QTest::qSleep(1100);
        tray->menu()->findChild<QAction *>("trayRenew")->trigger();
        QVERIFY(activeTimes(*w).end > before);

        // Offscreen Qt has no tray: the window closes as it always did.
        if (!tray->icon().isVisible())
            QVERIFY(!tray->closeHides());
        else {
            w->show();
            w->close();
            QVERIFY(!w->isVisible());
            QVERIFY(!w->manager().closing());
        }
    }
};

// The parent half: a private desktop and a running realm, then the tests in
// a child that loads the library with them.
int main(int argc, char **argv)
{
    if (!getenv("RENEWAL_TEST_CHILD")) {
        kt::PrivateEnvironment env;
        kt::TempDir realms("kv-realms");
        auto realm = std::make_unique<kt::KdcRealm>("TEST.REALM", realms.path());
        realm->start();
        const std::string caches = env.path("caches");
        std::filesystem::create_directories(caches);
        kt::ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 2;
        seed.cacheName = "alice@TEST.REALM.cch";
        seed.realms = {{"TEST.REALM", {realm->kdcAddress()}}};
        kt::seedConfig(seed, caches);
        kt::TempDir dir("kv-renewal");
        std::ofstream(dir / "pw") << kt::KdcRealm::password() << "\n";
        setenv("RENEWAL_TEST_CHILD", "1", 1);
        setenv("RENEWAL_TEST_DIR", dir.path().c_str(), 1);
        setenv("RENEWAL_TEST_KDC_DIR", realm->dir().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    QApplication app(argc, argv);
    RenewalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "renewal_test.moc"
