#include "clocksync/applet/synchronize_page.h"

#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/applet_text.h"
#include "clocksync/applet/message_box.h"
#include "clocksync/applet/server_indicator.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/settings_store.h"
#include "common/sheet_font.h"
#include "platform/clock/file_time.h"
#include "platform/ipc/ipc.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace kavtec::lcs {

namespace {

template <typename W> W *tagged(W *widget, int id)
{
    widget->setProperty("controlId", id);
    widget->setObjectName(QString("control%1").arg(id));
    return widget;
}

std::string leftTrimmed(const QString &text)
{
    std::string s = text.toStdString();
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

StatusSnapshot readStatus(bool signalled)
{
    SettingsKey key(SettingsKey::Access::Read);
    StatusSnapshot s;
    s.error = key.text(kError);
    s.time = key.time(kTime);
    s.correction = key.number(kCorrection);
    s.inSeconds = key.boolean(kCorrectedToSeconds).value_or(false);
    s.mask = key.number(kSetTimeMask);
    s.signalled = signalled;
    return s;
}

} // namespace

QWidget *findControl(QWidget *root, int controlId)
{
    return root->findChild<QWidget *>(QString("control%1").arg(controlId));
}

SynchronizePage::SynchronizePage(bool privileged, QWidget *parent) : QWidget(parent), privileged_(privileged)
{
    setObjectName(privileged ? "dialog300" : "dialog301");
    setProperty("controlId", privileged ? 300 : 301);
    SettingsKey key(SettingsKey::Access::Read);
    const uint32_t automatic = key.number(kAutomatic).value_or(0);
    const uint32_t accuracy = key.number(kAccuracy).value_or(1000);
    if (privileged) {
        buildPrivileged();
        (automatic == 2 ? continuous_ : once_)->setChecked(true);
        automatic_->setChecked(automatic != 0);
        accuracy_->setText(QString::number(accuracy));
    } else {
        buildWithoutPrivilege(automatic, accuracy);
    }
    primary_->setText(QString::fromStdString(key.text(kPrimaryAddress).value_or("")));
    secondary_->setText(QString::fromStdString(key.text(kSecondaryAddress).value_or("")));
    primaryNtp_->setChecked(key.boolean(kPrimaryNtp).value_or(false));
    primaryTime_->setChecked(key.boolean(kPrimaryTime).value_or(false));
    secondaryNtp_->setChecked(key.boolean(kSecondaryNtp).value_or(false));
    secondaryTime_->setChecked(key.boolean(kSecondaryTime).value_or(false));
    FitJapaneseFont(statusText_, true);
    for (auto *i : indicators_)
        i->setState(IndicatorState::Idle);
    applyEnablingRules();
    setSyncProgress(this);
    refresh_ = std::thread([this] { refreshLoop(); });
    ready_ = true;
}

SynchronizePage::~SynchronizePage()
{
    setSyncProgress(nullptr);
    stopping_ = true;
    if (refresh_.joinable())
        refresh_.join();
    // A run started by Synchronize Now ends with the page that started it:
    // its thread is joined here, never left to the process's exit.
    const bool busy = pageRunActive();
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    waitForPageRun();
    if (busy)
        QApplication::restoreOverrideCursor();
}

void SynchronizePage::buildPrivileged()
{
    auto *layout = new QVBoxLayout(this);
    auto *sync = tagged(new QGroupBox(controlText(1014, "Time synchronization")), 1014);
    auto *grid = new QGridLayout(sync);
    automatic_ = tagged(new QCheckBox(controlText(1005, "&Automatically synchronize time:")), 1005);
    once_ = tagged(new QRadioButton(controlText(1006, "&Once at system start up.")), 1006);
    continuous_ = tagged(new QRadioButton(controlText(1007, "&Continuously to maintain")), 1007);
    accuracy_ = tagged(new QLineEdit, 1008);
    accuracy_->setMaxLength(5);
    accuracy_->setFixedWidth(accuracy_->fontMetrics().horizontalAdvance("00000") + 16);
    accuracy_->setAlignment(Qt::AlignRight);
    upDown_ = tagged(new QWidget, 1009);
    auto *arrows = new QVBoxLayout(upDown_);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (int step : {1, -1}) {
        auto *b = new QToolButton;
        b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        b->setAutoRepeat(true);
        connect(b, &QToolButton::clicked, this, [this, step] { stepAccuracy(step); });
        arrows->addWidget(b);
    }
    accuracyUnit_ = tagged(new QLabel(controlText(1010, "mSec accuracy.")), 1010);
    syncNow_ = tagged(new QPushButton(controlText(1024, "Synchronize &Now")), 1024);
    grid->addWidget(automatic_, 0, 0, 1, 4);
    grid->addWidget(syncNow_, 0, 4, Qt::AlignRight);
    grid->addWidget(once_, 1, 0, 1, 5);
    auto *continuousRow = new QHBoxLayout;
    continuousRow->addWidget(continuous_);
    continuousRow->addWidget(accuracy_);
    continuousRow->addWidget(upDown_);
    continuousRow->addWidget(accuracyUnit_);
    continuousRow->addStretch();
    grid->addLayout(continuousRow, 2, 0, 1, 5);
    grid->setColumnMinimumWidth(0, 20);
    once_->setContentsMargins(20, 0, 0, 0);
    continuous_->setContentsMargins(20, 0, 0, 0);

    statusHeading_ = tagged(new QLabel, 1026);
    statusText_ = tagged(new QLabel, 1028);
    statusText_->setWordWrap(true);
    correctionLabel_ = tagged(new QLabel(controlText(1027, "The time was last corrected by:")), 1027);
    correction_ = tagged(new QLabel, 1025);
    correctionLabel_->hide();
    correction_->hide();
    grid->addWidget(statusHeading_, 3, 0, 1, 5);
    grid->addWidget(statusText_, 4, 0, 1, 5);
    auto *correctionRow = new QHBoxLayout;
    correctionRow->addWidget(correctionLabel_);
    correctionRow->addWidget(correction_);
    correctionRow->addStretch();
    grid->addLayout(correctionRow, 5, 0, 1, 5);
    layout->addWidget(sync);
    layout->addWidget(buildServers(false));
    layout->addStretch();

    connect(automatic_, &QCheckBox::toggled, this, [this] {
        applyAutomaticEnabling();
        emit changed();
    });
    connect(once_, &QRadioButton::toggled, this, [this] { emit changed(); });
    connect(continuous_, &QRadioButton::toggled, this, [this] { emit changed(); });
    connect(accuracy_, &QLineEdit::textEdited, this, [this] { emit changed(); });
    connect(syncNow_, &QPushButton::clicked, this, [this] { synchronizeNow(); });
}

void SynchronizePage::buildWithoutPrivilege(uint32_t automatic, uint32_t accuracy)
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto *notice = tagged(new QLabel(controlText(1022, "You do not have the proper privilege level to change the "
                                                       "System Time. Please see your System Administrator if you "
                                                       "wish to have this ability.")),
                          1022);
    notice->setWordWrap(true);
    top->addWidget(icon);
    top->addWidget(notice, 1);
    layout->addLayout(top);
    auto *mode = tagged(new QLabel, 1011);
    if (automatic == 2)
        mode->setText(formatText(tableText(IDS_MODE_CONTINUOUS), {(long long)accuracy}));
    else
        mode->setText(tableText(automatic == 1 ? IDS_MODE_STARTUP : IDS_MODE_MANUAL));
    mode->setWordWrap(true);
    layout->addWidget(mode);
    statusHeading_ = tagged(new QLabel, 1026);
    statusText_ = tagged(new QLabel, 1028);
    statusText_->setWordWrap(true);
    correctionLabel_ = tagged(new QLabel(controlText(1027, "The time was last corrected by:")), 1027);
    correction_ = tagged(new QLabel, 1025);
    correctionLabel_->hide();
    correction_->hide();
    layout->addWidget(statusHeading_);
    layout->addWidget(statusText_);
    auto *row = new QHBoxLayout;
    row->addWidget(correctionLabel_);
    row->addWidget(correction_);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(buildServers(true));
    layout->addStretch();
}

