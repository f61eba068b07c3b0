/*
 * Rules of the inline category editor: which suggestions to offer, what committing a value does,
 * which names feed the editor on the Dashboard and in import review, which lines a bulk update
 * reaches, and the confirmation texts. Every function here is free-standing and takes lists and
 * strings by value or const reference, so callers combine them as their view needs.
 */
#include "categorization/CategoryEditing.h"

#include "categorization/CategoryNames.h"

#include <QSet>

#include <algorithm>

namespace categorization {

QStringList categorySuggestions(const QStringList& allCategories, const QString& input, const QString& current)
{
    QStringList suggestions;
    // Nothing is offered before typing starts or while the input still equals the line's category.
    if (input.isEmpty() || input == current) {
        return suggestions;
    }
    // The needle is lowered once. Input "fo" matches both "Food" and "Comfort", and they keep
    // their order in allCategories.
    const QString needle = input.toLower();
    for (const QString& name : allCategories) {
        if (name.toLower().contains(needle)) {
            suggestions.append(name);
            // Stops at kMaxSuggestions, so later matches are never shown.
            if (suggestions.size() == kMaxSuggestions) {
                break;
            }
        }
    }
    return suggestions;
}

EditorCommit editorCommit(const QString& value, const QString& current, bool hostOffersBulk)
{
    // The value is not trimmed, so " Food" against "Food" counts as a change.
    if (value.isEmpty() || value == current) {
        return EditorCommit::Discard;
    }
    return hostOffersBulk ? EditorCommit::AskForBulk : EditorCommit::Update;
}

namespace {
QStringList sortedDistinct(QSet<QString> names)
{
    // QSet has no defined order, so the sort makes the result repeatable. QString's operator<
    // compares UTF-16 units, which puts "Zoo" before "apple".
    QStringList list(names.begin(), names.end());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

QStringList dashboardCategoryOptions(const core::TransactionList& committed)
{
    QSet<QString> names;
    for (const core::Transaction& t : committed) {
        // Empty categories count as "Uncategorized" here.
        names.insert(effectiveCategory(t));
    }
    return sortedDistinct(std::move(names));
}

QStringList importReviewCategoryOptions(const core::TransactionList& committed, const core::TransactionList& staged)
{
    QSet<QString> names;
    for (const core::TransactionList* list : {&committed, &staged}) {
        for (const core::Transaction& t : *list) {
            // Unlike the Dashboard list, empty categories are skipped rather than shown as
            // "Uncategorized".
            if (!t.category().isEmpty()) {
                names.insert(t.category());
            }
        }
    }
    return sortedDistinct(std::move(names));
}

int countDescriptionMatches(const core::TransactionList& transactions, const QString& description)
{
    const QString lower = description.toLower();
    return static_cast<int>(std::count_if(transactions.begin(), transactions.end(), [&](const core::Transaction& t) {
        return t.description().toLower() == lower;
    }));
}

QStringList idsWithDescription(const core::TransactionList& transactions, const QString& description)
{
    QStringList ids;
    QSet<QString> seen;
    for (const core::Transaction& t : transactions) {
        // Exact, case-sensitive match; `seen` lists each id once, in the order of its first line.
        if (t.description() == description && !seen.contains(t.id())) {
            seen.insert(t.id());
            ids.append(t.id());
        }
    }
    return ids;
}

QString updatedMessage(const QString& category)
{
    return QStringLiteral("Updated to ") + category;
}

QString bulkUpdatedMessage(int count, const QString& category)
{
    // bulkUpdatedMessage(3, "Food") gives "Updated 3 transactions to Food"; a count of 1 takes
    // "transaction".
    return QStringLiteral("Updated %1 %2 to ")
               .arg(count)
               .arg(count == 1 ? QStringLiteral("transaction") : QStringLiteral("transactions")) +
           category;
}

} // namespace categorization
