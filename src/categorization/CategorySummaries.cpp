/*
 * Groups a transaction list into one summary per effective category in a single pass, counting
 * lines, summing spending and tallying each distinct description. Two hash indexes find a
 * summary's position and, per category, a description's position, so each line costs constant
 * lookups. The descriptionIndex vector runs parallel to the summaries list until the final sort,
 * which must come after the loop. Summaries end up by line count descending, ties in order of
 * first appearance.
 */
#include "categorization/CategorySummaries.h"

#include "categorization/CategoryNames.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace categorization {

QList<CategorySummary> buildCategorySummaries(const core::TransactionList& transactions)
{
    QList<CategorySummary> summaries;
    // The value stored for a name is its position in `summaries` and also in descriptionIndex;
    // both hold only until the sort below reorders the list.
    QHash<QString, qsizetype> summaryIndex;
    std::vector<QHash<QString, qsizetype>> descriptionIndex;
    for (const core::Transaction& t : transactions) {
        const QString name = effectiveCategory(t);
        auto it = summaryIndex.constFind(name);
        if (it == summaryIndex.constEnd()) {
            it = summaryIndex.insert(name, summaries.size());
            summaries.append({name, 0, 0.0, {}});
            descriptionIndex.emplace_back();
        }
        CategorySummary& summary = summaries[it.value()];
        ++summary.count;
        if (t.amount() < 0) {
            // Only negative amounts count, as positive spending: amounts -12.5 and 40 give a total
            // of 12.5.
            summary.total += -t.amount();
        }
        auto& descriptions = descriptionIndex[static_cast<size_t>(it.value())];
        // Descriptions are grouped exactly, case-sensitively and without trimming.
        const auto d = descriptions.constFind(t.description());
        if (d == descriptions.constEnd()) {
            descriptions.insert(t.description(), summary.descriptions.size());
            summary.descriptions.append({t.description(), 1});
        } else {
            ++summary.descriptions[d.value()].count;
        }
    }
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const CategorySummary& a, const CategorySummary& b) { return a.count > b.count; });
    return summaries;
}

const CategorySummary* findSummary(const QList<CategorySummary>& summaries, const QString& name)
{
    for (const CategorySummary& summary : summaries) {
        if (summary.name == name) {
            // Returns the first match; the pointer is into `summaries` and holds only while that
            // list is unchanged.
            return &summary;
        }
    }
    return nullptr;
}

DescriptionCounts sortedByCount(DescriptionCounts descriptions)
{
    std::stable_sort(descriptions.begin(), descriptions.end(),
                     [](const DescriptionCount& a, const DescriptionCount& b) { return a.count > b.count; });
    return descriptions;
}

} // namespace categorization
