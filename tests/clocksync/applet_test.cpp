// The applet's sheet under the offscreen platform, on a simulated clock,
// against a local chronyd and the real event log. Screenshots of every
// page, dialog 301 and every message box go to screenshots/lcs/.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QProcess>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWhatsThis>
#include <QtTest>

#include <filesystem>

#include "clocksync/applet/about_page.h"
#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/event_log_page.h"
#include "clocksync/applet/message_box.h"
#include "clocksync/applet/property_sheet.h"
#include "clocksync/applet/server_indicator.h"
#include "clocksync/applet/synchronize_page.h"
#include "clocksync/engine/settings_store.h"
#include "clocksync/service/service_control.h"
#include "common/help.h"
#include "common/language.h"
#include "kavtec/journal32.h"
#include "peers/kdc/kdc_realm.h"
#include "peers/timeservers/time_servers.h"
#include "platform/clock/system_clock.h"

using namespace kavtec;
using namespace kavtec::lcs;
using namespace kavtec::test;

namespace {

std::string clockDir() { return binaryDir() + "/clocksync"; }
std::string serviceProgram() { return clockDir() + "/lcsserv"; }

template <typename W = QWidget> W *control(QWidget *root, int id)
{
    auto *w = qobject_cast<W *>(findControl(root, id));
    if (!w)
        qFatal("control %d missing", id);
    return w;
}

void shoot(QWidget *w, const QString &name)
{
    QDir().mkpath(KAVTEC_SCREENSHOT_DIR "/lcs");
    w->grab().save(KAVTEC_SCREENSHOT_DIR "/lcs/" + name + ".png");
}

uint32_t storedMask() { return SettingsKey(SettingsKey::Access::Read).number(kSetTimeMask).value_or(0xFFFF); }

int servicesOfThisDesktop()
{
    int count = 0;
    const std::string mine = std::string("XDG_RUNTIME_DIR=") + ::getenv("XDG_RUNTIME_DIR");
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "lcsserv")
            continue;
        std::ifstream environ(e.path() / "environ");
        std::string entry;
        while (std::getline(environ, entry, '\0'))
            count += entry == mine;
    }
    return count;
}

} // namespace

// How far from the real server's time a run against a real server on
// loopback may leave the clock, in ms: up to half the round trip's
// asymmetry, which scheduling on a loaded machine makes milliseconds.
constexpr long long kLoopbackToleranceMs = 25;

class AppletTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    std::string clock_;

    void seed(std::initializer_list<std::pair<const char *, uint32_t>> numbers)
    {
        SettingsKey key(SettingsKey::Access::Write);
        for (auto [name, value] : numbers)
            key.setNumber(name, value);
    }
    std::unique_ptr<PropertySheet> sheet(const std::string &program = serviceProgram())
    {
        auto s = std::make_unique<PropertySheet>(nullptr, makeProcessServiceControl(program));
        s->show();
        return s;
    }

