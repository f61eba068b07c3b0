/*
 * Builds the review of staged import lines. It finds the months they fall in and compares each
 * month's spending per category with the committed history: the same month a year before and the
 * average of the three months before. Rows above a threshold are flagged, and the file also
 * supplies counts, an ordering, texts and category suggestions for uncategorized lines.
 * monthlyComparisons sums both lists with spendingByMonth into CategorySpend tables. It uses
 * shiftMonthKey to find the comparison months, and a month with no data reads as an empty table.
 */
#include "analysis/ReviewModel.h"

#include "analysis/Aggregation.h"
#include "analysis/Formats.h"
#include "core/NumberText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace analysis {

namespace {

// Spending per category, categories in the order first seen.
struct CategorySpend
{
    // QHash iterates in no fixed order, so this list keeps first-seen order for the rows built
    // from it.
    QStringList order;
    QHash<QString, double> amounts;

    void add(const QString& category, double amount)
    {
        auto it = amounts.find(category);
        if (it == amounts.end()) {
            order.append(category);
            amounts.insert(category, amount);
        } else {
            *it += amount;
        }
    }
    // An absent category reads as 0, so a missing month adds nothing to a sum or an average.
    double get(const QString& category) const { return amounts.value(category, 0.0); }
};

// Spending per month key and category of the lines that are not payments or transfers.
QHash<QString, CategorySpend> spendingByMonth(const core::TransactionList& lines)
{
    QHash<QString, CategorySpend> months;
    for (const auto& t : lines) {
        // Only negative amounts count, and payments and transfers are skipped even when negative.
        if (t.amount() >= 0 || isPaymentOrTransfer(t)) {
            continue;
        }
        months[monthKey(t.date())].add(categoryKey(t), spendOf(t));
    }
    return months;
}

std::optional<double> percentChange(double now, double base)
{
    // A zero base gives no percentage rather than an infinity. A category with no spending last
    // year therefore has no vsLastYear and can be flagged only through the three-month average.
    if (base == 0) {
        return std::nullopt;
    }
    return (now - base) / base * 100;
}

} // namespace

