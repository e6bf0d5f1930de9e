// The viewer's main window over a real default log of several sources and
// types, with the helpers its widget tests share: controls by number, the
// dialog seam's next answer, and the text of a printed PDF.
#pragma once

#include <memory>

#include <QProcess>
#include <QtTest>

#include "eventviewer/core/event_list_model.h"
#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/ui/dialog_support.h"
#include "eventviewer/ui/event_list_ctrl.h"
#include "eventviewer/ui/main_frame.h"
#include "eventviewer/ui/qntrail_view.h"
#include "log_fixture.h"

namespace qntrail::test {

// A desktop whose default log holds events of several sources and types.
struct Viewer {
    Desktop desktop;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<CQnTrailDoc> doc;
    std::unique_ptr<CMainFrame> frame;

    explicit Viewer(int events = 300)
    {
        {
            Log log;
            const QString disk = writeCatalog(desktop, "disk.qnc",
                                              "1=Disk %1 checked: no errors found.\\r\\n\n"
                                              "2=Disk %1 is %2 percent full.\\r\\nFree some space soon.\\r\\n\n"
                                              "3=Disk %1 could not be read: sector %2 is damaged.\\r\\n\n");
            const QString backup = writeCatalog(desktop, "backup.qnc",
                                                "10=Backup of %1 started.\\r\\n\n11=Backup of %1 finished.\\r\\n\n"
                                                "12=Backup trace: %1 files compared.\\r\\n\n");
            log.addSource("Disk Monitor", 1000, true, true, disk);
            log.addSource("Backup", 1001, true, true, backup);
            log.setting(QN_SETTING_LOGGED_TYPES, QN_TYPE_ALL);
            const char *disks[] = {"sda", "sdb", "nvme0n1"};
            for (int i = 0; i < events; ++i) {
                switch (i % 6) {
                case 0: report(log, 1000, 1, QN_TYPE_INFORMATION, disks[i % 3], 0); break;
                case 1: report(log, 1000, 2, QN_TYPE_WARNING, disks[i % 3], 80 + i % 20); break;
                case 2: report(log, 1000, 3, QN_TYPE_ERROR, disks[i % 3], 1000 + i); break;
                case 3: report(log, 1001, 10, QN_TYPE_WARNING, "/home", 0); break;
                case 4: report(log, 1001, 12, QN_TYPE_DEBUG, "42", 0); break;
                default: report(log, 45, 1000, QN_TYPE_ERROR, "time.example.net", 250 + i); break;
                }
            }
        }
        profile = std::make_unique<Profile>();
        doc = std::make_unique<CQnTrailDoc>();
        makeFrame();
    }
    ~Viewer()
    {
        frame.reset();
        doc.reset();
    }
    static void report(Log &log, uint32_t source, uint32_t event, uint32_t type, const char *text, int number)
    {
        const QNEventArg args[2] = {{QN_ARG_TEXT, 0, text}, {QN_ARG_INT32, number, nullptr}};
        QCOMPARE_EQ(QNReportEventArgs(log.handle(), source, event, type, 2, args), QN_OK);
    }
    void makeFrame()
    {
        frame = std::make_unique<CMainFrame>(doc.get(), profile.get());
        if (!doc->isOpen())
            doc->OnNewDocument();
        doc->setHasMainWindow(true);
        frame->restorePlacement();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    }
    // Destroys the window (writing its settings) and builds it again.
    void reopen()
    {
        frame.reset();
        profile = std::make_unique<Profile>();
        makeFrame();
    }
    EventListModel &model() const { return *frame->view()->list()->listModel(); }
    CEventListCtrl &list() const { return *frame->view()->list(); }
    QString value(const char *name) const { return profile->readString(name).value_or(QStringLiteral("<none>")); }
    void select(const std::vector<int> &rows)
    {
        list().clearSelection();
        for (int row : rows)
            list().selectionModel()->select(model().index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list().selectionModel()->setCurrentIndex(model().index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    }
};

// The dialog's control of that number. One that is missing fails the case,
// and the caller gets a hidden stand-in of the dialog's own instead of a
// null pointer: the checks after it fail on the stand-in's empty state
// rather than crash the program, so the cases after this one still run.
template <class Widget>
Widget *control(QWidget &dialog, unsigned id)
{
    auto *widget = dialog.findChild<Widget *>(QStringLiteral("control%1").arg(id));
    if (!widget) {
        QTest::qFail(qPrintable(QStringLiteral("control %1 not found").arg(id)), __FILE__, __LINE__);
        widget = new Widget(&dialog);
        widget->hide();
    }
    return widget;
}

// The next dialog runs checks (QVERIFY may return early) and then answers result.
template <class Checks>
void onNextDialog(int result, Checks checks)
{
    setNextDialogHook([result, checks](QDialog &dialog) mutable {
        checks(dialog);
        return result;
    });
}

inline QString pdfText(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(20000);
    return QString::fromUtf8(text.readAllStandardOutput());
}


} // namespace qntrail::test
