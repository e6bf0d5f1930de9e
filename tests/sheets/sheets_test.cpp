// The configuration sheets driven through their widgets: what each page
// shows, refuses and stores, and when. The process first builds a private
// desktop with a running realm, then runs the tests in a child that loads
// the library with that configuration.
#include "peers/kdc/kdc_realm.h"
#include "manager/manager_widgets.h"

#include "manager/sheets/config_model.h"
#include "manager/sheets/config_sheets.h"
#include "manager/core/library.h"
#include "manager/sheets/sheet_strings.h"
#include "manager/ui/help.h"
#include "manager/ui/main_window.h"
#include "manager/ui/seams.h"

#include "common/help.h"
#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvkapps;
using namespace kvkapps::test;
using namespace kvkapps::sheets;
namespace kt = kavtec::test;

namespace {

// Finds the button by its Qt object name, since the sheet's own buttons are addressed that way and
// not by control id. A failed QVERIFY returns from this helper only, so the calling handler
// carries on after it.
void clickSheet(QDialog &sheet, const char *name)
{
    auto *b = sheet.findChild<QPushButton *>(name);
    QVERIFY(b);
    b->click();
}

// Page indexes used with this widget count from 0: on the configuration sheet 0 is Realms
// Configuration and 1 is Machine Defaults; on the realm sheet 1 is Hosts and 2 is the defaults
// page.
QTabWidget *tabs(QDialog &sheet) { return sheet.findChild<QTabWidget *>("sheetTabs"); }

// Reads the texts of a list control from top to bottom, so comparisons also check the order. A
// list that is missing gives the same empty result as a list without items.
QStringList entries(QWidget *root, uint32_t id)
{
    QStringList out;
    auto *list = control<QListWidget>(root, id);
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Makes the first item whose whole text matches the current one, which is what the Remove and Up
// buttons then act on. When nothing matches, the failure message is the text that was looked for.
void select(QWidget *root, uint32_t id, const QString &text)
{
    auto *list = control<QListWidget>(root, id);
    QVERIFY(list);
    auto found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    list->setCurrentItem(found.first());
}

QStringList realmsNow()
{
    QStringList out;
    for (const auto &r : configuredRealms())
        out << QString::fromStdString(r);
    return out;
}

// Loads the realm afresh through the model, so it shows what was stored and not what a sheet still
// holds. A realm that cannot be loaded yields a marker entry, which keeps it apart from a realm
// that has no hosts.
QStringList hostsOf(const std::string &realm)
{
    RealmSheetState state;
    if (!state.load(realm))
        return {"<no realm>"};
    QStringList out;
    for (const auto &h : state.hosts)
        out << QString::fromStdString(h);
    return out;
}

// The realms every test starts from: TEST.REALM (default, the live KDC)
// and OTHER.REALM with two KDCs, one of them also a host.
void resetRealms(const std::string &kdc)
{
    // Clearing all realms first drops whatever an earlier test added, such as SECOND.REALM, so
    // tests can compare whole lists.
    for (const auto &r : configuredRealms())
        removeRealm(r);
    // Each array ends in a null pointer that the count passed beside it leaves out: one entry
    // here, two in each array of OTHER.REALM. The live KDC's address serves as both KDC and host
    // of TEST.REALM.
    const char *test[] = {kdc.c_str(), nullptr};
    kvCfgUpdateRealm("TEST.REALM", 1, test, nullptr, nullptr, 1, test, nullptr);
    const char *other[] = {"kdc1.other.example", "kdc2.other.example", nullptr};
    const char *hosts[] = {"kdc1.other.example", "www.other.example", nullptr};
    kvCfgUpdateRealm("OTHER.REALM", 2, other, "", nullptr, 2, hosts, nullptr);
    // The test of removing realms relies on this: TEST.REALM has to be the default for its removal
    // to be refused.
    kvCfgSetDefaultRealm("TEST.REALM");
    kvCfgSetDefaultMedia(2);
    CfgDefaults clear{};
    clear.flags = 0xFFFFFFFFu; // every value back to its built-in fallback
    kvCfgUpdateDefaults(690, &clear);
}

// Runs the command-line program as a separate process, so it sees only what has really been
// stored. The arguments pass through a shell unquoted and are split at spaces. Returns the exit
// code, or -1 when the command did not exit normally.
int kvk(const std::string &args)
{
    std::string command = std::string(KVK_PROGRAM) + " " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test. The
// members read environment variables that main() sets before it starts the child, so the object
// can only be built there. Each sheet test queues a handler with DialogRunner::expect, then calls
// a run function that returns once the handler has closed the sheet; what was stored is checked
// after that.
class SheetsTest : public QObject {
    Q_OBJECT

    std::string kdc_ = getenv("SHEETS_TEST_KDC");
    // The address of a KDC that is running but whose realm is not configured, so the test that
    // adds the realm has something real to reach.
    std::string secondKdc_ = getenv("SHEETS_TEST_SECOND_KDC");
    // A scratch folder shared by the tests: it holds the password file and the damaged database,
    // and is also the valid folder in the preferences test.
    std::string dir_ = getenv("SHEETS_TEST_DIR");

private slots:
    void initTestCase()
    {
        setHelpViewerForTests(true);
        MessageBox::setScreenshotDir(shotDir());
        // A message box nobody answered would wait forever: close it, so
        // the test fails on what it expected instead of hanging.
        auto *watchdog = new QTimer(this);
        // A modal box runs its own event loop, so the timer still fires while the test is blocked
        // inside it. The warning leaves the text of the box in the test output.
        connect(watchdog, &QTimer::timeout, this, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                qWarning("unanswered message box: %s", qPrintable(box->text()));
                box->reject();
            }
        });
        // The timer repeats and does not start anew for each box, so an unanswered box may be
        // closed at any moment up to three seconds after it opens.
        watchdog->start(3000);
    }

    // Runs before each test. Emptying the message log lets a test compare exact counts, and
    // resetting the runner keeps a handler that was not used from catching a dialog of the next
    // test.
    void init()
    {
        resetRealms(kdc_);
        MessageBox::log().clear();
        DialogRunner::reset();
    }

    void hostNamesAreCheckedAsTheLibraryReadsThem()
    {
        // withPort is the result expected when the second argument of validHostName is true,
        // withoutPort when it is false.
        struct Case {
            const char *host;
            bool withPort, withoutPort;
        };
        // The colons decide most rows. A bare 2001:db8::1 is an address and passes both ways,
        // while kdc:88:89 is neither an address nor a host with one port. Brackets make a port
        // after an IPv6 address readable, so [2001:db8::1]:88 passes only where a port is allowed.
        // Port 0 and an empty port, as in "kdc:", are refused in both modes.
        const Case cases[] = {
            {"kdc.example.org", true, true},
            {"kdc.example.org:88", true, false},
            {"192.0.2.7:750", true, false},
            {"2001:db8::1", true, true},
            {"[2001:db8::1]", true, true},
            {"[2001:db8::1]:88", true, false},
            {"[2001:db8::1]:0", false, false},
            {"[not-an-address]:88", false, false},
            {"[2001:db8::1", false, false},
            {"2001:db8::zz", false, false},
            {"kdc:88:89", false, false},
            {"bad host", false, false},
            {"kdc:", false, false},
        };
        for (const Case &c : cases) {
            // The host is the failure message, because the line number alone would not tell which
            // row failed.
            QVERIFY2(validHostName(c.host, true) == c.withPort, c.host);
            QVERIFY2(validHostName(c.host, false) == c.withoutPort, c.host);
        }
    }

    void addingARealmStoresItAtOnceAndKvkUsesItsKdc()
    {
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // and closed before kinit reads it.
        std::ofstream(dir_ + "/password") << "secret\n";
        // Handlers nest the way the dialogs do: the one for the Add dialog is queued inside the
        // sheet's handler, before the click that opens that dialog. The click returns only when
        // the Add dialog has closed, so the lines after it see the updated sheet.
        DialogRunner::expect([this](QDialog &sheet) {
            shoot(&sheet, "sheet-configuration-realms");
            DialogRunner::expect([this](QDialog &add) {
                // OK (id 1) is disabled while the fields are empty and stays so with only the
                // realm name filled in; a KDC is needed too.
                QVERIFY(!control<QPushButton>(&add, 1)->isEnabled());
                control<QLineEdit>(&add, 355)->setText("SECOND.REALM");
                QVERIFY(!control<QPushButton>(&add, 1)->isEnabled());
                control<QLineEdit>(&add, 419)->setText("bad host");
                // The answer has to be queued before the click, because the box opens and is
                // answered inside that call.
                MessageBox::setNextAnswer(K5UI_IDOK);
                click(&add, 1);
                // A refused KDC leaves the dialog open with the realm name still in place, so
                // correcting the one field is enough for the second OK.
                QVERIFY(add.isVisible());
                QCOMPARE(MessageBox::log().size(), size_t(1));
                control<QLineEdit>(&add, 419)->setText(QString::fromStdString(secondKdc_));
                shoot(&add, "dialog-add-realm");
                click(&add, 1);
            });
            click(&sheet, 351);
            QCOMPARE(control<QListWidget>(&sheet, 350)->currentItem()->text(), QString("SECOND.REALM"));
            // The realm is already stored and leaving the sheet cannot undo that, which is why the
            // button no longer reads Cancel.
            QCOMPARE(sheet.findChild<QPushButton *>("sheetCancel")->text(), QString("Close"));
            clickSheet(sheet, "sheetCancel");
        });
        runConfigurationSheet(nullptr);
        QVERIFY(realmsNow().contains("SECOND.REALM"));
        // Only a KDC was entered, yet it is also the realm's one host: adding a realm stores the
        // KDC in both lists.
        QCOMPARE(hostsOf("SECOND.REALM"), QStringList{QString::fromStdString(secondKdc_)});
        // Another process finds the realm and reaches its KDC.
        QCOMPARE(kvk("kinit alice@SECOND.REALM --password-file " + dir_ + "/password"), 0);
        QCOMPARE(kvk("kdestroy"), 0); // no cache of a realm the next tests remove
    }

    void aDuplicateRealmIsRefused()
    {
        DialogRunner::expect([](QDialog &sheet) {
            DialogRunner::expect([](QDialog &add) {
                control<QLineEdit>(&add, 355)->setText("OTHER.REALM");
                // A well-formed KDC, so the realm name is the only thing left to refuse.
                control<QLineEdit>(&add, 419)->setText("kdc.example");
                MessageBox::setNextAnswer(K5UI_IDOK);
                click(&add, 1);
                QVERIFY(add.isVisible());
                // The refusal kept the dialog open, so it has to be cancelled (id 2) before the
                // click on Add in the sheet can return.
                click(&add, 2);
            });
            click(&sheet, 351);
            clickSheet(sheet, "sheetCancel");
        });
        runConfigurationSheet(nullptr);
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, sheetText(383));
        QCOMPARE(MessageBox::log()[0].caption, sheetText(379));
    }

