#pragma once

#include "core/Transaction.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace analysis {

// What a line adds to spending: the size of money going out, else nothing.
inline double spendOf(const core::Transaction& t)
{
    return t.amount() < 0 ? -t.amount() : 0.0;
}

// The category a line is totalled under: its own, or "Uncategorized" when it has none.
QString categoryKey(const core::Transaction& t);

bool isPaymentOrTransfer(const core::Transaction& t);
core::TransactionList excludePaymentsAndTransfers(const core::TransactionList& transactions);

struct CategoryTotal
{
    QString category;
    double total = 0;
    int count = 0;
    double percentage = 0;
};

struct CategoryAmount
{
    QString category;
    double amount = 0;
};

struct MonthlyTotal
{
    QString month; // "2024-03"
    double total = 0;
    QList<CategoryAmount> categories; // first-seen order
    double categoryAmount(const QString& category) const;
};

struct DateRange
{
    qint64 start;
    qint64 end;
};

// Without includeAll, payments and transfers are left out first.
QList<CategoryTotal> totalsByCategory(const core::TransactionList& transactions, bool includeAll = false);
// Category rows in first-seen order with their totals and counts made: sets the shares and puts the
// largest spend first (rows of equal spend keep their order).
void finishCategoryTotals(QList<CategoryTotal>& rows);
QList<MonthlyTotal> totalsByMonth(const core::TransactionList& transactions, bool includeAll = false);
double totalSpending(const core::TransactionList& transactions, bool includeAll = false);
std::optional<DateRange> dateRange(const core::TransactionList& transactions);

// The figures of totalsByCategory, totalsByMonth, totalSpending and dateRange made in one pass,
// a line at a time, so that the lines need not be kept: the same sums in the same order.
class SpendingTotals
{
public:
    // Which of the per-category and per-month figures are kept; a caller that wants one spares
    // the lines the other's work (the month of a line is a zone conversion).
    enum Figures { ByCategory = 1, ByMonth = 2, All = ByCategory | ByMonth };
    explicit SpendingTotals(bool includeAll, Figures figures = All)
        : m_includeAll(includeAll)
        , m_figures(figures)
    {
    }
    void add(const core::Transaction& t);
    // Each is made once, after the last line, and only if its figures were kept.
    QList<CategoryTotal> takeByCategory();
    QList<MonthlyTotal> takeByMonth();
    double spending() const { return m_spending; }
    std::optional<DateRange> dateRange() const { return m_range; }

private:
    bool m_includeAll;
    Figures m_figures;
    QList<CategoryTotal> m_categories;
    QHash<QString, qsizetype> m_categoryIndex;
    QList<MonthlyTotal> m_months;
    // Keyed by year * 12 + month, so that no text is made for a line whose month is known.
    QHash<int, qsizetype> m_monthIndex;
    double m_spending = 0;
    std::optional<DateRange> m_range;
};

// The local calendar month of an instant, as "YYYY-MM".
QString monthKey(qint64 ms);

} // namespace analysis
