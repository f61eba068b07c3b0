#pragma once

#include "core/Clock.h"

#include <QString>

namespace analysis {

// United States English texts, whatever the system's locale; dates in the local time zone.

// "$1,234.50", "-$12.30": two decimals, an exact half of a cent rounded away from zero.
QString formatCurrency(double value);
// "Jan 5, 2024"
QString formatDate(qint64 ms);
// "2024-03" gives "Mar 2024"; a key that is no month gives "Invalid Date".
QString formatMonthKey(const QString& monthKey);
// Money axis ticks: "$12k" from 1000 on, else "$12.5".
QString formatAxisDollars(double value);
// "just now", "12m ago", "3h ago", "2d ago".
QString formatRelativeTime(qint64 ms, const core::Clock& clock = core::Clock::system());

// "s" unless the count is exactly 1.
inline QString pluralS(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The abbreviated English name of a month, 1..12.
QString shortMonthName(int month);

} // namespace analysis