    // Goes through the three outcomes of Remove: the default realm is refused outright, another
    // realm stays when the question is cancelled, and goes when it is confirmed. That makes the
    // three boxes counted at the end.
    void removingARealmAsksAndHoldsEvenWhenTheSheetIsCancelled()
    {
        DialogRunner::expect([](QDialog &sheet) {
            select(&sheet, 350, "TEST.REALM");
            MessageBox::setNextAnswer(K5UI_IDOK);
            click(&sheet, 352); // the default realm
            QCOMPARE(MessageBox::log().back().text, sheetText(397));
            select(&sheet, 350, "OTHER.REALM");
            MessageBox::setNextAnswer(K5UI_IDCANCEL);
            click(&sheet, 352);
            QVERIFY(entries(&sheet, 350).contains("OTHER.REALM"));
            select(&sheet, 350, "OTHER.REALM");
            MessageBox::setNextAnswer(K5UI_IDOK);
            click(&sheet, 352);
            QCOMPARE(MessageBox::log().back().text, sheetText(381));
            QVERIFY(!entries(&sheet, 350).contains("OTHER.REALM"));
            clickSheet(sheet, "sheetCancel");
        });
        runConfigurationSheet(nullptr);
        // The sheet was left through its cancel button, yet the realm is gone: the removal was
        // stored when it was confirmed, not when the sheet closed.
        QCOMPARE(realmsNow(), QStringList{"TEST.REALM"});
        QCOMPARE(MessageBox::log().size(), size_t(3));
    }

