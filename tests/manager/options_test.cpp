// The manager's Options dialog, offscreen over the real registry store: each
// option written by OK and shown again when the dialog opens anew, the file
// that "default" stands for, and standard caches the library refuses, said
// with the library's reason while nothing is stored.
#include "peers/kdc/kdc_realm.h"
#include "manager/manager_widgets.h"

#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/settings.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/main_window.h"
#include "manager/ui/options_dialog.h"
#include "manager/ui/seams.h"

#include "common/help.h"
#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvkapps;
using namespace kvkapps::test;
namespace kt = kavtec::test;
namespace reg = kavtec::reg;

namespace {

// StandardCache sits under this key, while the numeric options are read from kSettingsKey, so the
// two reading helpers below look in different places.
const char *kKrb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";

// The status of open() is dropped, so callers test the pointer for null before they read.
std::unique_ptr<reg::Store> userStore()
{
    std::unique_ptr<reg::Store> user;
    reg::Store::open(reg::Scope::User, user);
    return user;
}

// The user's StandardCache value as stored; "<none>" when missing.
QString storedStandardCache()
{
    // An unreadable store counts as missing too. The marker keeps "nothing stored" apart from a
    // stored empty string, which comes back as it is.
    std::string value;
    auto user = userStore();
    if (!user || user->getString(kKrb5, "StandardCache", value) != reg::Status::Ok)
        return QStringLiteral("<none>");
    return QString::fromStdString(value);
}

// A missing value gives nullopt, not 0. An option that was not written therefore cannot pass for
// one stored as 0, and two readings of a missing value still compare equal.
std::optional<uint32_t> storedDword(const char *name)
{
    uint32_t value = 0;
    auto user = userStore();
    if (!user || user->getDword(kSettingsKey, name, value) != reg::Status::Ok)
        return std::nullopt;
    return value;
}

// Looks up a child by object name and type together. Callers use the result at once, so both must
// match a control of the dialog; the warning tells which name did not.
template <class T> T *find(QDialog &d, const char *name)
{
    T *w = d.findChild<T *>(QLatin1String(name));
    if (!w)
        qWarning("no %s in the dialog", name);
    return w;
}

} // namespace

// One window serves all the tests, and what OK stores in the registry stays for the tests after
// it. Qt Test runs the slots in the order they are declared, so a test or data row that is moved
// may meet other starting values.
class OptionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window_;

    // Opens Options from the window's Tools menu and lets act work on it;
    // true when the dialog ended accepted.
    bool runOptions(const std::function<void(QDialog &)> &act)
    {
        // Neither Accepted (1) nor Rejected (0), so a trigger that brings up no dialog makes
        // runOptions return false.
        int result = -1;
        // The callback is handed over before the action is triggered, and it captures locals by
        // reference: it has to run before trigger() returns, as result is read right after.
        DialogRunner::expect([&](QDialog &d) {
            act(d);
            // A dialog that act left open is closed here, or it would go on waiting for a user.
            // After an OK that was refused this turns the result into Rejected; after an OK that
            // was taken the dialog is already hidden and stays Accepted.
            if (d.isVisible())
                d.reject();
            result = d.result();
        });
        window_->action(ID_OPTIONS)->trigger();
        return result == QDialog::Accepted;
    }

