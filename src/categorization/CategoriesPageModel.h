#pragma once

#include "categorization/CategoryOperations.h"
#include "categorization/CategorySummaries.h"
#include "categorization/CompactionSession.h"
#include "categorization/UndoSlot.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace categorization {

// The "Undo" of one notification: the slot it was created with, and what its confirmation names.
// It keeps the slot alive, so it still works after the page that posted it has gone.
struct UndoAction
{
    std::shared_ptr<UndoSlot> slot;
    CategoryOperation operation;
    QString name;

    // The list to restore and the confirmation; nothing when the slot is empty.
    std::optional<UndoOutcome> run() const { return undo(*slot, operation, name); }
};

// What an operation of the page hands back: the new committed list for one setTransactions, and the
// success notification with its "Undo".
struct PageOperation
{
    core::TransactionList transactions;
    QString message;
    UndoAction undo;
};

// The state and rules of the Categories page, for one visit: summaries of the committed list, search,
// sort, the expanded card, the merge selection and the undo slot. The page widget draws it, hands every
// change of the committed list to setTransactions(), and applies the lists the operations return.
class CategoriesPageModel final
{
public:
    CategoriesPageModel();

    // Rebuilds the summaries; call with the committed list and after every change of it.
    void setTransactions(const core::TransactionList& transactions);
    // Takes the committed list whose summaries are being built elsewhere (on a worker): the
    // operations act on this list at once, while the summaries stay those of the list before until
    // adoptSummaries() brings its own.
    void setTransactionsAwaitingSummaries(const core::TransactionList& transactions);
    // Takes `summaries`, built by buildCategorySummaries from `from`, if `from` is still the list
    // of the model; false, and nothing changes, when the list has changed since.
    bool adoptSummaries(const core::TransactionList& from, QList<CategorySummary> summaries);
    // Whether the summaries are those of the current list.
    bool summariesCurrent() const { return m_summariesCurrent; }
    const core::TransactionList& transactions() const { return m_transactions; }
    const QList<CategorySummary>& summaries() const { return m_summaries; }
    // The cards to show, in order.
    QList<CategorySummary> visible() const;
    // "{n} categories", counting every summary.
    QString headerBadge() const { return categoryCountBadge(static_cast<int>(m_summaries.size())); }

    const QString& search() const { return m_search; }
    void setSearch(const QString& text) { m_search = text; }
    SummarySortKey sortKey() const { return m_sortKey; }
    void setSortKey(SummarySortKey key) { m_sortKey = key; }
    SortDirection sortDirection() const { return m_direction; }
    void toggleSortDirection();

    // The expanded card, or an empty text.
    const QString& expanded() const { return m_expanded; }
    // Expands `name` and collapses any other; on the expanded card, collapses it.
    void toggleExpanded(const QString& name);

    // The merge selection, in the order names were ticked.
    const QStringList& selection() const { return m_selection; }
    void setSelected(const QString& name, bool selected);
    bool isSelected(const QString& name) const { return m_selection.contains(name); }
    // The error to show instead of opening the merge dialog, when fewer than two are selected.
    std::optional<QString> mergeGuard() const;
    QString defaultMergeTarget() const { return categorization::defaultMergeTarget(m_selection, m_summaries); }
    // Merges the selection into `target`; empties the selection. Nothing without a target.
    std::optional<PageOperation> merge(const QString& target);
    // Nothing when the trimmed name is empty or unchanged (the dialog just closes).
    std::optional<PageOperation> rename(const QString& oldName, const QString& input);
    // Resets `name` to "Uncategorized" and drops it from the selection.
    PageOperation remove(const QString& name);
    // Nothing without a target or onto the source itself.
    std::optional<PageOperation> move(const QString& description, const QString& source, const QString& target);
    // The "Compact" of the dialog; nothing when no group is chosen.
    std::optional<PageOperation> compact(const CompactionSession& session);

    // The slot this visit's notifications share.
    const std::shared_ptr<UndoSlot>& undoSlot() const { return m_undo; }

private:
    PageOperation finish(core::TransactionList transactions, QString message, CategoryOperation operation,
                         const QString& name);

    core::TransactionList m_transactions;
    QList<CategorySummary> m_summaries;
    bool m_summariesCurrent = true;
    QString m_search;
    SummarySortKey m_sortKey = SummarySortKey::Count;
    SortDirection m_direction = SortDirection::Descending;
    QString m_expanded;
    QStringList m_selection;
    std::shared_ptr<UndoSlot> m_undo;
};

} // namespace categorization
