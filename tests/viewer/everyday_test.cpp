// What users of other event viewers look for, over a real default log: the
// Event column, sorting by a header click, the status bar's count of hidden
// records, Find and Find Next, the filter's time range, CSV and JSON Lines
// export, Print Setup, printed columns inside the page, and type names
// that fit their column in German.
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

#include "common/help.h"
#include "common/language.h"
#include "common/module.h"
#include "eventviewer/core/export.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/ui/find_dialog.h"
#include "eventviewer/ui/message_box.h"
#include "eventviewer/ui/source_dialogs.h"
#include "screenshot.h"
#include "viewer_fixture.h"

using namespace qntrail;
using namespace qntrail::test;

namespace {

QStringList column(const EventListModel &model, int section)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, section), Qt::DisplayRole).toString();
    return out;
}

// The words of a PDF with their boxes (pdftotext -bbox), and the page width.
struct PdfWords {
    // Stays 0, with no words listed, when the tool gives no output; the caller's checks on width
    // and word count then fail.
    double pageWidth = 0;
    std::vector<std::pair<QString, double>> rightEdges;
};
PdfWords pdfWords(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    text.waitForFinished(20000);
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    PdfWords out;
    static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
    // Group 1 is the right edge and group 2 the word, so the loop below stores them in the
    // opposite order.
    static const QRegularExpression word(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    out.pageWidth = page.match(html).captured(1).toDouble();
    for (auto it = word.globalMatch(html); it.hasNext();) {
        auto m = it.next();
        out.rightEdges.emplace_back(m.captured(2), m.captured(1).toDouble());
    }
    return out;
}

} // namespace

