/*
 * Turns the date text of a statement field into milliseconds since the epoch in UTC, or nullopt
 * when the text is not a date it accepts. readDate trims the text and sends ISO-shaped text to
 * readIso and everything else to readWords. Both walk a Cursor over the text and pass year, month,
 * day, a TimeOfDay and an optional offset to assemble, which checks the ranges and converts.
 * Without an offset, the caller's LocalTime turns the local wall time into UTC. Every failure
 * along the way returns nullopt, never a partly read date.
 */
#include "import/DateReader.h"

#include "core/Instant.h"
#include "import/LocalTime.h"
#include "import/TextUtil.h"

#include <array>

namespace import {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

// A read position over the text. peek() gives 0 past the end, so callers can compare the next
// character without checking atEnd() first.
struct Cursor
{
    QStringView s;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= s.size(); }
    char16_t peek(qsizetype ahead = 0) const { return pos + ahead < s.size() ? s[pos + ahead].unicode() : char16_t(0); }
    // Reads a run of digits (at most 9); returns the digit count, 0 when none.
    int digits(int& value)
    {
        // Only the first nine digits go into value, so it cannot overflow an int; later digits are
        // still consumed and counted, and callers reject such runs by their count. For example
        // "2024" gives value 2024 and a count of 4.
        value = 0;
        int count = 0;
        while (!atEnd() && isDigit(peek())) {
            if (count < 9) {
                value = value * 10 + (peek() - u'0');
            }
            ++count;
            ++pos;
        }
        return count;
    }
    bool take(char16_t c)
    {
        // The atEnd() test keeps take(0) from matching the 0 that peek() returns past the end.
        if (peek() == c && !atEnd()) {
            ++pos;
            return true;
        }
        return false;
    }
};

