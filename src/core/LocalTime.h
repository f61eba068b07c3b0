#pragma once

#include <QString>

namespace core {

// An instant as the local wall clock shows it.
struct LocalDateTime
{
    int year;
    int month; // 1..12
    int day;   // 1..31
    int hour;  // 0..23
    int minute;
    int second;
    int millisecond;
    int dayOfWeek; // 0 = Sunday .. 6 = Saturday
};

// The local zone's offset from UTC at an instant, in milliseconds. The zone is read once per
// process (a change of the system's zone while the program runs shows at its next start) and
// kept as a table of its changes, so converting every line of a long list asks nothing of the
// system.
qint64 localOffsetMs(qint64 utcMs);
// Whether the local zone keeps daylight-saving time at an instant.
bool isDaylightTime(qint64 utcMs);
LocalDateTime toLocal(qint64 utcMs);
// The instant of a local wall-clock time (month and day may roll over); a time that the clocks
// skip is read with the offset before the change.
qint64 fromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
// The local calendar day of an instant as ISO writes a date ("2024-01-15"; years outside 0..9999
// with a sign and six digits): the day a statement line is dated on.
QString localIsoDay(qint64 utcMs);

} // namespace core