private slots:
    void init()
    {
        if (qEnvironmentVariableIsSet("LCS_CHILD_SHOTS")) { // a child of another user: its own folders
            dir_.reset();
            setAppletModuleDirectoryForTests(clockDir());
            setTimePrivilegeForTests(1);
            MessageBox::setTestMode(true);
            MessageBox::log().clear();
            return;
        }
        dir_ = std::make_unique<TempDir>("kvapplet");
        for (const char *sub : {"machine", "run", "peers"})
            std::filesystem::create_directories(*dir_ / sub);
        ::chmod((*dir_ / "run").c_str(), 0700);
        ::setenv("KAVTEC_MACHINE_DIR", (*dir_ / "machine").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (*dir_ / "run").c_str(), 1);
        clock_ = *dir_ / "simulated-clock";
        ::setenv("LCS_SIMULATED_CLOCK", clock_.c_str(), 1);
        QCOMPARE(clk::simulatedClockFile(), clock_);
        setAppletModuleDirectoryForTests(clockDir());
        setTimePrivilegeForTests(1);
        MessageBox::setTestMode(true);
        MessageBox::log().clear();
        MessageBox::setScreenshotHook(nullptr);
        setHelpViewerForTests(true);
    }
    void cleanup()
    {
        if (!dir_)
            return;
        auto control = makeProcessServiceControl(serviceProgram());
        control->stop();
        waitForPageRun();
        ::unsetenv("LCSSERV_INTERVAL_MS");
        dir_.reset();
    }

    void automaticModes_data()
    {
        QTest::addColumn<int>("automatic");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("continuous");
        QTest::newRow("manual") << 0 << false << false;
        QTest::newRow("once") << 1 << true << false;
        QTest::newRow("continuously") << 2 << true << true;
    }
    void automaticModes()
    {
        QFETCH(int, automatic);
        seed({{kAutomatic, uint32_t(automatic)}, {kAccuracy, 250}});
        SettingsKey(SettingsKey::Access::Write).setText(kPrimaryAddress, "time.example");
        SettingsKey(SettingsKey::Access::Write).setBoolean(kPrimaryNtp, true);
        auto s = sheet();
        auto *page = s->synchronizePage();
        QFETCH(bool, checked);
        QFETCH(bool, continuous);
        QCOMPARE(control<QCheckBox>(page, 1005)->isChecked(), checked);
        QCOMPARE(control<QRadioButton>(page, 1007)->isChecked(), continuous);
        QCOMPARE(control<QRadioButton>(page, 1006)->isChecked(), !continuous);
        QCOMPARE(control<QLineEdit>(page, 1008)->text(), QString("250"));
        for (int id : {1006, 1007, 1008, 1009, 1010})
            QCOMPARE(control(page, id)->isEnabled(), checked);
        QVERIFY(!s->applyButton()->isEnabled()); // the page's own initialisation is no change
    }

    void typingAndEditingServers()
    {
        seed({{kSetTimeMask, 0xFF}});
        auto s = sheet();
        auto *page = s->synchronizePage();
        QTRY_COMPARE(page->indicator(Indicator::PrimaryNtp)->state(), IndicatorState::Used); // from the mask
        QCOMPARE(storedMask(), 0xFFu); // initialisation clears nothing
        auto *syncNow = control<QPushButton>(page, 1024);
        QVERIFY(!syncNow->isEnabled());
        QVERIFY(!control(page, 1005)->isEnabled());
        QTest::keyClicks(control(page, 1021), "127.0.0.1");
        QVERIFY(!syncNow->isEnabled()); // no protocol yet
        QCOMPARE(storedMask(), 0xF0u);  // the primary's four bits, at once
        QCOMPARE(page->indicator(Indicator::PrimaryNtp)->frame(), 0);
        QCOMPARE(page->indicator(Indicator::PrimaryTime)->frame(), 0);
        QCOMPARE(page->indicator(Indicator::SecondaryNtp)->state(), IndicatorState::Used);
        control<QCheckBox>(page, 1019)->click();
        QVERIFY(syncNow->isEnabled());
        QVERIFY(control(page, 1005)->isEnabled());
        control<QCheckBox>(page, 1030)->click();
        QCOMPARE(storedMask(), 0xC0u); // secondary TIME bits 0x30
        QCOMPARE(page->indicator(Indicator::SecondaryTime)->frame(), 0);
        QVERIFY(s->applyButton()->isEnabled());
    }

    void synchronizeNowAgainstChrony()
    {
        ChronyServer chrony(*dir_ / "peers", 3);
        clk::writeSimulatedOffsetMs(clock_, 1700);
        auto s = sheet();
        auto *page = s->synchronizePage();
        QCOMPARE(s->eventLogPage()->list()->topLevelItemCount(), 0);
        control<QLineEdit>(page, 1021)->setText(QString::fromStdString(chrony.address()));
        control<QCheckBox>(page, 1019)->click();
        auto *syncNow = control<QPushButton>(page, 1024);
        syncNow->click();
        QVERIFY(!syncNow->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(page->indicator(Indicator::PrimaryNtp)->state(), IndicatorState::Working, 1000);
        shoot(s.get(), "synchronize-during-run");
        QTRY_COMPARE_WITH_TIMEOUT(page->indicator(Indicator::PrimaryNtp)->state(), IndicatorState::Used, 3000);
        QTRY_VERIFY(syncNow->isEnabled());
        QVERIFY(std::llabs(clk::simulatedOffsetMs(clock_)) <= kLoopbackToleranceMs);
        QTRY_VERIFY(control<QLabel>(page, 1025)->text().endsWith(" msec"));
        QVERIFY(std::abs(control<QLabel>(page, 1025)->text().section(' ', 0, 0).toInt() + 1700) <= kLoopbackToleranceMs);
        QCOMPARE(control<QLabel>(page, 1026)->text(), QString("The system clock was last synchronized at:"));
        QVERIFY(!control<QLabel>(page, 1028)->text().isEmpty());
        QVERIFY(control(page, 1027)->isVisible());
        // The Event Log page gains the event without reopening.
        auto *list = s->eventLogPage()->list();
        QTRY_VERIFY(list->topLevelItemCount() >= 1);
        QVERIFY(list->topLevelItem(0)->text(2).startsWith("Clock set from '" + QString::fromStdString(chrony.address())));
        shoot(s.get(), "synchronize-after-run");
        s->tabs()->setCurrentIndex(1);
        list->topLevelItem(0)->setSelected(true);
        shoot(s.get(), "event-log");
        s->tabs()->setCurrentIndex(2);
        shoot(s.get(), "about");
    }

    // The sheet ends the run it started before it goes, whether the run is
    // still going or long done: nothing of it is left to the process's exit.
    void closingTheSheetEndsItsRun_data()
    {
        QTest::addColumn<bool>("waitForTheRun");
        QTest::newRow("during the run") << false;
        QTest::newRow("after the run") << true;
    }
    void closingTheSheetEndsItsRun()
    {
        QFETCH(bool, waitForTheRun);
        ChronyServer chrony(*dir_ / "peers", 3);
        clk::writeSimulatedOffsetMs(clock_, 2500);
        auto s = sheet();
        auto *page = s->synchronizePage();
        control<QLineEdit>(page, 1021)->setText(QString::fromStdString(chrony.address()));
        control<QCheckBox>(page, 1019)->click();
        control<QPushButton>(page, 1024)->click();
        QVERIFY(pageRunActive());
        if (waitForTheRun)
            QTRY_VERIFY_WITH_TIMEOUT(!pageRunActive(), 5000);
        QTest::keyClick(s.get(), Qt::Key_Escape);
        QVERIFY(!s->isVisible());
        s.reset();
        QVERIFY(!pageRunActive());
        // The run was finished, not cut short: the clock was set.
        QVERIFY(std::llabs(clk::simulatedOffsetMs(clock_)) <= kLoopbackToleranceMs);
    }

    void runOfAnotherProcessRefreshesThePage()
    {
        ChronyServer chrony(*dir_ / "peers", 3);
        auto s = sheet();
        auto *page = s->synchronizePage();
        clk::writeSimulatedOffsetMs(clock_, -900);
        QCOMPARE(runProgram({clockDir() + "/lcs", "sync", "--server", chrony.address()}), 0);
        // The correction shown is the other process's run: 900 ms, to the
        // protocol's millisecond.
        auto *correction = control<QLabel>(page, 1025);
        QTRY_VERIFY(correction->text().endsWith(" msec") && std::abs(correction->text().section(' ', 0, 0).toInt() - 900) <= kLoopbackToleranceMs);
        QTRY_COMPARE(page->indicator(Indicator::PrimaryNtp)->state(), IndicatorState::Used);
        QTRY_COMPARE(s->eventLogPage()->list()->topLevelItemCount(), 1);
    }

    void applyRefusesAccuracy_data()
    {
        QTest::addColumn<QString>("accuracy");
        QTest::newRow("5") << "5";
        QTest::newRow("6000") << "6000";
        QTest::newRow("not a number") << "12a";
    }
    void applyRefusesAccuracy()
    {
        QFETCH(QString, accuracy);
        auto s = sheet();
        auto *page = s->synchronizePage();
        MessageBox::setScreenshotHook([&](QWidget *box) { shoot(box, "box-2024-accuracy"); });
        auto *edit = control<QLineEdit>(page, 1008);
        edit->setText(accuracy);
        control<QLineEdit>(page, 1021)->setText("10.0.0.1");
        QVERIFY(!s->applyNow());
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, QString("The accuracy value must be between 10 and 5000 milliseconds."));
        QCOMPARE(MessageBox::log()[0].caption, QString("Lumetra ChronoSet"));
        QCOMPARE(MessageBox::log()[0].icon, MessageBox::Warning);
        QCOMPARE(edit->selectedText(), accuracy);
        SettingsKey key(SettingsKey::Access::Read);
        QVERIFY(!key.number(kAccuracy));
        QVERIFY(!key.text(kPrimaryAddress));
    }

    void applyControlsTheService()
    {
        ChronyServer chrony(*dir_ / "peers", 3);
        ::setenv("LCSSERV_INTERVAL_MS", "60000", 1);
        auto s = sheet();
        auto *page = s->synchronizePage();
        control<QLineEdit>(page, 1021)->setText(QString::fromStdString(chrony.address()));
        control<QCheckBox>(page, 1019)->click();
        control<QCheckBox>(page, 1005)->click();
        control<QRadioButton>(page, 1007)->click();
        control<QLineEdit>(page, 1008)->setText("40");
        QVERIFY(s->applyNow());
        SettingsKey key(SettingsKey::Access::Read);
        QCOMPARE(key.number(kAutomatic), std::optional<uint32_t>(2));
        QCOMPARE(key.number(kAccuracy), std::optional<uint32_t>(40));
        QCOMPARE(key.boolean(kPrimaryNtp), std::optional<bool>(true));
        QVERIFY(serviceRunning());
        QCOMPARE(servicesOfThisDesktop(), 1);
        QVERIFY(s->applyNow()); // stopped, installed, started again: still one
        QTRY_COMPARE(servicesOfThisDesktop(), 1);
        QVERIFY(serviceRunning());

        control<QRadioButton>(page, 1006)->click(); // once at start-up
        QVERIFY(s->applyNow());
        QCOMPARE(key.number(kAutomatic), std::optional<uint32_t>(1));
        QVERIFY(!serviceRunning());
        std::unique_ptr<reg::Store> store;
        std::string value;
        reg::Store::open(reg::Scope::Machine, store);
        QCOMPARE(int(store->getString(kRunServicesPath, kServiceName, value)), int(reg::Status::Ok));
        QCOMPARE(value, serviceProgram());

        control<QCheckBox>(page, 1005)->click(); // manual
        QVERIFY(s->applyNow());
        QCOMPARE(key.number(kAutomatic), std::optional<uint32_t>(0));
        QCOMPARE(int(store->getString(kRunServicesPath, kServiceName, value)), int(reg::Status::NotFound));
        QTRY_COMPARE(servicesOfThisDesktop(), 0);
        QVERIFY(MessageBox::log().empty());
    }

    void failingInstallUnchecksAndStillWritesServers()
    {
        const std::string missing = *dir_ / "missing/lcsserv";
        auto s = sheet(missing);
        auto *page = s->synchronizePage();
        MessageBox::setScreenshotHook([&](QWidget *box) { shoot(box, "box-2012-service"); });
        control<QLineEdit>(page, 1021)->setText("10.0.0.1");
        control<QLineEdit>(page, 1023)->setText("10.0.0.2");
        control<QCheckBox>(page, 1029)->click();
        control<QCheckBox>(page, 1005)->click();
        QVERIFY(!s->applyNow());
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, "Could not install/start service.\r\n\r\n" + QString::fromStdString(missing)
                                                  + " may not be installed correctly.");
        QCOMPARE(MessageBox::log()[0].icon, MessageBox::Error);
        QVERIFY(!control<QCheckBox>(page, 1005)->isChecked());
        SettingsKey key(SettingsKey::Access::Read);
        QCOMPARE(key.number(kAutomatic), std::optional<uint32_t>(1)); // keeps the value just written
        QCOMPARE(key.text(kPrimaryAddress), std::optional<std::string>("10.0.0.1"));
        QCOMPARE(key.text(kSecondaryAddress), std::optional<std::string>("10.0.0.2"));
        QCOMPARE(key.boolean(kPrimaryTime), std::optional<bool>(true));
    }

    // A back end that refuses for want of rights (as systemctl does for a
    // user): string 2013 with the error number.
    void accessDeniedShows2013()
    {
        struct Denying final : ServiceControl {
            std::string path = "/usr/lib/lcsserv";
            const char *backEnd() const override { return "denying"; }
            const std::string &program() const override { return path; }
            ServiceOutcome install() override { return {ServiceStatus::AccessDenied, kErrorAccessDenied}; }
            ServiceOutcome start() override { return {ServiceStatus::AccessDenied, kErrorAccessDenied}; }
            ServiceOutcome stop() override { return {}; }
            ServiceOutcome disable() override { return {}; }
        };
        PropertySheet s(nullptr, std::make_unique<Denying>());
        s.show();
        MessageBox::setScreenshotHook([&](QWidget *box) { shoot(box, "box-2013-access-denied"); });
        control<QLineEdit>(s.synchronizePage(), 1021)->setText("10.0.0.1");
        control<QCheckBox>(s.synchronizePage(), 1019)->click();
        control<QCheckBox>(s.synchronizePage(), 1005)->click();
        QVERIFY(!s.applyNow());
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text,
                 QString("Could not install/start service (5).\r\n\r\nThis requires administrator privileges."));
        QVERIFY(!control<QCheckBox>(s.synchronizePage(), 1005)->isChecked());
    }

    void withoutPrivilege()
    {
        setTimePrivilegeForTests(0);
        seed({{kAutomatic, 2}, {kAccuracy, 100}});
        SettingsKey(SettingsKey::Access::Write).setText(kPrimaryAddress, "10.0.0.1");
        SettingsKey(SettingsKey::Access::Write).setBoolean(kPrimaryNtp, true);
        auto s = sheet();
        auto *page = s->synchronizePage();
        QCOMPARE(page->objectName(), QString("dialog301"));
        QCOMPARE(control<QLabel>(page, 1011)->text(), QString("Time is being updated to maintain 100 Msec accuracy."));
        for (int id : {1005, 1006, 1007, 1008, 1024})
            QVERIFY(!findControl(page, id));
        QVERIFY(control<QLineEdit>(page, 1021)->isReadOnly());
        QVERIFY(control<QCheckBox>(page, 1019)->isChecked());
        QVERIFY(!control(page, 1019)->isEnabled());
        shoot(s.get(), "dialog-301");
        s->accept();
        QCOMPARE(s->result(), int(QDialog::Accepted));
        QVERIFY(MessageBox::log().empty());
    }

    // The privilege check itself, in a child that lost CAP_SYS_TIME.
    void privilegeCheckInAChild()
    {
        QStringList args = {"--inh-caps=-sys_time", "--bounding-set=-sys_time",
                            QCoreApplication::applicationFilePath(), "childWithoutPrivilege"};
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LCS_APPLET_CHILD", "1");
        child.setProcessEnvironment(env);
        child.start("/usr/bin/setpriv", args);
        QVERIFY(child.waitForFinished(20000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : AppletTest::childWithoutPrivilege()"), out.constData());
    }
    void childWithoutPrivilege()
    {
        if (!qEnvironmentVariableIsSet("LCS_APPLET_CHILD"))
            QSKIP("runs in the child of privilegeCheckInAChild");
        setTimePrivilegeForTests(-1);
        QVERIFY(!timePrivilege());
        auto s = sheet();
        QCOMPARE(s->synchronizePage()->objectName(), QString("dialog301"));
    }

    // A user who may not write the machine's settings (here: an unprivileged
    // user id in a child): Apply shows string 2011 and writes nothing.
    void storeNotWritableShows2011()
    {
        const std::string run = *dir_ / "child-run", shots = *dir_ / "child-shots";
        for (const std::string &d : {run, shots}) {
            std::filesystem::create_directories(d);
            QCOMPARE(::chown(d.c_str(), 65534, 65534), 0);
        }
        ::chmod(run.c_str(), 0700);
        ::chmod(dir_->path().c_str(), 0755);
        ::chmod((*dir_ / "machine").c_str(), 0755);
        // The child runs a copy of this program, with the build's libraries
        // beside it where its runpath looks: the folders above the build
        // may be closed to other users (a checkout in a private folder).
        const std::string program = *dir_ / "child-bin/lcs_applet_tests";
        std::filesystem::create_directories(*dir_ / "child-bin");
        std::filesystem::copy(QCoreApplication::applicationFilePath().toStdString(), program);
        std::filesystem::copy(KAVTEC_BINARY_DIR "/lib", *dir_ / "lib", std::filesystem::copy_options::recursive);
        seed({{kAccuracy, 1000}}); // the store exists, owned by this (root) process
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LCS_APPLET_CHILD", "1");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run));
        env.insert("LCS_CHILD_SHOTS", QString::fromStdString(shots));
        env.insert("HOME", QString::fromStdString(shots));
        child.setProcessEnvironment(env);
        child.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         QString::fromStdString(program), "childStoreNotWritable"});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(out.contains("PASS   : AppletTest::childStoreNotWritable()"), out.constData());
        QDir().mkpath(KAVTEC_SCREENSHOT_DIR "/lcs");
        QFile::remove(KAVTEC_SCREENSHOT_DIR "/lcs/box-2011-not-admin.png");
        QVERIFY(QFile::copy(QString::fromStdString(shots) + "/box-2011-not-admin.png",
                            KAVTEC_SCREENSHOT_DIR "/lcs/box-2011-not-admin.png"));
    }
    void childStoreNotWritable()
    {
        if (!qEnvironmentVariableIsSet("LCS_CHILD_SHOTS"))
            QSKIP("runs in the child of storeNotWritableShows2011");
        QVERIFY(!SettingsKey(SettingsKey::Access::Write).isOpen());
        auto s = sheet();
        MessageBox::setScreenshotHook([&](QWidget *box) {
            box->grab().save(qEnvironmentVariable("LCS_CHILD_SHOTS") + "/box-2011-not-admin.png");
        });
        control<QLineEdit>(s->synchronizePage(), 1021)->setText("10.0.0.1");
        QVERIFY(!s->applyNow());
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, QString("You must be an administrator on WindowsNT to change the settings."));
        QCOMPARE(MessageBox::log()[0].icon, MessageBox::Error);
        QVERIFY(!SettingsKey(SettingsKey::Access::Read).text(kPrimaryAddress));
    }

    void eventLogShowsOnlySource45()
    {
        QNReportEvent(43, 37000, QN_TYPE_WARNING, QN_ARG_END);
        QNReportEvent(45, 1003, QN_TYPE_WARNING, QN_ARG_TEXT, "no.such.host", QN_ARG_END);
        QNReportEvent(43, 37001, QN_TYPE_ERROR, QN_ARG_END);
        QNReportEvent(45, 1000, QN_TYPE_INFORMATION, QN_ARG_TEXT, "10.0.0.1", QN_ARG_INT32, -42, QN_ARG_END);
        EventLogPage page;
        page.resize(460, 360);
        page.show();
        auto *list = page.list();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(2), QString("Clock set from '10.0.0.1', corrected by -42 msec."));
        QCOMPARE(list->topLevelItem(1)->text(2), QString("Could not resolve 'no.such.host' to an IP address."));

        auto *text = control<QLabel>(&page, 1017);
        list->topLevelItem(1)->setSelected(true);
        QCOMPARE(text->text(), QString("Could not resolve 'no.such.host' to an IP address."));
        list->topLevelItem(0)->setSelected(true);
        QCOMPARE(text->text(), QString()); // two rows selected
        shoot(&page, "event-log-two-selected");
    }

    void eachEventTypeHasItsImage()
    {
        QNReportEvent(45, 1000, QN_TYPE_INFORMATION, QN_ARG_TEXT, "10.0.0.1", QN_ARG_INT32, 5, QN_ARG_END);
        QNReportEvent(45, 1003, QN_TYPE_WARNING, QN_ARG_TEXT, "no.such.host", QN_ARG_END);
        QNReportEvent(45, 1002, QN_TYPE_ERROR, QN_ARG_END);
        EventLogPage page;
        page.resize(460, 360);
        page.show();
        auto *list = page.list();
        QCOMPARE(list->topLevelItemCount(), 3);
        auto imageOf = [&](int row) { return list->topLevelItem(row)->icon(0).pixmap(20, 20).toImage(); };
        QCOMPARE(imageOf(0), eventImage(2).toImage()); // the error, newest first
        QCOMPARE(imageOf(1), eventImage(0).toImage());
        QCOMPARE(imageOf(2), eventImage(1).toImage());
        QVERIFY(imageOf(0) != imageOf(1));
        shoot(&page, "event-log-types");
    }

    void aboutPage()
    {
        AboutPage page;
        page.resize(460, 420);
        page.show();
        QCOMPARE(control<QLabel>(&page, 1031)->text(), QString("Version 6.20"));
        auto *modules = control<QTreeWidget>(&page, 1018);
        QCOMPARE(modules->topLevelItemCount(), 2);
        QVERIFY(modules->topLevelItem(0)->text(0).endsWith("/liblcs.so"));
        QVERIFY(modules->topLevelItem(1)->text(0).endsWith("/lcsserv"));
        QCOMPARE(modules->topLevelItem(1)->text(1), QString("6.20"));
        const qint64 size = QFileInfo(QString::fromStdString(serviceProgram())).size();
        QCOMPARE(modules->topLevelItem(1)->text(2), QLocale().toString(size));
    }

    void helpAndWhatsThis()
    {
        auto s = sheet();
        auto *helpButton = s->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Help);
        helpButton->click();
        QVERIFY(QString::fromStdString(lastHelpRequest().file).endsWith("LCS.html"));
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_FINDER));
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.get()));
        control(s->synchronizePage(), 1021)->setFocus();
        QTest::keyClick(control(s->synchronizePage(), 1021), Qt::Key_F1);
        QCOMPARE(lastHelpRequest().topic, 1018u);
        QVERIFY(!helpTopicHtml(lastHelpRequest().file, 1018).empty());
        // Shift+F1, then a click on a control: that control's popup.
        QTest::keyClick(s.get(), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(QWhatsThis::inWhatsThisMode());
        QTest::mouseClick(control(s->synchronizePage(), 1019), Qt::LeftButton);
        QVERIFY(!QWhatsThis::inWhatsThisMode());
        QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXTMENU));
        QCOMPARE(lastHelpRequest().topic, 1016u);
    }

    void germanTexts()
    {
        qputenv("LC_ALL", "de_DE.UTF-8");
        LoadLanguageResources(appletModule(), "lcs_");
        auto s = sheet();
        const bool german = GetResourceModule() != nullptr;
        if (german) {
            QCOMPARE(control<QPushButton>(s->synchronizePage(), 1024)->text(), QString("&Jetzt synchronisieren"));
            shoot(s.get(), "synchronize-german");
        }
        s.reset();
        ReleaseLanguageResources();
        qunsetenv("LC_ALL");
        QVERIFY(german);
    }
};

QTEST_MAIN(AppletTest)
#include "applet_test.moc"