    void kdcPageAddsRemovesAndMovesAndStoresOnOk()
    {
        DialogRunner::expect([](QDialog &sheet) {
            shoot(&sheet, "sheet-realm-kdc");
            // Nothing is selected when the page opens, so Remove has nothing to act on and is
            // disabled.
            QVERIFY(!control<QPushButton>(&sheet, 362)->isEnabled());
            DialogRunner::expect([](QDialog &add) {
                control<QLineEdit>(&add, 358)->setText("kdc3.other.example:8888");
                shoot(&add, "dialog-add-kdc");
                click(&add, 1);
            });
            click(&sheet, 361);
            QCOMPARE(entries(&sheet, 360),
                     (QStringList{"kdc1.other.example", "kdc2.other.example", "kdc3.other.example:8888"}));
            // kdc1 is also a host: keep it as a host (No).
            select(&sheet, 360, "kdc1.other.example");
            MessageBox::setNextAnswer(K5UI_IDNO);
            click(&sheet, 362);
            QCOMPARE(MessageBox::log().back().text, sheetText(406));
            // Removing kdc1 leaves kdc2, kdc3. Moving kdc3 up one place gives kdc3, kdc2, and the
            // moved entry stays selected so that it could be moved again.
            select(&sheet, 360, "kdc3.other.example:8888");
            click(&sheet, 363); // up
            QCOMPARE(entries(&sheet, 360), (QStringList{"kdc3.other.example:8888", "kdc2.other.example"}));
            QCOMPARE(control<QListWidget>(&sheet, 360)->currentItem()->text(), QString("kdc3.other.example:8888"));
            control<QLineEdit>(&sheet, 365)->setText("admin.other.example");
            clickSheet(sheet, "sheetOk");
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        // A fresh state is loaded to prove that OK wrote the order of the KDCs and the admin
        // server, not just the widgets.
        RealmSheetState stored;
        QVERIFY(stored.load("OTHER.REALM"));
        QCOMPARE(stored.kdcs, (std::vector<std::string>{"kdc3.other.example:8888", "kdc2.other.example"}));
        QCOMPARE(stored.adminServer, std::string("admin.other.example"));
        // The Hosts page was never shown: the new KDC is not stored as a host.
        QCOMPARE(hostsOf("OTHER.REALM"), (QStringList{"kdc1.other.example", "www.other.example"}));
    }

    void theLastKdcStaysAndARemovedHostGoesWhenAnsweredYes()
    {
        DialogRunner::expect([](QDialog &sheet) {
            select(&sheet, 360, "kdc1.other.example");
            // Yes removes kdc1 from the hosts as well as from the KDCs; the test above answers No
            // and keeps the host.
            MessageBox::setNextAnswer(K5UI_IDYES);
            click(&sheet, 362);
            select(&sheet, 360, "kdc2.other.example");
            MessageBox::setNextAnswer(K5UI_IDOK);
            // kdc2 is now the only KDC. Its removal is refused with a box that has just an OK
            // button, so there is no way to confirm it.
            click(&sheet, 362);
            QCOMPARE(MessageBox::log().back().text, sheetText(407));
            QCOMPARE(MessageBox::log().back().style(), uint32_t(K5UI_MB_OK));
            QCOMPARE(entries(&sheet, 360), QStringList{"kdc2.other.example"});
            tabs(sheet)->setCurrentIndex(1); // Hosts: kdc1 is gone from it
            QCOMPARE(entries(&sheet, 370), QStringList{"www.other.example"});
            shoot(&sheet, "sheet-realm-hosts");
            clickSheet(sheet, "sheetOk");
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        QCOMPARE(hostsOf("OTHER.REALM"), QStringList{"www.other.example"});
    }

    void hostsPageAddsRefusesDuplicatesAndRemovingAllUnmapsNothing()
    {
        DialogRunner::expect([](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            DialogRunner::expect([](QDialog &add) {
                // This host is already in the list, so the first OK is refused and the dialog
                // stays open; the second name then goes in without a box.
                control<QLineEdit>(&add, 356)->setText("www.other.example");
                MessageBox::setNextAnswer(K5UI_IDOK);
                click(&add, 1);
                QVERIFY(add.isVisible());
                control<QLineEdit>(&add, 356)->setText("mail.other.example");
                shoot(&add, "dialog-add-host");
                click(&add, 1);
            });
            click(&sheet, 371);
            QCOMPARE(MessageBox::log().back().text, sheetText(384));
            select(&sheet, 370, "kdc1.other.example");
            click(&sheet, 372);
            clickSheet(sheet, "sheetOk");
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        // New hosts go to the end: kdc1, www plus mail, less kdc1, leaves www, mail.
        QCOMPARE(hostsOf("OTHER.REALM"), (QStringList{"www.other.example", "mail.other.example"}));

        DialogRunner::expect([](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            // The list is read again on each pass, because every click removes the selected entry.
            // No answer is queued, as removing a host asks nothing.
            while (!entries(&sheet, 370).isEmpty()) {
                select(&sheet, 370, entries(&sheet, 370).first());
                click(&sheet, 372);
            }
            clickSheet(sheet, "sheetOk");
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        // Emptying the page and pressing OK leaves the stored hosts as they were; an empty list
        // does not unmap the realm's hosts.
        QCOMPARE(hostsOf("OTHER.REALM"), (QStringList{"www.other.example", "mail.other.example"}));
    }

    void machineDefaultsStoreNotSetValuesAndLeaveStoresTheDefaultRealm()
    {
        DialogRunner::expect([](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            shoot(&sheet, "sheet-configuration-machine-defaults");
            // Leaving the page stores the default realm and media at once...
            control<QComboBox>(&sheet, 375)->setCurrentText("OTHER.REALM");
            control<QRadioButton>(&sheet, 452)->setChecked(true);
            // The value is remembered before the edit, so the check below compares with what the
            // page loaded and not with a fixed number.
            const int hours = control<QSpinBox>(&sheet, 448)->value();
            control<QSpinBox>(&sheet, 448)->setValue(hours + 5);
            tabs(sheet)->setCurrentIndex(0);
            tabs(sheet)->setCurrentIndex(1);
            // ...while the edited lifetime is lost when the page is entered again.
            QCOMPARE(control<QSpinBox>(&sheet, 448)->value(), hours);
            clickSheet(sheet, "sheetCancel");
        });
        runConfigurationSheet(nullptr);
        // The sheet was cancelled, so these two values can only have been stored by the page
        // change.
        QCOMPARE(QString::fromStdString(configuredDefaultRealm()), QString("OTHER.REALM"));
        QVERIFY(defaultMediaIsMemory());

        DialogRunner::expect([](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            // Hours, minutes and seconds must all be zero for the lifetime to count as not set.
            for (uint32_t id : {448u, 449u, 450u})
                control<QSpinBox>(&sheet, id)->setValue(0);
            auto *kdcSum = control<QComboBox>(&sheet, 423);
            // click() toggles the box, which starts out checked after init(); unchecking it
            // enables the list of checksum types beside it.
            control<QCheckBox>(&sheet, 426)->click(); // off: choose RSA_MD5
            QVERIFY(kdcSum->isEnabled());
            kdcSum->setCurrentText("RSA_MD5");
            DialogRunner::expect([](QDialog &types) {
                shoot(&types, "dialog-ticket-encryption-types");
                auto *useDefaults = control<QCheckBox>(&types, 436);
                QVERIFY(useDefaults->isChecked());
                QVERIFY(!control<QListWidget>(&types, 432)->isEnabled());
                useDefaults->click();
                // Brings the list down to one entry whatever the number of defaults, so that the
                // next removal is the one to be refused.
                while (entries(&types, 432).size() > 1) {
                    select(&types, 432, entries(&types, 432).first());
                    click(&types, 433);
                }
                select(&types, 432, entries(&types, 432).first());
                MessageBox::setNextAnswer(K5UI_IDOK);
                click(&types, 433);
                QCOMPARE(MessageBox::log().back().text, QString("You cannot remove all encryption types."));
                DialogRunner::expect([](QDialog &add) {
                    shoot(&add, "dialog-add-encryption-type");
                    // The type preselected in this dialog is accepted as it is, so this check also
                    // fixes which type the stored list is expected to end with.
                    QCOMPARE(control<QComboBox>(&add, 444)->currentText(), QString("DES_CBC_MD5"));
                    click(&add, 1);
                });
                click(&types, 442);
                click(&types, 1);
            });
            click(&sheet, 430);
            clickSheet(sheet, "sheetOk");
        });
        runConfigurationSheet(nullptr);
        CfgDefaults stored{};
        kvCfgGetDefaults(&stored);
        // In CfgDefaults a set flag means the value is not configured and the built-in one
        // applies; a clear flag means the value was stored. Here the lifetime falls back, while
        // the checksum and the encryption types carry the choices made above.
        QVERIFY(stored.flags & KV_CFG_TKTLIFETIME);       // 0 h 0 min 0 s: not set
        QVERIFY(!(stored.flags & KV_CFG_KDCREQSUMTYPE));
        QCOMPARE(int(stored.KDCReqSumType), 7);
        QVERIFY(stored.flags & KV_CFG_APREQSUMTYPE);      // "Use defaults" stayed checked
        QVERIFY(!(stored.flags & KV_CFG_TGSENCTYPES));
        QVERIFY(stored.TGSEncTypesCount >= 2);
        // The added type goes to the end of the list, after the one that could not be removed, so
        // the last stored entry is the DES_CBC_MD5 picked in the dialog.
        QCOMPARE(int(stored.TGSEncTypes[stored.TGSEncTypesCount - 1]), 3);
    }

    // A machine configuration that will not open (a damaged database here)
    // changes nothing, and the pages that store into it say so.
    void storesThatTheMachineConfigurationRefusesAreReported()
    {
        // Copied into a string, because the pointer from getenv need not stay valid once setenv
        // changes the same variable.
        const std::string machineDir = getenv("KAVTEC_MACHINE_DIR");
        const std::string damaged = dir_ + "/damaged";
        std::filesystem::create_directories(damaged);
        std::ofstream(damaged + "/registry.db", std::ios::binary) << std::string(4096, 'x');
        auto texts = [] {
            QStringList out;
            for (const auto &m : MessageBox::log())
                out << m.text;
            return out;
        };
        const QString realmNotSaved = message::kDefaultRealmNotSaved.literalText;
        const QString defaultsNotSaved = message::kMachineDefaultsNotSaved.literalText;

        DialogRunner::expect([&](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            control<QComboBox>(&sheet, 375)->setCurrentText("OTHER.REALM");
            // The variable changes only after the sheet has loaded, so the sheet shows good values
            // and just the stores that follow run into the damaged database.
            setenv("KAVTEC_MACHINE_DIR", damaged.c_str(), 1);
            MessageBox::setNextAnswer(K5UI_IDOK);
            tabs(sheet)->setCurrentIndex(0);
            QCOMPARE(texts(), QStringList{realmNotSaved});
            // Told once while the sheet is open, not at every page change.
            tabs(sheet)->setCurrentIndex(1);
            tabs(sheet)->setCurrentIndex(0);
            QCOMPARE(texts().size(), 1);
            // OK raises one more box, for the machine defaults. The default realm has been
            // reported already and is not reported again, so the log ends up with two texts.
            MessageBox::setNextAnswer(K5UI_IDOK);
            clickSheet(sheet, "sheetOk");
            setenv("KAVTEC_MACHINE_DIR", machineDir.c_str(), 1);
        });
        runConfigurationSheet(nullptr);
        QCOMPARE(texts(), (QStringList{realmNotSaved, defaultsNotSaved}));
        QCOMPARE(MessageBox::log().back().caption, QString("Machine Defaults"));
        QCOMPARE(QString::fromStdString(configuredDefaultRealm()), QString("TEST.REALM"));

        // The realm sheet is tested on its own from here, and its boxes are compared as a whole
        // list.
        MessageBox::log().clear();
        DialogRunner::expect([&](QDialog &sheet) {
            tabs(sheet)->setCurrentIndex(1);
            select(&sheet, 370, "kdc1.other.example");
            click(&sheet, 372);
            setenv("KAVTEC_MACHINE_DIR", damaged.c_str(), 1);
            MessageBox::setNextAnswer(K5UI_IDOK);
            clickSheet(sheet, "sheetOk");
            setenv("KAVTEC_MACHINE_DIR", machineDir.c_str(), 1);
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        // Each page refused its store; the user is told once.
        QCOMPARE(texts(), QStringList{message::kRealmNotSaved.literalText});
        QCOMPARE(hostsOf("OTHER.REALM"), (QStringList{"kdc1.other.example", "www.other.example"}));

        RealmSheetState hosts;
        QVERIFY(hosts.load("OTHER.REALM"));
        hosts.hosts = {"www.other.example"};
        setenv("KAVTEC_MACHINE_DIR", damaged.c_str(), 1);
        // The result is kept and the good folder put back before anything is checked, because a
        // failing QVERIFY returns at once and would leave the later tests with the damaged
        // database.
        const bool stored = hosts.storeHostsPage();
        setenv("KAVTEC_MACHINE_DIR", machineDir.c_str(), 1);
        QVERIFY(!stored);
        // The same object stores successfully on the second try, so the refused store did not lose
        // the edited host list.
        QVERIFY(hosts.storeHostsPage());
        QCOMPARE(hostsOf("OTHER.REALM"), QStringList{"www.other.example"});
    }

    void realmDefaultsFollowTheMachineWhenUseDefaultsIsChecked()
    {
        DialogRunner::expect([](QDialog &sheet) {
            // The page has to be current before visibility is checked: a widget on a page that is
            // not shown counts as invisible in any case.
            tabs(sheet)->setCurrentIndex(2);
            shoot(&sheet, "sheet-realm-defaults");
            QVERIFY(!control<QComboBox>(&sheet, 375)->isVisible());
            QCOMPARE(control<QLabel>(&sheet, 366)->text(), QString("OTHER.REALM"));
            control<QSpinBox>(&sheet, 448)->setValue(2);
            clickSheet(sheet, "sheetOk");
        });
        runRealmSheet(nullptr, "OTHER.REALM");
        RealmSheetState stored;
        QVERIFY(stored.load("OTHER.REALM"));
        // Only the edited lifetime becomes the realm's own value, 2 hours or 7200 seconds. The
        // checksum type was left on "Use defaults", so its flag stays set and the realm goes on
        // following the machine.
        QVERIFY(!(stored.defaults.record.flags & KV_CFG_TKTLIFETIME));
        QCOMPARE(stored.defaults.record.TKTLifeTime, 2 * 3600 + 0);
        QVERIFY(stored.defaults.record.flags & KV_CFG_KDCREQSUMTYPE);
    }

    void preferencesRefuseAnInvalidFolderAndDuplicatePrincipals()
    {
        QString folder = QString::fromStdString(dir_);
        CfgUserData hour{};
        // In CfgUserData a set flag marks a field that is supplied, the reverse of its meaning in
        // CfgDefaults. The 3600 seconds stored here appear as 1 in the hours box.
        hour.flags = KV_USER_TKTLIFETIME;
        hour.TKTLifeTime = 3600;
        QCOMPARE(kvCfgSetUserData(&hour), 0);
        DialogRunner::expect([folder](QDialog &sheet) {
            QCOMPARE(control<QSpinBox>(&sheet, 382)->value(), 1);
            control<QSpinBox>(&sheet, 382)->setValue(0);
            DialogRunner::expect([](QDialog &add) {
                control<QLineEdit>(&add, 359)->setText("alice@TEST.REALM");
                click(&add, 1);
            });
            click(&sheet, 380);
            DialogRunner::expect([](QDialog &add) {
                // The same principal in other letter case still counts as a duplicate, so it is
                // refused and only the first spelling is stored.
                control<QLineEdit>(&add, 359)->setText("ALICE@test.realm");
                shoot(&add, "dialog-add-principal");
                MessageBox::setNextAnswer(K5UI_IDOK);
                click(&add, 1);
                QVERIFY(add.isVisible());
                click(&add, 2);
            });
            click(&sheet, 380);
            QCOMPARE(MessageBox::log().back().text, sheetText(403));
            auto *useDefault = control<QCheckBox>(&sheet, 389);
            // Unchecked only if it is checked, since click() toggles: the folder field has to be
            // open for editing whatever state the sheet loaded.
            if (useDefault->isChecked())
                useDefault->click();
            control<QLineEdit>(&sheet, 388)->setText("/nonexistent/folder");
            shoot(&sheet, "sheet-preferences");
            MessageBox::setNextAnswer(K5UI_IDOK);
            clickSheet(sheet, "sheetOk");
            // An invalid folder makes OK keep the whole sheet open, so the principal added before
            // is still there when the second OK stores everything.
            QVERIFY(sheet.isVisible());
            QCOMPARE(MessageBox::log().back().text, sheetText(400));
            // Queues the folder that the next file dialog returns, so Browse fills the field
            // without anyone choosing.
            FileDialog::setNextFileName(folder);
            click(&sheet, 454); // Browse...
            QCOMPARE(FileDialog::log().back().kind, FileDialog::Kind::Folder);
            QCOMPARE(control<QLineEdit>(&sheet, 388)->text(), folder);
            clickSheet(sheet, "sheetOk");
        });
        runPreferencesSheet(nullptr);
        Preferences stored = loadPreferences();
        QCOMPARE(stored.principals, std::vector<std::string>{"alice@TEST.REALM"});
        QCOMPARE(stored.folder, dir_);
        QVERIFY(!stored.hasLifetime); // a lifetime of zero is stored, which removes the hour

        DialogRunner::expect([this](QDialog &sheet) {
            control<QCheckBox>(&sheet, 389)->click();
            QVERIFY(!control<QLineEdit>(&sheet, 388)->isEnabled());
            // main() stores the machine's folder as %SHEETS_TEST_DIR%, which expands to this same
            // directory.
            QCOMPARE(control<QLineEdit>(&sheet, 388)->text(), QString::fromStdString(dir_));
            clickSheet(sheet, "sheetOk");
        });
        runPreferencesSheet(nullptr);
        UserData data;
        kvCfgGetUserData(KV_USER_USERDIR, data.out());
        QVERIFY(!data.has(KV_USER_USERDIR)); // an empty folder is stored, which removes the value
    }

    void theMainWindowsCommandsOpenTheSheets()
    {
        // The main window reaches the sheets through these two functions, so they are set before
        // any command is sent. Each passes on the window it is given as the sheet's owner.
        configurationSheets() = {[](QWidget *owner) { runConfigurationSheet(owner); },
                                 [](QWidget *owner) { runPreferencesSheet(owner); }};
        MainWindow window;
        QVERIFY(window.start());
        QStringList seen;
        // Capturing seen by reference works because command() returns only after the sheet has
        // closed, while the list is still alive.
        DialogRunner::expect([&seen](QDialog &sheet) {
            seen << sheet.windowTitle() << tabs(sheet)->tabText(0) << tabs(sheet)->tabText(1);
            clickSheet(sheet, "sheetCancel");
        });
        window.command(106);
        DialogRunner::expect([&seen](QDialog &sheet) {
            seen << sheet.windowTitle() << tabs(sheet)->tabText(0);
            clickSheet(sheet, "sheetCancel");
        });
        window.command(120);
        QCOMPARE(seen, (QStringList{"Configuration", "Realms Configuration", "Machine Defaults", "Preferences",
                                    "User Preferences"}));
        // Shows that both handlers ran; a command that opened no sheet would leave its handler
        // waiting.
        QCOMPARE(DialogRunner::pending(), 0);
    }

    void everyControlOfTheHelpTableHasItsTopicInTheHelpFile()
    {
        QFile file(KAVTEC_SOURCE_DIR "/share/kavtec/help/KVKAPPS.html");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString html = QString::fromUtf8(file.readAll());
        const auto &table = configHelpTable();
        // The table is a flat run of pairs, a control id followed by its topic, and a zero in the
        // place of an id ends it. Hence the step of two and the topic at i + 1.
        for (size_t i = 0; table[i] != 0; i += 2)
            QVERIFY2(html.contains(QStringLiteral("id=\"topic-%1\"").arg(table[i + 1])),
                     qPrintable(QString::number(table[i + 1])));
        for (int topic : {508, 509, 510, 511, 512, 513, 514, 515, 517, 518, 519, 520})
            QVERIFY2(html.contains(QStringLiteral("id=\"topic-%1\"").arg(topic)), qPrintable(QString::number(topic)));
    }
};

// The parent half: a private desktop and two running realms, then the
// tests in a child that loads the library with them.
int main(int argc, char **argv)
{
    // The first process lacks this variable and takes the parent's path; the child finds it set
    // and goes straight on to the tests.
    if (!getenv("SHEETS_TEST_CHILD")) {
        kt::PrivateEnvironment env;
        kt::TempDir realms("kv-sheets");
        kt::KdcRealm first("TEST.REALM", realms.path());
        // Started but left out of the seed below, so SECOND.REALM is unknown to the configuration
        // until a test adds it.
        kt::KdcRealm second("SECOND.REALM", realms.path());
        first.start();
        second.start();
        const std::string caches = env.path("caches");
        std::filesystem::create_directories(caches);
        kt::ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 3;
        seed.realms = {{"TEST.REALM", {first.kdcAddress()}}};
        kt::seedConfig(seed, caches);
        {
            // The machine's default user folder, with a variable to expand.
            std::unique_ptr<kavtec::reg::Store> machine;
            // Opened in a block of its own so that the store is closed again before the child
            // starts to use the same configuration.
            kavtec::reg::Store::open(kavtec::reg::Scope::Machine, machine);
            machine->setString(kt::kMachineKrb5, "UserDir", "%SHEETS_TEST_DIR%", kavtec::reg::REG_EXPAND_SZ);
        }
        setenv("SHEETS_TEST_CHILD", "1", 1);
        setenv("SHEETS_TEST_KDC", first.kdcAddress().c_str(), 1);
        setenv("SHEETS_TEST_SECOND_KDC", second.kdcAddress().c_str(), 1);
        setenv("SHEETS_TEST_DIR", caches.c_str(), 1);
        // The child replaces itself with a fresh run of this program, so Qt and the library start
        // with the environment prepared above. The KDCs belong to the parent and keep running
        // meanwhile.
        const pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", argv);
            // Reached only when execv fails. _exit skips the exit handlers and destructors that
            // the forked copy shares with the parent, so the copy cannot tear down what the parent
            // still uses.
            _exit(127);
        }
        int status = 0;
        // The realms and the private environment are destroyed when this block ends, so the parent
        // has to wait here until the tests are done.
        waitpid(child, &status, 0);
        // Passes on the child's exit code, which carries the test result; a child killed by a
        // signal counts as a failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    // The application object has to exist before the tests create any widget.
    QApplication app(argc, argv);
    SheetsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sheets_test.moc"
