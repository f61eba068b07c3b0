#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QString>

namespace categorization {

// One distinct description and the number of lines that carry it.
struct DescriptionCount
{
    QString description;
    int count = 0;
    bool operator==(const DescriptionCount&) const = default;
};
using DescriptionCounts = QList<DescriptionCount>;

// What the Categories page knows about one effective category.
struct CategorySummary
{
    QString name;
    int count = 0;
    double total = 0;               // spending: the sum of |amount| over the lines whose amount is negative
    DescriptionCounts descriptions; // exact description → lines, in order of first appearance
    bool operator==(const CategorySummary&) const = default;
};

// One summary per effective category, built in one pass in list order, then sorted by line count
// (descending, stable: equal counts keep the order in which the categories first appear).
QList<CategorySummary> buildCategorySummaries(const core::TransactionList& transactions);
// The summary named `name`, or nullptr.
const CategorySummary* findSummary(const QList<CategorySummary>& summaries, const QString& name);

// `descriptions` sorted by count, descending and stable.
DescriptionCounts sortedByCount(DescriptionCounts descriptions);

} // namespace categorization