// ASCII only, so a word with accented letters ends the word early and is then rejected.
bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t lower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Whether `word` (ASCII letters) equals `name` ignoring case.
bool sameWord(QStringView word, std::string_view name)
{
    // `name` must be lowercase, because only `word` is folded.
    if (word.size() != static_cast<qsizetype>(name.size())) {
        return false;
    }
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (lower(word[i].unicode()) != name[static_cast<size_t>(i)]) {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                      "may",       "june",     "july",     "august",
                                                      "september", "october",  "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};

// 1..12 for a month name or its three-letter abbreviation (and "sept"), 0 otherwise.
int monthFromWord(QStringView word)
{
    for (size_t i = 0; i < kMonths.size(); ++i) {
        // The same table gives both the full name and its three-letter form, so "may" matches once
        // as either.
        if (sameWord(word, kMonths[i]) || sameWord(word, kMonths[i].substr(0, 3))) {
            return static_cast<int>(i) + 1;
        }
    }
    return sameWord(word, "sept") ? 9 : 0;
}

bool isWeekday(QStringView word)
{
    for (const auto name : kWeekdays) {
        // Full names and three-letter forms only: "tues" or "thur" fail.
        if (sameWord(word, name) || sameWord(word, name.substr(0, 3))) {
            return true;
        }
    }
    return false;
}

struct TimeOfDay
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milli = 0;
    bool present = false;
};

// Reads ":mm[:ss[.fff]]" after the hour has been read.
bool readClock(Cursor& c, int hour, TimeOfDay& time)
{
    // Marked present before anything is checked; a failed read returns false, and every caller
    // then gives up on the whole date.
    time.present = true;
    time.hour = hour;
    // Minutes must be exactly two digits, so "9:5" fails.
    if (!c.take(u':') || c.digits(time.minute) != 2) {
        return false;
    }
    if (c.peek() == u':') {
        ++c.pos;
        if (c.digits(time.second) != 2) {
            return false;
        }
        // Either '.' or ',' starts the fraction. Only its first three digits count, and the rest
        // are skipped: ".5" gives 500 and ".1234" gives 123 (cut off, not rounded).
        if (c.peek() == u'.' || c.peek() == u',') {
            const qsizetype start = ++c.pos;
            int fraction = 0;
            int count = 0;
            while (!c.atEnd() && isDigit(c.peek())) {
                if (count < 3) {
                    fraction = fraction * 10 + (c.peek() - u'0');
                }
                ++count;
                ++c.pos;
            }
            // A separator with no digits after it, as in "10:30:15.", fails.
            if (c.pos == start) {
                return false;
            }
            for (; count < 3; ++count) {
                fraction *= 10;
            }
            time.milli = fraction;
        }
    }
    return true;
}

bool validClock(const TimeOfDay& time)
{
    // 24:00:00.000 is the one hour-24 value allowed. Its msOfDay of 86,400,000 in assemble lands
    // on the next day's midnight.
    const bool endOfDay = time.hour == 24 && time.minute == 0 && time.second == 0 && time.milli == 0;
    return (time.hour <= 23 || endOfDay) && time.minute <= 59 && time.second <= 59;
}

// Reads an offset "hh:mm", "hhmm" or "hh" after its sign; minutes east of UTC.
bool readOffset(Cursor& c, int sign, int& minutes)
{
    // Four digits split as hhmm ("0530" gives 5 h 30 min). One or two digits are hours, with
    // optional ":mm". Three digits, or five or more, fail. Example: "-0800" gives -480.
    int first = 0;
    const int count = c.digits(first);
    int hours = 0;
    int mins = 0;
    if (count == 4) {
        hours = first / 100;
        mins = first % 100;
    } else if (count == 1 || count == 2) {
        hours = first;
        if (c.peek() == u':') {
            ++c.pos;
            if (c.digits(mins) != 2) {
                return false;
            }
        }
    } else {
        return false;
    }
    if (hours > 23 || mins > 59) {
        return false;
    }
    minutes = sign * (hours * 60 + mins);
    return true;
}

std::optional<qint64> assemble(qint64 year, int month, int day, const TimeOfDay& time, std::optional<int> offsetMinutes,
                               LocalTime& local)
{
    // The day is checked only against 1..31, not against the length of its month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || !validClock(time)) {
        return std::nullopt;
    }
    const qint64 days = core::daysFromCivil(year, month, day);
    const qint64 msOfDay = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.milli;
    // With a fixed offset, UTC is the wall time minus the offset. For example, 10:00 at +02:00
    // gives 10:00 minus 120 × 60,000 ms, which is 08:00 UTC. Without an offset, the LocalTime
    // decides.
    const qint64 ms =
        offsetMinutes ? days * kMsPerDay + msOfDay - *offsetMinutes * 60'000LL : local.toUtcMs(days, msOfDay);
    if (ms > core::kMaxInstantMs || ms < -core::kMaxInstantMs) {
        return std::nullopt;
    }
    return ms;
}

// "yyyy-mm-dd" with an optional time and zone.
std::optional<qint64> readIso(QStringView s, LocalTime& local)
{
    Cursor c{s};
    int year = 0;
    int month = 0;
    int day = 0;
    // The widths are fixed: "2024-1-5" fails. A year read as "0000" to "9999" is passed on as it
    // stands.
    if (c.digits(year) != 4 || !c.take(u'-') || c.digits(month) != 2 || !c.take(u'-') || c.digits(day) != 2) {
        return std::nullopt;
    }
    TimeOfDay time;
    if (c.atEnd()) {
        // A statement's date is a calendar day where its holder lives, whatever form it is
        // written in: local midnight, as for every other date without a time.
        return assemble(year, month, day, time, std::nullopt, local);
    }
    // The date and the time may be joined by 'T', 't' or a space.
    if (!c.take(u'T') && !c.take(u't') && !c.take(u' ')) {
        return std::nullopt;
    }
    int hour = 0;
    // The hour must be two digits and minutes must follow, so "2024-01-15T10" fails.
    if (c.digits(hour) != 2 || !readClock(c, hour, time)) {
        return std::nullopt;
    }
    std::optional<int> offset;
    // Z means UTC, and a sign starts a numeric offset. With neither, the time is local.
    if (c.take(u'Z') || c.take(u'z')) {
        offset = 0;
    } else if (c.peek() == u'+' || c.peek() == u'-') {
        const int sign = c.peek() == u'-' ? -1 : 1;
        ++c.pos;
        int minutes = 0;
        if (!readOffset(c, sign, minutes)) {
            return std::nullopt;
        }
        offset = minutes;
    }
    // Any text left after the zone rejects the whole date.
    if (!c.atEnd()) {
        return std::nullopt;
    }
    return assemble(year, month, day, time, offset, local);
}

