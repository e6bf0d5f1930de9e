// The property sheet "Lumetra ChronoSet": Synchronize, Event Log and About,
// with OK, Cancel, Apply and Help. Apply goes to the Synchronize page.
#pragma once

#include <memory>

#include <QDialog>

#include "clocksync/service/service_control.h"

class QPushButton;
class QTabWidget;

namespace kavtec::lcs {

class SynchronizePage;
class EventLogPage;
class AboutPage;

class PropertySheet : public QDialog {
    Q_OBJECT
public:
    // service: the back end Apply uses (null: the machine's own).
    explicit PropertySheet(QWidget *parent = nullptr, std::unique_ptr<ServiceControl> service = nullptr);
    ~PropertySheet() override;

    SynchronizePage *synchronizePage() const { return sync_; }
    EventLogPage *eventLogPage() const { return events_; }
    AboutPage *aboutPage() const { return about_; }
    QTabWidget *tabs() const { return tabs_; }
    QPushButton *applyButton() const { return apply_; }
    bool applyNow(); // the Apply button: false when refused
    void accept() override; // OK: Apply, then close unless refused

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void help(unsigned command, QWidget *control);

    std::unique_ptr<ServiceControl> service_;
    QTabWidget *tabs_;
    SynchronizePage *sync_;
    EventLogPage *events_;
    AboutPage *about_;
    QPushButton *apply_;
};

// CPL_DBLCLK: opens the sheet (making the application object when the
// caller has none) and returns when it closes.
void openSheet();

} // namespace kavtec::lcs
