/*
 * Reads statement files into transactions and prints one JSON line per file, in the order given.
 * For each path, readStatementBytes loads the bytes and picks a format, by extension or, for
 * standard input, by its opening bytes. Plain CSV without --layout or --guess is streamed record
 * by record through streamCsvStatement; every other case goes through readStatement and is written
 * whole after fileHead. A layout file is read once, before any statement, and applies to every
 * file. A failed file gets an error line, is reported through context.fail and sets the status to
 * 1, yet the files after it are still read.
 */
#include "cli/Command.h"
#include "cli/Input.h"
#include "cli/JsonOutput.h"
#include "core/ByteBuffer.h"
#include "core/TransactionJson.h"
#include "import/CsvLayout.h"
#include "import/CsvStatementParser.h"
#include "import/StatementFile.h"
#include "import/StatementFormat.h"

#include <QFileInfo>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>

namespace cli {

namespace {

// What standard input holds, from its opening bytes: it has no name to tell.
import::StatementFormat sniffFormat(const QByteArray& bytes){const QByteArray head = bytes.left(4096);
// Only the first 4096 bytes are searched, and a PDF marker anywhere in them wins over every other
// test.
if (head.contains("%PDF-")) {
    return import::StatementFormat::Pdf;
}
// Upper-casing the head once lets the OFX markers match in any letter case.
const QByteArray upper = head.toUpper();
if (upper.contains("OFXHEADER") || upper.contains("<OFX>")) {
    return import::StatementFormat::Ofx;
}
// QIF is recognised only from its first non-blank bytes: leading whitespace is trimmed and eight
// bytes are kept, which is exactly enough for "!ACCOUNT".
const QByteArray first = head.trimmed().left(8).toUpper();
if (first.startsWith("!TYPE:") || first.startsWith("!ACCOUNT") || first.startsWith("!OPTION")) {
    return import::StatementFormat::Qif;
}
// Anything unrecognised, empty input included, is read as CSV.
return import::StatementFormat::Csv;
} // namespace

// Reads one statement as the import page does: by the file's extension (.pdf, .ofx and .qfx,
// .qif), anything else as CSV text. Standard input is known by its opening bytes.
// How CSV files are read: by the automatic reader alone, by it and then the guessed layout, or
// with a layout given.
struct CsvReading
{
    // Set by --guess; it sends CSV through readCsvOrGuess instead of the automatic reader alone.
    bool guess = false;
    // Set from --layout. When present it overrides both the format and guess.
    std::optional<import::CsvLayout> layout;
};

// A statement's bytes and the format they are read in.
struct StatementBytes
{
    QByteArray bytes;
    import::StatementFormat format = import::StatementFormat::Csv;
};

core::Result<StatementBytes> readStatementBytes(const std::string& path)
{
    using R = core::Result<StatementBytes>;
    // Unlike guess-layout, only "-" means standard input here; an empty path is passed on as a
    // file name.
    const bool standardInput = path == "-";
    auto bytes = standardInput ? readStandardInput(import::kMaxStatementFileBytes)
                               : import::readStatementFile(QString::fromLocal8Bit(path));
    if (!bytes) {
        return R::failure(bytes.error());
    }
    StatementBytes read;
    // A file whose extension names no known format falls back to CSV, and so does any standard
    // input that sniffFormat cannot place.
    read.format = standardInput
                      ? sniffFormat(*bytes)
                      : import::statementFormatOf(QString::fromLocal8Bit(path)).value_or(import::StatementFormat::Csv);
    read.bytes = std::move(bytes).value();
    return read;
}

core::Result<import::StatementResult> readStatement(const StatementBytes& read, const CsvReading& reading)
{
    // A given layout wins over everything, even a .pdf or .ofx name, so with --layout every file
    // is read as CSV.
    if (reading.layout) {
        return import::readCsvWithLayout(read.bytes, *reading.layout);
    }
    // --guess changes only CSV; other formats still go to their own reader below.
    if (reading.guess && read.format == import::StatementFormat::Csv) {
        return import::readCsvOrGuess(read.bytes);
    }
    return import::readStatement(read.bytes, read.format);
}

// A file's line up to its transactions: {"file":F,"signFlipped":B[,"notes":[...]],"transactions":
std::string fileHead(const QString& shown, const import::StatementResult& result)
{
    // The JSON is left open after "transactions": so that the caller can append the array and the
    // closing brace. Notes appear only when there are some.
    std::string head = "{\"file\":";
    core::appendJsonString(head, shown);
    head += ",\"signFlipped\":";
    head += result.signFlipped ? "true" : "false";
    if (!result.notes.isEmpty()) {
        head += ",\"notes\":[";
        for (qsizetype i = 0; i < result.notes.size(); ++i) {
            if (i > 0) {
                head += ',';
            }
            core::appendJsonString(head, result.notes[i]);
        }
        head += ']';
    }
    head += ",\"transactions\":";
    return head;
}

// Reads a CSV statement with the automatic reader, writing each record as it is read: a statement
// of a million lines is then never held as records, only as its text and a little output. The
// file's line is begun at the first record, when the sign rule is known; this reader gives no
// notes, and fails only on a text without a data row, before any record.
core::Result<import::StatementResult> streamCsvStatement(Output& out, const QString& shown, const QByteArray& bytes)
{
    // Records collect in a buffer that is written out in chunks of about 256 KiB. This avoids one
    // write per record, yet memory stays bounded.
    constexpr size_t kFlushBytes = 256 * 1024;
    core::ByteBuffer records;
    bool started = false;
    auto result = import::parseStatementCsv(QByteArrayView(bytes),
                                            [&](const import::StatementResult& soFar, core::Transaction&& record) {
                                                if (!started) {
                                                    // The head goes straight to out before the buffered
                                                    // '[', so the output reads head first and then the
                                                    // array.
                                                    out.write(fileHead(shown, soFar));
                                                    records.append('[');
                                                    started = true;
                                                } else {
                                                    records.append(',');
                                                }
                                                core::appendStoredRecord(records, record);
                                                // The check comes after appending, so a chunk can
                                                // overrun 256 KiB by up to one record.
                                                if (records.size() >= kFlushBytes) {
                                                    out.write(records.view());
                                                    records.clear();
                                                }
                                            });
    // A successful read that gave no record still gets its head and an empty array, "[]".
    if (result && !started) {
        out.write(fileHead(shown, *result));
        records.append('[');
        started = true;
    }
    // When nothing was started, nothing was written for this file, which lets parseFiles print an
    // error line in its place. The closing brace of the file's line is left to parseFiles.
    if (started) {
        records.append(']');
        out.write(records.view());
    }
    return result;
}

int parseFiles(Context& context, const std::vector<std::string>& paths, bool guess, const std::string& layoutPath)
{
    // Standard input can be consumed only once, so a second "-" is refused before any file is read
    // or printed.
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        return context.fail(QStringLiteral("standard input (-) can be read only once"));
    }
    CsvReading reading;
    reading.guess = guess;
    if (!layoutPath.empty()) {
        // The layout is read through the statement-file reader with a 1 MiB cap and parsed before
        // any statement, so a bad layout stops the command with no output at all.
        const auto json = import::readStatementFile(QString::fromLocal8Bit(layoutPath), 1024 * 1024);
        if (!json) {
            return context.fail(json.error());
        }
        auto layout = import::csvLayoutFromJson(*json);
        if (!layout) {
            return context.fail(QString::fromLocal8Bit(layoutPath) + QStringLiteral(": ") + layout.error());
        }
        reading.layout = *layout;
    }
    Output& out = context.output();
    int status = 0;
    for (const std::string& path : paths) {
        const QString shown = QString::fromLocal8Bit(path);
        const auto read = readStatementBytes(path);
        // Streaming applies only to a successful read of plain CSV with neither --layout nor
        // --guess; every other case is read whole.
        const bool streamed = read && read->format == import::StatementFormat::Csv && !reading.layout && !reading.guess;
        // A failed read is turned into a failed result here, so both kinds of failure share the
        // error path below.
        const auto result = !read      ? core::Result<import::StatementResult>::failure(read.error())
                            : streamed ? streamCsvStatement(out, shown, read->bytes)
                                       : readStatement(*read, reading);
        if (!result) {
            std::string line = "{\"file\":";
            core::appendJsonString(line, shown);
            line += ",\"error\":";
            core::appendJsonString(line, result.error());
            // The error line is flushed before the failure is reported.
            out.write(line + "}\n");
            out.flush();
            // The reader's message may name the file already, by its name alone.
            const QString name = QFileInfo(shown).fileName() + QStringLiteral(": ");
            // For shown "in/jan.csv" and the error "jan.csv: no data row", the reported message is
            // "in/jan.csv: no data row", so the file is not named twice.
            const QString reason = result.error().startsWith(name) ? result.error().mid(name.size()) : result.error();
            context.fail(shown + QStringLiteral(": ") + reason);
            // The exit status records the failure, but the loop goes on to the remaining files.
            status = 1;
            continue;
        }
        // A streamed file has already written its head and its array; only the closing brace is
        // left.
        if (!streamed) {
            out.write(fileHead(shown, *result));
            writeTransactions(out, result->transactions);
        }
        // Each file's line is closed and flushed before the next file is read, so the output
        // appears file by file.
        out.write(std::string_view("}\n"));
        out.flush();
    }
    return status;
}

} // namespace cli

