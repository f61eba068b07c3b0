#pragma once

#include "core/Transaction.h"

#include <QString>

#include <optional>
#include <utility>

namespace categorization {

// The one level of undo of the Categories page: a copy of the whole committed list taken before the
// page's latest operation. Each operation replaces what the slot held; an undo empties it. The page
// shares its slot with the notifications it posts (std::shared_ptr), so their "Undo" keeps working on
// that slot after the page has gone.
class UndoSlot final
{
public:
    void store(core::TransactionList snapshot) { m_snapshot = std::move(snapshot); }
    // The stored list, leaving the slot empty; nothing when it was empty already.
    std::optional<core::TransactionList> take() { return std::exchange(m_snapshot, std::nullopt); }
    bool isEmpty() const { return !m_snapshot.has_value(); }

private:
    std::optional<core::TransactionList> m_snapshot;
};

// The operations of the page, for the confirmation an undo shows.
enum class CategoryOperation {
    Merge,
    Rename,
    Delete,
    Move,
    Compact,
};

// "Merge undone", "Restored name "{name}"" (the old name), "Restored category "{name}"", "Move undone",
// "Compact undone".
QString undoConfirmation(CategoryOperation operation, const QString& name = {});

struct UndoOutcome
{
    core::TransactionList transactions; // for setTransactions
    QString confirmation;
};

// The "Undo" of a notification: takes the list out of `slot`, or nothing when the slot is empty.
std::optional<UndoOutcome> undo(UndoSlot& slot, CategoryOperation operation, const QString& name = {});

} // namespace categorization
