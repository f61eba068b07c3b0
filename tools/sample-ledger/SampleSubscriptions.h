#pragma once

#include "core/Transaction.h"

namespace sample {

// Repeating charges over `months` calendar months ending with November 2026, to go with
// householdLedger: monthly, yearly, weekly and bi-weekly subscriptions (one whose price went up), a
// utility bill whose amount varies, and a quarterly bill. In date order; ids start with "sub-".
core::TransactionList subscriptionLines(int months = 24);

} // namespace sample