QWidget *SynchronizePage::buildServers(bool readOnly)
{
    auto *box = tagged(new QGroupBox(controlText(1013, "Time servers")), 1013);
    auto *grid = new QGridLayout(box);
    primary_ = tagged(new QLineEdit, 1021);
    secondary_ = tagged(new QLineEdit, 1023);
    primary_->setMaxLength(127);
    secondary_->setMaxLength(127);
    auto *primaryLabel = new QLabel(readOnly ? controlText(1042, "&Primary server:")
                                             : controlText(1040, "&Primary server address:"));
    auto *secondaryLabel = new QLabel(readOnly ? controlText(1043, "&Secondary server:")
                                               : controlText(1041, "&Secondary server address:"));
    primaryLabel->setBuddy(primary_);
    secondaryLabel->setBuddy(secondary_);
    const int indicatorIds[4] = {1000, 1001, 1002, 1003};
    for (int i = 0; i < 4; ++i)
        indicators_[i] = tagged(new ServerIndicator, indicatorIds[i]);
    primaryNtp_ = tagged(new QCheckBox(controlText(1019, "NTP")), 1019);
    primaryTime_ = tagged(new QCheckBox(controlText(1029, "Time")), 1029);
    secondaryNtp_ = tagged(new QCheckBox(controlText(1020, "NTP")), 1020);
    secondaryTime_ = tagged(new QCheckBox(controlText(1030, "Time")), 1030);
    grid->addWidget(primaryLabel, 0, 0, 1, 4);
    grid->addWidget(primary_, 1, 0, 1, 4);
    grid->addWidget(indicators_[0], 2, 0);
    grid->addWidget(primaryNtp_, 2, 1);
    grid->addWidget(indicators_[2], 2, 2);
    grid->addWidget(primaryTime_, 2, 3);
    grid->addWidget(secondaryLabel, 3, 0, 1, 4);
    grid->addWidget(secondary_, 4, 0, 1, 4);
    grid->addWidget(indicators_[1], 5, 0);
    grid->addWidget(secondaryNtp_, 5, 1);
    grid->addWidget(indicators_[3], 5, 2);
    grid->addWidget(secondaryTime_, 5, 3);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(1, 0);
    if (readOnly) {
        primary_->setReadOnly(true);
        secondary_->setReadOnly(true);
        for (auto *b : {primaryNtp_, primaryTime_, secondaryNtp_, secondaryTime_})
            b->setEnabled(false);
        return box;
    }
    connect(primaryNtp_, &QCheckBox::toggled, this, [this] { serverEdited({Indicator::PrimaryNtp}, 0x0C); });
    connect(secondaryNtp_, &QCheckBox::toggled, this, [this] { serverEdited({Indicator::SecondaryNtp}, 0xC0); });
    connect(primaryTime_, &QCheckBox::toggled, this, [this] { serverEdited({Indicator::PrimaryTime}, 0x03); });
    connect(secondaryTime_, &QCheckBox::toggled, this, [this] { serverEdited({Indicator::SecondaryTime}, 0x30); });
    connect(primary_, &QLineEdit::textChanged, this, [this] {
        if (ready_)
            serverEdited({Indicator::PrimaryNtp, Indicator::PrimaryTime}, 0x0F);
    });
    connect(secondary_, &QLineEdit::textChanged, this, [this] {
        if (ready_)
            serverEdited({Indicator::SecondaryNtp, Indicator::SecondaryTime}, 0xF0);
    });
    return box;
}

