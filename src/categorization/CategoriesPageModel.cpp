/*
 * Holds the state of the Categories page and turns its actions into PageOperation values. Each
 * operation works out the new list with the free functions of CategoryOperations. Only once the
 * operation is known to go ahead does it store the current list in the shared undo slot. It then
 * wraps the new list with its message and an UndoAction on that same slot. The model never
 * replaces m_transactions itself: the caller must feed the returned list back through
 * setTransactions or setTransactionsAwaitingSummaries. Summaries are either rebuilt at once or
 * adopted later, and adoptSummaries refuses them unless they were built from the current list.
 */
#include "categorization/CategoriesPageModel.h"

namespace categorization {

CategoriesPageModel::CategoriesPageModel()
    : m_undo(std::make_shared<UndoSlot>())
{
}

void CategoriesPageModel::setTransactions(const core::TransactionList& transactions)
{
    m_transactions = transactions;
    m_summaries = buildCategorySummaries(transactions);
    m_summariesCurrent = true;
}

void CategoriesPageModel::setTransactionsAwaitingSummaries(const core::TransactionList& transactions)
{
    // An unchanged list whose summaries are current keeps the flag true; without this early
    // return, m_summariesCurrent would drop to false and stay there until some adoptSummaries
    // call.
    if (m_summariesCurrent && transactions == m_transactions) {
        return;
    }
    m_transactions = transactions;
    // m_summaries is left as it was, so visible() and headerBadge() keep showing the previous
    // list's cards in the meantime.
    m_summariesCurrent = false;
}

bool CategoriesPageModel::adoptSummaries(const core::TransactionList& from, QList<CategorySummary> summaries)
{
    // The whole lists are compared. Summaries begun before, say, a merge whose list was then taken
    // by setTransactionsAwaitingSummaries are refused here.
    if (!(from == m_transactions)) {
        return false;
    }
    m_summaries = std::move(summaries);
    m_summariesCurrent = true;
    return true;
}

QList<CategorySummary> CategoriesPageModel::visible() const
{
    return visibleSummaries(m_summaries, m_search, m_sortKey, m_direction);
}

void CategoriesPageModel::toggleSortDirection()
{
    m_direction = m_direction == SortDirection::Descending ? SortDirection::Ascending : SortDirection::Descending;
}

void CategoriesPageModel::toggleExpanded(const QString& name)
{
    // With "Food" expanded, toggling "Food" gives an empty text and toggling "Rent" gives "Rent".
    m_expanded = m_expanded == name ? QString() : name;
}

void CategoriesPageModel::setSelected(const QString& name, bool selected)
{
    // A name is appended once only, so the selection's size counts distinct names, which
    // mergeGuard and merge test against 2.
    if (selected && !m_selection.contains(name)) {
        m_selection.append(name);
    } else if (!selected) {
        m_selection.removeAll(name);
    }
}

std::optional<QString> CategoriesPageModel::mergeGuard() const
{
    if (m_selection.size() < 2) {
        return QString(kMergeNeedsTwo);
    }
    return std::nullopt;
}

PageOperation CategoriesPageModel::finish(core::TransactionList transactions, QString message,
                                          CategoryOperation operation, const QString& name)
{
    // Every UndoAction built here shares m_undo, the one slot of this model.
    return {std::move(transactions), std::move(message), UndoAction{m_undo, operation, name}};
}

std::optional<PageOperation> CategoriesPageModel::merge(const QString& target)
{
    if (target.isEmpty() || m_selection.size() < 2) {
        return std::nullopt;
    }
    // The slot is written only after the guard, so a refused merge leaves in it the list of the
    // previous operation.
    m_undo->store(m_transactions);
    auto merged = mergeCategories(m_transactions, m_selection, target);
    // The size is read before the selection is cleared; mergeMessage reports it minus one, so 3
    // selected gives "Merged 2 categories".
    const int selected = static_cast<int>(m_selection.size());
    m_selection.clear();
    return finish(std::move(merged), mergeMessage(selected, target), CategoryOperation::Merge, target);
}

std::optional<PageOperation> CategoriesPageModel::rename(const QString& oldName, const QString& input)
{
    auto result = renameCategory(m_transactions, oldName, input);
    if (!result) {
        return std::nullopt;
    }
    m_undo->store(m_transactions);
    // Keeps the renamed card open under its new name.
    if (m_expanded == oldName) {
        m_expanded = result->newName;
    }
    return finish(std::move(result->transactions), renameMessage(oldName, result->newName), CategoryOperation::Rename,
                  oldName);
}

PageOperation CategoriesPageModel::remove(const QString& name)
{
    // The count comes from m_summaries, which may still be the previous list's after
    // setTransactionsAwaitingSummaries; a name without a summary reports 0.
    const CategorySummary* summary = findSummary(m_summaries, name);
    const int count = summary ? summary->count : 0;
    // Unlike the other operations, remove has no guard: it always stores and returns a list.
    m_undo->store(m_transactions);
    m_selection.removeAll(name);
    return finish(deleteCategory(m_transactions, name), deleteMessage(count), CategoryOperation::Delete, name);
}

std::optional<PageOperation> CategoriesPageModel::move(const QString& description, const QString& source,
                                                       const QString& target)
{
    // Counted on the same list, and by the same matching rule, that moveDescription changes, so
    // the message reports exactly the lines moved.
    const int matches = moveMatchCount(m_transactions, description, source);
    auto moved = moveDescription(m_transactions, description, source, target);
    if (!moved) {
        return std::nullopt;
    }
    m_undo->store(m_transactions);
    return finish(std::move(*moved), moveMessage(matches, description, target), CategoryOperation::Move, description);
}

std::optional<PageOperation> CategoriesPageModel::compact(const CompactionSession& session)
{
    auto result = session.compact(m_transactions);
    if (!result) {
        return std::nullopt;
    }
    m_undo->store(m_transactions);
    // The undo confirmation names the session's category.
    return finish(std::move(result->transactions), std::move(result->message), CategoryOperation::Compact,
                  session.category());
}

} // namespace categorization
