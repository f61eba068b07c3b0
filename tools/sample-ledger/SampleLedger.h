#pragma once

#include "core/Transaction.h"

namespace sample {

// A household's statement lines over `months` calendar months ending with November 2026: card
// spending in about twenty categories at three institutions, two salaries a month, card payments,
// refunds and some lines without a category. The same arguments always give the same lines, in
// date order; `lines` is the number of spending lines before income and payments are added.
core::TransactionList householdLedger(int lines, int months = 24, unsigned seed = 7);

} // namespace sample