// Everything else: slash dates and month names, with an optional time of day, zone and comment.
std::optional<qint64> readWords(QStringView s, LocalTime& local)
{
    Cursor c{s};
    int month = 0;
    int day = 0;
    // Stays -1 only on paths that return before assemble: both kinds of date set it.
    qint64 year = -1;
    bool slashDate = false;
    // Up to two bare numbers (day and year) for month-name dates, with their digit counts to tell
    // which is which.
    std::array<int, 2> numbers{};
    std::array<int, 2> numberDigits{};
    int numberCount = 0;
    TimeOfDay time;
    bool meridian = false;
    bool pm = false;
    std::optional<int> offset;

    while (!c.atEnd()) {
        const char16_t ch = c.peek();
        if (isSpace(ch) || ch == u',') {
            ++c.pos;
            continue;
        }
        if (ch == u'(') {
            // A comment, such as the zone's name after an offset: ignored up to its end.
            int depth = 0;
            while (!c.atEnd()) {
                const char16_t x = c.peek();
                ++c.pos;
                if (x == u'(') {
                    ++depth;
                } else if (x == u')' && --depth == 0) {
                    break;
                }
            }
            continue;
        }
        if (isLetter(ch)) {
            const qsizetype start = c.pos;
            while (!c.atEnd() && isLetter(c.peek())) {
                ++c.pos;
            }
            const QStringView word = s.mid(start, c.pos - start);
            // Only the first month word counts, and only outside a slash date. A second month word
            // reaches the final else and is rejected. An optional '.' after it allows "Jan.".
            if (const int m = monthFromWord(word); m != 0 && month == 0 && !slashDate) {
                month = m;
                c.take(u'.');
            } else if (isWeekday(word) && month == 0 && numberCount == 0 && !slashDate) {
                c.take(u'.');
            } else if ((sameWord(word, "am") || sameWord(word, "pm")) && time.present && !meridian && !offset) {
                meridian = true;
                pm = sameWord(word, "pm");
            } else if ((sameWord(word, "z") || sameWord(word, "gmt") || sameWord(word, "utc") ||
                        sameWord(word, "ut")) &&
                       !offset) {
                offset = 0;
                // A zone name may carry an offset, as in "GMT+0100".
                if (c.peek() == u'+' || c.peek() == u'-') {
                    const int sign = c.peek() == u'-' ? -1 : 1;
                    ++c.pos;
                    int minutes = 0;
                    if (!readOffset(c, sign, minutes)) {
                        return std::nullopt;
                    }
                    offset = minutes;
                }
            } else {
                return std::nullopt;
            }
            continue;
        }
        if (isDigit(ch)) {
            int value = 0;
            const int count = c.digits(value);
            if (c.peek() == u':') {
                // Only one time is allowed, and its hour may have at most two digits.
                if (time.present || count > 2) {
                    return std::nullopt;
                }
                if (!readClock(c, value, time)) {
                    return std::nullopt;
                }
                continue;
            }
            if (c.peek() == u'/') {
                // A slash date must come first among the date parts and may appear only once. Its
                // first part is the month unless it has four digits (yyyy/m/d).
                if (slashDate || month != 0 || numberCount != 0 || time.present) {
                    return std::nullopt;
                }
                slashDate = true;
                ++c.pos;
                int second = 0;
                int third = 0;
                const int secondCount = c.digits(second);
                if (secondCount < 1 || secondCount > 2 || !c.take(u'/')) {
                    return std::nullopt;
                }
                const int thirdCount = c.digits(third);
                if (count == 4) {
                    if (thirdCount < 1 || thirdCount > 2) {
                        return std::nullopt;
                    }
                    year = value;
                    month = second;
                    day = third;
                } else if (count <= 2 && thirdCount >= 1 && thirdCount <= 4) {
                    month = value;
                    day = second;
                    year = third;
                    if (thirdCount <= 2) {
                        // Two-digit years pivot at 50: "1/5/24" gives 2024-01-05 and "1/5/75"
                        // gives 1975-01-05. Three-digit years are kept as written.
                        year += third < 50 ? 2000 : 1900;
                    }
                } else {
                    return std::nullopt;
                }
                continue;
            }
            // Bare numbers must come before any time, so "January 15 10:30 2024" fails. They may
            // have at most four digits, and no more than two may appear.
            if (slashDate || time.present || numberCount == 2 || count > 4) {
                return std::nullopt;
            }
            numbers[static_cast<size_t>(numberCount)] = value;
            numberDigits[static_cast<size_t>(numberCount)] = count;
            ++numberCount;
            continue;
        }
        // After a time, a sign starts an offset ("10:30 -0500"). Before a time, '-' falls through
        // to the separator case below.
        if ((ch == u'+' || ch == u'-') && time.present && !offset) {
            const int sign = ch == u'-' ? -1 : 1;
            ++c.pos;
            int minutes = 0;
            if (!readOffset(c, sign, minutes)) {
                return std::nullopt;
            }
            offset = minutes;
            continue;
        }
        // '-' and '.' separate date parts only before the time.
        if ((ch == u'-' || ch == u'.') && !time.present) {
            // "15-Jan-2024", "Jan. 15"
            ++c.pos;
            continue;
        }
        return std::nullopt;
    }

    if (!slashDate) {
        // A month name with a day and a four-digit year, in either order.
        if (month == 0 || numberCount != 2) {
            return std::nullopt;
        }
        // The day (one or two digits) and the four-digit year may come in either order: "15 Jan
        // 2024", "Jan 15, 2024" and "2024 Jan 15" all work. A two-digit year fails here.
        if (numberDigits[0] <= 2 && numberDigits[1] == 4) {
            day = numbers[0];
            year = numbers[1];
        } else if (numberDigits[0] == 4 && numberDigits[1] <= 2) {
            year = numbers[0];
            day = numbers[1];
        } else {
            return std::nullopt;
        }
    } else if (numberCount != 0) {
        return std::nullopt;
    }
    if (meridian) {
        if (time.hour < 1 || time.hour > 12) {
            return std::nullopt;
        }
        // 12-hour clock: 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15. The hour check above
        // also rejects 24:00 with am or pm.
        time.hour = (time.hour % 12) + (pm ? 12 : 0);
    }
    return assemble(year, month, day, time, offset, local);
}

} // namespace

std::optional<qint64> readDate(QStringView text, LocalTime& local)
{
    const QStringView s = trimmed(text);
    if (s.isEmpty()) {
        return std::nullopt;
    }
    // ISO text is told apart by a digit first and a '-' at index 4. "15-Jan-2024" has its dash at
    // index 2 and goes to readWords.
    if (s.size() >= 10 && s[4] == u'-' && isDigit(s[0].unicode())) {
        return readIso(s, local);
    }
    return readWords(s, local);
}

std::optional<qint64> readDate(QStringView text)
{
    // A new LocalTime for this one call; the two-argument form lets a caller reuse one across many
    // dates.
    LocalTime local;
    return readDate(text, local);
}

} // namespace import
