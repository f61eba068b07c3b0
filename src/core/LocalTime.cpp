#include "core/LocalTime.h"

#include "core/Instant.h"

#include <QDateTime>
#include <QMutex>
#include <QTimeZone>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace core {

namespace {
constexpr qint64 kMsPerDay = 86'400'000;

// The offset in force at an instant, and whether it is daylight-saving time.
struct Span
{
    qint64 offsetMs = 0;
    bool daylight = false;

    bool operator==(const Span&) const = default;
};

// The local zone as the process found it when first asked, remembered per UTC day. The zone's rules
// are read once (QTimeZone reads the zone file and keeps it), and each day of the years 1900 to
// 2200 is looked up once, in blocks, the first time a line falls in it; after that a conversion
// is a lookup that asks nothing of the system, from any thread.
class ZoneDays
{
public:
    static ZoneDays& instance()
    {
        static ZoneDays zone;
        return zone;
    }

    Span at(qint64 utcMs)
    {
        const qint64 day = floorDiv(utcMs, kMsPerDay);
        const qint64 block = floorDiv(day - m_firstDay, kBlockDays);
        if (block < 0 || block >= kBlocks) {
            QMutexLocker lock(&m_mutex);
            return ask(utcMs);
        }
        const Block* found = m_blocks[static_cast<size_t>(block)].load(std::memory_order_acquire);
        if (!found) {
            found = fill(block);
        }
        const Day& d = found->days[static_cast<size_t>(day - m_firstDay - block * kBlockDays)];
        return utcMs < d.changeAtMs ? d.before : d.after;
    }

private:
    static constexpr qint64 kBlockDays = 256;
    static constexpr qint64 kBlocks = 428; // 1900 to beyond 2200

    struct Day
    {
        Span before;
        Span after;
        // When the offset changes within the day; the end of the day when it does not. No zone
        // changes twice within one day.
        qint64 changeAtMs = 0;
    };
    struct Block
    {
        std::array<Day, kBlockDays> days;
    };

    ZoneDays()
        : m_zone(QTimeZone::systemTimeZone())
        , m_firstDay(daysFromCivil(1900, 1, 1))
    {
    }

    // What the zone says at an instant. Called with the mutex held.
    Span ask(qint64 utcMs) const
    {
        if (m_zone.isValid()) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc());
            return {qint64(m_zone.offsetFromUtc(at)) * 1000, m_zone.isDaylightTime(at)};
        }
        // A zone Qt cannot name: the C library's reading, once per day as for any other zone.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
        return {qint64(local.offsetFromUtc()) * 1000, local.isDaylightTime()};
    }

    const Block* fill(qint64 block)
    {
        QMutexLocker lock(&m_mutex);
        std::atomic<const Block*>& slot = m_blocks[static_cast<size_t>(block)];
        if (const Block* done = slot.load(std::memory_order_acquire)) {
            return done;
        }
        auto filled = std::make_unique<Block>();
        const qint64 first = (m_firstDay + block * kBlockDays) * kMsPerDay;
        Span start = ask(first);
        for (qint64 i = 0; i < kBlockDays; ++i) {
            const qint64 dayStart = first + i * kMsPerDay;
            const qint64 nextStart = dayStart + kMsPerDay;
            const Span next = ask(nextStart);
            Day& d = filled->days[static_cast<size_t>(i)];
            d.before = start;
            d.after = start;
            d.changeAtMs = nextStart;
            if (next != start) {
                // Find the first millisecond with the new offset.
                qint64 low = dayStart;   // has the old one
                qint64 high = nextStart; // has the new one
                while (high - low > 1) {
                    const qint64 middle = low + (high - low) / 2;
                    (ask(middle) == start ? low : high) = middle;
                }
                d.after = ask(high);
                d.changeAtMs = high;
            }
            start = next;
        }
        const Block* done = filled.release();
        slot.store(done, std::memory_order_release);
        return done;
    }

    QMutex m_mutex;
    const QTimeZone m_zone;
    const qint64 m_firstDay;
    // Filled on first use and kept for the life of the process.
    std::array<std::atomic<const Block*>, kBlocks> m_blocks{};
};
} // namespace

qint64 localOffsetMs(qint64 utcMs)
{
    return ZoneDays::instance().at(utcMs).offsetMs;
}

bool isDaylightTime(qint64 utcMs)
{
    return ZoneDays::instance().at(utcMs).daylight;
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
