// The property sheet "Lumetra ChronoSet": Synchronize, Event Log and About,
// with OK, Cancel, Apply and Help (the desktop programs' sheet; its pages
// scroll on a small screen). Apply goes to the Synchronize page.
#pragma once

#include <memory>

#include "clocksync/service/service_control.h"
#include "common/property_sheet.h"

namespace kavtec::lcs {

class SynchronizePage;
class EventLogPage;
class AboutPage;

class PropertySheet : public kavtec::desktop::PropertySheet {
    Q_OBJECT
public:
    // service: the back end Apply uses (null: the machine's own).
    explicit PropertySheet(QWidget *parent = nullptr, std::unique_ptr<ServiceControl> service = nullptr);
    ~PropertySheet() override;

    SynchronizePage *synchronizePage() const { return sync_; }
    EventLogPage *eventLogPage() const { return events_; }
    AboutPage *aboutPage() const { return about_; }
    // Apply and OK: the Synchronize page's settings; false when refused.
    bool apply() override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void help(unsigned command, QWidget *control);

    std::unique_ptr<ServiceControl> service_;
    SynchronizePage *sync_;
    EventLogPage *events_;
    AboutPage *about_;
};

// CPL_DBLCLK: opens the sheet (making the application object when the
// caller has none) and returns when it closes.
void openSheet();

} // namespace kavtec::lcs
