#pragma once

#include "cli/Output.h"
#include "core/Transaction.h"

namespace cli {

// The records in their stored JSON form, "[{…},{…}]", written a few hundred records at a time.
void writeTransactions(Output& out, const core::TransactionList& transactions);

} // namespace cli
