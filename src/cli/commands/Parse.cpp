#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"
#include "core/TransactionJson.h"
#include "import/CsvStatementParser.h"
#include "import/PdfStatementReader.h"
#include "import/StatementFile.h"

#include <QFileInfo>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace cli {

namespace {

// Reads one statement as the import page does: PDF by the file's extension, anything else as CSV
// text. Standard input has no name, so there a PDF is known by its opening bytes.
core::Result<import::StatementResult> readStatement(const std::string& path)
{
    using R = core::Result<import::StatementResult>;
    const bool standardInput = path == "-";
    const auto bytes = standardInput ? readStandardInput(import::kMaxStatementFileBytes)
                                     : import::readStatementFile(QString::fromLocal8Bit(path));
    if (!bytes) {
        return R::failure(bytes.error());
    }
    const bool pdf = standardInput
                         ? bytes->left(1024).contains("%PDF-")
                         : QString::fromLocal8Bit(path).endsWith(QLatin1StringView(".pdf"), Qt::CaseInsensitive);
    if (pdf) {
        return import::parsePdfStatement(*bytes);
    }
    return import::parseStatementCsv(QByteArrayView(*bytes));
}

int parseFiles(Context& context, const std::vector<std::string>& paths)
{
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        return context.fail(QStringLiteral("standard input (-) can be read only once"));
    }
    Output& out = context.output();
    int status = 0;
    for (const std::string& path : paths) {
        const QString shown = QString::fromLocal8Bit(path);
        const auto result = readStatement(path);
        std::string head = "{\"file\":";
        core::appendJsonString(head, shown);
        if (!result) {
            head += ",\"error\":";
            core::appendJsonString(head, result.error());
            out.write(head + "}\n");
            out.flush();
            // The reader's message may name the file already, by its name alone.
            const QString name = QFileInfo(shown).fileName() + QStringLiteral(": ");
            const QString reason = result.error().startsWith(name) ? result.error().mid(name.size()) : result.error();
            context.fail(shown + QStringLiteral(": ") + reason);
            status = 1;
            continue;
        }
        head += ",\"signFlipped\":";
        head += result->signFlipped ? "true" : "false";
        head += ",\"transactions\":";
        out.write(head);
        writeTransactions(out, result->transactions);
        out.write(std::string_view("}\n"));
        out.flush();
    }
    return status;
}

} // namespace

Command parseCommand()
{
    Command command;
    command.path = {"parse"};
    command.summary = "read bank and card statements (CSV or PDF) into transactions";
    command.reads = "Statement files: PDF when the name ends in .pdf, CSV text otherwise; - reads standard input, "
                    "as PDF when it starts as one. Only regular files of at most 256 MiB are read: a FIFO, a device "
                    "or a larger file is refused unread.";
    command.prints =
        "One JSON line per file, in the order given: {\"file\":F,\"signFlipped\":B,\"transactions\":[...]} "
        "with the records in their stored form, or {\"file\":F,\"error\":E} for a file that could not be "
        "read. The exit status is 1 when any file failed.";
    command.example = "tarnwick-cli parse january.pdf checking.csv -o statements.jsonl";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto files = std::make_shared<std::vector<std::string>>();
        app.add_option("FILE", *files, "the statement files to read; - for standard input")->required();
        return [files](Context& context) { return parseFiles(context, *files); };
    };
    return command;
}

} // namespace cli
