#pragma once

#include "core/Transaction.h"

#include <QString>
#include <QStringList>

namespace categorization {

// The rules of the inline category editor of one line, apart from its widgets.

// The names offered under the input: the first five of `allCategories`, in its order, that contain the
// input ignoring letter case; none while the input is empty or equals the line's category.
QStringList categorySuggestions(const QStringList& allCategories, const QString& input, const QString& current);
inline constexpr int kMaxSuggestions = 5;

enum class EditorCommit {
    Discard,    // empty or unchanged: end editing, restore the input
    Update,     // call onUpdate with the line's id and the value
    AskForBulk, // hold the value and ask "Apply to Similar Transactions?"
};
// What committing `value` (as typed, not trimmed) does.
EditorCommit editorCommit(const QString& value, const QString& current, bool hostOffersBulk);

// `allCategories` of the Dashboard table: the distinct effective categories of the committed list,
// sorted by UTF-16 code unit.
QStringList dashboardCategoryOptions(const core::TransactionList& committed);
// `allCategories` of the import review table: the distinct non-empty categories of the committed and
// the staged lines together, sorted by UTF-16 code unit.
QStringList importReviewCategoryOptions(const core::TransactionList& committed, const core::TransactionList& staged);

// The committed lines a Dashboard bulk update applies to: description equal ignoring letter case,
// whole text, no trimming (as the store's bulkUpdateByDescription matches).
int countDescriptionMatches(const core::TransactionList& transactions, const QString& description);
// Ids of the staged lines an import review bulk update applies to: description exactly equal.
QStringList idsWithDescription(const core::TransactionList& transactions, const QString& description);

QString updatedMessage(const QString& category);                // "Updated to {c}"
QString bulkUpdatedMessage(int count, const QString& category); // "Updated {n} transactions to {c}"

} // namespace categorization
