/*
 * Turns an undo request into the restored list and the confirmation text the page shows.
 */
#include "categorization/UndoSlot.h"

namespace categorization {

QString undoConfirmation(CategoryOperation operation, const QString& name)
{
    switch (operation) {
    case CategoryOperation::Merge:
        return QStringLiteral("Merge undone");
    case CategoryOperation::Rename:
        return QStringLiteral("Restored name \"") + name + u'"';
    case CategoryOperation::Delete:
        return QStringLiteral("Restored category \"") + name + u'"';
    case CategoryOperation::Move:
        return QStringLiteral("Move undone");
    case CategoryOperation::Compact:
        return QStringLiteral("Compact undone");
    }
    // Reached only for a value outside the enum's five cases, and gives an empty text.
    return {};
}

std::optional<UndoOutcome> undo(UndoSlot& slot, CategoryOperation operation, const QString& name)
{
    // take() empties the slot, so a second undo from the same notification gives nothing.
    auto snapshot = slot.take();
    if (!snapshot) {
        return std::nullopt;
    }
    return UndoOutcome{std::move(*snapshot), undoConfirmation(operation, name)};
}

} // namespace categorization
