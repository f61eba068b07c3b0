#include "import/LocalTime.h"

#include "core/LocalTime.h"

#include <limits>

namespace import {

namespace {
constexpr qint64 kSecondsPerDay = 86'400;
constexpr qint64 kNoDay = std::numeric_limits<qint64>::min();

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

LocalTime::LocalTime()
{
    m_days.fill({kNoDay, 0, 0});
}

qint64 LocalTime::offsetSecondsAt(qint64 utcSeconds)
{
    return core::localOffsetMs(utcSeconds * 1000) / 1000;
}

qint64 LocalTime::toUtcMs(qint64 days, qint64 msOfDay)
{
    // Work on the day the time falls in, so a time past midnight finds its own day's offsets.
    const qint64 wall = days * kSecondsPerDay * 1000 + msOfDay;
    const qint64 day = floorDiv(wall, kSecondsPerDay * 1000);
    Day& entry = m_days[static_cast<size_t>(day) % m_days.size()];
    if (entry.day != day) {
        // No zone changes its offset twice within three days; the offsets a day apart on either
        // side tell whether this day has a change at all.
        entry = {day, offsetSecondsAt((day - 1) * kSecondsPerDay), offsetSecondsAt((day + 2) * kSecondsPerDay)};
    }
    const qint64 before = entry.offsetBefore * 1000;
    const qint64 after = entry.offsetAfter * 1000;
    if (before == after) {
        return wall - before;
    }
    const qint64 earlier = wall - before;
    const qint64 later = wall - after;
    const bool earlierFits = offsetSecondsAt(floorDiv(earlier, 1000)) * 1000 == before;
    const bool laterFits = offsetSecondsAt(floorDiv(later, 1000)) * 1000 == after;
    if (earlierFits && laterFits) {
        return std::min(earlier, later);
    }
    if (laterFits) {
        return later;
    }
    return earlier;
}

} // namespace import
