// The Qt side of help and fonts: topics picked by control number, the help
// window and its contents, popups, sheet fonts and the Japanese label font.
#include "common/help.h"
#include "common/sheet_font.h"
#include "temp_tree.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

namespace {

const char *kHelpHtml = R"(<html><head><title>Test Help</title></head><body>
<h1>Contents</h1>
<section id="topic-10"><h2>Synchronize Now</h2><p>Asks the time servers <b>now</b>.</p></section>
<section id="topic-20"><h2>Servers</h2><p>The first and second server.</p></section>
<section id="topic-40"><h2>&lt;&lt; (show) &amp;amp; <i>more</i></h2><p>Moves a field.</p></section>
</body></html>)";

void screenshot(QWidget *widget, const QString &name)
{
    QDir().mkpath(KAVTEC_SCREENSHOT_DIR "/common");
    widget->grab().save(KAVTEC_SCREENSHOT_DIR "/common/" + name + ".png");
}

} // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

private:
    TempTree tree;
    Module module;

private slots:
    void initTestCase()
    {
        tree.write("bin/HELP/TESTPROG.html", kHelpHtml);
        tree.write("bin/testprog", "");
        module = Module{tree.path("bin/testprog"), 0};
    }

    void topicsComeFromTheControlsNumber()
    {
        setHelpViewerForTests(true);
        QPushButton withTopic("Now"), withoutTopic("Other");
        withTopic.setProperty("controlId", 1005);
        withoutTopic.setProperty("controlId", 1999);
        const std::uint32_t table[] = {1005, 10, 1006, 20, 0, 0};

        QCOMPARE(ShowHelp(module, &withTopic, "TESTPROG.HLP", HELP_WM_HELP, reinterpret_cast<std::uintptr_t>(table)), 1);
        QCOMPARE(lastHelpRequest().topic, 10u);
        QVERIFY(lastHelpRequest().popup);
        QCOMPARE(QString::fromStdString(lastHelpRequest().file), QString::fromStdString(tree.path("bin/HELP/TESTPROG.html")));

        QCOMPARE(ShowHelp(module, &withoutTopic, "TESTPROG.HLP", HELP_CONTEXTMENU, reinterpret_cast<std::uintptr_t>(table)), 0);
        QVERIFY(!lastHelpRequest().shown);

        QCOMPARE(ShowHelp(module, nullptr, "MISSING.HLP", HELP_CONTEXT, 10), 0);
        QVERIFY(lastHelpRequest().file.empty());
    }

    void aTopicsTextIsItsElementsContent()
    {
        std::string html = helpTopicHtml(tree.path("bin/HELP/TESTPROG.html"), 10);
        QCOMPARE(QString::fromStdString(html), QString("<h2>Synchronize Now</h2><p>Asks the time servers <b>now</b>.</p>"));
        QVERIFY(helpTopicHtml(tree.path("bin/HELP/TESTPROG.html"), 30).empty());
    }

    void theHelpWindowListsTheTopicsAndOpensAtOne()
    {
        setHelpViewerForTests(false);
        QCOMPARE(ShowHelp(module, nullptr, "TESTPROG.HLP", HELP_CONTEXT, 20), 1);
        QWidget *window = helpWindow();
        QVERIFY(window);
        auto *contents = window->findChild<QListWidget *>("helpContents");
        QVERIFY(contents);
        QCOMPARE(contents->count(), 3);
        QCOMPARE(contents->item(0)->text(), QString("Synchronize Now"));
        // Headings are decoded once: tags go, entities become characters.
        QCOMPARE(contents->item(2)->text(), QString("<< (show) &amp; more"));
        QCOMPARE(window->windowTitle(), QString("Test Help"));
        screenshot(window, "help-window");
        QCOMPARE(ShowHelp(module, nullptr, nullptr, HELP_QUIT, 0), 1);
        QTRY_VERIFY(!helpWindow());
    }

    void escapeClosesTheHelpWindow()
    {
        setHelpViewerForTests(false);
        QCOMPARE(ShowHelp(module, nullptr, "TESTPROG.HLP", HELP_CONTENTS, 0), 1);
        QWidget *window = helpWindow();
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
        QTRY_VERIFY(!helpWindow());
    }

    void pagesTakeTheSheetsFont()
    {
        QWidget sheet, page;
        QFont font("DejaVu Serif", 15);
        sheet.setFont(font);
        SheetCallback(&sheet);
        PageCallback(&page);
        QCOMPARE(page.font().family(), QString("DejaVu Serif"));
        QCOMPARE(page.font().pointSize(), 15);
        QString face;
        int size = 0;
        QVERIFY(GetSystemSheetFont(face, size));
    }

    void theJapaneseFontGrowsALabelOnlyOnAJapaneseDesktop()
    {
        QLabel label("status");
        QFont small = label.font();
        small.setPointSize(5);
        label.setFont(small);
        label.resize(200, 20);

        setJapaneseDesktopForTests(0);
        FitJapaneseFont(&label, true);
        QCOMPARE(label.height(), 20);
        QCOMPARE(label.font().pointSize(), 5);

        // The label grows by the height difference of the two fonts it
        // had: the family is the first Japanese one installed, if any, so
        // the expectation comes from the font it was given.
        setJapaneseDesktopForTests(1);
        FitJapaneseFont(&label, true);
        QCOMPARE(label.font().pointSize(), 9);
        const int extra = QFontMetrics(label.font()).height() - QFontMetrics(small).height();
        QVERIFY(extra > 0);
        QCOMPARE(label.height(), 20 + extra);
        FitJapaneseFont(&label, true); // already fitted: stays
        QCOMPARE(label.height(), 20 + extra);
        setJapaneseDesktopForTests(-1);
    }
};

QTEST_MAIN(HelpWindowTest)
#include "help_window_test.moc"