private slots:
    void initTestCase()
    {
        // All of this comes before the window is made and started, so that anything start() brings
        // up meets the same settings.
        installQtUiProvider();
        kavtec::desktop::MessageBox::setUnattended(true);
        kavtec::desktop::MessageBox::setScreenshotDir(shotDir());
        setHelpViewerForTests(true);
        window_ = std::make_unique<MainWindow>();
        QVERIFY(window_->start());
    }
    // Qt Test calls this before each test and each data row. Clearing the log lets a test count
    // its own messages, and unsetting KRB5CCNAME undoes what an earlier row set.
    void init()
    {
        kavtec::desktop::MessageBox::log().clear();
        unsetenv("KRB5CCNAME");
    }

    // Tools > Options..., reached with the keyboard as Alt+T, O.
    void theDialogIsInTheToolsMenu()
    {
        QAction *options = window_->action(ID_OPTIONS);
        QVERIFY(options);
        QCOMPARE(options->text(), QString("&Options..."));
        QMenu *tools = window_->menuBar()->findChild<QMenu *>("menu302");
        QVERIFY(tools);
        QCOMPARE(tools->title(), QString("&Tools"));
        QVERIFY(tools->actions().contains(options));
        // Its Help button opens its topic, which the help file has.
        runOptions([](QDialog &d) {
            click(&d, 207);
            // QCOMPARE takes two values of one type, hence the cast here and the 601u below.
            QCOMPARE(lastHelpRequest().command, unsigned(HELP_CONTEXT));
            QCOMPARE(lastHelpRequest().topic, 601u);
            QVERIFY(lastHelpRequest().shown);
        });
    }

    // Each option as a user sets it, then as the registry holds it and as
    // the dialog shows it when opened again.
    void eachOptionRoundTripsThroughTheRegistry_data()
    {
        // The stored column has three forms, told apart in the test: "Name=number" for a DWORD,
        // the autostart words for a file that must or must not exist, and anything else for the
        // StandardCache string itself.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");
        // Check boxes are flipped, not set, so the order of these rows matters: this one needs
        // renewal to be on beforehand, and the next one turns it back on from the 0 stored here.
        // The other pairs work alike.
        QTest::newRow("renewal off") << "optionAutoRenew" << "" << "AutoRenew=0";
        QTest::newRow("renewal on") << "optionAutoRenew" << "" << "AutoRenew=1";
        QTest::newRow("close quits") << "optionCloseToTray" << "" << "CloseToTray=0";
        QTest::newRow("close hides") << "optionCloseToTray" << "" << "CloseToTray=1";
        QTest::newRow("start at login") << "optionStartAtLogin" << "" << "autostart";
        QTest::newRow("not at login") << "optionStartAtLogin" << "" << "no autostart";
        QTest::newRow("standard cache default") << "standardCacheDefault" << "" << "default";
        // The FILE: prefix is typed but not stored: FILE:$DIR/cc must come back as $DIR/cc, both
        // in the registry and in the reopened dialog.
        QTest::newRow("standard cache file") << "standardCacheFile" << "FILE:$DIR/cc" << "$DIR/cc";
        QTest::newRow("standard cache off") << "standardCacheOff" << "" << "";
    }
    void eachOptionRoundTripsThroughTheRegistry()
    {
        QFETCH(QString, control);
        QFETCH(QString, path);
        QFETCH(QString, stored);
        const QString dir = QString::fromUtf8(getenv("OPTIONS_TEST_DIR"));
        // The directory is made anew for each run by main, so the rows can name it only by this
        // placeholder.
        path.replace("$DIR", dir);
        stored.replace("$DIR", dir);
        bool checkedBefore = false;
        // A QVERIFY that fails in here leaves just the lambda. runOptions then still rejects the
        // dialog and returns false, which fails the outer QVERIFY as well.
        QVERIFY(runOptions([&](QDialog &d) {
            QAbstractButton *b = d.findChild<QAbstractButton *>(control);
            QVERIFY(b);
            checkedBefore = b->isChecked();
            if (qobject_cast<QCheckBox *>(b))
                b->click(); // a check box flips
            else
                b->setChecked(true);
            if (!path.isEmpty())
                find<QLineEdit>(d, "standardCachePath")->setText(path);
            find<QPushButton>(d, "optionsOk")->click();
        }));
        QVERIFY(kavtec::desktop::MessageBox::log().empty());
        // main points XDG_CONFIG_HOME into its temporary directory, so the login entry of the
        // person running the tests is not touched.
        const QString autostart = QString::fromUtf8(getenv("XDG_CONFIG_HOME")) + "/autostart/kvkapps.desktop";
        // "AutoRenew=0" splits into the value's name and its number: the registry must hold 0, and
        // the box must have been checked before the click. A missing value fails here even if the
        // default would be the same.
        if (stored.startsWith("AutoRenew") || stored.startsWith("CloseToTray")) {
            const QStringList parts = stored.split('=');
            QCOMPARE(storedDword(qPrintable(parts[0])), std::optional<uint32_t>(parts[1].toUInt()));
            QCOMPARE(checkedBefore, parts[1] == "0"); // it was flipped
        } else if (stored == "autostart") {
            QVERIFY(QFile::exists(autostart));
        } else if (stored == "no autostart") {
            QVERIFY(!QFile::exists(autostart));
        } else {
            QCOMPARE(storedStandardCache(), stored);
        }
        // Opened again, the dialog shows what is stored.
        runOptions([&](QDialog &d) {
            QAbstractButton *b = d.findChild<QAbstractButton *>(control);
            QVERIFY(b);
            // A check box must show the opposite of its state before the first opening; a radio
            // button must be the chosen one, whatever was chosen before.
            QCOMPARE(b->isChecked(), qobject_cast<QCheckBox *>(b) ? !checkedBefore : true);
            if (!path.isEmpty())
                QCOMPARE(find<QLineEdit>(d, "standardCachePath")->text(), stored);
        });
    }

    // Browse... asks for a file to save to, starting beside the one named,
    // and chooses "This file" with the answer.
    void browseChoosesTheFile()
    {
        const QString chosen = QString::fromUtf8(getenv("OPTIONS_TEST_DIR")) + "/chosen-cc";
        FileDialog::log().clear();
        // The answer is set beforehand, as the click on Browse below has to return with the file
        // already picked.
        FileDialog::setNextFileName(chosen);
        runOptions([&](QDialog &d) {
            find<QRadioButton>(d, "standardCacheFile")->setChecked(true);
            // This path is what the log is checked against: it must reach the file dialog split
            // into the folder /var/tmp and the name old-cc. OK is not pressed, so the dialog ends
            // rejected.
            find<QLineEdit>(d, "standardCachePath")->setText("/var/tmp/old-cc");
            find<QPushButton>(d, "standardCacheBrowse")->click();
            QCOMPARE(find<QLineEdit>(d, "standardCachePath")->text(), chosen);
        });
        QCOMPARE(int(FileDialog::log().size()), 1);
        QCOMPARE(int(FileDialog::log().front().kind), int(FileDialog::Kind::Save));
        QCOMPARE(FileDialog::log().front().folder, QString("/var/tmp"));
        QCOMPARE(FileDialog::log().front().startName, QString("old-cc"));
    }

    // The library takes the new value at once: the file now named is kept
    // in step with the active profile's cache, which holds no tickets, so
    // the next change of that cache removes it.
    void theLibraryFollowsTheNewValueAtOnce()
    {
        // The file has to exist before the option names it, since its disappearance is the proof.
        // If the library still used the former setting, initializing the active cache would leave
        // "stale" in place.
        const QString file = QString::fromUtf8(getenv("OPTIONS_TEST_DIR")) + "/standard-cc";
        { std::ofstream(file.toStdString()) << "stale"; }
        QVERIFY(runOptions([&](QDialog &d) {
            find<QRadioButton>(d, "standardCacheFile")->setChecked(true);
            find<QLineEdit>(d, "standardCachePath")->setText(file);
            find<QPushButton>(d, "optionsOk")->click();
        }));
        Ctx *active = window_->manager().active();
        QVERIFY(active);
        Storage storage(active);
        QVERIFY(storage);
        QCOMPARE(k5ccInitialize(active, storage.get()), K5_OK);
        QVERIFY2(!QFile::exists(file), "the library still had the old setting");
        // Switches the standard cache off again, so that the tests after this one do not start
        // with it naming this file.
        QVERIFY(runOptions([&](QDialog &d) {
            find<QRadioButton>(d, "standardCacheOff")->setChecked(true);
            find<QPushButton>(d, "optionsOk")->click();
        }));
    }

    // "Default" names the file it stands for, or why there is none.
    void theDefaultShowsTheFileItResolvesTo_data()
    {
        QTest::addColumn<QString>("krb5ccname");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the uid's file") << "" << QStringLiteral("/tmp/krb5cc_%1").arg(::getuid());
        QTest::newRow("KRB5CCNAME's file") << "FILE:/tmp/kvoptions-session" << "/tmp/kvoptions-session";
        QTest::newRow("a keyring") << "KEYRING:persistent:1000"
                                   << "KRB5CCNAME names KEYRING:persistent:1000, a kind of cache this suite "
                                      "cannot write; set KRB5CCNAME=FILE:";
    }
    void theDefaultShowsTheFileItResolvesTo()
    {
        QFETCH(QString, krb5ccname);
        QFETCH(QString, shown);
        // The window was started with the variable unset, so the dialog has to look at the
        // environment when it opens. init() removes the value before the next row.
        if (!krb5ccname.isEmpty())
            setenv("KRB5CCNAME", qPrintable(krb5ccname), 1);
        runOptions([&](QDialog &d) {
            const QString text = find<QLabel>(d, "standardCacheDefaultPath")->text();
            // Only the beginning is compared, so a row may stop where the rest of the text is not
            // its concern, as the keyring row does after "FILE:".
            QVERIFY2(text.startsWith(shown), qPrintable(text));
        });
    }

    // Refused: said in the library's words, the dialog stays open, and
    // nothing is stored, not even the other options changed with it.
    void refusedStandardCachesAreSaidAndNothingIsStored_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::newRow("keyring") << "KEYRING:persistent:1000"
                                 << "StandardCache names KEYRING:persistent:1000, a kind of cache this suite cannot "
                                    "write; set it to a file (FILE:/tmp/krb5cc_";
        QTest::newRow("kcm") << "KCM:" << "StandardCache names KCM:, a kind of cache this suite cannot write";
        QTest::newRow("dir") << "DIR:/run/user/1000/krb5cc"
                             << "StandardCache names DIR:/run/user/1000/krb5cc, a kind of cache this suite cannot write";
        QTest::newRow("relative") << "krb5cc_mine" << "StandardCache names krb5cc_mine, which is not a full path";
        // The value is typed as a bare path, yet the message names it with FILE: in front.
        QTest::newRow("no folder") << "/nonexistent-kavtec/cc"
                                   << "the folder /nonexistent-kavtec of the standard cache FILE:/nonexistent-kavtec/cc "
                                      "does not exist";
        QTest::newRow("another user's file") << "$DIR/nobody-cc"
                                             << "the standard cache FILE:$DIR/nobody-cc belongs to uid 65534";
        QTest::newRow("empty") << "" << "Name the file of the standard credentials cache";
    }
    void refusedStandardCachesAreSaidAndNothingIsStored()
    {
        QFETCH(QString, value);
        QFETCH(QString, says);
        const QString dir = QString::fromUtf8(getenv("OPTIONS_TEST_DIR"));
        if (value.contains("nobody-cc")) {
            // Giving a file to uid 65534 takes root. Root could write to it all the same, so the
            // refusal this row expects must come from the owner, not from a failed write.
            if (::geteuid() != 0)
                QSKIP("a file of another user needs root to make");
            value.replace("$DIR", dir);
            says.replace("$DIR", dir);
            std::ofstream(value.toStdString()) << "theirs";
            QCOMPARE(::chown(qPrintable(value), 65534, 65534), 0);
        }
        // Earlier tests may have left values behind, so the check is against what was there just
        // before, not against fixed defaults.
        const QString before = storedStandardCache();
        const auto renewBefore = storedDword("AutoRenew");
        bool stayedOpen = false;
        QVERIFY(!runOptions([&](QDialog &d) {
            // Flipped along with the bad cache, so that a dialog which stored its options one by
            // one before checking the cache would be caught by the AutoRenew comparison at the
            // end.
            find<QCheckBox>(d, "optionAutoRenew")->click();
            find<QRadioButton>(d, "standardCacheFile")->setChecked(true);
            find<QLineEdit>(d, "standardCachePath")->setText(value);
            find<QPushButton>(d, "optionsOk")->click();
            // Read inside the callback, because runOptions rejects the dialog as soon as it
            // returns.
            stayedOpen = d.isVisible();
        }));
        QVERIFY(stayedOpen);
        const auto &log = kavtec::desktop::MessageBox::log();
        QCOMPARE(int(log.size()), 1);
        QVERIFY2(log.front().text.startsWith(says), qPrintable(log.front().text));
        QCOMPARE(log.front().caption, QString("Options"));
        QCOMPARE(storedStandardCache(), before);
        QCOMPARE(storedDword("AutoRenew"), renewBefore);
    }

    // The dialog as it looks (run at scale 1 and, in a second run, at 2).
    void screenshot()
    {
        // main sets QT_SCALE_FACTOR for its second run; without a name of its own that picture
        // would overwrite the first.
        const QString name = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "options-scale2" : "options";
        runOptions([&](QDialog &d) {
            // Chosen explicitly so the picture does not depend on which cache setting the earlier
            // tests stored. The short wait runs the event loop, letting the dialog lay out and
            // paint.
            find<QRadioButton>(d, "standardCacheDefault")->setChecked(true);
            QTest::qWait(50);
            QVERIFY(d.width() > 0);
            shoot(&d, name);
        });
    }

    void cleanupTestCase() { window_.reset(); }
};

