// The document and the list contents against real logs: opening, the change
// check with its incremental update (growth, eviction, complete wrap, the 2^32
// identifier wrap), filters, order, and the text lines and export.
#include <QSignalSpy>
#include <QtTest>

#include "common/language.h"
#include "common/module.h"
#include "eventviewer/core/event_list_model.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/core/qntrail_doc.h"
#include "log_fixture.h"
#include "scripted_prompter.h"

using namespace qntrail;
using namespace qntrail::test;

// Writes records through a Log, reads them back through a document and its list model, and
// compares the rows with the identifiers the Log itself reports. The tests build their own
// Desktop, logs and document; the language resources are shared by the whole process. Qt Test runs
// the slots in the order they are declared, so the German test stays at the end.
class DocumentTest : public QObject {
    Q_OBJECT

    // The identifiers of the model's rows, in list order.
    static std::vector<uint32_t> rows(const EventListModel &model)
    {
        std::vector<uint32_t> out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.push_back(model.idAt(row));
        return out;
    }
    // Works on a copy, so the caller's list stays as it was. Log::ids() gives the oldest record
    // first, so its reverse is what NewestFirst must show.
    static std::vector<uint32_t> reversed(std::vector<uint32_t> ids)
    {
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
    // Members are destroyed in reverse order: the model goes before the document it points to, and
    // the document before the prompter it was given. Reordering them would leave a pointer to a
    // destroyed object.
    struct Viewer {
        ScriptedPrompter prompter;
        CQnTrailDoc doc;
        EventListModel model{&doc};
        Viewer(SortOrder order = SortOrder::NewestFirst)
        {
            doc.setPrompter(&prompter);
            // The filters are set before a log is opened, so the first fill already uses them.
            // They let through what reportMany writes, and the row counts in the tests rest on
            // that.
            model.setShownSources({45});
            model.setTypeFilter(QN_TYPE_ALL);
            model.setSortOrder(order);
        }
    };

private slots:
    void opensTheDefaultLogAndAFile()
    {
        Desktop desktop;
        {
            // The inner block destroys the writer's Log before the viewer opens the default log,
            // so the three records are read from what was stored.
            Log defaultLog;
            defaultLog.reportMany(3);
        }
        Log file(desktop.path("other.qel"));
        file.reportMany(2);

        Viewer v;
        QSignalSpy titles(&v.doc, &CQnTrailDoc::titleChanged);
        QVERIFY(v.doc.OnNewDocument());
        QCOMPARE(v.doc.title(), QStringLiteral("qnevent.qel"));
        QVERIFY(v.doc.isDefaultLog());
        QCOMPARE(v.model.rowCount(), 3);

        QVERIFY(v.doc.OnOpenDocument(desktop.path("other.qel")));
        QCOMPARE(v.doc.title(), QStringLiteral("other.qel"));
        QCOMPARE(rows(v.model), reversed(file.ids()));
        QCOMPARE(titles.count(), 2);
        QVERIFY(v.prompter.shown.isEmpty());
    }

    void aLogThatCannotBeOpenedKeepsThePreviousOne()
    {
        Desktop desktop;
        Log file(desktop.path("good.qel"));
        file.reportMany(4);
        QFile bad(desktop.path("bad.qel"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is not an event log, just text that a user renamed");
        bad.close();

        Viewer v;
        // At start-up, before the main window: the program goes on empty.
        v.prompter.answers.enqueue(Prompter::AnswerOk);
        // Without a main window a failed open still returns true and leaves the document closed
        // and untitled. After setHasMainWindow(true) the same failure returns false and keeps the
        // log that was open, as the loop checks.
        QVERIFY(v.doc.OnOpenDocument(desktop.path("bad.qel")));
        QVERIFY(!v.doc.isOpen());
        QCOMPARE(v.doc.title(), QStringLiteral("Untitled"));

        v.doc.setHasMainWindow(true);
        QVERIFY(v.doc.OnOpenDocument(desktop.path("good.qel")));
        for (const char *name : {"bad.qel", "missing-folder/none.qel"}) {
            v.prompter.answers.enqueue(Prompter::AnswerOk);
            QVERIFY(!v.doc.OnOpenDocument(desktop.path(QString::fromLatin1(name))));
            QVERIFY(v.doc.isOpen());
            QCOMPARE(v.doc.title(), QStringLiteral("good.qel"));
            QCOMPARE(v.model.rowCount(), 4);
        }
        // One message from the start-up attempt and two from the loop; opening good.qel added
        // none.
        QCOMPARE(v.prompter.shown.size(), 3);
        for (const auto &shown : v.prompter.shown) {
            QCOMPARE(shown.text, QStringLiteral("Failed to open the event log."));
            QCOMPARE(shown.icon, Prompter::Exclamation);
        }
    }

    void aDefaultLogThatCannotBeOpenedLeavesAnEmptyDocument()
    {
        Desktop desktop;
        // A plain file takes the place of the machine folder, so no log can be opened or created
        // beneath it.
        QFile blocker(desktop.path("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("KAVTEC_MACHINE_DIR", desktop.path("not-a-folder").toUtf8());
        Viewer v;
        QSignalSpy hints(&v.doc, &CQnTrailDoc::updated);
        QVERIFY(!v.doc.OnNewDocument());
        QVERIFY(!v.doc.isOpen());
        // The failure still reaches the views: one update, whose second argument carries the hint
        // HintClosed.
        QCOMPARE(hints.count(), 1);
        QCOMPARE(hints[0][1].toInt(), int(HintClosed));
        QCOMPARE(v.prompter.shown.size(), 1);
        QCOMPARE(v.prompter.shown[0].text, QStringLiteral("Failed to open the event log."));
        QVERIFY(!v.doc.Refresh());
    }

    void clearingEmptiesTheList()
    {
        Desktop desktop;
        Log file(desktop.path("log.qel"));
        file.reportMany(5);
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("log.qel")));
        QVERIFY(v.doc.canClear());
        QVERIFY(v.doc.ClearLogEvents());
        // The rows are gone without a call of Refresh, so ClearLogEvents has to update the views
        // itself.
        QCOMPARE(v.model.rowCount(), 0);
        // Identifiers go on after a clear; the next record is listed alone.
        file.report(45, 1002, QN_TYPE_ERROR, "after");
        QVERIFY(v.doc.Refresh());
        QCOMPARE(rows(v.model), file.ids());
        QCOMPARE(v.model.rowCount(), 1);
    }

    void anEmptyLogThenItsFirstRecord()
    {
        Desktop desktop;
        Log file(desktop.path("empty.qel"));
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("empty.qel")));
        QCOMPARE(v.model.rowCount(), 0);
        QVERIFY(!v.doc.Refresh());

        file.report(45, 1002, QN_TYPE_ERROR, "first");
        // An empty log has no listed record to extend from, so its first record is a case of its
        // own for the update.
        QVERIFY(v.doc.Refresh());
        QCOMPARE(rows(v.model), file.ids());
        QCOMPARE(v.model.rowCount(), 1);
        // The Refresh before this one must have noted the new state, or the same record would be
        // reported again.
        QVERIFY(!v.doc.Refresh());
    }

    // The core says it is busy through its prompter (the widgets show the
    // wait cursor) for the whole of a fill and of an update, and no longer.
    void fillingAndUpdatingAreBusyUntilTheyEnd()
    {
        Desktop desktop;
        Log file(desktop.path("log.qel"));
        file.reportMany(3);
        Viewer v;
        // -1 marks a signal that was never sent, which a start at 0 would pass off as a depth.
        int busyWhenFilled = -1, busyWhenUpdated = -1;
        // The lambdas run during the emit and keep the depth of that moment. A depth of 1 there
        // and 0 after the call shows that the busy state lasts past the signal and ends before the
        // call returns.
        connect(&v.model, &EventListModel::filled, this, [&] { busyWhenFilled = v.prompter.busyDepth; });
        connect(&v.model, &EventListModel::updatedIncrementally, this,
                [&] { busyWhenUpdated = v.prompter.busyDepth; });
        QVERIFY(v.doc.OnOpenDocument(desktop.path("log.qel")));
        QCOMPARE(busyWhenFilled, 1);
        QCOMPARE(v.prompter.busyDepth, 0);
        file.report(45, 1002, QN_TYPE_ERROR, "next");
        QVERIFY(v.doc.Refresh());
        QCOMPARE(busyWhenUpdated, 1);
        QCOMPARE(v.prompter.busyDepth, 0);
        QCOMPARE(v.prompter.busyStarts, 2);
    }

    void growthAndEvictionAreIncremental_data()
    {
        QTest::addColumn<int>("order");
        // The test casts these numbers to SortOrder, so 0 and 1 must stay the values of
        // NewestFirst and OldestFirst.
        QTest::newRow("newest first") << 0;
        QTest::newRow("oldest first") << 1;
    }
    void growthAndEvictionAreIncremental()
    {
        QFETCH(int, order);
        Desktop desktop;
        Log file(desktop.path("small.qel"));
        file.setting(QN_SETTING_BUFFER_SIZE, 32768);
        file.reportMany(300);
        Viewer v{SortOrder(order)};
        QVERIFY(v.doc.OnOpenDocument(desktop.path("small.qel")));
        const auto before = file.state();

        // The spies are set after the open, so they leave out whatever the first fill signalled.
        QSignalSpy resets(&v.model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&v.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&v.model, &QAbstractItemModel::rowsInserted);
        file.reportMany(400);  // more than the bound leaves room for
        const auto after = file.state();
        QVERIFY2(after.oldest != before.oldest, "the bound must have evicted records");
        QVERIFY(v.doc.Refresh());

        const auto expected = file.ids();
        QCOMPARE(rows(v.model), order == 0 ? reversed(expected) : expected);
        // A reset would cost a view its selection. The removed rows and the inserted ones must
        // each form one unbroken range, announced once.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        // Say the records were 1 to 300 and the oldest is now 251: gone is 250 and n is 300.
        // Newest first, rows 50 to 299 are removed and the new ones go in at 0. Oldest first, rows
        // 0 to 249 are removed and the new ones go in at 50, an index that is right only if the
        // removal comes first.
        const int gone = int(after.oldest - before.oldest);
        const int n = int(before.newest - before.oldest + 1);
        // The oldest rows go from the end that holds them.
        QCOMPARE(removed[0][1].toInt(), order == 0 ? n - gone : 0);
        QCOMPARE(removed[0][2].toInt(), order == 0 ? n - 1 : gone - 1);
        QCOMPARE(inserted[0][1].toInt(), order == 0 ? 0 : n - gone);
    }

    void aLogThatWrappedCompletelyIsRebuilt()
    {
        Desktop desktop;
        Log file(desktop.path("small.qel"));
        file.setting(QN_SETTING_BUFFER_SIZE, 32768);
        file.reportMany(50);
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("small.qel")));
        const auto before = file.state();
        // Enough records to replace the whole contents of the small buffer. The next check makes
        // sure of it: the oldest record left is newer than the newest one listed, so no row can be
        // kept.
        file.reportMany(1500);
        QVERIFY(file.state().oldest > before.newest);
        QVERIFY(v.doc.Refresh());
        QCOMPARE(rows(v.model), reversed(file.ids()));
    }

    void identifiersAcrossTheWrap_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("newest first") << 0;
        QTest::newRow("oldest first") << 1;
    }
    void identifiersAcrossTheWrap()
    {
        QFETCH(int, order);
        Desktop desktop;
        Log file(desktop.path("wrap.qel"));
        file.setting(QN_SETTING_BUFFER_SIZE, 32768);
        // From 0xFFFFFF00 there are 256 numbers up to 2^32. The first 200 records stay below it
        // with 56 to spare, and the next 150 go past it.
        file.startAt(0xFFFFFF00u);
        file.reportMany(200);
        Viewer v{SortOrder(order)};
        QVERIFY(v.doc.OnOpenDocument(desktop.path("wrap.qel")));
        file.reportMany(150);  // crosses 2^32
        // After the wrap the newest identifier is the smaller number. Comparing the two as plain
        // numbers would get their order wrong, while an unsigned difference still gives the right
        // distance.
        QVERIFY(file.state().newest < file.state().oldest);
        QVERIFY(v.doc.Refresh());
        QCOMPARE(rows(v.model), order == 0 ? reversed(file.ids()) : file.ids());
        // Evict across the wrap too: the old range [c, a - 1] wraps.
        file.reportMany(500);
        QVERIFY(v.doc.Refresh());
        QCOMPARE(rows(v.model), order == 0 ? reversed(file.ids()) : file.ids());
    }

    void aRowWhoseRecordVanishedShowsUnknownEventAndRefreshes()
    {
        Desktop desktop;
        Log file(desktop.path("log.qel"));
        file.reportMany(3);
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("log.qel")));
        const uint32_t newest = file.state().newest;
        // Clears through the log's own handle, behind the document's back, so the list keeps three
        // rows whose records are gone.
        QCOMPARE(QNClearLog(file.handle()), QN_OK);
        // The viewer's reads see the clearing once the batch its handle read
        // has aged (the library trusts one for a short while).
        QTRY_VERIFY_WITH_TIMEOUT(v.doc.GetRecordText(newest) == nullptr, 5000);
        QCOMPARE(v.model.data(v.model.index(0, 0), Qt::DisplayRole).toString(),
                 QStringLiteral("Unknown Event: %1").arg(newest));
        QVERIFY(v.model.data(v.model.index(0, 1), EventListModel::UnknownRole).toBool());
        QCOMPARE(v.model.textLine(0), QStringLiteral("Unknown Event: %1").arg(newest));
        // The change check runs (after the paint) and the rows go.
        QTRY_COMPARE_WITH_TIMEOUT(v.model.rowCount(), 0, 2000);
    }

    void filtersByTypeAndSource_data()
    {
        QTest::addColumn<uint32_t>("types");
        QTest::addColumn<std::vector<uint32_t>>("sources");
        QTest::newRow("default: errors and warnings") << 3u << std::vector<uint32_t>{45, 43, 1000};
        QTest::newRow("debug only") << 0x8000u << std::vector<uint32_t>{45, 43, 1000};
        QTest::newRow("all types, one source") << 0x8007u << std::vector<uint32_t>{1000};
        QTest::newRow("no source") << 0x8007u << std::vector<uint32_t>{};
    }
    void filtersByTypeAndSource()
    {
        QFETCH(uint32_t, types);
        QFETCH(std::vector<uint32_t>, sources);
        Desktop desktop;
        Log file(desktop.path("mixed.qel"));
        file.addSource("Disk", 1000, true);
        // The source changes with i % 3 and the type with i % 4. As 3 and 4 share no factor, 12
        // records cover each pair of source and type once, and these 24 cover it twice.
        const uint32_t kinds[] = {QN_TYPE_ERROR, QN_TYPE_WARNING, QN_TYPE_INFORMATION, QN_TYPE_DEBUG};
        for (int i = 0; i < 24; ++i)
            file.report(i % 3 == 0 ? 45 : i % 3 == 1 ? 43 : 1000, 1, kinds[i % 4], "m");
        // Set before the four late debug records, so that they are logged. The expected rows come
        // from the log, whatever it kept earlier.
        file.setting(QN_SETTING_LOGGED_TYPES, QN_TYPE_ALL);
        for (int i = 0; i < 4; ++i)
            file.report(1000, 1, QN_TYPE_DEBUG, "late debug");

        CQnTrailDoc doc;
        EventListModel model(&doc);
        model.setTypeFilter(types);
        model.setShownSources(sources);
        QVERIFY(doc.OnOpenDocument(desktop.path("mixed.qel")));
        QCOMPARE(rows(model), reversed(file.ids(types, sources)));
        // Checked apart from the comparison above, which would not notice a mistake shared by the
        // model and Log::ids().
        if (types == 3)
            for (int row = 0; row < model.rowCount(); ++row)
                QVERIFY(model.data(model.index(row, 0), EventListModel::TypeRole).toUInt() != QN_TYPE_DEBUG);
        // Records that arrive after the log was opened pass the same filter.
        for (int i = 0; i < 12; ++i)
            file.report(i % 3 == 0 ? 45 : i % 3 == 1 ? 43 : 1000, 2, kinds[i % 4], "later");
        QVERIFY(doc.Refresh());
        QCOMPARE(rows(model), reversed(file.ids(types, sources)));
    }

    void sortOrderRefillsOnlyOnChange()
    {
        Desktop desktop;
        Log file(desktop.path("log.qel"));
        file.reportMany(5);
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("log.qel")));
        QSignalSpy resets(&v.model, &QAbstractItemModel::modelReset);
        // The return value says whether the order changed. Asking for the order in use gives false
        // and must not reset the list.
        QVERIFY(!v.model.setSortOrder(SortOrder::NewestFirst));
        QCOMPARE(resets.count(), 0);
        QVERIFY(v.model.setSortOrder(SortOrder::OldestFirst));
        QCOMPARE(rows(v.model), file.ids());
        QVERIFY(v.model.setSortOrder(SortOrder::NewestFirst));
        QCOMPARE(rows(v.model), reversed(file.ids()));
    }

    void printingSuspendsTheChangeCheck()
    {
        Desktop desktop;
        Log file(desktop.path("log.qel"));
        Viewer v;
        QVERIFY(v.doc.OnOpenDocument(desktop.path("log.qel")));
        file.reportMany(2);
        v.doc.setPrinting(true);
        // Two records are waiting, yet the check answers false, so rows cannot shift during
        // printing. A suspended check must not note the new state as seen, or the one after
        // printing would miss them.
        QVERIFY(!v.doc.Refresh());
        v.doc.setPrinting(false);
        QVERIFY(v.doc.Refresh());
        QCOMPARE(v.model.rowCount(), 2);
    }

    void textLinesAndExportByteForByte()
    {
        Desktop desktop;
        const QString catalog = writeCatalog(desktop, "disk.qnc", "7=Disk check passed on %1\\r\\nAll sectors read.\\r\\n\n");
        Log file(desktop.path("log.qel"));
        file.addSource("Disk", 1000, true, true, catalog);
        file.report(1000, 7, QN_TYPE_WARNING, "sda");

        CQnTrailDoc doc;
        EventListModel model(&doc);
        model.setShownSources({1000});
        QVERIFY(doc.OnOpenDocument(desktop.path("log.qel")));
        QCOMPARE(model.rowCount(), 1);
        const RecordText *record = model.recordText(0);
        QVERIFY(record);
        const QString date = record->date, time = record->time;
        // The list cell stops at the first line break, while the text line below carries the whole
        // message.
        QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toString(), QStringLiteral("Disk check passed on sda"));
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Warning"));

        // Type 9, Date 11, Time 13, Source 15, Data whole; one blank after each.
        const QString expected = QStringLiteral("Warning   ") + date.leftJustified(11) + QLatin1Char(' ')
                                 + time.leftJustified(13) + QLatin1Char(' ') + QStringLiteral("Disk            ")
                                 + QStringLiteral("Disk check passed on sda\r\nAll sectors read.\r\n")
                                       .leftJustified(50)
                                 + QLatin1Char(' ');
        // "Warning" has 7 characters, is padded to 9 and gets one more blank, hence its 3 blanks.
        // The data has 24 + 2 + 17 + 2 = 45 characters, line breaks included, and is padded to 50
        // before its own blank.
        QCOMPARE(model.textLine(0), expected);

        // The text line follows the fields shown and their order, but not the pixel widths: Source
        // still takes 15 characters and Type 9.
        model.setColumns({{FieldSource, 80}, {FieldType, 75}});
        QCOMPARE(model.textLine(0), QStringLiteral("Disk            Warning   "));

        const QString out = desktop.path("out.txt");
        QVERIFY(CQnTrailDoc::writeTextLines(out, {model.textLine(0), model.textLine(0)}, nullptr));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Each line ends in a break and one more closes the file, so two lines give three breaks.
        QCOMPARE(written.readAll(), QByteArray("Disk            Warning   \r\nDisk            Warning   \r\n\r\n"));
        written.close();

        // Writing again replaces the file. With no lines only the closing break is left.
        QVERIFY(CQnTrailDoc::writeTextLines(out, {}, nullptr));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("\r\n"));

        QString error;
        // The missing folder is not created on the way: the call returns false and fills in the
        // reason.
        QVERIFY(!CQnTrailDoc::writeTextLines(desktop.path("no/such/folder/out.txt"), {}, &error));
        QVERIFY(!error.isEmpty());
    }

    // Last: the German module replaces every text of the viewer.
    void theGermanModuleHasEveryText()
    {
        Desktop desktop;
        // Set before the load, which is where the language is chosen.
        qputenv("LC_ALL", "de_DE.UTF-8");
        const Module module = moduleOf(reinterpret_cast<const void *>(&qntrail::text), packVersion(6, 20, 0, 0));
        QCOMPARE(LoadLanguageResources(module, "qntrail_"), 1);
        char code[16] = {};
        GetLanguageCode(code, sizeof code);
        QCOMPARE(QByteArray(code), QByteArray("DE"));
        int count = 0;
        const ResourceEntry *table = resourceTable(count);
        for (int i = 0; i < count; ++i) {
            const auto german = ResourceString(table[i].id);
            QVERIFY2(german.has_value(), qPrintable(QString::number(table[i].id)));
            // The same mnemonic and format markers as the English text.
            const QString english = QString::fromUtf8(table[i].english);
            const QString translated = QString::fromStdString(*german);
            // Compares presence, not number or place, since a translation may put the mnemonic on
            // another letter. A lost marker would drop a value from the text, and an added one
            // would ask for a value that is not passed.
            QCOMPARE(translated.count(u'&') > 0, english.count(u'&') > 0);
            for (const char *marker : {"%s", "%d", "%ld", "%1", "%2"})
                QCOMPARE(translated.contains(QLatin1String(marker)), english.contains(QLatin1String(marker)));
        }
        QCOMPARE(text(IDS_OPEN_FAILED), QStringLiteral("Das Ereignisprotokoll konnte nicht geöffnet werden."));
        QCOMPARE(EventListModel::unknownEventText(7), QStringLiteral("Unbekanntes Ereignis: 7"));
        // The texts live outside the test's own objects, so the English ones have to be brought
        // back explicitly.
        ReleaseLanguageResources();
        qunsetenv("LC_ALL");
        QCOMPARE(text(IDS_OPEN_FAILED), QStringLiteral("Failed to open the event log."));
    }
};

// Starts a core application without a GUI, so the document and the model have to work without
// widgets.
QTEST_GUILESS_MAIN(DocumentTest)
#include "document_test.moc"
