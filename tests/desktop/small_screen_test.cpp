// The desktop programs' windows at scale factor 2 on a small screen
// (1280x800 device pixels, 640x400 logical), offscreen: every window fits the
// screen's available area, the applet's sheet keeps OK and Cancel on the
// screen, a saved viewer position from a larger screen comes back clamped,
// and the help window opens on the screen. Screenshots in English and
// German go to screenshots/scale2/.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <filesystem>

#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/property_sheet.h"
#include "clocksync/applet/synchronize_page.h"
#include "common/help.h"
#include "common/language.h"
#include "common/screen_fit.h"
#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/ui/main_frame.h"
#include "viewer/log_fixture.h"

using namespace kavtec::lcs;

namespace {

// main() writes these into the screen description and initTestCase() compares half of them with
// what Qt reports. The clamping test has its own fixed area and does not follow a change here.
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

void shoot(QWidget *w, const QString &name)
{
    QDir().mkpath(KAVTEC_SCREENSHOT_DIR "/scale2");
    w->grab().save(KAVTEC_SCREENSHOT_DIR "/scale2/" + name + ".png");
}

// Shared edges count as inside, so a window that fills the area exactly passes.
bool inside(const QRect &inner, const QRect &outer) { return outer.contains(inner); }

QString describe(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and "_data", with init()
// before and cleanup() after each row.
class SmallScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<qntrail::test::Desktop> desktop_;
    // In logical pixels, the same unit as frameGeometry() and mapToGlobal(), so the tests compare
    // them without scaling.
    QRect area_;

private slots:
    // Runs once before the tests. If a check fails here, Qt Test runs none of them, since their
    // limits would mean nothing on another screen.
    void initTestCase()
    {
        area_ = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(area_.size(), QSize(kScreenWidth / 2, kScreenHeight / 2));
    }
    void init()
    {
        desktop_ = std::make_unique<qntrail::test::Desktop>();
        setAppletModuleDirectoryForTests(KAVTEC_BINARY_DIR "/clocksync");
        setTimePrivilegeForTests(1);
        setHelpViewerForTests(false);
    }
    void cleanup()
    {
        // Runs after a failed test too, so a help window left open or merely hidden does not reach
        // the next row. It goes before the desktop it was opened on.
        if (QWidget *help = helpWindow())
            delete help;
        desktop_.reset();
    }

    void clampingKeepsWhatFitsAndMovesTheRest_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("expected");
        const QRect area(0, 0, 640, 400);
        QTest::newRow("inside") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
        // 500 + 300 passes 640, so x becomes 640 - 300 = 340; 300 + 200 passes 400, so y becomes
        // 200. The size stays as it was.
        QTest::newRow("beyond the right and bottom") << QRect(500, 300, 300, 200) << QRect(340, 200, 300, 200);
        QTest::newRow("larger than the area") << QRect(-50, -50, 900, 700) << area;
        // Only x moves, from -100 to 0; y stays because 10 + 100 is below 400.
        QTest::newRow("left of the area") << QRect(-100, 10, 200, 100) << QRect(0, 10, 200, 100);
    }
    void clampingKeepsWhatFitsAndMovesTheRest()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, expected);
        QCOMPARE(clampIntoArea(rect, QRect(0, 0, 640, 400)), expected);
    }

    void sheetFitsAndItsButtonsStayOnTheScreen_data()
    {
        QTest::addColumn<bool>("german");
        QTest::newRow("English") << false;
        QTest::newRow("German") << true;
    }
    void sheetFitsAndItsButtonsStayOnTheScreen()
    {
        QFETCH(bool, german);
        if (german) {
            // The locale has to be set before the resources are loaded, and the resources before
            // the sheet is built, for its layout to be measured with the German texts.
            qputenv("LC_ALL", "de_DE.UTF-8");
            LoadLanguageResources(appletModule(), "lcs_");
            QVERIFY(GetResourceModule());
        }
        {
            // The inner block destroys the sheet before ReleaseLanguageResources() below takes
            // away the resources it was built with.
            PropertySheet sheet;
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QVERIFY2(inside(sheet.frameGeometry(), area_), qPrintable(describe(sheet.frameGeometry())));
            auto *buttons = sheet.findChild<QDialogButtonBox *>();
            // A sheet that fits can still cut off its contents, so the buttons are checked one by
            // one.
            for (QAbstractButton *b : buttons->buttons()) {
                // A button's position is relative to its parent; mapToGlobal turns its own corner
                // into the screen coordinates area_ uses.
                const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
                QVERIFY2(inside(onScreen, area_), qPrintable(b->text() + " at " + describe(onScreen)));
            }
            // The page that does not fit scrolls to its last control.
            auto *scroll = sheet.findChild<QScrollArea *>("dialog300Scroll");
            QVERIFY(scroll);
            // The maximum is the content's height less the visible height: 500 pixels of content
            // in a 300 pixel view would give 200, and content that fits gives 0.
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
            shoot(&sheet, german ? "lcs-sheet-german" : "lcs-sheet");
        }
        if (german) {
            ReleaseLanguageResources();
            qunsetenv("LC_ALL");
        }
    }

    void viewerPositionFromALargerScreenIsClamped_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("mostly off to the right and below") << "1,500,300,800,600";
        QTest::newRow("larger than the screen") << "1,0,0,1600,1200";
    }
    void viewerPositionFromALargerScreenIsClamped()
    {
        QFETCH(QString, stored);
        qntrail::test::Log log;
        log.reportMany(3);
        qntrail::Profile profile;
        // The position must be in the profile before restorePlacement() below, which in turn runs
        // before the window is shown.
        profile.writeString("SizePos", stored);
        qntrail::CQnTrailDoc doc;
        // Declared after the document and the profile it points to, so it is destroyed before
        // them.
        qntrail::CMainFrame frame(&doc, &profile);
        doc.OnNewDocument();
        doc.setHasMainWindow(true);
        frame.restorePlacement();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY2(inside(frame.frameGeometry(), area_), qPrintable(describe(frame.frameGeometry())));
        // The row's name becomes part of the file name, as in
        // "qntrail-larger-than-the-screen.png".
        shoot(&frame, "qntrail-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    }

    void viewerInGermanFitsTheScreen()
    {
        qputenv("LC_ALL", "de_DE.UTF-8");
        // The module is identified by the address of a function in the viewer's code, where the
        // applet's tests have appletModule().
        const Module module = moduleOf(reinterpret_cast<const void *>(&qntrail::text), packVersion(6, 20, 0, 0));
        LoadLanguageResources(module, "qntrail_");
        QVERIFY(GetResourceModule());
        {
            qntrail::test::Log log;
            log.reportMany(2, 45, QN_TYPE_WARNING);
            log.reportMany(2, 45, QN_TYPE_ERROR);
            qntrail::Profile profile;
            // Unlike the clamping test, this one stores no SizePos, so it checks the placement the
            // frame takes without being given one.
            qntrail::CQnTrailDoc doc;
            qntrail::CMainFrame frame(&doc, &profile);
            doc.OnNewDocument();
            doc.setHasMainWindow(true);
            frame.restorePlacement();
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            QVERIFY2(inside(frame.frameGeometry(), area_), qPrintable(describe(frame.frameGeometry())));
            shoot(&frame, "qntrail-german");
        }
        ReleaseLanguageResources();
        qunsetenv("LC_ALL");
    }

    void helpWindowOpensOnTheScreenAndEscapeClosesIt()
    {
        PropertySheet sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(ShowHelp(appletModule(), &sheet, kHelpFile, HELP_FINDER, 0));
        QWidget *help = helpWindow();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY2(inside(help->frameGeometry(), area_), qPrintable(describe(help->frameGeometry())));
        shoot(help, "help-window");
        help->activateWindow();
        // Activation arrives through the event loop, and Qt fires shortcuts only in the active
        // window, so the key waits for it.
        QVERIFY(QTest::qWaitForWindowActive(help));
        QTest::keyClick(help, Qt::Key_Escape);
        // Closing may delete the window or only hide it, and may finish later in the event loop;
        // hence the retry, with the null test first.
        QTRY_VERIFY(!helpWindow() || !helpWindow()->isVisible());
    }
};

int main(int argc, char **argv)
{
    // A small screen at twice the scale, before the application exists.
    const QString config = QDir::temp().filePath(QStringLiteral("small-screen-%1.json").arg(QCoreApplication::applicationPid()));
    {
        // The block closes the file, so its text is on disk before the platform plugin reads it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // The file's own ratio is 1; QT_SCALE_FACTOR supplies the 2, so width and height here are
        // device pixels.
        file.write(QStringLiteral("{\"screens\":[{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                                  "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                       .arg(kScreenWidth).arg(kScreenHeight).toUtf8());
    }
    // Both variables are read while QApplication is being constructed and would have no effect if
    // set later.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    SmallScreenTest test;
    // qExec returns the number of failed tests, so the program exits with 0 only if none failed.
    const int failed = QTest::qExec(&test, argc, argv);
    QFile::remove(config);
    return failed;
}

#include "small_screen_test.moc"