// Drives a whole viewer the way a user does: a Viewer is built over a default log with the given
// number of records, actions are triggered, and the model, the panes or the written files are
// checked. Dialogs are answered by a handler that onNextDialog sets beforehand, and message boxes
// go to a log instead of waiting for a user.
class EverydayTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The message log is shared, so
    // it is emptied here and a test that counts messages sees its own.
    void init()
    {
        MessageBox::log().clear();
        MessageBox::setUnattended(true);
        setHelpViewerForTests(true);
    }

    void theEventColumnShowsEventNumbersAndIsStoredInTheClassicFormat()
    {
        Viewer v(12);
        v.list().applyColumns({{FieldEvent, 55}, {FieldSource, 80}, {FieldData, 300}});
        QCOMPARE(v.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Event"));
        for (int row = 0; row < v.model().rowCount(); ++row)
            QCOMPARE(column(v.model(), 0)[row], QString::number(v.model().recordText(row)->event));
        QVERIFY(column(v.model(), 0).contains(QStringLiteral("1000")));
        screenshot(v.frame.get(), QStringLiteral("event-column"));
        // Reopening takes the layout through the stored settings. The value holds the number of
        // columns, then a field and a width for each: 3, then 5 at 55, 3 at 80 and 4 at 300.
        v.reopen();
        QCOMPARE(v.value("Columns"), QStringLiteral("3,5,55,3,80,4,300"));
        QCOMPARE(v.model().columns(), (Columns{{5, 55}, {3, 80}, {4, 300}}));
        // All six fields may be shown at once.
        QCOMPARE(parseColumns(QStringLiteral("6,0,70,1,85,2,75,3,80,5,55,4,300")).size(), std::size_t(6));
    }

    void aHeaderClickSortsAndTheViewMenuOrdersStay()
    {
        Viewer v(60);
        auto *header = v.list().horizontalHeader();
        // Default columns: Type, Date, Time, Source, Data.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(v.model().sortField(), int(FieldType));
        QStringList types = column(v.model(), 0);
        QCOMPARE(types.first(), QStringLiteral("Error"));
        QCOMPARE(types.last(), QStringLiteral("Warning"));
        QVERIFY(std::is_sorted(types.begin(), types.end()));
        QCOMPARE(header->sortIndicatorSection(), 0);
        v.list().sortByColumn(0); // again: the other way round
        QCOMPARE(column(v.model(), 0).first(), QStringLiteral("Warning"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        v.list().sortByColumn(3); // Source, by name
        const QStringList sources = column(v.model(), 3);
        // is_sorted looks for a neighbour that is less than the one before it, so repeated names
        // pass. The comparison is locale-aware because a plain one could disagree with the order
        // of names the list shows.
        QVERIFY(std::is_sorted(sources.begin(), sources.end(), [](const QString &a, const QString &b) {
            return QString::localeAwareCompare(a, b) < 0;
        }));
        // Date: oldest first (the list opened newest first), then newest.
        v.list().sortByColumn(1);
        // Sorting by Date does not count as a sort by a field: the field goes back to -1, and
        // SortOrder alone decides which end of the log comes first.
        QCOMPARE(v.model().sortField(), -1);
        QCOMPARE(v.model().sortOrder(), SortOrder::NewestFirst);
        v.list().sortByColumn(1);
        QCOMPARE(v.model().sortOrder(), SortOrder::OldestFirst);
        QVERIFY(v.model().idAt(0) < v.model().idAt(1));
        // The View menu's order ends a sort by another field, even when it
        // names the order the rows already had underneath.
        v.list().sortByColumn(0);
        v.frame->action(ID_SORT_OLDEST)->trigger();
        QCOMPARE(v.model().sortField(), -1);
        QVERIFY(v.model().idAt(0) < v.model().idAt(1));
        // New records while sorted by a field keep the field's order.
        v.list().sortByColumn(0);
        {
            Log log;
            Viewer::report(log, 1000, 3, QN_TYPE_ERROR, "sdz", 7);
        }
        // The new error has the highest identifier, yet it has to land in the group of errors that
        // the sort by Type keeps together.
        QVERIFY(v.doc->Refresh());
        types = column(v.model(), 0);
        QVERIFY(std::is_sorted(types.begin(), types.end()));
        // Of 60 records the default filter lists two in three, which is 40, and the new error
        // makes 41.
        QCOMPARE(v.model().rowCount(), 41);
    }

    void theStatusBarSaysWhenTheFilterHidesRecords()
    {
        Viewer v(300);
        QLabel *count = v.frame->countPane();
        // Errors and warnings of three sources: 200 of the 300 records.
        QCOMPARE(v.model().rowCount(), 200);
        QVERIFY(count->isVisibleTo(v.frame.get()));
        QCOMPARE(count->text(), QStringLiteral("Showing 200 of 300 events"));
        screenshot(v.frame.get(), QStringLiteral("status-count"));
        {
            Log log;
            Viewer::report(log, 1001, 12, QN_TYPE_DEBUG, "1", 0);
        }
        // A debug record does not pass the default filter: the total rises while the shown count
        // stays, so the pane has to follow even when no row changes.
        QVERIFY(v.doc->Refresh());
        QCOMPARE(count->text(), QStringLiteral("Showing 200 of 301 events"));
        v.model().setTypeFilter(QN_TYPE_ALL);
        // The refill hint makes the list apply the new filter to the log. With all 301 records
        // listed the pane has nothing to tell and is hidden.
        v.doc->UpdateAllViews(nullptr, HintRefill, {v.doc->logState(), {}, {}});
        QCOMPARE(v.model().rowCount(), 301);
        QVERIFY(!count->isVisibleTo(v.frame.get()));
    }

    void findAndFindNextGoThroughTheListedTexts()
    {
        Viewer v(30);
        // Before the first Find there is no text to repeat, so the action is off.
        QVERIFY(!v.frame->action(ID_EDIT_FIND_NEXT)->isEnabled());
        QCOMPARE(v.frame->action(ID_EDIT_FIND)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(v.frame->action(ID_EDIT_FIND_NEXT)->shortcut(), QKeySequence(Qt::Key_F3));
        // The handler is set before the trigger, because the modal dialog keeps trigger() from
        // returning until it is closed.
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Find"));
            control<QLineEdit>(dialog, IDC_FIND_TEXT)->setText(QStringLiteral("NVME0N1")); // any case
            screenshot(&dialog, QStringLiteral("find-dialog"));
        });
        v.frame->action(ID_EDIT_FIND)->trigger();
        QStringList found;
        auto current = [&] { return v.list().currentIndex().row(); };
        QVERIFY(current() >= 0);
        const int first = current();
        QVERIFY(v.model().recordText(first)->message.contains(QStringLiteral("nvme0n1")));
        QVERIFY(v.list().selectionModel()->isRowSelected(first, {}));
        for (int row = 0; row < first; ++row)
            QVERIFY(!v.model().recordText(row)->message.contains(QStringLiteral("nvme0n1")));
        // Repeats the last text without a dialog and goes on below the current row; staying on the
        // same hit would fail the next check.
        v.frame->action(ID_EDIT_FIND_NEXT)->trigger();
        QVERIFY(current() > first);
        QVERIFY(v.model().recordText(current())->message.contains(QStringLiteral("nvme0n1")));
        // The event number and the source name are searched too.
        auto firstWith = [&](auto matches) {
            for (int row = 0; row < v.model().rowCount(); ++row)
                if (matches(*v.model().recordText(row)))
                    return row;
            return -1;
        };
        // The search begins after the row given, so -1 makes row 0 the first candidate. The
        // lower-case name must find "ChronoSet" all the same.
        QCOMPARE(v.model().findRow(QStringLiteral("chronoset"), -1),
                 firstWith([](const RecordText &r) { return r.source == QStringLiteral("ChronoSet"); }));
        QCOMPARE(v.model().findRow(QStringLiteral("1000"), -1),
                 firstWith([](const RecordText &r) { return r.event == 1000; }));
        QVERIFY(MessageBox::log().empty());
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            control<QLineEdit>(dialog, IDC_FIND_TEXT)->setText(QStringLiteral("no such words"));
        });
        v.frame->action(ID_EDIT_FIND)->trigger();
        // init() emptied the log and the earlier searches showed nothing, so the one entry belongs
        // to the search that failed.
        QCOMPARE(MessageBox::log().size(), size_t(1));
        QCOMPARE(MessageBox::log()[0].text, QStringLiteral("Cannot find \"no such words\"."));
    }

    void theFilterTakesATimeRange()
    {
        Viewer v(40);
        QCOMPARE(v.model().rowCount(), 27);
        // Between two times an hour from now: nothing was written then.
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            auto *range = control<QComboBox>(dialog, IDC_TIME_RANGE);
            QCOMPARE(range->count(), 5);
            // The time boxes are off under the entry the dialog opens with and come on with entry
            // 4, so the entry has to be chosen before the times are set.
            QVERIFY(!control<QDateTimeEdit>(dialog, IDC_TIME_FROM)->isEnabled());
            range->setCurrentIndex(4);
            QVERIFY(control<QDateTimeEdit>(dialog, IDC_TIME_FROM)->isEnabled());
            control<QDateTimeEdit>(dialog, IDC_TIME_FROM)->setDateTime(QDateTime::currentDateTime().addSecs(3600));
            control<QDateTimeEdit>(dialog, IDC_TIME_TO)->setDateTime(QDateTime::currentDateTime().addSecs(7200));
            screenshot(&dialog, QStringLiteral("filter-time-range"));
        });
        v.frame->action(ID_VIEW_FILTER)->trigger();
        QCOMPARE(v.model().rowCount(), 0);
        QCOMPARE(v.frame->countPane()->text(), QStringLiteral("Showing 0 of 40 events"));
        // The last hour: every record; the dialog opens on the range in use.
        onNextDialog(QDialog::Accepted, [](QDialog &dialog) {
            auto *range = control<QComboBox>(dialog, IDC_TIME_RANGE);
            QCOMPARE(range->currentIndex(), 4);
            range->setCurrentIndex(1);
        });
        v.frame->action(ID_VIEW_FILTER)->trigger();
        QCOMPARE(v.model().rowCount(), 27);
        // Entry 1 is kept as a length of 3600 seconds and not as a start time, so the range moves
        // on with the clock.
        QCOMPARE(v.model().timeRange().lastSeconds, std::optional<uint32_t>(3600));
    }

    void timeRangesCompareWithTheRecordsTime_data()
    {
        QTest::addColumn<uint32_t>("time");
        QTest::addColumn<bool>("inside");
        QTest::newRow("before from") << 999u << false;
        // Both limits belong to the range: 1000 and 2000 are inside, 999 and 2001 outside.
        QTest::newRow("at from") << 1000u << true;
        QTest::newRow("at to") << 2000u << true;
        QTest::newRow("after to") << 2001u << false;
    }
    void timeRangesCompareWithTheRecordsTime()
    {
        QFETCH(uint32_t, time);
        QFETCH(bool, inside);
        TimeRange range;
        range.from = 1000;
        range.to = 2000;
        QCOMPARE(range.contains(time, 5000), inside);
        TimeRange last;
        last.lastSeconds = 3600;
        // The second argument is the current time. At 5000 the last 3600 seconds start at 5000 -
        // 3600 = 1400, which is still inside, while 1399 is not.
        QVERIFY(last.contains(1400, 5000));
        QVERIFY(!last.contains(1399, 5000));
    }

    void csvRecordsFollowRfc4180_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("record");
        // Blanks alone need no quoting; a comma, a quote or a line break does. A quote inside a
        // quoted field is doubled, so a reader can tell it from the closing one.
        QTest::newRow("plain") << QStringList{"a", "b c"} << "a,b c";
        QTest::newRow("comma") << QStringList{"a,b", "c"} << "\"a,b\",c";
        QTest::newRow("quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
        // The empty last field shows as a comma with nothing after it; without the comma the
        // record would have one field less.
        QTest::newRow("line break") << QStringList{"one\r\ntwo", ""} << "\"one\r\ntwo\",";
    }
    void csvRecordsFollowRfc4180()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, record);
        QCOMPARE(csvRecord(fields), record);
    }

    void saveAsExportsCsvAndJsonLinesByTheNamesExtension()
    {
        Viewer v(12);
        const QString csv = v.desktop.path("events.csv");
        FileDialog::setNextFileName(csv);
        v.frame->action(ID_FILE_SAVE_AS)->trigger();
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = csvFile.readAll();
        QVERIFY(bytes.startsWith("Date,Time,Type,Source,Event,Data\r\n"));
        auto line = [&](int row) {
            const RecordText *r = v.model().recordText(row);
            QString message = r->message;
            message.chop(2); // the catalog's final "\r\n" is left out
            // The expected line is built with csvRecord itself, so this checks which fields are
            // written and in what order. The quoting rules are pinned by the test above.
            return csvRecord({r->date, r->time, EventListModel::typeName(r->type), r->source,
                              QString::number(r->event), message})
                .toUtf8();
        };
        QByteArray expected = "Date,Time,Type,Source,Event,Data\r\n";
        for (int row = 0; row < v.model().rowCount(); ++row)
            expected += line(row) + "\r\n";
        QCOMPARE(bytes, expected);
        // A message with a break inside is quoted, the break kept.
        QVERIFY(bytes.contains("percent full.\r\nFree some space soon.\""));

        const QString json = v.desktop.path("events.jsonl");
        FileDialog::setNextFileName(json);
        v.frame->action(ID_FILE_SAVE_AS)->trigger();
        QFile jsonFile(json);
        QVERIFY(jsonFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = jsonFile.readAll().split('\n');
        QCOMPARE(lines.size(), v.model().rowCount() + 1); // each line ends in "\n"
        QVERIFY(lines.last().isEmpty());
        for (int row = 0; row < v.model().rowCount(); ++row) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(lines[row], &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            const RecordText *record = v.model().recordText(row);
            QCOMPARE(object.value("id").toInteger(), qint64(v.model().idAt(row)));
            QCOMPARE(object.value("event").toInteger(), qint64(record->event));
            QCOMPARE(object.value("source").toString(), record->source);
            // The message is exported without its final break, as in the CSV file, so the break is
            // added back before comparing.
            QCOMPARE(object.value("message").toString() + "\r\n", record->message);
            QCOMPARE(QDateTime::fromString(object.value("time").toString(), Qt::ISODate).toSecsSinceEpoch(),
                     qint64(record->timeWritten));
        }
        // The extension is read without regard to case and from the file name alone: the dot in
        // the folder /x.csv does not turn the file "plain" into CSV.
        QCOMPARE(exportFormatOf(QStringLiteral("/x/a.CSV")), ExportFormat::Csv);
        QCOMPARE(exportFormatOf(QStringLiteral("/x.csv/plain")), ExportFormat::Text);
    }

    void printSetupChoosesThePageThatPrintUses()
    {
        Viewer v(20);
        onNextDialog(QDialog::Accepted, [](QDialog &d) {
            // The handler gets a plain QDialog and the cast is unchecked, so it may only be set
            // for an action that opens a page setup dialog.
            auto &dialog = static_cast<QPageSetupDialog &>(d);
            screenshot(&dialog, QStringLiteral("page-setup-dialog"));
            dialog.printer()->setPageOrientation(QPageLayout::Landscape);
        });
        v.frame->action(ID_FILE_PRINT_SETUP)->trigger();
        // Makes sure the page setup dialog did appear and used up its handler before another one
        // is set for the print dialog.
        QVERIFY(!dialogHookPending());
        bool landscape = false;
        onNextDialog(QDialog::Rejected, [&](QDialog &d) {
            landscape = static_cast<QPrintDialog &>(d).printer()->pageLayout().orientation() == QPageLayout::Landscape;
        });
        v.frame->action(ID_FILE_PRINT)->trigger();
        QVERIFY(landscape);
    }

    void printedColumnsStayInsideThePage()
    {
        Viewer v(30);
        // Six columns of a large font: wider than the page.
        v.list().applyColumns({{0, 70}, {1, 85}, {2, 75}, {3, 80}, {5, 55}, {4, 300}});
        QFont font = v.list().font();
        font.setPointSize(14);
        v.list().setListFont(font);
        const QString pdf = v.desktop.path("wide.pdf");
        onNextDialog(QDialog::Accepted, [&](QDialog &d) {
            auto &dialog = static_cast<QPrintDialog &>(d);
            // A PDF file with a fixed page size can be measured without a printer and does not
            // depend on the machine's default paper.
            dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog.printer()->setOutputFileName(pdf);
            dialog.printer()->setPageSize(QPageSize(QPageSize::A4));
        });
        v.frame->action(ID_FILE_PRINT)->trigger();
        const PdfWords words = pdfWords(pdf);
        // A4 is about 595 points wide. These two checks catch a PDF that could not be read, as the
        // loop below would pass on an empty list of words.
        QVERIFY(words.pageWidth > 500);
        QVERIFY(words.rightEdges.size() > 100);
        // The right margin is a quarter inch (18 points) inside what the
        // printer can print.
        for (const auto &[word, right] : words.rightEdges)
            QVERIFY2(right <= words.pageWidth - 18 + 0.5, qPrintable(word + " ends at " + QString::number(right)));
        // Nothing is lost: the end of each message is printed.
        QVERIFY(pdfText(pdf).count(QStringLiteral("soon.")) >= 5);
    }

    void everyNewControlHasAHelpTopic()
    {
        const std::string help = KAVTEC_SOURCE_DIR "/share/kavtec/help/QNTRAIL.html";
        // The dialogs are built but not shown: they are needed only to map each control to its
        // topic, which must then have text in the help page.
        CFindDlg find(QString(), nullptr);
        CFilterDlg filter({}, 3, {}, nullptr);
        for (unsigned id : {IDC_TIME_GROUP, IDC_TIME_RANGE, IDC_TIME_FROM, IDC_TIME_TO})
            QVERIFY2(!helpTopicHtml(help, filter.topicOf(id)).empty(), qPrintable(QString::number(id)));
        for (unsigned id : {IDC_FIND_TEXT, IDC_FIND_LABEL, IDC_OK})
            QVERIFY2(!helpTopicHtml(help, find.topicOf(id)).empty(), qPrintable(QString::number(id)));
    }

    void typeNamesFitTheirColumnInGerman()
    {
        // The language is loaded before the Viewer is built, so the type names and the width of
        // their column are worked out with the German texts.
        qputenv("LC_ALL", "de_DE.UTF-8");
        const Module module = moduleOf(reinterpret_cast<const void *>(&qntrail::text), packVersion(6, 20, 0, 0));
        LoadLanguageResources(module, "qntrail_");
        {
            Viewer v(12);
            QCOMPARE(EventListModel::typeName(QN_TYPE_WARNING), QStringLiteral("Warnung"));
            const int section = v.list().horizontalHeader()->sectionSize(0);
            const QFontMetrics metrics(v.list().font());
            // Icon (18 pixels), the name, and the 4 pixels the cut leaves.
            QVERIFY2(section >= 18 + metrics.horizontalAdvance(QStringLiteral("Warnung")) + 4,
                     qPrintable(QString::number(section)));
            // The section may be wider on screen than this 75, so a width that depends on the
            // language does not get into the stored columns.
            QVERIFY(v.model().columns()[0].width == 75); // stored as the default it stands for
            v.frame->resize(960, 620);
            screenshot(v.frame.get(), QStringLiteral("main-window-german-types"));
        }
        // The inner block has already destroyed the Viewer, so no window is left showing German
        // texts when they are released.
        ReleaseLanguageResources();
        qunsetenv("LC_ALL");
    }
};

// Creates a QApplication, which the frame, the dialogs and the font metrics need.
QTEST_MAIN(EverydayTest)
#include "everyday_test.moc"
