#pragma once

#include "analysis/Aggregation.h"
#include "analysis/AnalyticsModel.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>

namespace analysis {

// The name a category travels under in a route segment: percent-decoded, where the escapes form
// UTF-8; a "%" that starts no escape stays as it is.
QString categoryNameFromRoute(const QString& segment);
// The location of a category's own page: "/category/" and the name with everything but letters,
// digits and "-._~" escaped.
QString categoryLocation(const QString& name);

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

    // False when the name is empty or no line is left: the page then only says so.
    bool found() const { return !name.isEmpty() && !lines.isEmpty(); }
    // "2 transactions · $30.00 total"
    QString headerText() const;
    // 36 pixels per merchant, at least 200.
    int merchantChartHeight() const;
};

CategoryDetail categoryDetail(const core::TransactionList& committed, const QString& name);

} // namespace analysis
