#pragma once

#include "core/Transaction.h"

#include <QSet>
#include <QStringList>

namespace analysis {

// The key of a statement line: "id:" and the bank's transaction id when the line has one, else
// "fp:" with the local calendar day, the description exactly as stored and the amount as its
// shortest decimal text ("fp:2024-01-15_COFFEE SHOP_-4.5"). Equal "fp:" keys make a line already
// known; an equal "id:" key does so only within one account (analysis::referenceVerdict).
QString duplicateKey(const core::Transaction& t);

// The lines of `parsed` that are not already among `committed` (analysis::duplicateVerdicts), in
// their order. Lines of `parsed` are not compared with each other: two identical new lines both
// stay.
core::TransactionList newLines(const core::TransactionList& committed, const core::TransactionList& parsed);

// The distinct non-empty institutions of the committed list without "Other", in character-code order.
QStringList knownInstitutions(const core::TransactionList& committed);

// The one institution all lines that name one agree on; empty when none or several are named.
QString detectedInstitution(const core::TransactionList& lines);

// Every line with its institution set to `name`; the lines unchanged when `name` is empty.
core::TransactionList withInstitution(core::TransactionList lines, const QString& name);

// Said once per intake when a reader had to negate the amounts of a statement.
QString signFlipNote();

// "Loaded 12 transactions", then " · " and the notes when there are any.
QString loadedMessage(qsizetype count, const QStringList& notes);
// "Found 3 new transactions to review"
QString foundMessage(qsizetype count);

// Whether a file name is one the import takes (".csv", ".pdf", ".ofx", ".qfx" or ".qif" in any
// letter case), and whether it is read as PDF.
bool isStatementFileName(const QString& name);
bool isPdfFileName(const QString& name);

// The file chooser's filter for those names, each extension in any letter case.
QString statementFileFilter();

// Said when an intake offers no file with one of those names.
QString pleaseUploadMessage();

// Said beside the lines of a file from which a reader left something out ("bank.ofx: Skipped 1
// line without a posting date or amount").
QString fileNote(const QString& fileName, const QString& note);

} // namespace analysis
