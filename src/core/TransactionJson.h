#pragma once

#include "core/ByteBuffer.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QByteArray>

#include <functional>
#include <string>

namespace core {

// The compact JSON array in which the committed list is stored: one object per record with
// exactly its members in its order, instants as ISO 8601 UTC text, amounts as JSON numbers.
std::string serializeTransactions(const TransactionList& transactions);
// The same into `out`, replacing what it held; a buffer reused across saves keeps its memory.
void serializeTransactions(const TransactionList& transactions, ByteBuffer& out);

// Appends one record in the same form, "{…}", to `out`.
void appendStoredRecord(ByteBuffer& out, const Transaction& transaction);

// Appends `text` as a JSON string literal, escaped as JavaScript's JSON.stringify does.
void appendJsonString(std::string& out, const QString& text);

struct StoredTransactions
{
    TransactionList transactions;
    // False when some member or element could not be read as it stands (an element that is not
    // an object, a date that names no instant, an amount that is not a finite number, a member
    // the record does not define); the list then holds what could be read, and the original text
    // is worth keeping.
    bool complete = true;
    // Whether the array held any element at all, read or not.
    bool heldElements = false;
    // Whether some record had no `dateAdded` and was given the load time: the list then differs
    // from the text in a way that the next reading would not repeat.
    bool dateAddedFilledIn = false;
};

// Reads the stored form back. A missing or empty `dateAdded` becomes `loadTimeMs`; a null `date`
// is 1970-01-01T00:00:00Z. Fails when the text is not JSON or not an array.
Result<StoredTransactions> parseStoredTransactions(std::string_view json, qint64 loadTimeMs);
Result<StoredTransactions> parseStoredTransactions(const QByteArray& json, qint64 loadTimeMs);
// The same, reading a text of at least `twoThreadsFromBytes` as two halves at once when the machine
// has two cores; the result is the one a single reading gives. The overloads above read from
// kTwoThreadsFromBytes on.
inline constexpr size_t kTwoThreadsFromBytes = size_t{4} << 20;
Result<StoredTransactions> parseStoredTransactions(std::string_view json, qint64 loadTimeMs,
                                                   size_t twoThreadsFromBytes);
// The same, handing each record to `sink` as it is read instead of keeping it: the result's list
// stays empty. A failure can come after records were handed over.
Result<StoredTransactions> parseStoredTransactions(std::string_view json, qint64 loadTimeMs,
                                                   const std::function<void(Transaction&&)>& sink);

} // namespace core
