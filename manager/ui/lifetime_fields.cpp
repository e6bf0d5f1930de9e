/*
 * Builds a row of three spin boxes and converts between a lifetime and what they show. Values go
 * in through setFields and come back out of the boxes' text by way of the duration helpers.
 */
#include "manager/ui/lifetime_fields.h"

#include "manager/ui/help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace kvkapps {

namespace {

QSpinBox *field(QWidget *parent, int maximum, uint32_t id, uint32_t upDownId, const char *name)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, maximum);
    box->setObjectName(QString::fromLatin1(name));
    setControlId(box, id);
    // One spin box stands for both the edit box and its up-down control, so the second number is
    // kept as a property beside the control ID.
    box->setProperty("upDownId", upDownId);
    box->setAccelerated(true);
    return box;
}

} // namespace

LifetimeFields::LifetimeFields(const Ids &ids, QWidget *parent) : QWidget(parent)
{
    hours_ = field(this, kMaxHours, ids.hours, ids.hoursUpDown, "hours");
    minutes_ = field(this, kMaxMinutes, ids.minutes, ids.minutesUpDown, "minutes");
    seconds_ = field(this, kMaxSeconds, ids.seconds, ids.secondsUpDown, "seconds");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(hours_);
    row->addWidget(new QLabel(tr("hours"), this));
    row->addSpacing(6);
    row->addWidget(minutes_);
    row->addWidget(new QLabel(tr("minutes"), this));
    row->addSpacing(6);
    row->addWidget(seconds_);
    row->addWidget(new QLabel(tr("seconds"), this));
    row->addStretch(1);
}

void LifetimeFields::setLifetime(int seconds) { setFields(fieldsFromSeconds(seconds)); }

// Each part is capped on its own with no carry: hours above kMaxHours become kMaxHours while
// minutes and seconds stay as given.
void LifetimeFields::setFields(const HoursMinutesSeconds &f)
{
    hours_->setValue(std::min(f.hours, kMaxHours));
    minutes_->setValue(std::min(f.minutes, kMaxMinutes));
    seconds_->setValue(std::min(f.seconds, kMaxSeconds));
}

HoursMinutesSeconds LifetimeFields::fields() const
{
    // Takes the displayed text instead of value(), which leaves the parsing and clamping to the
    // duration helpers.
    return {readHoursField(hours_->text()), readMinutesOrSecondsField(minutes_->text()),
            readMinutesOrSecondsField(seconds_->text())};
}

} // namespace kvkapps
