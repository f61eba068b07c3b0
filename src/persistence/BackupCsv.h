#pragma once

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
// Written to be read back by the statement CSV reader, not for exchange.
QString toBackupCsv(const core::TransactionList& transactions);

} // namespace persistence
