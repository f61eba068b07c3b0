/*
 * Pure functions of the Categories page: filtering and sorting of summaries, the merge, rename,
 * delete and move transformations, and the texts shown for them. Each transformation copies the
 * whole list and changes only the category of matching lines, keeping their order. Merge and move
 * match on the effective category, where an empty category counts as "Uncategorized". Rename and
 * delete match the stored category exactly. The texts are built from counts and names the page
 * passes in, with category and description names set in double quotes.
 */
#include "categorization/CategoryOperations.h"

#include "categorization/CategoryNames.h"
#include "categorization/FixedText.h"
#include "categorization/JsText.h"

#include <QSet>

#include <algorithm>

namespace categorization {

namespace {
QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// Returns -1, 0 or 1, so visibleSummaries can flip the order by multiplying with a sign.
int compareSummaries(const CategorySummary& a, const CategorySummary& b, SummarySortKey key)
{
    switch (key) {
    case SummarySortKey::Name:
        return QString::localeAwareCompare(a.name, b.name);
    case SummarySortKey::Total:
        return a.total < b.total ? -1 : (a.total > b.total ? 1 : 0);
    case SummarySortKey::Count:
        // Count also serves as the fallback after the switch.
        break;
    }
    return a.count < b.count ? -1 : (a.count > b.count ? 1 : 0);
}

bool matchesSearch(const CategorySummary& summary, const QString& needle)
{
    // `needle` arrives lower-cased; a match in the name or in any one description is enough.
    if (summary.name.toLower().contains(needle)) {
        return true;
    }
    return std::any_of(summary.descriptions.begin(), summary.descriptions.end(),
                       [&](const DescriptionCount& d) { return d.description.toLower().contains(needle); });
}
} // namespace

QList<CategorySummary> visibleSummaries(const QList<CategorySummary>& summaries, const QString& search,
                                        SummarySortKey key, SortDirection direction)
{
    QList<CategorySummary> shown;
    if (search.isEmpty()) {
        shown = summaries;
    } else {
        const QString needle = search.toLower();
        for (const CategorySummary& summary : summaries) {
            if (matchesSearch(summary, needle)) {
                shown.append(summary);
            }
        }
    }
    // Counts 3 and 5 compare to -1; descending turns that into 1, which is not below 0, so 5 comes
    // first. Ties give 0 either way, so stable_sort keeps the input order.
    const int sign = direction == SortDirection::Ascending ? 1 : -1;
    std::stable_sort(shown.begin(), shown.end(), [&](const CategorySummary& a, const CategorySummary& b) {
        return sign * compareSummaries(a, b, key) < 0;
    });
    return shown;
}

bool canDeleteCategory(const QString& name)
{
    // An exact comparison: a category stored as "uncategorized" still gets a delete button.
    return name != kUncategorized;
}

core::TransactionList mergeCategories(const core::TransactionList& transactions, const QStringList& selection,
                                      const QString& target)
{
    const QSet<QString> merged(selection.begin(), selection.end());
    core::TransactionList result = transactions;
    for (core::Transaction& t : result) {
        const QString category = effectiveCategory(t);
        // Lines already in the target are left alone. If "Uncategorized" is selected, lines with
        // an empty category merge too, since they count under that name.
        if (category != target && merged.contains(category)) {
            t.setCategory(target);
        }
    }
    return result;
}

QString defaultMergeTarget(const QStringList& selection, const QList<CategorySummary>& summaries)
{
    QString best;
    // Starting from -1 lets the first selected name win even at a count of 0; the strict > keeps
    // the earliest name on a tie. An empty selection gives an empty text.
    int bestCount = -1;
    for (const QString& name : selection) {
        const CategorySummary* summary = findSummary(summaries, name);
        const int count = summary ? summary->count : 0;
        if (count > bestCount) {
            best = name;
            bestCount = count;
        }
    }
    return best;
}

std::optional<RenameResult> renameCategory(const core::TransactionList& transactions, const QString& oldName,
                                           const QString& input)
{
    QString newName = jsTrimmed(input);
    // Compared after trimming, so " Food " as the new name of "Food" gives nothing.
    if (newName.isEmpty() || newName == oldName) {
        return std::nullopt;
    }
    RenameResult result{transactions, newName};
    for (core::Transaction& t : result.transactions) {
        // Stored category only: renaming "Uncategorized" leaves the lines whose category is empty
        // as they are.
        if (t.category() == oldName) {
            t.setCategory(newName);
        }
    }
    return result;
}

core::TransactionList deleteCategory(const core::TransactionList& transactions, const QString& name)
{
    core::TransactionList result = transactions;
    for (core::Transaction& t : result) {
        // Also exact: a line stored as "uncategorized" is not touched when deleting
        // "Uncategorized".
        if (t.category() == name) {
            t.setCategory(QString(kUncategorized));
        }
    }
    return result;
}

namespace {
bool isMoveMatch(const core::Transaction& t, const QString& lowerDescription, const QString& source)
{
    // Both conditions must hold: effective category exactly `source`, and whole description equal
    // after lower-casing.
    return effectiveCategory(t) == source && t.description().toLower() == lowerDescription;
}
} // namespace

int moveMatchCount(const core::TransactionList& transactions, const QString& description, const QString& source)
{
    const QString lower = description.toLower();
    return static_cast<int>(std::count_if(transactions.begin(), transactions.end(),
                                          [&](const core::Transaction& t) { return isMoveMatch(t, lower, source); }));
}

std::optional<core::TransactionList> moveDescription(const core::TransactionList& transactions,
                                                     const QString& description, const QString& source,
                                                     const QString& target)
{
    // Case-sensitive: moving from "Food" to "food" goes ahead.
    if (target.isEmpty() || target == source) {
        return std::nullopt;
    }
    const QString lower = description.toLower();
    core::TransactionList result = transactions;
    for (core::Transaction& t : result) {
        if (isMoveMatch(t, lower, source)) {
            t.setCategory(target);
        }
    }
    return result;
}

QList<CategorySummary> moveTargets(const QList<CategorySummary>& summaries, const QString& source)
{
    QList<CategorySummary> targets;
    for (const CategorySummary& summary : summaries) {
        // Case-sensitive, so only the source's own card is left out.
        if (summary.name != source) {
            targets.append(summary);
        }
    }
    return targets;
}

QString categoryCountBadge(int categories)
{
    return QString::number(categories) + QStringLiteral(" categories");
}

QString transactionCountBadge(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" txn") : QStringLiteral(" txns"));
}

