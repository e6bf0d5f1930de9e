#include "clocksync/applet/property_sheet.h"

#include "clocksync/applet/about_page.h"
#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/applet_text.h"
#include "clocksync/applet/event_log_page.h"
#include "clocksync/applet/synchronize_page.h"
#include "clocksync/engine/messages.h"
#include "common/help.h"
#include "common/screen_fit.h"
#include "common/sheet_font.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>
#include <QWhatsThis>

namespace kavtec::lcs {

PropertySheet::PropertySheet(QWidget *parent, std::unique_ptr<ServiceControl> service)
    : kavtec::desktop::PropertySheet(parent, tableText(IDS_SHEET_CAPTION), QStringLiteral("lcsSheet"),
                                     {controlText(1, "OK"), controlText(2, "Cancel"), controlText(0x3021, "&Apply"),
                                      controlText(9, "Help")},
                                     PageFit::ScrollWhenTooSmall),
      service_(service ? std::move(service) : makeServiceControl(serviceProgramPath()))
{
    setWindowIcon(appletIcon());
    SheetCallback(this);
    sync_ = new SynchronizePage(timePrivilege());
    events_ = new EventLogPage;
    about_ = new AboutPage;
    for (QWidget *page : {static_cast<QWidget *>(sync_), static_cast<QWidget *>(events_),
                          static_cast<QWidget *>(about_)})
        PageCallback(page);
    addPage(sync_, controlText(300, "Synchronize"));
    addPage(events_, controlText(302, "Event Log"));
    addPage(about_, controlText(303, "About"));

    connect(this, &PropertySheet::helpRequested, this, [this] { help(HELP_FINDER, this); });
    connect(sync_, &SynchronizePage::changed, this, &PropertySheet::changed);
    connect(sync_, &SynchronizePage::refreshed, events_, &EventLogPage::fill);
    auto *f1 = new QShortcut(QKeySequence::HelpContents, this);
    connect(f1, &QShortcut::activated, this, [this] { help(HELP_WM_HELP, QApplication::focusWidget()); });
    // Shift+F1: the next click on a control shows its popup topic.
    auto *whatsThis = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this);
    connect(whatsThis, &QShortcut::activated, this, [] { QWhatsThis::enterWhatsThisMode(); });

    // The pages' own size, and at least the classic one, within the screen.
    QSize pages;
    for (QWidget *page : {static_cast<QWidget *>(sync_), static_cast<QWidget *>(events_),
                          static_cast<QWidget *>(about_)})
        pages = pages.expandedTo(page->sizeHint());
    const QSize chrome = sizeHint() - tabs()->currentWidget()->sizeHint();
    resize((pages + chrome).expandedTo(QSize(460, 560)));
    fitWindowIntoScreen(this);
}

void PropertySheet::showEvent(QShowEvent *event)
{
    for (QWidget *child : findChildren<QWidget *>())
        if (child->property("controlId").isValid())
            child->installEventFilter(this);
    kavtec::desktop::PropertySheet::showEvent(event);
    fitWindowIntoScreen(this); // now with the window manager's real frame
}

PropertySheet::~PropertySheet() = default;

bool PropertySheet::apply()
{
    if (!sync_->apply(*service_)) {
        tabs()->setCurrentIndex(0);
        return false;
    }
    return true;
}

void PropertySheet::help(unsigned command, QWidget *control)
{
    if (command == HELP_FINDER)
        ShowHelp(appletModule(), this, kHelpFile, HELP_FINDER, 0);
    else if (control)
        ShowHelp(appletModule(), control, kHelpFile, command, reinterpret_cast<std::uintptr_t>(kHelpIds));
}

// A click in "What's This?" mode reaches the nearest control with a number
// (the event goes up from the widget clicked).
bool PropertySheet::eventFilter(QObject *watched, QEvent *event)
{
    auto *control = qobject_cast<QWidget *>(watched);
    if (control && (event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis)
        && helpTopicOf(kHelpIds, control->property("controlId").toUInt()) != 0) {
        if (event->type() == QEvent::WhatsThis) {
            QWhatsThis::leaveWhatsThisMode(); // one click, one answer
            help(HELP_CONTEXTMENU, control);
        }
        event->accept();
        return true;
    }
    return kavtec::desktop::PropertySheet::eventFilter(watched, event);
}

// The right-button menu of a control offers "What's This?".
void PropertySheet::contextMenuEvent(QContextMenuEvent *event)
{
    QWidget *control = childAt(event->pos());
    while (control && !control->property("controlId").isValid())
        control = control->parentWidget();
    if (!control || helpTopicOf(kHelpIds, control->property("controlId").toUInt()) == 0)
        return;
    QMenu menu;
    QAction *whatsThis = menu.addAction(controlText(0x3022, "&What's This?"));
    if (menu.exec(event->globalPos()) == whatsThis)
        help(HELP_CONTEXTMENU, control);
}

void openSheet()
{
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "lcs";
        static char *argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    {
        PropertySheet sheet;
        sheet.exec();
    }
}

} // namespace kavtec::lcs
