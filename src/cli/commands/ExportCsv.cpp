/*
 * Writes a stored transaction list as export CSV. The heading comes first, then each transaction
 * is appended by import::appendExportCsvLine to a QString reused across the loop.
 */
#include "cli/Command.h"
#include "cli/Input.h"
#include "import/CsvStatementParser.h"

#include <CLI/CLI.hpp>

namespace cli {

namespace {

int exportCsv(Context& context, const core::TransactionList& list)
{
    Output& out = context.output();
    out.write(import::exportCsvHeading());
    QString line;
    for (const core::Transaction& transaction : list) {
        // Each line begins with its own line feed, which separates it from the line before. This
        // is why the output ends without a line feed.
        line = QStringLiteral("\n");
        import::appendExportCsvLine(line, transaction);
        out.write(line);
    }
    return 0;
}

} // namespace

Command exportCsvCommand()
{
    Command command;
    command.path = {"export-csv"};
    command.summary = "write stored transactions in the export CSV form";
    command.reads = "A JSON array of transactions in their stored form.";
    command.prints = "The twelve-column export CSV: a heading line, then one line per transaction, dates as UTC "
                     "calendar days and amounts with two decimals; no line feed after the last line.";
    command.example = "tarnwick-cli export-csv transactions.json -o transactions.csv";
    command.setup = [](CLI::App& app) { return readingStoredList(app, exportCsv); };
    return command;
}

} // namespace cli