QString spendingText(double total)
{
    return u'$' + fixedText(total, 2);
}

QString descriptionsCaption(int distinctDescriptions)
{
    return QStringLiteral("Descriptions mapped to this category (%1)").arg(distinctDescriptions);
}

QString descriptionCountBadge(int count)
{
    return QString::number(count) + u'x';
}

QString categoryOptionText(const QString& name, int count)
{
    return name + QStringLiteral(" (%1 txns)").arg(count);
}

QString mergeButtonText(int selected)
{
    return QStringLiteral("Merge %1").arg(selected);
}

QString mergeButtonAccessibleName(int selected)
{
    return QStringLiteral("Merge %1 selected categories").arg(selected);
}

QString mergeMessage(int selected, const QString& target)
{
    // The target counts among the selected: 3 selected gives "Merged 2 categories into "Food"".
    const int merged = selected - 1;
    return QStringLiteral("Merged %1 %2 into ")
               .arg(merged)
               .arg(merged == 1 ? QStringLiteral("category") : QStringLiteral("categories")) +
           quoted(target);
}

QString renameDescription(const QString& oldName)
{
    return QStringLiteral("All transactions in ") + quoted(oldName) +
           QStringLiteral(" will be updated to the new name.");
}

QString renameMessage(const QString& oldName, const QString& newName)
{
    return QStringLiteral("Renamed ") + quoted(oldName) + QStringLiteral(" to ") + quoted(newName);
}

QString deleteTitle(const QString& name)
{
    return QStringLiteral("Delete category ") + quoted(name) + u'?';
}

QString deleteText(int count)
{
    // Always "transactions", even for a count of 1.
    return QStringLiteral("This will reset %1 transactions to \"Uncategorized\". You can undo this action from the "
                          "toast notification.")
        .arg(count);
}

QString deleteMessage(int count)
{
    return QStringLiteral("Reset %1 transactions to \"Uncategorized\"").arg(count);
}

QString moveText(const QString& description, const QString& category)
{
    return QStringLiteral("Move all ") + quoted(description) + QStringLiteral(" transactions from ") +
           quoted(category) + QStringLiteral(" to a different category.");
}

QString moveMatchBadge(int matches)
{
    return QString::number(matches) + QStringLiteral(" match");
}

QString moveMessage(int matches, const QString& description, const QString& target)
{
    // moveMessage(1, "Cafe", "Food") gives "Moved 1 "Cafe" txn to "Food"".
    return QStringLiteral("Moved %1 ").arg(matches) + quoted(description) +
           (matches == 1 ? QStringLiteral(" txn to ") : QStringLiteral(" txns to ")) + quoted(target);
}

} // namespace categorization
