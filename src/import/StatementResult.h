#pragma once

#include "core/Transaction.h"

namespace import {

// What a statement reader gives back, whichever file format it read.
struct StatementResult
{
    core::TransactionList transactions;
    // The layout prints money out as positive, so every amount was negated on reading.
    bool signFlipped = false;
};

} // namespace import