QStringList reviewMonthKeys(const core::TransactionList& staged)
{
    QStringList keys;
    for (const auto& t : staged) {
        keys.append(monthKey(t.date()));
    }
    std::sort(keys.begin(), keys.end());
    // Sorting first matters because std::unique drops only adjacent repeats.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

QString shiftMonthKey(const QString& key, int months)
{
    // Splitting at the last dash lets a negative year parse: "-0001-05" gives year -1 and month 5.
    const int dash = key.lastIndexOf(QLatin1Char('-'));
    bool yearOk = false;
    bool monthOk = false;
    const int year = key.left(dash).toInt(&yearOk);
    const int month = key.mid(dash + 1).toInt(&monthOk);
    // A key with no dash, or only a leading one, yields an empty key. That key finds no month, so
    // its comparisons read as zero.
    if (dash <= 0 || !yearOk || !monthOk || month < 1 || month > 12) {
        return {};
    }
    // Months are counted from year 0. For "2024-01" shifted by -1, index = 24288 + 0 - 1 = 24287,
    // y = 2023, m = 24287 - 24276 + 1 = 12, giving "2023-12".
    const int index = year * 12 + (month - 1) + months;
    // Integer division truncates toward zero, so negative indexes round down by hand: index -1
    // gives y = -1 and m = 12.
    const int y = index >= 0 ? index / 12 : (index - 11) / 12;
    const int m = index - y * 12 + 1;
    // The sign is written before the zero padding, so year -1 becomes "-0001", matching the form
    // the parser above accepts.
    const QString yearText = y < 0 ? QStringLiteral("-%1").arg(-y, 4, 10, QLatin1Char('0'))
                                   : QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
    return yearText + QLatin1Char('-') + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
}

QList<MonthComparison> monthlyComparisons(const core::TransactionList& committed, const core::TransactionList& staged)
{
    const QHash<QString, CategorySpend> before = spendingByMonth(committed);
    const QHash<QString, CategorySpend> now = spendingByMonth(staged);
    const CategorySpend none;
    // An unknown month resolves to the shared empty table, so no caller handles null. The pointers
    // stay valid because neither hash changes afterwards.
    auto find = [&none](const QHash<QString, CategorySpend>& months, const QString& key) -> const CategorySpend* {
        const auto it = months.constFind(key);
        return it == months.cend() ? &none : &*it;
    };
    QList<MonthComparison> result;
    for (const QString& key : reviewMonthKeys(staged)) {
        const CategorySpend& thisMonth = *find(now, key);
        const CategorySpend& lastYear = *find(before, shiftMonthKey(key, -12));
        // previous[0] is the month just before; previous[2] is three months back.
        const CategorySpend* previous[3];
        for (int i = 0; i < 3; ++i) {
            previous[i] = find(before, shiftMonthKey(key, -(i + 1)));
        }

        QStringList categories;
        QSet<QString> seen;
        // The union of categories takes this month's first, then last year's, then those of the
        // previous months, each in first-seen order.
        auto collect = [&](const CategorySpend& spend) {
            for (const QString& c : spend.order) {
                if (!seen.contains(c)) {
                    seen.insert(c);
                    categories.append(c);
                }
            }
        };
        collect(thisMonth);
        collect(lastYear);
        for (const auto* p : previous) {
            collect(*p);
        }

        MonthComparison month;
        month.monthKey = key;
        for (const QString& c : categories) {
            ComparisonRow row;
            row.category = c;
            row.thisMonth = thisMonth.get(c);
            row.lastYearSameMonth = lastYear.get(c);
            // The divisor is always 3, so a month with no data counts as zero: 30, nothing and 0
            // average to 10.
            row.prev3MonthsAvg = (previous[0]->get(c) + previous[1]->get(c) + previous[2]->get(c)) / 3;
            // A row is kept only when there is spending now or in the same month last year. A
            // category seen only in the previous three months yields no row.
            if (row.thisMonth <= 0 && row.lastYearSameMonth <= 0) {
                continue;
            }
            row.vsLastYear = percentChange(row.thisMonth, row.lastYearSameMonth);
            row.vsPrev3Months = percentChange(row.thisMonth, row.prev3MonthsAvg);
            row.flagged = (row.vsLastYear && *row.vsLastYear > kFlagThresholdPercent) ||
                          (row.vsPrev3Months && *row.vsPrev3Months > kFlagThresholdPercent);
            month.flaggedCount += row.flagged ? 1 : 0;
            month.rows.append(row);
        }
        // The stable sort keeps first-seen category order among rows with equal spending.
        std::stable_sort(month.rows.begin(), month.rows.end(),
                         [](const ComparisonRow& a, const ComparisonRow& b) { return a.thisMonth > b.thisMonth; });
        result.append(month);
    }
    return result;
}

bool isUncategorizedLine(const core::Transaction& t)
{
    return t.category().isEmpty() || t.category().compare(QLatin1StringView("uncategorized"), Qt::CaseInsensitive) == 0;
}

qsizetype uncategorizedCount(const core::TransactionList& lines)
{
    return std::count_if(lines.begin(), lines.end(), isUncategorizedLine);
}

QList<qsizetype> newestFirst(const core::TransactionList& lines)
{
    QList<qsizetype> order(lines.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Newest date first; lines with the same instant keep their list order.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return lines[a].date() > lines[b].date(); });
    return order;
}

QString reviewSubtitle(qsizetype count, const QStringList& monthKeys)
{
    QStringList labels;
    for (const QString& key : monthKeys) {
        labels.append(formatMonthKey(key));
    }
    return QStringLiteral("%1 new transaction%2 · %3")
        .arg(count)
        .arg(pluralS(count), labels.join(QStringLiteral(", ")));
}

QString continueReviewingText(qsizetype count)
{
    return QStringLiteral("Continue reviewing %1 new transaction%2").arg(count).arg(pluralS(count));
}

QString percentText(double change)
{
    // The sign is dropped and one decimal kept: -12.34 gives "12.3%".
    return core::jsToFixed(std::abs(change), 1) + QLatin1Char('%');
}

QList<Suggestion> suggestCategories(const core::TransactionList& staged,
                                    const std::function<Prediction(const QString& description)>& predict)
{
    QList<Suggestion> suggestions;
    for (const auto& t : staged) {
        if (!isUncategorizedLine(t)) {
            continue;
        }
        const Prediction p = predict(t.description());
        // A suggestion needs a confidence strictly above the threshold and a non-empty category.
        // It is keyed by the line's id, not its position.
        if (p.confidence > kSuggestionThreshold && !p.category.isEmpty()) {
            suggestions.append({t.id(), p.category});
        }
    }
    return suggestions;
}

} // namespace analysis
