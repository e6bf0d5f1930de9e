// The pieces the desktop programs share (common/): the one-copy guard under
// each program's names, the message box's answers when nobody is there to
// click, and the property sheet's Apply, page leaving and scrolling. The
// programs' own suites drive them through their windows; this one pins what
// no single program shows.
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "common/message_box.h"
#include "common/property_sheet.h"
#include "eventviewer/ui/single_instance.h"
#include "manager/ui/single_instance.h"

using kavtec::desktop::MessageBox;
using kavtec::desktop::PropertySheet;
using kavtec::desktop::SheetPage;

namespace {

// A page that counts what the sheet told it and may refuse to be left.
class CountingPage : public SheetPage {
public:
    explicit CountingPage(const QString &name)
    {
        setObjectName(name);
        setWindowTitle(name);
        (new QVBoxLayout(this))->addWidget(new QLabel(QStringLiteral("Settings of ") + name));
    }
    void activated() override { ++activations; }
    bool leaving() override
    {
        ++leaves;
        return !refuseToLeave;
    }
    void store() override { ++stores; }
    int activations = 0, leaves = 0, stores = 0;
    bool refuseToLeave = false;
};

void shoot(QWidget *w, const QString &name)
{
    QDir().mkpath(KAVTEC_SCREENSHOT_DIR "/desktop");
    w->grab().save(KAVTEC_SCREENSHOT_DIR "/desktop/" + name + ".png");
}

} // namespace

Q_DECLARE_METATYPE(MessageBox::Buttons)
Q_DECLARE_METATYPE(MessageBox::Answer)

class SharedPiecesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> run_;

