/*
 * Folds an automatic run back into the current list in three steps. First it finds, by id, the
 * positions the run changed. Then it walks a copy of the current list and replaces a line only
 * where it still equals the line the run started from. Last, it keeps only the failures whose id
 * is still uncategorised, and recomputes the counts from what was actually taken over.
 */
#include "categorization/AutoCategorizeMerge.h"

#include "categorization/CategoryNames.h"

#include <QHash>
#include <QSet>

namespace categorization {

AutoCategorizeResult mergeRunResult(const core::TransactionList& started, AutoCategorizeResult result,
                                    const core::TransactionList& current)
{
    // Positions of the lines the run changed, by id. Ids are meant to be unique, but a list read from
    // elsewhere may repeat one, so each position is used once at most.
    QMultiHash<QString, qsizetype> changedById;
    // Taking the smaller size ignores any positions one list has beyond the other.
    const qsizetype count = std::min(started.size(), result.transactions.size());
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (!(result.transactions.at(i) == started.at(i))) {
            changedById.insert(started.at(i).id(), i);
        }
    }

    core::TransactionList merged = current;
    int applied = 0;
    if (!changedById.isEmpty()) {
        for (core::Transaction& line : merged) {
            auto it = changedById.find(line.id());
            while (it != changedById.end() && it.key() == line.id()) {
                // Equality with the started line is the test for "untouched": a line edited in any
                // field keeps the edit. Among repeated ids, the first unused position whose
                // started line matches is taken.
                if (started.at(it.value()) == line) {
                    line = result.transactions.at(it.value());
                    ++applied;
                    // Erasing the used position stops a second line with the same id from taking
                    // it; the break keeps the loop from using the erased iterator.
                    changedById.erase(it);
                    break;
                }
                ++it;
            }
        }
    }

    // Open ids come from the merged list, so a failure whose line was deleted or categorised by
    // hand meanwhile is dropped.
    QSet<QString> openIds;
    for (const core::Transaction& line : merged) {
        if (isUncategorized(line)) {
            openIds.insert(line.id());
        }
    }
    QList<FailedCategorization> failed;
    for (FailedCategorization& entry : result.failed) {
        if (openIds.contains(entry.transaction.id())) {
            failed.append(std::move(entry));
        }
    }

    result.transactions = std::move(merged);
    // Only the categories actually taken over count, which may be fewer than the run categorised.
    result.categorized = applied;
    result.failed = std::move(failed);
    result.skipped = static_cast<int>(result.failed.size());
    return result;
}

} // namespace categorization
