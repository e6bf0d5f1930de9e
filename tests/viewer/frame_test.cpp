// The main window over a real default log: the dialogs (driven through the
// dialog seam, no modal loop), copy, Save As, printing to PDF, the profile
// settings, the panes and timers, dropped files, context help. Every window
// and dialog it opens is written to build/screenshots/viewer/.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QListWidget>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>
#include <QtTest>

#include "common/help.h"
#include "common/language.h"
#include "common/module.h"
#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/ui/columns_dialog.h"
#include "eventviewer/ui/dialog_support.h"
#include "eventviewer/ui/event_row_delegate.h"
#include "eventviewer/ui/extra_data_view.h"
#include "eventviewer/ui/main_frame.h"
#include "eventviewer/ui/message_box.h"
#include "eventviewer/ui/qntrail_view.h"
#include "eventviewer/ui/source_dialogs.h"
#include "viewer_fixture.h"
#include "platform/registry/registry.h"
#include "screenshot.h"

using namespace qntrail;
using namespace qntrail::test;


// Drives one main window per test through the fixture's Viewer, which holds a log, a profile and a
// frame. The private slots run in declaration order, init() goes before each test and each data
// row, and a slot ending in _data only feeds its namesake. Tests trigger the window's own actions,
// then compare the model, panes, profile or log with what they expect. A dialog callback, file
// name or message answer has to be set before the action that uses it. Tests of stored settings
// call reopen() and check both the stored value and the new frame.
class FrameTest : public QObject {
    Q_OBJECT

private slots:
    // Resets state that outlives a single Viewer. Tests that expect a message box compare the size
    // of the log with exactly 1, so boxes recorded by an earlier test must be gone.
    void init()
    {
        MessageBox::log().clear();
        MessageBox::setUnattended(true);
        // The static counter belongs to the lambda, not to one installation of the hook, so
        // numbering goes on across tests and a later box does not overwrite an earlier picture.
        MessageBox::setScreenshotHook([](QWidget *box) {
            static int shown = 0;
            screenshot(box, QStringLiteral("message-box-%1").arg(++shown));
        });
        // F1 requests are recorded, and contextHelpFollowsTheDialogMaps reads them back through
        // lastHelpRequest().
        setHelpViewerForTests(true);
    }