private slots:
    void init()
    {
        run_ = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(run_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", run_->path().toUtf8());
        MessageBox::log().clear();
        MessageBox::setUnattended(false);
    }

    // The manager gives its claim up before it starts itself again: the
    // next copy claims at once and the old socket no longer answers for it.
    void aReleasedClaimGoesToTheNextCopy()
    {
        kvkapps::SingleInstance first;
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &kavtec::desktop::SingleInstance::raiseRequested);
        kvkapps::SingleInstance second;
        QVERIFY(!second.claim());
        QVERIFY(second.raiseFirst(2000));
        QTRY_COMPARE(raised.count(), 1);

        first.release();
        QVERIFY(second.claim());
        QSignalSpy raisedSecond(&second, &kavtec::desktop::SingleInstance::raiseRequested);
        QVERIFY(first.raiseFirst(2000));
        QTRY_COMPARE(raisedSecond.count(), 1);
        QCOMPARE(raised.count(), 1);
    }

    // Each program has its own lock and socket: a manager and a viewer on
    // one desktop are each the first of their kind.
    void theProgramsClaimUnderTheirOwnNames()
    {
        kvkapps::SingleInstance manager;
        qntrail::SingleInstance viewer;
        QVERIFY(manager.claim());
        QVERIFY(viewer.claim());
        QVERIFY(manager.socketPath() != viewer.socketPath());
        QVERIFY(!qntrail::SingleInstance().claim());
    }

    // A runtime folder that is not ours is refused: every copy then runs
    // alone, and asking a first copy finds none.
    void withoutARuntimeFolderEachCopyRunsAlone()
    {
        QFile notAFolder(run_->filePath(QStringLiteral("file")));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        notAFolder.close();
        qputenv("XDG_RUNTIME_DIR", notAFolder.fileName().toUtf8());
        qntrail::SingleInstance first, second;
        QVERIFY(first.claim());
        QVERIFY(second.claim());
        QVERIFY(!second.raiseFirst(100));
        first.release();
        first.release();
    }

    void anUnattendedBoxAnswersAsIfClosed_data()
    {
        QTest::addColumn<MessageBox::Buttons>("buttons");
        QTest::addColumn<MessageBox::Answer>("answer");
        QTest::newRow("OK") << MessageBox::Ok << MessageBox::AnswerOk;
        QTest::newRow("OK, Cancel") << MessageBox::OkCancel << MessageBox::AnswerCancel;
        QTest::newRow("Yes, No") << MessageBox::YesNo << MessageBox::AnswerNo;
    }
    void anUnattendedBoxAnswersAsIfClosed()
    {
        QFETCH(MessageBox::Buttons, buttons);
        QFETCH(MessageBox::Answer, answer);
        MessageBox::setUnattended(true);
        QCOMPARE(MessageBox::show(nullptr, QStringLiteral("Go on?"), QStringLiteral("Caption"), MessageBox::Question,
                                  buttons),
                 answer);
        // An answer said before wins over the unattended one.
        MessageBox::setNextAnswer(MessageBox::AnswerYes);
        QCOMPARE(MessageBox::show(nullptr, QStringLiteral("Again?"), QStringLiteral("Caption"), MessageBox::Question,
                                  buttons),
                 MessageBox::AnswerYes);
        QCOMPARE(MessageBox::log().size(), size_t(2));
        QCOMPARE(MessageBox::log()[0].caption, QStringLiteral("Caption"));
        QCOMPARE(MessageBox::log()[0].style(), uint32_t(MessageBox::Question) | uint32_t(buttons));
    }

    // Style bits of no known kind give a plain OK box, never a box without
    // a button to close it.
    void styleBitsOfNoKnownKindGiveAPlainOkBox()
    {
        QCOMPARE(MessageBox::iconOf(0x30u | 0x4u), MessageBox::Warning);
        QCOMPARE(MessageBox::buttonsOf(0x30u | 0x4u), MessageBox::YesNo);
        QCOMPARE(MessageBox::iconOf(0x50u), MessageBox::NoIcon);
        QCOMPARE(MessageBox::buttonsOf(0x3u), MessageBox::Ok); // Yes, No, Cancel is not one of ours
    }

    // Apply stores the pages that were shown, in order, and goes disabled
    // until the next change; pages never shown are left alone.
    void applyStoresTheShownPagesOnly()
    {
        PropertySheet sheet(nullptr, QStringLiteral("Settings"), QStringLiteral("settingsSheet"),
                            {QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("&Apply"),
                             QStringLiteral("Help")});
        auto *first = new CountingPage(QStringLiteral("First"));
        auto *second = new CountingPage(QStringLiteral("Second"));
        sheet.addPage(first);
        sheet.addPage(second);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        shoot(&sheet, "sheet-with-apply");
        for (auto [button, id] : {std::pair{sheet.okButton(), 1u}, {sheet.cancelButton(), 2u},
                                  {sheet.applyButton(), 0x3021u}, {sheet.helpButton(), 9u}})
            QCOMPARE(button->property("controlId").toUInt(), id);
        QCOMPARE(first->activations, 1);
        QVERIFY(!sheet.applyButton()->isEnabled());

        sheet.changed();
        QVERIFY(sheet.applyButton()->isEnabled());
        sheet.applyButton()->click();
        QCOMPARE(first->stores, 1);
        QCOMPARE(second->stores, 0);
        QVERIFY(!sheet.applyButton()->isEnabled());
        QVERIFY(sheet.isVisible());

        sheet.tabs()->setCurrentIndex(1);
        QCOMPARE(first->leaves, 2); // once for Apply, once for the tab
        QCOMPARE(second->activations, 1);
        sheet.okButton()->click();
        QCOMPARE(first->stores, 2);
        QCOMPARE(second->stores, 1);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // A page that refuses to be left keeps its tab in front and the sheet
    // open on OK; nothing is stored.
    void aPageThatRefusesToBeLeftKeepsTheSheetOpen()
    {
        PropertySheet sheet(nullptr, QStringLiteral("Settings"), QStringLiteral("settingsSheet"),
                            {QStringLiteral("OK"), QStringLiteral("Cancel"), {}, QStringLiteral("Help")});
        auto *first = new CountingPage(QStringLiteral("First"));
        auto *second = new CountingPage(QStringLiteral("Second"));
        sheet.addPage(first);
        sheet.addPage(second);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(!sheet.applyButton());
        QVERIFY(!sheet.findChild<QPushButton *>(QStringLiteral("sheetApply")));
        first->refuseToLeave = true;
        sheet.tabs()->setCurrentIndex(1);
        QCOMPARE(sheet.tabs()->currentIndex(), 0);
        QCOMPARE(second->activations, 0);
        sheet.okButton()->click();
        QVERIFY(sheet.isVisible());
        QCOMPARE(first->stores, 0);
        first->refuseToLeave = false;
        sheet.okButton()->click();
        QVERIFY(!sheet.isVisible());
        QCOMPARE(first->stores, 1);
        QCOMPARE(second->stores, 0);
    }

    // Scrolling pages sit in a scroll area of their own name; the sheet
    // still hands out the page itself.
    void scrollingPagesAreStillThePagesOfTheSheet()
    {
        PropertySheet sheet(nullptr, QStringLiteral("Settings"), QStringLiteral("settingsSheet"),
                            {QStringLiteral("OK"), QStringLiteral("Cancel"), {}, QStringLiteral("Help")},
                            PropertySheet::PageFit::ScrollWhenTooSmall);
        auto *page = new CountingPage(QStringLiteral("First"));
        sheet.addPage(page, QStringLiteral("&First"));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *area = qobject_cast<QScrollArea *>(sheet.tabs()->widget(0));
        QVERIFY(area);
        QCOMPARE(area->objectName(), QStringLiteral("FirstScroll"));
        QCOMPARE(area->widget(), page);
        QCOMPARE(sheet.currentPage(), page);
        QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("&First"));
        QCOMPARE(page->activations, 1);
    }
};

QTEST_MAIN(SharedPiecesTest)
#include "shared_pieces_test.moc"
