/*
 * Wires a CategoryEditor to the TransactionStore through its two handlers: committed-list hosts
 * change stored lines and report through Notifications, staged-list hosts change pending lines
 * only. The suggestion lists come from the matching categorization helpers over the store's
 * current data.
 */
#include "ui/components/CategoryEditorHosts.h"

#include "categorization/CategoryEditing.h"
#include "persistence/TransactionStore.h"
#include "ui/components/CategoryEditor.h"
#include "ui/shell/Notifications.h"

namespace ui {

namespace {
core::TransactionChanges categoryChange(const QString& category)
{
    core::TransactionChanges changes;
    changes.setCategory(category);
    return changes;
}
} // namespace

void hostOnCommittedList(CategoryEditor& editor, persistence::TransactionStore& store, Notifications& notifications)
{
    // The lambdas capture store and notifications by reference, so both must outlive the editor.
    editor.setOnUpdate([&store, &notifications](const QString& id, const QString& category) {
        store.updateTransaction(id, categoryChange(category));
        notifications.success(categorization::updatedMessage(category));
    });
    editor.setOnBulkUpdate([&store, &notifications](const QString& description, const QString& category) {
        // Counted before the bulk update, so the message reports how many lines matched the data
        // as it was.
        const int count = categorization::countDescriptionMatches(store.transactions(), description);
        store.bulkUpdateByDescription(description, categoryChange(category));
        notifications.success(categorization::bulkUpdatedMessage(count, category));
    });
}

QStringList committedListCategories(const persistence::TransactionStore& store)
{
    return categorization::dashboardCategoryOptions(store.transactions());
}

void hostOnStagedList(CategoryEditor& editor, persistence::TransactionStore& store)
{
    editor.setOnUpdate([&store](const QString& id, const QString& category) {
        store.updatePendingTransaction(id, categoryChange(category));
    });
    editor.setOnBulkUpdate([&store](const QString& description, const QString& category) {
        // Ids are gathered before any update, so the loop does not read the pending list it is
        // changing.
        const QStringList ids = categorization::idsWithDescription(store.pendingTransactions(), description);
        for (const QString& id : ids) {
            store.updatePendingTransaction(id, categoryChange(category));
        }
    });
}

QStringList stagedListCategories(const persistence::TransactionStore& store)
{
    return categorization::importReviewCategoryOptions(store.transactions(), store.pendingTransactions());
}

} // namespace ui
