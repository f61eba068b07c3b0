#pragma once

#include "core/Transaction.h"

#include <QStringList>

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
    // What the user should know about lines or parts of the file that were left out, one
    // sentence each ("Skipped 2 lines without a date in bank.ofx"). Shown with the review.
    QStringList notes;
    // The file names the institution of its lines itself (an OFX file's FI organisation), so
    // there is nothing to confirm.
    bool institutionStated = false;
    // The layout the reader recognised, in a few words ("debit and credit columns"), for the
    // record of an import.
    QString layout;
};

} // namespace import
