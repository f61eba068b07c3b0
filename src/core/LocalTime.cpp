#include "core/LocalTime.h"

#include "core/Instant.h"

#include <QDateTime>
#include <QMutex>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace core {

namespace {
constexpr qint64 kMsPerDay = 86'400'000;

qint64 exactOffsetMs(qint64 utcMs)
{
    return static_cast<qint64>(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

// A small direct-mapped cache of days whose offset does not change within the day.
struct DayCache
{
    struct Entry
    {
        qint64 day = std::numeric_limits<qint64>::min();
        qint64 offset = 0;
    };
    std::array<Entry, 1024> entries;
};
} // namespace

qint64 localOffsetMs(qint64 utcMs)
{
    thread_local DayCache cache;
    const qint64 day = floorDiv(utcMs, kMsPerDay);
    DayCache::Entry& entry = cache.entries[static_cast<size_t>(day & 1023)];
    if (entry.day == day) {
        return entry.offset;
    }
    const qint64 first = exactOffsetMs(day * kMsPerDay);
    const qint64 last = exactOffsetMs(day * kMsPerDay + kMsPerDay - 1);
    if (first != last) {
        return exactOffsetMs(utcMs); // the clocks change on this day: no shortcut
    }
    entry = {day, first};
    return first;
}

LocalDateTime toLocal(qint64 utcMs)
{
    const qint64 local = utcMs + localOffsetMs(utcMs);
    const qint64 days = floorDiv(local, kMsPerDay);
    qint64 rest = local - days * kMsPerDay;
    const CivilDate date = civilFromDays(days);
    LocalDateTime out{};
    out.year = date.year;
    out.month = date.month;
    out.day = date.day;
    out.hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    out.minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    out.second = static_cast<int>(rest / 1000);
    out.millisecond = static_cast<int>(rest % 1000);
    // 1970-01-01 was a Thursday.
    out.dayOfWeek = static_cast<int>(((days % 7) + 7 + 4) % 7);
    return out;
}

qint64 fromLocal(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    const qint64 wall =
        daysFromCivil(year, month, day) * kMsPerDay + ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    // Guess with the offset at the wall time read as UTC, then correct once with the offset there.
    qint64 guess = wall - localOffsetMs(wall);
    const qint64 corrected = wall - localOffsetMs(guess);
    if (corrected != guess && wall - localOffsetMs(corrected) == corrected) {
        guess = corrected;
    }
    return guess;
}

QString localIsoDay(qint64 utcMs)
{
    const LocalDateTime local = toLocal(utcMs);
    char buffer[32];
    if (local.year >= 0 && local.year <= 9999) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", local.year, local.month, local.day);
    } else {
        std::snprintf(buffer, sizeof buffer, "%c%06d-%02d-%02d", local.year < 0 ? '-' : '+', std::abs(local.year),
                      local.month, local.day);
    }
    return QString::fromLatin1(buffer);
}

} // namespace core