Command parseCommand()
{
    Command command;
    command.path = {"parse"};
    command.summary = "read bank and card statements (CSV, PDF, OFX/QFX or QIF) into transactions";
    command.reads =
        "Statement files, by the name's ending in any letter case: .pdf as PDF, .ofx and .qfx as OFX, "
        ".qif as QIF, anything else as CSV text; - reads standard input, whose format is told by its "
        "opening bytes. Only regular files of at most 256 MiB are read: a FIFO, a device or a larger "
        "file is refused unread. CSV is read by the automatic reader; with --guess, by the layout guess-layout "
        "prints when that reads no line; with --layout, every file is read as CSV with the layout given.";
    command.prints =
        "One JSON line per file, in the order given: {\"file\":F,\"signFlipped\":B,\"transactions\":[...]} "
        "with the records in their stored form (after \"signFlipped\", \"notes\":[...] says what was left out "
        "of a file, when anything was), or {\"file\":F,\"error\":E} for a file that could not be "
        "read. The exit status is 1 when any file failed.";
    command.example = "tarnwick-cli parse january.pdf checking.csv card.qfx -o statements.jsonl";
    command.setup = [](CLI::App& app) -> RunFunction {
        auto files = std::make_shared<std::vector<std::string>>();
        auto guess = std::make_shared<bool>(false);
        auto layout = std::make_shared<std::string>();
        app.add_option("FILE", *files, "the statement files to read; - for standard input")->required();
        auto* guessFlag = app.add_flag("--guess", *guess,
                                       "read a CSV file the automatic reader reads no line of with its guessed "
                                       "layout, as the import page does");
        // --layout and --guess exclude each other on the command line.
        app.add_option("--layout", *layout, "read every file as CSV with this layout (JSON, as guess-layout prints)")
            ->type_name("LAYOUT")
            ->excludes(guessFlag);
        // The options live in shared pointers, so the values the parser fills outlive setup and
        // reach the run function.
        return [files, guess, layout](Context& context) { return parseFiles(context, *files, *guess, *layout); };
    };
    return command;
}

} // namespace cli
