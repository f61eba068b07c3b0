#pragma once

#include <QtGlobal>

#include <array>

namespace import {

// Turns a wall-clock time of the local time zone into an instant. A time that occurs twice (the
// hour repeated when clocks go back) is the earlier instant; a time that never occurs (skipped when
// clocks go forward) is read with the offset in force before the change, so 02:30 becomes 03:30.
//
// Statements repeat the same few days over and over, so the offsets in force around each day are
// remembered: a day without a change of offset costs one lookup.
class LocalTime final
{
public:
    LocalTime();

    qint64 toUtcMs(qint64 days, qint64 msOfDay);

    // The local offset from UTC, in seconds, at an instant.
    static qint64 offsetSecondsAt(qint64 utcSeconds);

private:
    struct Day
    {
        qint64 day;
        qint64 offsetBefore;
        qint64 offsetAfter;
    };
    // Enough for the days of several years, which a long statement or a backup spans.
    std::array<Day, 1024> m_days;
};

} // namespace import
