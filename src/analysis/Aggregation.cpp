#include "analysis/Aggregation.h"

#include "core/LocalTime.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdio>

namespace analysis {

namespace {
constexpr std::array<QLatin1StringView, 15> kDescriptionPhrases = {
    QLatin1StringView("payment"),          QLatin1StringView("autopay"),
    QLatin1StringView("auto pay"),         QLatin1StringView("credit card payment"),
    QLatin1StringView("cc payment"),       QLatin1StringView("transfer"),
    QLatin1StringView("xfer"),             QLatin1StringView("online transfer"),
    QLatin1StringView("mobile transfer"),  QLatin1StringView("withdrawal"),
    QLatin1StringView("payoff"),           QLatin1StringView("balance transfer"),
    QLatin1StringView("payment thank you"), QLatin1StringView("payment received"),
    QLatin1StringView("payment - thank you"),
};
constexpr std::array<QLatin1StringView, 5> kCategoryPhrases = {
    QLatin1StringView("payment"),          QLatin1StringView("transfer"), QLatin1StringView("credit card payment"),
    QLatin1StringView("internal transfer"), QLatin1StringView("balance transfer"),
};

template <size_t N>
bool containsAny(const QString& lowered, const std::array<QLatin1StringView, N>& phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&lowered](QLatin1StringView phrase) { return lowered.contains(phrase); });
}

const QString& uncategorized()
{
    static const QString text = QStringLiteral("Uncategorized");
    return text;
}
} // namespace

QString categoryKey(const core::Transaction& t)
{
    return t.category().isEmpty() ? uncategorized() : t.category();
}

bool isPaymentOrTransfer(const core::Transaction& t)
{
    return containsAny(t.description().toLower(), kDescriptionPhrases) ||
           containsAny(t.category().toLower(), kCategoryPhrases);
}

core::TransactionList excludePaymentsAndTransfers(const core::TransactionList& transactions)
{
    core::TransactionList kept;
    kept.reserve(transactions.size());
    for (const core::Transaction& t : transactions) {
        if (!isPaymentOrTransfer(t)) {
            kept.append(t);
        }
    }
    return kept;
}

QList<CategoryTotal> totalsByCategory(const core::TransactionList& transactions, bool includeAll)
{
    const core::TransactionList input = includeAll ? transactions : excludePaymentsAndTransfers(transactions);
    QList<CategoryTotal> rows;
    QHash<QString, qsizetype> index;
    for (const core::Transaction& t : input) {
        const QString key = categoryKey(t);
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, rows.size());
            rows.append({key, 0, 0, 0});
        }
        CategoryTotal& row = rows[*it];
        row.total += spendOf(t);
        ++row.count;
    }
    double sum = 0;
    for (const CategoryTotal& row : rows) {
        sum += row.total;
    }
    for (CategoryTotal& row : rows) {
        row.percentage = sum == 0 ? 0 : row.total / sum * 100;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CategoryTotal& a, const CategoryTotal& b) { return a.total > b.total; });
    return rows;
}

double MonthlyTotal::categoryAmount(const QString& category) const
{
    for (const CategoryAmount& c : categories) {
        if (c.category == category) {
            return c.amount;
        }
    }
    return 0;
}

QList<MonthlyTotal> totalsByMonth(const core::TransactionList& transactions, bool includeAll)
{
    const core::TransactionList input = includeAll ? transactions : excludePaymentsAndTransfers(transactions);
    QList<MonthlyTotal> rows;
    QHash<QString, qsizetype> index;
    for (const core::Transaction& t : input) {
        const QString key = monthKey(t.date());
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, rows.size());
            rows.append({key, 0, {}});
        }
        MonthlyTotal& row = rows[*it];
        const double spend = spendOf(t);
        row.total += spend;
        const QString category = categoryKey(t);
        auto entry = std::find_if(row.categories.begin(), row.categories.end(),
                                  [&category](const CategoryAmount& c) { return c.category == category; });
        if (entry == row.categories.end()) {
            row.categories.append({category, 0});
            entry = row.categories.end() - 1;
        }
        entry->amount += spend;
    }
    std::sort(rows.begin(), rows.end(), [](const MonthlyTotal& a, const MonthlyTotal& b) { return a.month < b.month; });
    return rows;
}

double totalSpending(const core::TransactionList& transactions, bool includeAll)
{
    double sum = 0;
    for (const core::Transaction& t : transactions) {
        if (includeAll || !isPaymentOrTransfer(t)) {
            sum += spendOf(t);
        }
    }
    return sum;
}

std::optional<DateRange> dateRange(const core::TransactionList& transactions)
{
    if (transactions.isEmpty()) {
        return std::nullopt;
    }
    DateRange range{transactions.front().date(), transactions.front().date()};
    for (const core::Transaction& t : transactions) {
        range.start = std::min(range.start, t.date());
        range.end = std::max(range.end, t.date());
    }
    return range;
}

QString monthKey(qint64 ms)
{
    const core::LocalDateTime local = core::toLocal(ms);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d", local.year, local.month);
    return QString::fromLatin1(buf, n);
}

} // namespace analysis
