#pragma once

#include "core/Transaction.h"

namespace import {

// What a statement reader gives back, whichever file format it read.
struct StatementResult
{
    core::TransactionList transactions;
    // The layout prints money out as positive, so every amount was negated on reading.
    bool signFlipped = false;
    // When no line was read: what the file lacked, in a few words for the diagnostic log ("no
    // date column", "every one of the 12 rows was dropped ..."). Empty when lines were read.
    QString noLinesReason;
};

} // namespace import