    // Checks the window as it comes up with default settings, before any test has changed a
    // filter, a column or a font.
    void mainWindowShowsTheLog()
    {
        Viewer v;
        v.frame->resize(960, 620);
        QCOMPARE(v.frame->windowTitle(), QStringLiteral("qnevent.qel - Network Event Viewer"));
        // Errors and warnings of every viewed source; no Debug by default.
        QCOMPARE(v.model().rowCount(), 200);
        // The mask 3 is the default type filter, errors and warnings together. Testing each row
        // catches a wrong type that the bare row count would miss.
        for (int row = 0; row < v.model().rowCount(); ++row)
            QVERIFY((v.model().data(v.model().index(row, 0), EventListModel::TypeRole).toUInt() & 3) != 0);
        QCOMPARE(v.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Type"));

        // A warning of two lines: one in the list, both in the lower pane.
        int row = 0;
        // FullTextRole gives the complete message, while DisplayRole gives the single line painted
        // in the list. The search needs the full text because "Free" stands in the second line.
        while (!v.model().data(v.model().index(row, 4), EventListModel::FullTextRole).toString().contains(u"Free"))
            ++row;
        v.list().setFocus();
        // Making a row current is what fills the lower pane and the date and time panes, and what
        // enables Copy.
        v.list().setCurrentIndex(v.model().index(row, 0));
        const QString data = v.model().data(v.model().index(row, 4), Qt::DisplayRole).toString();
        QVERIFY(!data.contains(u'\n') && data.endsWith(u"percent full."));
        QVERIFY(v.frame->extraView()->text().contains(u"Free some space soon."));
        QVERIFY(!v.frame->datePane()->text().isEmpty());
        QVERIFY(!v.frame->timePane()->text().isEmpty());
        QVERIFY(v.frame->action(ID_EDIT_COPY)->isEnabled());
        // Pending layout and paint events are handled first, so the picture shows the row just
        // selected.
        QApplication::processEvents();
        screenshot(v.frame.get(), QStringLiteral("main-window"));
    }

    void cutTextEndsInDotsWithinTheWidth_data()
    {
        // The column width is given as a text to be measured, not in pixels, so the rows hold for
        // whatever font the machine uses.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fits");  // the text whose width is the column's
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits whole") << "Disk sdb" << "Disk sdb" << "Disk sdb";
        // With a column as wide as "Disk s...", the 16 characters of "Disk sdb is full" keep their
        // first six and gain three dots.
        QTest::newRow("cut") << "Disk sdb is full" << "Disk s..." << "Disk s...";
        QTest::newRow("only dots") << "Warning" << "..." << "...";
        // Two dots' width has no room for the three dots, so the result is empty rather than a
        // partial ellipsis or a clipped letter.
        QTest::newRow("not even dots") << "Warning" << ".." << "";
    }
    void cutTextEndsInDotsWithinTheWidth()
    {
        QFETCH(QString, text);
        QFETCH(QString, fits);
        QFETCH(QString, shown);
        const QFontMetrics metrics(QApplication::font());
        QCOMPARE(cutText(metrics, text, metrics.horizontalAdvance(fits)), shown);
    }

    // Clearing has to reach the list, the lower pane and the state of the Copy action. A row is
    // made current first, otherwise the pane would be empty to begin with and prove nothing.
    void clearLogEventsEmptiesBothPanes()
    {
        Viewer v(12);
        QVERIFY(v.frame->action(ID_CLEAR_LOG)->isEnabled());
        v.list().setCurrentIndex(v.model().index(0, 0));
        QVERIFY(!v.frame->extraView()->text().isEmpty());
        v.frame->action(ID_CLEAR_LOG)->trigger();
        QCOMPARE(v.model().rowCount(), 0);
        QVERIFY(v.frame->extraView()->text().isEmpty());
        QVERIFY(!v.frame->action(ID_EDIT_COPY)->isEnabled());
        // The empty list exports one line break.
        const QString out = v.desktop.path("empty.txt");
        // The name is queued for the next file dialog, so it must be set before the Save As action
        // is triggered.
        FileDialog::setNextFileName(out);
        v.frame->action(ID_FILE_SAVE_AS)->trigger();
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Save As writes each row with a line break and then one more at the end. With no rows
        // only that last break is left.
        QCOMPARE(file.readAll(), QByteArray("\r\n"));
    }

    void panesByKeyboard()
    {
        Viewer v(12);
        v.frame->activateWindow();
        // Focus is given only within an active window, so the hasFocus() checks below need the
        // activation to have finished.
        QVERIFY(QTest::qWaitForWindowActive(v.frame.get()));
        v.list().setFocus();
        v.frame->action(ID_NEXT_PANE)->trigger();
        QVERIFY(v.frame->extraView()->hasFocus());
        v.frame->action(ID_PREV_PANE)->trigger();
        QVERIFY(v.list().hasFocus());

        // Split: the arrows move the divider, Escape puts it back, Return keeps it.
        const QList<int> start = v.frame->splitter()->sizes();
        // Triggering Split starts a tracking mode in which keys sent to the list move the divider.
        // The mode lasts until Escape or Return.
        v.frame->action(ID_WINDOW_SPLIT)->trigger();
        QTest::keyClick(&v.list(), Qt::Key_Up);
        QTest::keyClick(&v.list(), Qt::Key_Up);
        // Each arrow press moves the divider 8 pixels, so two presses of Up take 16 from the upper
        // pane.
        QCOMPARE(v.frame->splitter()->sizes()[0], start[0] - 16);
        QTest::keyClick(&v.list(), Qt::Key_Escape);
        // Escape restores the sizes from before the tracking began, not merely the last step.
        QCOMPARE(v.frame->splitter()->sizes(), start);
        v.frame->action(ID_WINDOW_SPLIT)->trigger();
        QTest::keyClick(&v.list(), Qt::Key_Down);
        QTest::keyClick(&v.list(), Qt::Key_Return);
        QCOMPARE(v.frame->splitter()->sizes()[0], start[0] + 8);
        const int total = v.frame->splitter()->sizes()[0] + v.frame->splitter()->sizes()[1]
                          + v.frame->splitter()->handleWidth();
        // The percentage counts the handle as part of the total and is rounded down. With an upper
        // pane of 300 and a total of 500, one step down gives 308 * 100 / 500 = 61.
        QCOMPARE(v.frame->splitPercent(), (start[0] + 8) * 100 / total);
        // After tracking the arrows move the selection again, not the divider.
        QTest::keyClick(&v.list(), Qt::Key_Up);
        QCOMPARE(v.frame->splitter()->sizes()[0], start[0] + 8);
    }

    // Refresh and Auto Refresh exclude each other: the manual command is enabled only while the
    // automatic one is off, and that choice has to survive reopening the window.
    void refreshIsEnabledOnlyWithoutAutoRefresh()
    {
        Viewer v(12);
        QAction *refresh = v.frame->action(ID_REFRESH);
        QAction *autoRefresh = v.frame->action(ID_AUTO_REFRESH);
        QVERIFY(autoRefresh->isChecked());
        QVERIFY(!refresh->isEnabled());
        autoRefresh->trigger();
        QVERIFY(!v.frame->view()->autoRefresh());
        QVERIFY(refresh->isEnabled());
        const int before = v.model().rowCount();
        {
            // The inner scope closes this second handle to the log before the refresh reads it.
            // The event is an error, so the default filter lets it through and the row count grows
            // by exactly one.
            Log log;
            log.report(45, 1002, QN_TYPE_ERROR, "new");
        }
        refresh->trigger();
        QCOMPARE(v.model().rowCount(), before + 1);
        v.reopen();
        QCOMPARE(v.value("AutoRefresh"), QStringLiteral("<none>"));  // a number, not a text
        // The default of -1 tells a stored 0 from a value that was never written.
        QCOMPARE(v.profile->readInt("AutoRefresh", -1), 0);
        QVERIFY(v.frame->action(ID_REFRESH)->isEnabled());
    }

    // Changes each setting away from its default, reopens the window, then checks two things
    // apart: the stored form in the profile and the state of the new frame. A fault in writing and
    // a matching one in reading could otherwise cancel out.
    void profileSettingsAreWrittenAndReadBack()
    {
        Viewer v(30);
        // The first number of a pair identifies a field and is not a position: 3 is Source, 2 is
        // Type and 4 is Data, as the result of the columns dialog test shows. The second is the
        // width.
        v.list().applyColumns({{3, 90}, {2, 60}, {4, 250}});
        v.frame->action(ID_SORT_OLDEST)->trigger();
        // The action has already set this order, so asking for it again reports no change.
        QVERIFY(v.model().setSortOrder(SortOrder::OldestFirst) == false);
        v.model().setTypeFilter(7);
        QFont font(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        font.setPixelSize(15);
        font.setBold(true);
        v.frame->view()->setUserFont(font);
        v.frame->setGeometry(40, 50, 700, 500);
        v.frame->splitter()->setSizes({250, 200});
        // QSplitter sends splitterMoved when the handle is dragged, not from setSizes(). The test
        // sends it by hand so the frame takes note of the new division.
        emit v.frame->splitter()->splitterMoved(250, 1);
        const int percent = v.frame->splitPercent();
        // 250 of 450 is about 55 percent. The wide range leaves room for the handle and for sizes
        // that the splitter scales to its real height.
        QVERIFY(percent > 40 && percent < 70);
        v.frame->action(ID_VIEW_TOOLBAR)->trigger();
        // Read back after the toolbar is hidden instead of reusing 40, 50, 700, 500, so the
        // comparison uses the geometry the window really has when it is closed.
        const QRect geometry = v.frame->geometry();

        v.reopen();
        // The stored text starts with the number of columns, followed by a field and a width for
        // each: 3 columns, then 3,90 and 2,60 and 4,250.
        QCOMPARE(v.value("Columns"), QStringLiteral("3,3,90,2,60,4,250"));
        QCOMPARE(v.profile->readInt("SortOrder", -1), 1);
        QCOMPARE(v.profile->readInt("TypeFilter", -1), 7);
        QCOMPARE(v.profile->readInt("Splitter", -1), percent);
        QCOMPARE(v.value("SizePos"), QStringLiteral("1,%1,%2,%3,%4").arg(geometry.x()).arg(geometry.y())
                                         .arg(geometry.width()).arg(geometry.height()));
        // The pixel size is stored negated, 15 as -15, bold as the weight 700, and the quoted
        // family comes last.
        QCOMPARE(v.value("Font"), QStringLiteral("-15,0,0,0,700,0,0,0,1,0,0,0,0,\"%1\"").arg(font.family()));
        // The leading 0 is the toolbar hidden above; the new frame must come up without it.
        QCOMPARE(v.value("BarState"), QStringLiteral("0,1"));

        QCOMPARE(v.model().columns(), (Columns{{3, 90}, {2, 60}, {4, 250}}));
        QCOMPARE(v.model().sortOrder(), SortOrder::OldestFirst);
        QVERIFY(v.frame->action(ID_SORT_OLDEST)->isChecked());
        QCOMPARE(v.model().typeFilter(), 7u);
        QCOMPARE(v.frame->view()->list()->font().family(), font.family());
        QCOMPARE(v.frame->view()->list()->font().pixelSize(), 15);
        QCOMPARE(v.frame->geometry(), geometry);
        QVERIFY(!v.frame->findChild<QToolBar *>()->isVisible());
        QCOMPARE(v.frame->splitPercent(), percent);
        // The top row keeps its share when the window is resized.
        v.frame->resize(700, 800);
        QApplication::processEvents();
        const QList<int> sizes = v.frame->splitter()->sizes();
        // Whole pixels and rounding down can shift the share a little, hence the tolerance of two
        // points.
        QVERIFY(qAbs(sizes[0] * 100 / v.frame->splitter()->height() - percent) <= 2);
    }

    void badStoredValuesAreIgnored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // These numbers parse correctly but would put the window where it cannot be seen, so the
        // position has to be checked against the desktop as well as for syntax.
        QTest::newRow("position off the desktop") << "SizePos" << "1,-5000,-4000,400,300";
        QTest::newRow("position not numbers") << "SizePos" << "1,a,b,c,d";
        QTest::newRow("columns not numbers") << "Columns" << "two,columns";
        // The count of 2 matches the two pairs, yet neither 9 nor -1 is a field. Correct syntax
        // alone must not be enough to replace the default columns.
        QTest::newRow("columns with bad fields") << "Columns" << "2,9,50,-1,20";
        QTest::newRow("font with 3 fields") << "Font" << "1,2,\"Sans\"";
        // All 13 numbers are present and only the quoted family is missing.
        QTest::newRow("font without face") << "Font" << "-12,0,0,0,400,0,0,0,1,0,0,0,0";
    }
    // Columns, position and font are compared for each row, so a bad value must leave its own
    // setting at the default and must not disturb the other two.
    void badStoredValuesAreIgnored()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        Viewer v(5);
        const QRect before = v.frame->geometry();
        const QFont font = v.list().font();
        // The old frame is destroyed before the bad value is written, so nothing it stores can
        // replace that value. The profile is then created anew, and only after that the frame that
        // reads it.
        v.frame.reset();
        v.profile->writeString(name.toLatin1().constData(), stored);
        v.profile = std::make_unique<Profile>();
        v.makeFrame();
        QCOMPARE(v.model().columns(), defaultColumns());
        QCOMPARE(v.frame->geometry().topLeft(), before.topLeft());
        QCOMPARE(v.list().font(), font);
    }

