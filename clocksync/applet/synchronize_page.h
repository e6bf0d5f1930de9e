// The Synchronize page: dialog 300 (with the time privilege) or 301
// (without). It shows the settings and the last result, edits the
// settings, starts runs, and receives the engine's progress notifications.
// A refresh thread waits on the update event (signalled by every run, in
// any process) and hands what it read from the store to the page.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include <QWidget>

#include "clocksync/applet/apply_settings.h"
#include "clocksync/engine/engine.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kavtec::lcs {

class ServerIndicator;

// What the refresh thread read from the store.
struct StatusSnapshot {
    std::optional<std::string> error;
    std::optional<int64_t> time;
    std::optional<uint32_t> correction;
    bool inSeconds = false;
    std::optional<uint32_t> mask;
    bool signalled = false; // woken by the update event (not the first read)
};

class SynchronizePage : public QWidget, public SyncProgress {
    Q_OBJECT
public:
    explicit SynchronizePage(bool privileged, QWidget *parent = nullptr);
    ~SynchronizePage() override;

    bool privileged() const { return privileged_; }
    // The sheet's Apply. False refuses (the sheet stays on the page).
    bool apply(ServiceControl &service);

    // SyncProgress, called on the run's thread.
    void setSyncButtonEnabled(bool enabled) override;
    void setIndicator(Indicator indicator, IndicatorState state) override;

    ServerIndicator *indicator(Indicator which) const { return indicators_[int(which)]; }

signals:
    void changed();   // the sheet enables Apply
    void refreshed(); // after a signalled refresh: the Event Log page refills

private:
    void buildPrivileged();
    void buildWithoutPrivilege(uint32_t automatic, uint32_t accuracy);
    QWidget *buildServers(bool readOnly);
    void applyEnablingRules();
    void applyAutomaticEnabling();
    void serverEdited(std::initializer_list<Indicator> reset, uint32_t bits);
    void synchronizeNow();
    void showStatus(const StatusSnapshot &status);
    void refreshLoop();
    void stepAccuracy(int steps);

    bool privileged_;
    bool ready_ = false;
    bool runWorking_ = false; // between the run's "disable" and "enable"
    QCheckBox *automatic_ = nullptr;
    QRadioButton *once_ = nullptr;
    QRadioButton *continuous_ = nullptr;
    QLineEdit *accuracy_ = nullptr;
    QWidget *upDown_ = nullptr;
    QLabel *accuracyUnit_ = nullptr;
    QPushButton *syncNow_ = nullptr;
    QLabel *statusHeading_ = nullptr;
    QLabel *statusText_ = nullptr;
    QLabel *correctionLabel_ = nullptr;
    QLabel *correction_ = nullptr;
    QLineEdit *primary_ = nullptr;
    QLineEdit *secondary_ = nullptr;
    QCheckBox *primaryNtp_ = nullptr, *primaryTime_ = nullptr, *secondaryNtp_ = nullptr, *secondaryTime_ = nullptr;
    ServerIndicator *indicators_[4] = {};

    std::atomic<bool> stopping_{false};
    std::thread refresh_;
};

// The control of a number (tests find controls by it).
QWidget *findControl(QWidget *root, int controlId);

} // namespace kavtec::lcs
