#pragma once

#include "core/Result.h"
#include "core/Transaction.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cli {

class Context;

// The bytes of `path`, or of standard input for "-" or an empty path. Pipes and process
// substitutions are read as well as files; failures name the file.
core::Result<QByteArray> readInput(const std::string& path);

// Standard input, refused once it holds more than `maxBytes`.
core::Result<QByteArray> readStandardInput(qint64 maxBytes);

// The list of records in their stored form, read from `path` as readInput() does. Prints the
// command's line and gives nothing when it cannot be read; warns when some records were not read
// in full.
std::optional<core::TransactionList> readStoredList(const Context& context, const std::string& path);

// For a command whose input is one list of stored records: registers its FILE argument and
// returns the run function that reads the list (failing as readStoredList() does) and hands it
// to `run`.
using StoredListRun = std::function<int(Context&, const core::TransactionList&)>;
std::function<int(Context&)> readingStoredList(CLI::App& command, StoredListRun run);

// The same for a command that needs each record only once: `read` hands the records to `sink`
// one at a time as they are read, none kept, and gives false (the command's line printed) when
// the list cannot be read, possibly after some records were handed over.
using StoredRecordSink = std::function<void(core::Transaction&&)>;
using StoredRecordRead = std::function<bool(const StoredRecordSink& sink)>;
using StoredRecordsRun = std::function<int(Context&, const StoredRecordRead& read)>;
std::function<int(Context&)> readingStoredRecords(CLI::App& command, StoredRecordsRun run);

} // namespace cli
