#pragma once

#include "analysis/Aggregation.h"
#include "analysis/AnalyticsModel.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>

#include <vector>

namespace analysis {

// The name a category travels under in a route segment: percent-decoded, where the escapes form
// UTF-8; a "%" that starts no escape stays as it is.
QString categoryNameFromRoute(const QString& segment);
// The location of a category's own page: "/category/" and the name with everything but letters,
// digits and "-._~" escaped.
QString categoryLocation(const QString& name);

// The sort keys of a category's table, taken out of its lines once. A sort of many thousand lines
// then compares numbers held side by side instead of reaching into every line for each comparison,
// and a sort by description compares texts only among the distinct descriptions.
class LineSortKeys
{
public:
    LineSortKeys() = default;
    explicit LineSortKeys(const core::TransactionList& lines);

    // Positions 0..n-1 of the lines in the order of column "date" (date-time), "description"
    // (compareText) or "amount", exactly as sortedRowOrder gives it with a comparison of those
    // values: stable, so equal keys keep list order, and the comparison reversed for "desc". Any
    // other column keeps list order.
    QList<int> order(const QString& column, const QString& dir) const;

private:
    std::vector<double> m_dates;
    std::vector<double> m_amounts;
    std::vector<int> m_descriptionRanks; // equal ranks for descriptions compareText holds equal
};

// What the page of one category shows, from the committed list.
struct CategoryDetail
{
    QString name;
    core::TransactionList lines; // without payments and transfers, the category's exactly; store order
    QList<MonthlyTotal> monthRows;
    qsizetype spendingCount = 0;
    double totalSpent = 0;
    double averageTransaction = 0;
    double averagePerMonth = 0;
    QList<MerchantTotal> topMerchants; // the first 10 descriptions by spend
    LineSortKeys sortKeys;             // of `lines`, for the table

    // False when the name is empty or no line is left: the page then only says so.
    bool found() const { return !name.isEmpty() && !lines.isEmpty(); }
    // "2 transactions · $30.00 total"
    QString headerText() const;
    // 36 pixels per merchant, at least 200.
    int merchantChartHeight() const;
};

CategoryDetail categoryDetail(const core::TransactionList& committed, const QString& name);

} // namespace analysis
