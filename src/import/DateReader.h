#pragma once

#include <QStringView>

#include <optional>

namespace import {

class LocalTime;

// Reads the date texts found in statements and backups, to an instant, or nothing when the text
// is not a date. Understood forms:
//  - "2024-01-15" (local midnight, like every date without a time) and
//    "2024-01-15T10:30[:00[.000]]" with "Z" or an offset (that instant) or without (local time);
//  - "1/15/2024" or "01/15/24", optionally with a time of day ("3:05 PM", "15:05:00"): local time;
//    a two-digit year below 50 is in the 2000s, otherwise in the 1900s;
//  - "2024/01/15": local midnight;
//  - English month names or their three-letter abbreviations with a day and a four-digit year in
//    either order, with or without commas and a leading weekday, optionally a time of day, a zone
//    ("Z", "GMT", "UTC", each with an optional "+hhmm", or a bare offset) and a comment in
//    parentheses: "Jan 15, 2024", "15 January 2024", "Mon Jan 15 2024 00:00:00 GMT-0500 (EST)".
// Months outside 1..12 and days outside 1..31 are refused; a day past the end of its month runs
// into the next month.
std::optional<qint64> readDate(QStringView text);
// The same, converting local times through `local`, which remembers offsets between calls.
std::optional<qint64> readDate(QStringView text, LocalTime& local);

} // namespace import
