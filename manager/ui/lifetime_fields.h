// The lifetime fields: hours, minutes and seconds, each an edit box with an
// up-down control, filled from a lifetime in seconds through the library's
// duration text and read back with the fields' clamping. Shared by the
// profile, ticket and configuration dialogs.
#pragma once

#include "manager/core/duration.h"

#include <QWidget>

class QSpinBox;

namespace kvkapps {

class LifetimeFields : public QWidget {
    Q_OBJECT
public:
    struct Ids {
        uint32_t hours, hoursUpDown, minutes, minutesUpDown, seconds, secondsUpDown;
    };
    static constexpr Ids kTicketLifetime{174, 178, 172, 179, 173, 180};
    static constexpr Ids kRenewableLifetime{175, 182, 176, 183, 177, 181};

    LifetimeFields(const Ids &ids, QWidget *parent = nullptr);

    void setLifetime(int seconds);           // through the duration-text splitter
    void setFields(const HoursMinutesSeconds &fields);
    HoursMinutesSeconds fields() const;      // clamped as the up-down controls read
    int lifetime() const { return lifetimeSeconds(fields()); }

    QSpinBox *hoursBox() const { return hours_; }
    QSpinBox *minutesBox() const { return minutes_; }
    QSpinBox *secondsBox() const { return seconds_; }

private:
    QSpinBox *hours_;
    QSpinBox *minutes_;
    QSpinBox *seconds_;
};

} // namespace kvkapps