// The parent half: a private desktop and a configured realm (no KDC is
// asked), then the tests in a child that loads the library with them, and
// the screenshot once more at scale 2.
int main(int argc, char **argv)
{
    // The variable tells the two halves apart. The parent sets it before it forks, so the program
    // started again below falls through to the tests.
    if (!getenv("OPTIONS_TEST_CHILD")) {
        // env and dir live until the end of this block, which is after both children have been
        // waited for; their files must not go away sooner.
        kt::PrivateEnvironment env;
        const std::string caches = env.path("caches");
        std::filesystem::create_directories(caches);
        kt::ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.cacheName = "alice@TEST.REALM.cch";
        seed.realms = {{"TEST.REALM", {"127.0.0.1:1"}}};
        kt::seedConfig(seed, caches);
        kt::TempDir dir("kv-options");
        setenv("OPTIONS_TEST_CHILD", "1", 1);
        setenv("OPTIONS_TEST_DIR", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        unsetenv("KRB5CCNAME");
        auto run = [&](std::vector<std::string> args) {
            // The pointers lead into the strings of args, which is a copy of its own and no longer
            // changes. execv needs the null at the end of the list.
            std::vector<char *> pointers;
            for (auto &a : args)
                pointers.push_back(a.data());
            pointers.push_back(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                // Starts this same program whatever argv[0] says. If that fails, _exit ends the
                // child at once, without running the exit handlers it inherited from the parent.
                execv("/proc/self/exe", pointers.data());
                _exit(127);
            }
            int status = 0;
            waitpid(child, &status, 0);
            // A child killed by a signal has no exit status and counts as 1, so a crash is not
            // taken for success.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        };
        // The caller's arguments go to the first run, so a single test can be picked. The second
        // run gets the program name and "screenshot" alone, and does not start if the first one
        // failed.
        std::vector<std::string> args(argv, argv + argc);
        if (const int rc = run(args); rc != 0)
            return rc;
        setenv("QT_SCALE_FACTOR", "2", 1);
        return run({args[0], "screenshot"});
    }
    // Widgets need a QApplication, so it is made before the test object whose initTestCase builds
    // the window.
    QApplication app(argc, argv);
    OptionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "options_test.moc"
