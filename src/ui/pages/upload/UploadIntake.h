#pragma once

#include "core/Clock.h"
#include "core/Transaction.h"

#include <QStringList>

namespace ui {

// What reading the files of one intake gave: every line in file order, or the first failure.
struct IntakeOutcome
{
    bool ok = true;
    QString error; // the failure's message; may be empty
    core::TransactionList lines;
    bool signFlipped = false;
};

// The paths among `paths` whose names are statement files, in their order.
QStringList statementFiles(const QStringList& paths);

// Reads and parses each file, PDF by its name and everything else as UTF-8 CSV text. Stops at the
// first file that cannot be read or parsed. Touches nothing but the files: safe on a worker thread.
IntakeOutcome readStatementFiles(const QStringList& paths, const core::Clock& clock);

} // namespace ui