    // Follows the two lists of the dialog step by step, since the button states and the row chosen
    // after each move decide what the next click acts on.
    void columnsDialogMovesFields()
    {
        Viewer v(5);
        // Remove Date and Time, move Data up, add Time back before Data.
        onNextDialog(QDialog::Accepted, [](QDialog &d) {
            // The callback runs while the dialog is open, and the result given with it closes the
            // dialog afterwards. The cast relies on the Columns action opening exactly this class.
            // A failed check in here returns from the callback, not from the test.
            auto &dialog = static_cast<CColumnsDlg &>(d);
            auto *shown = control<QListWidget>(dialog, IDC_SHOWN);
            auto *available = control<QListWidget>(dialog, IDC_AVAILABLE);
            screenshot(&dialog, QStringLiteral("columns-dialog"));
            // Only the event number is not shown by default.
            QCOMPARE(available->count(), 1);
            QCOMPARE(available->item(0)->text(), QStringLiteral("Event"));
            // Nothing is selected in the available list yet, so there is nothing to add.
            QVERIFY(!control<QPushButton>(dialog, IDC_ADD)->isEnabled());
            shown->setCurrentRow(1);  // Date
            control<QPushButton>(dialog, IDC_REMOVE)->click();
            // Selection passes to the row that moves into the gap, which lets the second Remove
            // click take Time without choosing it first.
            QCOMPARE(shown->currentItem()->text(), QStringLiteral("Time"));  // the neighbour
            control<QPushButton>(dialog, IDC_REMOVE)->click();
            QCOMPARE(available->count(), 3);
            QCOMPARE(available->item(0)->text(), QStringLiteral("Date"));  // sorted by title
            shown->setCurrentRow(2);  // Data
            QVERIFY(!control<QPushButton>(dialog, IDC_DOWN)->isEnabled());
            // The shown list is now Type, Source, Data. Data is last, so it can only go up, which
            // gives Type, Data, Source with Data still current.
            control<QPushButton>(dialog, IDC_UP)->click();
            QCOMPARE(shown->item(1)->text(), QStringLiteral("Data"));
            available->setCurrentRow(2);  // Time
            // Add inserts before the current row of the shown list. Data is current at row 1, so
            // Time takes row 1 and Data moves to row 2.
            control<QPushButton>(dialog, IDC_ADD)->click();
            QCOMPARE(shown->item(1)->text(), QStringLiteral("Time"));
            screenshot(&dialog, QStringLiteral("columns-dialog-changed"));
        });
        v.frame->action(ID_VIEW_COLUMNS)->trigger();
        // The fields read Type, Time, Data, Source. Date was removed and not put back, so four
        // columns remain.
        QCOMPARE(v.model().columns(), (Columns{{2, 75}, {0, 70}, {4, 300}, {3, 80}}));

        // All columns removed: OK leaves the columns as they were.
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            auto *shown = control<QListWidget>(dialog, IDC_SHOWN);
            while (shown->count() > 0) {
                // Remove acts on the current row, so the first one is chosen again on each pass
                // until the list is empty.
                shown->setCurrentRow(0);
                control<QPushButton>(dialog, IDC_REMOVE)->click();
            }
            QVERIFY(!control<QPushButton>(dialog, IDC_REMOVE)->isEnabled());
        });
        v.frame->action(ID_VIEW_COLUMNS)->trigger();
        QCOMPARE(v.model().columns(), (Columns{{2, 75}, {0, 70}, {4, 300}, {3, 80}}));
        QCOMPARE(v.model().columnCount(), 4);
    }

    // The dialog's choices go to two places: the event types to the view's filter, the checked
    // sources to the viewed flag in the log itself.
    void filterDialogWritesTheViewedFlags()
    {
        Viewer v(60);
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            auto *sources = control<SourceCheckList>(dialog, IDC_SOURCES);
            QStringList names;
            for (int row = 0; row < sources->count(); ++row)
                names << sources->item(row)->text();
            // The exact list also fixes the order in which the dialog shows the sources.
            QCOMPARE(names, (QStringList{"Backup", "ChronoSet", "Disk Monitor", "Localization"}));
            QVERIFY(control<QCheckBox>(dialog, IDC_ERROR)->isChecked());
            QVERIFY(!control<QCheckBox>(dialog, IDC_DEBUG)->isChecked());
            screenshot(&dialog, QStringLiteral("filter-dialog"));
            sources->itemNamed(QStringLiteral("Disk Monitor"))->setCheckState(Qt::Unchecked);
            control<QCheckBox>(dialog, IDC_DEBUG)->setChecked(true);
            control<QCheckBox>(dialog, IDC_WARNING)->setChecked(false);
        });
        v.frame->action(ID_VIEW_FILTER)->trigger();
        // Debug was added and Warning taken away from the default of errors and warnings, which
        // leaves these two types.
        QCOMPARE(v.model().typeFilter(), uint32_t(QN_TYPE_DEBUG | QN_TYPE_ERROR));
        Log log;
        // Read through a separate handle, so the flags are seen to have reached the log and not
        // just the dialog or the view.
        QNSourceRegistration reg{};
        QCOMPARE(QNGetLogSource(log.handle(), "Disk Monitor", QN_SOURCE_ALL, &reg), QN_OK);
        QCOMPARE(reg.viewed, 0u);
        QCOMPARE(QNGetLogSource(log.handle(), "Backup", QN_SOURCE_ALL, &reg), QN_OK);
        QCOMPARE(reg.viewed, 1u);
        // The expected number is worked out from the log by the same types, so it does not depend
        // on how many events the fixture writes. The next check rules out a match of zero with
        // zero.
        QCOMPARE(v.model().rowCount(), int(log.ids(QN_TYPE_DEBUG | QN_TYPE_ERROR, {45, 43, 1001}).size()));
        QVERIFY(v.model().rowCount() > 0);

        // Cancel changes nothing.
        onNextDialog(QDialog::Rejected, [](QDialog &dialog) {
            control<QCheckBox>(dialog, IDC_INFORMATION)->setChecked(true);
        });
        v.frame->action(ID_VIEW_FILTER)->trigger();
        QCOMPARE(v.model().typeFilter(), uint32_t(QN_TYPE_DEBUG | QN_TYPE_ERROR));
    }

    void logSettingsWritesTheLogAndAsksAboutUnviewedTypes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(MessageBox::AnswerYes);
        QTest::newRow("no") << int(MessageBox::AnswerNo);
    }
    // Turning on logging for a type the view does not show must bring up a question. The test runs
    // once per answer, and what is written to the log has to be the same both times.
    void logSettingsWritesTheLogAndAsksAboutUnviewedTypes()
    {
        QFETCH(int, answer);
        Viewer v(30);
        {
            Log log;
            // Information is left out of the logged types here, so that checking it in the dialog
            // is a real change. The scope closes this handle before the dialog opens.
            log.setting(QN_SETTING_LOGGED_TYPES, QN_TYPE_ERROR | QN_TYPE_WARNING);
            log.setting(QN_SETTING_BUFFER_SIZE, 65536);
        }
        const int rowsBefore = v.model().rowCount();
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            auto *size = control<QComboBox>(dialog, IDC_BUFFER_SIZE);
            QCOMPARE(size->currentText(), QStringLiteral("64k"));
            QCOMPARE(size->count(), 6);
            QVERIFY(!control<QCheckBox>(dialog, IDC_INFORMATION)->isChecked());
            screenshot(&dialog, QStringLiteral("log-settings-dialog"));
            // The last of the six sizes is 1048576 bytes, which the setting is compared with
            // below.
            size->setCurrentIndex(5);
            control<QCheckBox>(dialog, IDC_INFORMATION)->setChecked(true);
            control<SourceCheckList>(dialog, IDC_SOURCES)->itemNamed(QStringLiteral("Backup"))->setCheckState(Qt::Unchecked);
        });
        // The question appears while the action is still running, so the answer has to be waiting
        // beforehand.
        MessageBox::setNextAnswer(MessageBox::Answer(answer));
        v.frame->action(ID_LOG_SETTINGS)->trigger();

        Log log;
        uint32_t value = 0, size = 0;
        QCOMPARE(QNGetLogSetting(log.handle(), QN_SETTING_BUFFER_SIZE, &value, 4, &size), QN_OK);
        QCOMPARE(value, 1048576u);
        QCOMPARE(QNGetLogSetting(log.handle(), QN_SETTING_LOGGED_TYPES, &value, 4, &size), QN_OK);
        // Errors and warnings make 3, and Information adds 4.
        QCOMPARE(value, 7u);
        QNSourceRegistration reg{};
        QCOMPARE(QNGetLogSource(log.handle(), "Backup", QN_SOURCE_ALL, &reg), QN_OK);
        QCOMPARE(reg.logged, 0u);
        QCOMPARE(QNGetLogSource(log.handle(), "Disk Monitor", QN_SOURCE_ALL, &reg), QN_OK);
        QCOMPARE(reg.logged, 1u);
        // Changing the logged flags must keep the rest of a source's registration, such as its
        // message file.
        QVERIFY(QByteArray(reg.messageFile).endsWith("disk.qnc"));

        QCOMPARE(MessageBox::log().size(), size_t(1));
        // Only Info is named: the view's filter of 3 already covers errors and warnings.
        QCOMPARE(MessageBox::log()[0].text,
                 QStringLiteral("The following event types will be logged but will not be viewed:\r\n\r\n\tInfo\r\n"
                                "\r\nDo you want to also view these event types?"));
        QCOMPARE(MessageBox::log()[0].buttons, MessageBox::YesNo);
        if (answer == MessageBox::AnswerYes) {
            // Yes widens the filter from 3 to 7, and the Information events already in the log
            // appear at once. No leaves both the filter and the rows alone, although the log
            // setting has changed.
            QCOMPARE(v.model().typeFilter(), 7u);
            QVERIFY(v.model().rowCount() > rowsBefore);
        } else {
            QCOMPARE(v.model().typeFilter(), 3u);
            QCOMPARE(v.model().rowCount(), rowsBefore);
        }
    }

    // The clipboard and the text file share one format: textLine() of each row with CR LF, then
    // one extra CR LF. Copy takes the selected rows, Save As all rows.
    void copyAndSaveAsWriteTheTextLines()
    {
        Viewer v(24);
        v.select({1, 3});
        QVERIFY(v.frame->action(ID_EDIT_COPY)->isEnabled());
        v.frame->action(ID_EDIT_COPY)->trigger();
        const QString expected = v.model().textLine(1) + "\r\n" + v.model().textLine(3) + "\r\n\r\n";
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // The type is padded to 9 characters and followed by a space, so "Warning" takes up 10
        // characters before the next column starts.
        QVERIFY(v.model().textLine(1).startsWith(v.model().data(v.model().index(1, 0), Qt::DisplayRole)
                                                     .toString().leftJustified(9) + ' '));

        const QString out = v.desktop.path("saved.txt");
        FileDialog::setNextFileName(out);
        v.frame->action(ID_FILE_SAVE_AS)->trigger();
        // The proposed name is that of the log without its extension, since the chosen filter
        // decides the format.
        QVERIFY(FileDialog::lastProposed().endsWith(QStringLiteral("/qnevent")));
        QCOMPARE(FileDialog::lastFilter(),
                 QStringLiteral("Text (*.txt);;CSV, comma-separated (*.csv);;JSON Lines (*.jsonl)"));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray all;
        for (int row = 0; row < v.model().rowCount(); ++row)
            all += v.model().textLine(row).toUtf8() + "\r\n";
        QCOMPARE(file.readAll(), all + "\r\n");

        // A file that cannot be created: the error is shown, nothing is written.
        FileDialog::setNextFileName(v.desktop.path("no/such/dir/saved.txt"));
        MessageBox::setNextAnswer(MessageBox::AnswerOk);
        v.frame->action(ID_FILE_SAVE_AS)->trigger();
        // A size of 1 also shows that the successful save above raised no message.
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QVERIFY(MessageBox::log()[0].text.contains(QStringLiteral("could not be created")));
    }

    void printsToPdf_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::newRow("all rows") << false;
        QTest::newRow("selection only") << true;
    }
    // Prints through the real print dialog into a PDF, then checks the result twice: as extracted
    // text for the content, and as a picture for the lines, which the text does not contain.
    void printsToPdf()
    {
        QFETCH(bool, selection);
        Viewer v(120);
        // Two clock corrections: their texts differ by their numbers.
        std::vector<int> chosen;
        for (int row = 0; row < v.model().rowCount() && chosen.size() < 2; ++row)
            if (v.model().recordText(row)->source == QStringLiteral("ChronoSet"))
                chosen.push_back(row);
        if (selection)
            v.select({chosen[0], chosen[1]});
        const QString pdf = v.desktop.path("printed.pdf");
        onNextDialog(QDialog::Accepted, [&](QDialog &d) {
            auto &dialog = static_cast<QPrintDialog &>(d);
            // The selection option is offered, and chosen at the start, only when rows are
            // selected. Otherwise the range is all pages.
            QCOMPARE(dialog.testOption(QAbstractPrintDialog::PrintSelection), selection);
            QCOMPARE(dialog.printRange(), selection ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
            if (!selection)
                screenshot(&dialog, QStringLiteral("print-dialog"));
            // The callback redirects the dialog's own printer to a file before the dialog is
            // accepted, so no printer is needed.
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(pdf);
        });
        v.frame->action(ID_FILE_PRINT)->trigger();
        QVERIFY(MessageBox::log().empty());
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("qnevent.qel")), qPrintable(text.left(400)));
        for (const char *title : {"Type", "Date", "Time", "Source", "Data", "Page 1"})
            QVERIFY2(text.contains(QLatin1String(title)), title);
        const auto count = [&](const QString &needle) { return text.count(needle); };
        if (selection) {
            QVERIFY(!text.contains(QStringLiteral("Page 2")));
            // Only the two clock corrections chosen, each with its own number.
            QCOMPARE(count(QStringLiteral("msec")), 2);
            // The second word from the end of the message is its number. Looking for that number
            // followed by "msec" proves that these two rows were printed and not two others from
            // the same source.
            for (int row : chosen)
                QVERIFY(text.contains(v.model().recordText(row)->message.section(u' ', -2, -2) + QStringLiteral(" msec")));
        } else {
            QVERIFY(text.contains(QStringLiteral("Page 2")));  // 80 rows, some of two lines
            // Twenty of the warnings carry this second line. Finding it whole each time shows that
            // longer text is wrapped and not cut as in the list.
            QCOMPARE(count(QStringLiteral("Free some space soon.")), 20);  // the Data column wraps
        }

        // The rendered first page: black rules across the page.
        const QString png = v.desktop.path("page");
        // Needs pdftoppm on the path. It renders only the first page, at 90 dots per inch, and
        // appends the page number to the given name.
        QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                              QStringLiteral("90"), QStringLiteral("-f"),
                                                              QStringLiteral("1"), QStringLiteral("-l"),
                                                              QStringLiteral("1"), pdf, png}),
                 0);
        QImage page(png + QStringLiteral("-1.png"));
        // The page number is padded to the number of digits in the page count, so the first page
        // may be named -1 or -01.
        if (page.isNull())
            page.load(png + QStringLiteral("-01.png"));
        QVERIFY(!page.isNull());
        int rules = 0;
        for (int y = 0; y < page.height(); ++y) {
            int dark = 0;
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 100;
            // A row of pixels counts as part of a rule when over 60 percent of it is dark. On a
            // page 765 pixels wide that means at least 460, more than a line of text with its gaps
            // would normally reach.
            rules += dark > page.width() * 6 / 10;
        }
        QVERIFY2(rules >= 2, qPrintable(QString::number(rules)));
        if (!selection)
            page.save(screenshotDir() + QStringLiteral("/printed-page.png"));
    }

    // Opens four logs by name and a fifth by dropping it, then checks that the recent list puts
    // the newest first, stops at four and survives reopening.
    void aDroppedFileOpensAndRecentFilesKeepFour()
    {
        Viewer v(3);
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            files << v.desktop.path(QStringLiteral("log%1.qel").arg(i));
            Log log(files.last());
            // The logs hold 1 to 5 events, so the row count alone tells which one is open: the
            // dropped log4 has 5.
            log.reportMany(i + 1);
        }
        for (int i = 0; i < 4; ++i)
            QVERIFY(v.frame->openFile(files[i]));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(files[4])});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v.frame.get(), &enter);
        // A widget has to accept the drag on entry before it is offered the drop, so both events
        // are sent in that order, as a real drag would.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v.frame.get(), &drop);
        QCOMPARE(v.doc->title(), QStringLiteral("log4.qel"));
        QCOMPARE(v.model().rowCount(), 5);
        // log0 was opened first and has fallen off the list.
        QCOMPARE(v.frame->recentFiles(), (QStringList{files[4], files[3], files[2], files[1]}));
        v.reopen();
        QCOMPARE(v.frame->recentFiles(), (QStringList{files[4], files[3], files[2], files[1]}));
        // The first id plus 1 is the second entry in the list, log3, so triggering it opens a
        // different log from the one dropped last.
        QAction *first = v.frame->findChild<QAction *>(QStringLiteral("action%1").arg(ID_FILE_MRU_FILE1 + 1));
        QVERIFY(first && first->isVisible());
        first->trigger();
        QCOMPARE(v.doc->title(), QStringLiteral("log3.qel"));
    }

    // Checks help topics along three paths: F1 on a focused control, a click in What's This mode,
    // and a direct lookup in dialogs that are never shown.
    void contextHelpFollowsTheDialogMaps()
    {
        Viewer v(3);
        onNextDialog(QDialog::Rejected, [](QDialog &dialog) {
            const std::pair<unsigned, unsigned> cases[] = {{IDC_SOURCES, 200}, {IDC_SELECT_ALL, 201}, {IDC_DEBUG, 203},
                                                           {IDC_ERROR, 206}};
            // The dialog is the active window, as a modal dialog is.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            for (const auto &[id, topic] : cases) {
                // Controls are found by object name, "control" followed by their id.
                QWidget *widget = dialog.findChild<QWidget *>(QStringLiteral("control%1").arg(id));
                widget->setFocus();
                QTest::keyClick(widget, Qt::Key_F1);
                QCOMPARE(lastHelpRequest().topic, topic);
                QVERIFY(QByteArray::fromStdString(lastHelpRequest().file).endsWith("QNTRAIL.html"));
            }
            // Shift+F1, then a click on a control: that control's topic.
            QWidget *none = dialog.findChild<QWidget *>(QStringLiteral("control%1").arg(IDC_SELECT_NONE));
            QTest::keyClick(none, Qt::Key_F1, Qt::ShiftModifier);
            // The key only switches the mode on. The click that follows asks for the topic and
            // also ends the mode.
            QVERIFY(QWhatsThis::inWhatsThisMode());
            QTest::mouseClick(none, Qt::LeftButton);
            QVERIFY(!QWhatsThis::inWhatsThisMode());
            QCOMPARE(lastHelpRequest().topic, 202u);
        });
        v.frame->action(ID_VIEW_FILTER)->trigger();
        // If the Filter action opened no dialog, the callback and its checks would never run and
        // the test would still pass. This makes sure it was used.
        QVERIFY(!dialogHookPending());
        // The main window's Shift+F1 (Help > What's This?) enters the mode too.
        auto *whatsThis = v.frame->findChild<QAction *>(QStringLiteral("actionWhatsThis"));
        QVERIFY(whatsThis);
        QCOMPARE(whatsThis->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
        whatsThis->trigger();
        QVERIFY(QWhatsThis::inWhatsThisMode());
        // What's This mode belongs to the whole application, so it is left here to keep it from
        // reaching later clicks.
        QWhatsThis::leaveWhatsThisMode();
        // The topic maps can be read without opening the dialogs, so plain objects with no parent
        // are enough here.
        CColumnsDlg columns(defaultColumns(), nullptr);
        CLogSettingsDlg settings({}, 3, 32768, nullptr);
        QCOMPARE(columns.topicOf(IDC_UP), 104u);
        QCOMPARE(columns.topicOf(IDC_COLUMNS_HINT), 108u);
        QCOMPARE(settings.topicOf(IDC_BUFFER_SIZE), 310u);
        QCOMPARE(settings.topicOf(IDC_BUFFER_LABEL), 309u);
    }

    void aboutAndFontDialogs()
    {
        Viewer v(3);
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Network Event Viewer"));
            QCOMPARE(control<QLabel>(dialog, IDC_VERSION)->text(), QStringLiteral("Version 6.20 32-bit"));
            screenshot(&dialog, QStringLiteral("about-dialog"));
        });
        v.frame->action(ID_APP_ABOUT)->trigger();
        onNextDialog(QDialog::Rejected, [](QDialog &dialog) {
            screenshot(&dialog, QStringLiteral("font-dialog"));
        });
        const QFont before = v.list().font();
        v.frame->action(ID_VIEW_FONT)->trigger();
        // The font dialog was cancelled, so the list must keep exactly the font it had before.
        QCOMPARE(v.list().font(), before);
        screenshot(v.frame->listPopup(), QStringLiteral("list-popup"));
    }

    // Last: the same window in German, from the language module.
    void inGerman()
    {
        // The locale has to be set before the resources are loaded, as it selects the language.
        // Slots run in declaration order, so keeping this one last means that no other test sees
        // German, even when a failed check returns early.
        qputenv("LC_ALL", "de_DE.UTF-8");
        // The address of a function in the viewer's code identifies the module whose language
        // resources are to be loaded.
        const Module module = moduleOf(reinterpret_cast<const void *>(&qntrail::text), packVersion(6, 20, 0, 0));
        LoadLanguageResources(module, "qntrail_");
        {
            // The inner scope destroys the window before the resources are released, so no window
            // is left that still uses them.
            Viewer v(60);
            v.frame->resize(960, 620);
            QCOMPARE(v.frame->action(ID_REFRESH)->text(), QStringLiteral("A&ktualisieren"));
            QCOMPARE(v.model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Datum"));
            v.list().setCurrentIndex(v.model().index(1, 0));
            QApplication::processEvents();
            screenshot(v.frame.get(), QStringLiteral("main-window-german"));
            onNextDialog(QDialog::Rejected, [](QDialog &dialog) {
                QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter"));
                screenshot(&dialog, QStringLiteral("filter-dialog-german"));
            });
            v.frame->action(ID_VIEW_FILTER)->trigger();
        }
        ReleaseLanguageResources();
        qunsetenv("LC_ALL");
    }
};

// Supplies a main() that creates the QApplication and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
