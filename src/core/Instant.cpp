#include "core/Instant.h"

#include "core/LocalTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>

namespace core {

namespace {
constexpr qint64 kMsPerDay = 86'400'000;
// The years whose local times are read through the zone table of LocalTime.h.
constexpr int kFirstTableYear = 1900;
constexpr int kLastTableYear = 2199;

// The one instant at which the local clock shows `wallMs` (a local time as if it were UTC), read
// through the process's zone table: a list of a million lines asks nothing of the system. Nothing
// when the clocks skip that time or show it twice, or the year is outside the table: then Qt
// reads it, as it always did.
std::optional<qint64> localWallTime(int year, qint64 wallMs)
{
    if (year < kFirstTableYear || year > kLastTableYear) {
        return std::nullopt;
    }
    // No zone changes its offset twice within two days, so the offsets a day either side are
    // those before and after any change near this time.
    const qint64 guess = wallMs - localOffsetMs(wallMs);
    const qint64 offsets[] = {localOffsetMs(guess - kMsPerDay), localOffsetMs(guess + kMsPerDay)};
    std::optional<qint64> found;
    for (const qint64 offset : offsets) {
        const qint64 utc = wallMs - offset;
        if (localOffsetMs(utc) != offset) {
            continue;
        }
        if (found && *found != utc) {
            return std::nullopt; // shown twice
        }
        found = utc;
    }
    return found;
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& value)
{
    if (pos + count > text.size()) {
        return false;
    }
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    value = v;
    pos += count;
    return true;
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}
} // namespace

qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Normalise the month first so that month 13 is January of the next year.
    year += floorDiv(month - 1, 12);
    month = (month - 1) - floorDiv(month - 1, 12) * 12 + 1;
    year -= month <= 2;
    const qint64 era = floorDiv(year, 400);
    const qint64 yoe = year - era * 400;
    const qint64 mp = (month + 9) % 12;
    const qint64 doy = (153 * mp + 2) / 5;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 d = doy - (153 * mp + 2) / 5 + 1;
    const qint64 m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = yoe + era * 400 + (m <= 2);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

void appendIsoUtc(std::string& out, qint64 ms)
{
    const qint64 days = floorDiv(ms, kMsPerDay);
    qint64 rest = ms - days * kMsPerDay;
    const CivilDate date = civilFromDays(days);
    const int hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    const int minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    const int second = static_cast<int>(rest / 1000);
    const int milli = static_cast<int>(rest % 1000);

    // Written by hand: this runs twice per line on every save of the whole list.
    char buf[32];
    char* p = buf;
    const auto put = [&p](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += digits;
    };
    if (date.year >= 0 && date.year <= 9999) {
        put(date.year, 4);
    } else {
        *p++ = date.year < 0 ? '-' : '+';
        put(date.year < 0 ? -date.year : date.year, 6);
    }
    *p++ = '-';
    put(date.month, 2);
    *p++ = '-';
    put(date.day, 2);
    *p++ = 'T';
    put(hour, 2);
    *p++ = ':';
    put(minute, 2);
    *p++ = ':';
    put(second, 2);
    *p++ = '.';
    put(milli, 3);
    *p++ = 'Z';
    out.append(buf, static_cast<size_t>(p - buf));
}

QString formatIsoUtc(qint64 ms)
{
    std::string out;
    appendIsoUtc(out, ms);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<qint64> parseIsoInstant(std::string_view text)
{
    // The form this program writes, "YYYY-MM-DDTHH:MM:SS.sssZ", read without the general path.
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        int v[7] = {};
        const int at[7] = {0, 5, 8, 11, 14, 17, 20};
        const int len[7] = {4, 2, 2, 2, 2, 2, 3};
        bool digits = true;
        for (int f = 0; f < 7 && digits; ++f) {
            for (int k = 0; k < len[f]; ++k) {
                const char c = text[static_cast<size_t>(at[f] + k)];
                digits = digits && c >= '0' && c <= '9';
                v[f] = v[f] * 10 + (c - '0');
            }
        }
        if (digits && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= daysInMonth(v[0], v[1]) && v[3] <= 23 &&
            v[4] <= 59 && v[5] <= 59) {
            return daysFromCivil(v[0], v[1], v[2]) * kMsPerDay + ((v[3] * 60LL + v[4]) * 60 + v[5]) * 1000 + v[6];
        }
    }

    size_t pos = 0;
    int year = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        const bool negative = text[0] == '-';
        pos = 1;
        if (!readDigits(text, pos, 6, year) || (negative && year == 0)) {
            return std::nullopt;
        }
        year = negative ? -year : year;
    } else if (!readDigits(text, pos, 4, year)) {
        return std::nullopt;
    }

    int month = 1;
    int day = 1;
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        if (!readDigits(text, pos, 2, month) || month < 1 || month > 12) {
            return std::nullopt;
        }
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            if (!readDigits(text, pos, 2, day) || day < 1 || day > daysInMonth(year, month)) {
                return std::nullopt;
            }
        }
    }

    const qint64 dayNumber = daysFromCivil(year, month, day);
    if (pos == text.size()) {
        return dayNumber * kMsPerDay; // a date alone is UTC
    }
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') {
        return std::nullopt;
    }
    ++pos;

    int hour = 0;
    int minute = 0;
    int second = 0;
    int milli = 0;
    if (!readDigits(text, pos, 2, hour) || pos >= text.size() || text[pos] != ':') {
        return std::nullopt;
    }
    ++pos;
    if (!readDigits(text, pos, 2, minute)) {
        return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!readDigits(text, pos, 2, second)) {
            return std::nullopt;
        }
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            // Any number of fraction digits; only milliseconds are kept.
            int digits = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (digits < 3) {
                    milli = milli * 10 + (text[pos] - '0');
                }
                ++digits;
                ++pos;
            }
            if (digits == 0) {
                return std::nullopt;
            }
            for (; digits < 3; ++digits) {
                milli *= 10;
            }
        }
    }
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && milli == 0;
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const qint64 timeOfDay = ((hour * 60LL + minute) * 60 + second) * 1000 + milli;

    if (pos == text.size()) {
        // No offset: the wall-clock time of the local zone.
        if (const auto utc = localWallTime(year, dayNumber * kMsPerDay + timeOfDay)) {
            return *utc;
        }
        // Qt's reading decides the rare rest: times the clocks skip or show twice, and years out
        // of the table.
        const QDate date(year, month, day);
        const QTime time = endOfDay ? QTime(0, 0) : QTime(hour, minute, second, milli);
        QDateTime local(date, time, Qt::LocalTime);
        if (endOfDay) {
            local = local.addDays(1);
        }
        if (!local.isValid()) {
            return std::nullopt;
        }
        return local.toMSecsSinceEpoch();
    }

    qint64 offsetMs = 0;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0;
        int om = 0;
        if (!readDigits(text, pos, 2, oh)) {
            return std::nullopt;
        }
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
        }
        if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMs = sign * (oh * 60LL + om) * 60'000;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const qint64 result = dayNumber * kMsPerDay + timeOfDay - offsetMs;
    if (result > kMaxInstantMs || result < -kMaxInstantMs) {
        return std::nullopt;
    }
    return result;
}

} // namespace core