// Resets indicators and clears their bits of "Set Time Mask" in the store at
// once (not on Apply), then re-applies the enabling rules.
void SynchronizePage::serverEdited(std::initializer_list<Indicator> reset, uint32_t bits)
{
    if (!ready_) // the page's own initialisation changes nothing
        return;
    for (Indicator i : reset)
        indicators_[int(i)]->setState(IndicatorState::Idle);
    SettingsKey key(SettingsKey::Access::Write);
    if (auto mask = key.number(kSetTimeMask))
        key.setNumber(kSetTimeMask, *mask & ~bits);
    applyEnablingRules();
    emit changed();
}

void SynchronizePage::applyEnablingRules()
{
    if (!privileged_)
        return;
    auto usable = [](QLineEdit *address, QCheckBox *a, QCheckBox *b) {
        return !address->text().isEmpty() && (a->isChecked() || b->isChecked());
    };
    const bool any = usable(primary_, primaryNtp_, primaryTime_) || usable(secondary_, secondaryNtp_, secondaryTime_);
    syncNow_->setEnabled(any && !runWorking_);
    automatic_->setEnabled(any);
    applyAutomaticEnabling();
}

void SynchronizePage::applyAutomaticEnabling()
{
    const bool on = automatic_->isChecked() && automatic_->isEnabled();
    for (QWidget *w : {static_cast<QWidget *>(once_), static_cast<QWidget *>(continuous_),
                       static_cast<QWidget *>(accuracy_), upDown_, static_cast<QWidget *>(accuracyUnit_)})
        w->setEnabled(on);
}

void SynchronizePage::stepAccuracy(int steps)
{
    bool ok = false;
    int value = accuracy_->text().trimmed().toInt(&ok);
    if (!ok)
        value = int(kAccuracyMinimum);
    value = std::clamp(value + steps * 10, int(kAccuracyMinimum), int(kAccuracyMaximum));
    accuracy_->setText(QString::number(value));
    emit changed();
}

void SynchronizePage::synchronizeNow()
{
    ServerSettings run;
    run.primaryAddress = limitText(leftTrimmed(primary_->text()));
    run.secondaryAddress = limitText(leftTrimmed(secondary_->text()));
    run.primaryNtp = primaryNtp_->isChecked();
    run.primaryTime = primaryTime_->isChecked();
    run.secondaryNtp = secondaryNtp_->isChecked();
    run.secondaryTime = secondaryTime_->isChecked();
    runWorking_ = true;
    syncNow_->setEnabled(false); // until the run enables it again
    startPageRun(run);
}

