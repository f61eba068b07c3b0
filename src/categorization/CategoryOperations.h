#pragma once

#include "categorization/CategorySummaries.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace categorization {

// The bulk operations of the Categories page and the texts they show. Each operation returns the whole
// new committed list, for one setTransactions (one save, one backup); the page stores the list as it was
// in its UndoSlot first. Category names are compared case-sensitively throughout.

enum class SummarySortKey {
    Count,
    Total,
    Name,
};
enum class SortDirection {
    Descending,
    Ascending,
};

// The cards to show: with a non-empty search, the summaries whose name or any description contains it
// (ignoring letter case); sorted stably by the key (names by the platform's collation), so equal keys
// keep the order of `summaries`.
QList<CategorySummary> visibleSummaries(const QList<CategorySummary>& summaries, const QString& search,
                                        SummarySortKey key, SortDirection direction);

// "Uncategorized" has no delete button.
bool canDeleteCategory(const QString& name);

// Merge: every line whose effective category is in `selection` and is not `target` gets `target`.
core::TransactionList mergeCategories(const core::TransactionList& transactions, const QStringList& selection,
                                      const QString& target);
// The preselected target: the selected category with the most lines, the first selected on a tie.
QString defaultMergeTarget(const QStringList& selection, const QList<CategorySummary>& summaries);

struct RenameResult
{
    core::TransactionList transactions;
    QString newName; // trimmed
};
// Rename: every line whose stored category is exactly `oldName` gets the trimmed input. Nothing when the
// trimmed input is empty or equals `oldName`. Renaming onto an existing name joins the two.
std::optional<RenameResult> renameCategory(const core::TransactionList& transactions, const QString& oldName,
                                           const QString& input);

// Delete: every line whose stored category is exactly `name` becomes "Uncategorized".
core::TransactionList deleteCategory(const core::TransactionList& transactions, const QString& name);

// Lines a move takes: effective category `source`, description equal to `description` ignoring case.
int moveMatchCount(const core::TransactionList& transactions, const QString& description, const QString& source);
// Move: those lines get `target`. Nothing when `target` is empty or is `source`.
std::optional<core::TransactionList> moveDescription(const core::TransactionList& transactions,
                                                     const QString& description, const QString& source,
                                                     const QString& target);
// The categories a description can move to: every other summary, in summary order.
QList<CategorySummary> moveTargets(const QList<CategorySummary>& summaries, const QString& source);

// Texts of the page; names in braces are inserted.
QString categoryCountBadge(int categories);                 // "{n} categories"
QString transactionCountBadge(int count);                   // "{n} txns", "1 txn"
QString spendingText(double total);                         // "$1234.50"
QString descriptionsCaption(int distinctDescriptions);      // "Descriptions mapped to this category ({d})"
QString descriptionCountBadge(int count);                   // "{n}x"
QString categoryOptionText(const QString& name, int count); // "{name} ({count} txns)"
QString mergeButtonText(int selected);                      // "Merge {k}"
QString mergeButtonAccessibleName(int selected);            // "Merge {k} selected categories"
QString mergeMessage(int selected, const QString& target);
QString renameDescription(const QString& oldName);
QString renameMessage(const QString& oldName, const QString& newName);
QString deleteTitle(const QString& name);
QString deleteText(int count);
QString deleteMessage(int count);
QString moveText(const QString& description, const QString& category);
QString moveMatchBadge(int matches); // "{m} match"
QString moveMessage(int matches, const QString& description, const QString& target);

inline constexpr QLatin1StringView kMergeNeedsTwo{"Select at least 2 categories to merge"};
inline constexpr QLatin1StringView kNoCategoriesMatch{"No categories match your search."};

} // namespace categorization
