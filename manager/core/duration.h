// Lifetimes as hours, minutes and seconds: the split of the library's
// duration texts and the clamping of the three fields.
#pragma once

#include <QString>

namespace kvkapps {

struct HoursMinutesSeconds {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    bool operator==(const HoursMinutesSeconds &) const = default;
};

inline constexpr int kMaxHours = 8760;
inline constexpr int kMaxMinutes = 59;
inline constexpr int kMaxSeconds = 59;

// Splits a duration text such as "1d2h30m" with the unit letters given
// (weeks, days, hours, minutes, seconds in this order).
HoursMinutesSeconds splitDuration(const QString &text, const QString &unitLetters);
// The same with the library's unit letters (string 1012, else "wdhms").
HoursMinutesSeconds splitDuration(const QString &text);
// A lifetime in seconds as the fields show it: through the library's
// duration text and the splitter.
HoursMinutesSeconds fieldsFromSeconds(int seconds);

// How a field's text reads: a number within its range as it stands, above
// it (hours above 8759, minutes or seconds above 59) the range's end plus
// what the up-down control reports there (8760 or 60), and text that is not
// a number as that same value.
int readHoursField(const QString &text);
int readMinutesOrSecondsField(const QString &text);
int lifetimeSeconds(const HoursMinutesSeconds &fields);

} // namespace kvkapps
