#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QString>

namespace persistence {

// The name of a backup file: kind, "_", the UTC time stamp of `nowMs` to the second
// ("2025-01-31_18-04-05"), ".", extension. Two backups of a kind within one second share a name.
QString backupFileName(const QString& kind, const QString& extension, qint64 nowMs);

// The long local-time form of an instant, as backups write dates:
// "Wed Jan 31 2025 13:04:05 GMT-0500 (Eastern Standard Time)". It holds no comma.
QString longLocalDate(qint64 ms);

// The transactions backup: a header of every field any record carries, in the order they are first
// met (a record without one of them leaves its cell empty), then one line per record, joined by line feeds with none
// after the last line. Texts holding a comma, a double quote or a line break are quoted (quotes doubled); amounts are
// the shortest decimal that reads back the same; dates are longLocalDate(). An empty list gives the empty text.
//
// Written to be read back by fromBackupCsv(), not for exchange.
QString toBackupCsv(const core::TransactionList& transactions);

// The lines of a transactions backup, as toBackupCsv() wrote them: every text byte for byte (quotes,
// commas, line breaks, blanks at either end), dates to the second the form keeps, amounts exactly,
// and columns of members the program does not know as texts. A line keeps its id when the file
// names it once; a missing, empty or repeated id is replaced by a fresh one, so that the list's
// identifiers stay unique. An empty cell gives an empty text (the form writes a missing text the
// same way); an empty or unreadable date added becomes `clock`'s time, and a line without a
// readable date takes its date added, or is dropped without one.
//
// A text whose header does not name the columns `date` and `amount` was not written by this
// program's backup writer, and is read by the statement CSV reader instead. Fails with the
// statement reader's message when the text holds no data row.
core::Result<core::TransactionList> fromBackupCsv(const QString& text, const core::Clock& clock);

} // namespace persistence
