#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Instants are milliseconds since 1970-01-01T00:00:00Z, held as qint64.
namespace core {

// The largest distance from 1970 an instant may have (one hundred million days), as in JavaScript.
inline constexpr qint64 kMaxInstantMs = 8'640'000'000'000'000;

// Division rounding towards negative infinity, for instants before 1970.
constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct CivilDate
{
    int year;
    int month; // 1..12
    int day;   // 1..31
};

// Days since 1970-01-01 of a proleptic Gregorian date; month and day may lie outside their
// ranges and roll over.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day);
CivilDate civilFromDays(qint64 days);

// ISO 8601 extended form in UTC with milliseconds and Z ("2024-01-15T05:00:00.000Z");
// years outside 0..9999 take a sign and six digits.
QString formatIsoUtc(qint64 ms);
void appendIsoUtc(std::string& out, qint64 ms);

// Reads the ISO 8601 date-time forms: a date alone ("2024-01-15", "2024-01", "2024") is UTC,
// a date with a time but no offset is local time, "Z" or "+hh:mm" give the offset.
std::optional<qint64> parseIsoInstant(std::string_view text);

} // namespace core