void SynchronizePage::setSyncButtonEnabled(bool enabled)
{
    QMetaObject::invokeMethod(
        this,
        [this, enabled] {
            if (!syncNow_)
                return;
            // The run's own word, not whether its thread has ended yet.
            runWorking_ = !enabled;
            applyEnablingRules();
        },
        Qt::QueuedConnection);
}

void SynchronizePage::setIndicator(Indicator indicator, IndicatorState state)
{
    QMetaObject::invokeMethod(
        this, [this, indicator, state] { indicators_[int(indicator)]->setState(state); }, Qt::QueuedConnection);
}

// The refresh thread holds the page's handle of the update event (created
// unset when no one holds it yet) for the page's lifetime.
void SynchronizePage::refreshLoop()
{
    ipc::NamedEvent update(kUpdateEventName);
    bool signalled = false;
    while (!stopping_) {
        StatusSnapshot status = readStatus(signalled);
        QMetaObject::invokeMethod(this, [this, status] { showStatus(status); }, Qt::QueuedConnection);
        // Waits in short steps so that the page can end the thread; without
        // a usable event (no runtime folder) it only shows the first status.
        signalled = false;
        while (!stopping_ && !signalled) {
            if (update.valid())
                signalled = update.wait(100);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

void SynchronizePage::showStatus(const StatusSnapshot &s)
{
    correctionLabel_->hide();
    correction_->hide();
    if (s.error && !s.error->empty()) {
        statusText_->setText(QString::fromStdString(*s.error));
        statusHeading_->setText(tableText(IDS_STATUS_FAILED));
    } else if (s.time) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(clk::unixMsFromFileTime(*s.time)).toLocalTime();
        const QLocale locale;
        statusText_->setText(locale.toString(when.time(), QLocale::LongFormat) + "    "
                             + locale.toString(when.date(), QLocale::LongFormat));
        statusText_->show();
        statusHeading_->setText(tableText(IDS_STATUS_LAST));
        if (s.correction) {
            const int32_t ms = int32_t(*s.correction);
            correctionLabel_->show();
            correction_->show();
            correction_->setText(s.inSeconds
                                     ? formatText(tableText(IDS_CORRECTION_FORMAT), {(long long)(ms / 1000), tableText(IDS_SEC)})
                                     : formatText(tableText(IDS_CORRECTION_FORMAT), {(long long)ms, tableText(IDS_MSEC)}));
        }
    }
    if (s.mask) {
        auto state = [&](uint32_t used, uint32_t failed) {
            return (*s.mask & used) ? IndicatorState::Used
                 : (*s.mask & failed) ? IndicatorState::Failed
                                      : IndicatorState::Idle;
        };
        indicators_[0]->setState(state(0x04, 0x08));
        indicators_[1]->setState(state(0x40, 0x80));
        indicators_[2]->setState(state(0x01, 0x02));
        indicators_[3]->setState(state(0x10, 0x20));
    }
    if (s.signalled)
        emit refreshed();
}

bool SynchronizePage::apply(ServiceControl &service)
{
    if (!privileged_)
        return true;
    PageSettings page;
    page.accuracyText = accuracy_->text().toStdString();
    page.automatic = automatic_->isChecked();
    page.continuous = continuous_->isChecked();
    page.primaryAddress = primary_->text().toStdString();
    page.secondaryAddress = secondary_->text().toStdString();
    page.primaryNtp = primaryNtp_->isChecked();
    page.primaryTime = primaryTime_->isChecked();
    page.secondaryNtp = secondaryNtp_->isChecked();
    page.secondaryTime = secondaryTime_->isChecked();
    ApplyOutcome outcome = applySettings(page, service);
    switch (outcome.result) {
    case ApplyResult::Applied:
        return true;
    case ApplyResult::AccuracyOutOfRange:
        MessageBox::show(this,
                         formatText(tableText(IDS_ACCURACY_RANGE),
                                    {(long long)kAccuracyMinimum, (long long)kAccuracyMaximum}),
                         MessageBox::Warning);
        accuracy_->setFocus();
        accuracy_->selectAll();
        return false;
    case ApplyResult::StoreNotWritable:
        MessageBox::show(this, tableText(IDS_NOT_ADMIN), MessageBox::Error);
        return false;
    case ApplyResult::ServiceFailed:
        if (outcome.service.status == ServiceStatus::AccessDenied)
            MessageBox::show(this, formatText(tableText(IDS_SERVICE_DENIED), {(long long)outcome.service.error}),
                             MessageBox::Error);
        else
            MessageBox::show(this,
                             formatText(tableText(IDS_SERVICE_FAILED), {QString::fromStdString(service.program())}),
                             MessageBox::Error);
        automatic_->setChecked(false);
        return false;
    }
    return false;
}

} // namespace kavtec::lcs
