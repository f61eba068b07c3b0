/*
 * Turns amounts, instants, month keys and elapsed times into fixed United States English display
 * texts, whatever the system locale. Month names come from one table, shared by formatDate and
 * formatMonthKey through shortMonthName. Currency text is built as plain digits first, then
 * grouped with commas, then given its sign and dollar mark.
 */
#include "analysis/Formats.h"

#include "core/LocalTime.h"
#include "core/NumberText.h"

#include <QStringList>

#include <cmath>

namespace analysis {

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Inserts thousands separators into the integer part of a plain decimal text.
std::string grouped(const std::string& plain)
{
    const size_t point = plain.find('.');
    const size_t integerEnd = point == std::string::npos ? plain.size() : point;
    std::string out;
    out.reserve(plain.size() + plain.size() / 3);
    for (size_t i = 0; i < integerEnd; ++i) {
        if (i > 0 && (integerEnd - i) % 3 == 0) {
            out += ',';
        }
        out += plain[i];
    }
    out.append(plain, integerEnd, std::string::npos);
    return out;
}
} // namespace

QString shortMonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromLatin1(kMonths[month - 1]) : QString();
}

QString formatCurrency(double value)
{
    if (!std::isfinite(value)) {
        return std::isnan(value) ? QStringLiteral("$NaN") : value < 0 ? QStringLiteral("-$∞") : QStringLiteral("$∞");
    }
    std::string digits;
    // Writes the magnitude with exactly two decimals, so the sign is added separately below.
    core::appendJsToFixed(digits, std::fabs(value), 2);
    // A negative amount keeps its minus even when it rounds to zero, as it does in the browser.
    const std::string text = (std::signbit(value) ? "-$" : "$") + grouped(digits);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString formatDate(qint64 ms)
{
    const core::LocalDateTime local = core::toLocal(ms);
    return shortMonthName(local.month) + QLatin1Char(' ') + QString::number(local.day) + QStringLiteral(", ") +
           QString::number(local.year);
}

QString formatMonthKey(const QString& monthKey)
{
    // A key must split into exactly two parts: "2024" alone or "2024-03-01" leaves monthOk false
    // and gives "Invalid Date", as does a month of 0 or 13.
    const QStringList parts = monthKey.split(QLatin1Char('-'));
    bool yearOk = false;
    bool monthOk = false;
    const int year = parts.value(0).toInt(&yearOk);
    const int month = parts.size() == 2 ? parts[1].toInt(&monthOk) : 0;
    if (!yearOk || !monthOk || month < 1 || month > 12) {
        return QStringLiteral("Invalid Date");
    }
    return shortMonthName(month) + QLatin1Char(' ') + QString::number(year);
}

QString formatAxisDollars(double value)
{
    // 12000 gives "$12k". Values below 1000, negatives included, keep their own number text.
    if (value >= 1000) {
        return QLatin1Char('$') + core::jsToFixed(value / 1000, 0) + QLatin1Char('k');
    }
    return QLatin1Char('$') + core::jsNumberText(value);
}

QString formatRelativeTime(qint64 ms, const core::Clock& clock)
{
    const qint64 elapsed = clock.nowMs() - ms;
    // An instant in the future is treated as less than a minute old. Each step truncates: 90
    // minutes gives "1h ago", 47 hours gives "1d ago".
    const qint64 minutes = elapsed < 0 ? -1 : elapsed / 60'000;
    if (minutes < 1) {
        return QStringLiteral("just now");
    }
    if (minutes < 60) {
        return QString::number(minutes) + QStringLiteral("m ago");
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return QString::number(hours) + QStringLiteral("h ago");
    }
    return QString::number(hours / 24) + QStringLiteral("d ago");
}

} // namespace analysis
