#pragma once

#include "categorization/CategoryPrediction.h"
#include "core/Transaction.h"

namespace categorization {

// An automatic run works on the list as it was when it started, while the user may go on editing
// and deleting lines. This folds the run's result into the list as it is now:
// - a line the run categorised takes the run's category only when it is still there and exactly as
//   the run saw it; a line changed or deleted meanwhile keeps that change;
// - lines added meanwhile stay, and the order is the current list's;
// - a failed entry stays only while its line is still there and still uncategorised.
// `categorized` counts the categories taken over; `skipped` the failed entries kept. `started` is the
// list the run was given, in the order of `result.transactions`.
AutoCategorizeResult mergeRunResult(const core::TransactionList& started, AutoCategorizeResult result,
                                    const core::TransactionList& current);

} // namespace categorization
