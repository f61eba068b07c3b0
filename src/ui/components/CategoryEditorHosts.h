#pragma once

#include <QStringList>

namespace persistence {
class TransactionStore;
}

namespace ui {

class CategoryEditor;
class Notifications;

// The two ways a table hosts CategoryEditor: what it offers as suggestions and what a commit does.

// A line of the committed list (the Dashboard's table): updates the store's line or, with "Apply to
// All Similar", every committed line with that description in any letter case, and says so.
void hostOnCommittedList(CategoryEditor& editor, persistence::TransactionStore& store, Notifications& notifications);
QStringList committedListCategories(const persistence::TransactionStore& store);

// A staged line of an import under review: updates staged lines only (the bulk action those with an
// identical description), silently.
void hostOnStagedList(CategoryEditor& editor, persistence::TransactionStore& store);
QStringList stagedListCategories(const persistence::TransactionStore& store);

} // namespace ui
