#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "core/Transaction.h"
#include "import/StatementResult.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace import {

// Reads the text of a CSV statement (already decoded) into records, whatever the bank's layout:
// the header row is found among the first fifteen records, columns are mapped by their headings,
// and amounts are turned into the program's sign convention (money out is negative).
// Fails only when the text holds fewer than two non-blank records. A text that begins with the
// export form's exact heading line is this program's own export and is read by readOwnExportCsv()
// instead, so that its texts come back as they were written. `random` feeds the identifiers
// (the system's strong source when empty); `clock` stamps records that carry no date added.
core::Result<StatementResult> parseStatementCsv(const QString& text, const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// The same, straight from the file's bytes, decoded as UTF-8 with malformed bytes replaced (as
// QString::fromUtf8() does). The whole text is never held in UTF-16: a large statement would double
// in memory, and fresh memory is slow to come by.
core::Result<StatementResult> parseStatementCsv(QByteArrayView utf8, const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// Receives each record as it is read, with the result so far (the sign flag is known before the
// first record), instead of the whole list at the end.
using StatementSink = std::function<void(const StatementResult& soFar, core::Transaction&& record)>;
// The same, with the records handed to `sink` as they are read rather than kept in the result: a
// statement of a million lines need never be held as records all at once.
core::Result<StatementResult> parseStatementCsv(QByteArrayView utf8, const StatementSink& sink,
                                                const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// Only the records of parseStatementCsv().
core::Result<core::TransactionList> parseTransactionsCsv(const QString& text,
                                                         const core::Clock& clock = core::Clock::system());

// The twelve-column export form: dates as local calendar days, amounts with two decimals, fields
// quoted only where they must be (the description always). It reads back through
// parseStatementCsv() with every text as it was.
QString exportTransactionsCsv(const core::TransactionList& transactions);
// The same in pieces, for output written as it is produced: the heading line, and one record's
// line appended to `out`, neither with its line feed.
QString exportCsvHeading();
void appendExportCsvLine(QString& out, const core::Transaction& transaction);

// Fixed amount text with two decimals, rounded as the export form needs: half-way values of the
// exact binary value go away from zero ("1.005" is just below 1.005 and gives "1.00").
QString formatFixed2(double value);

} // namespace import
