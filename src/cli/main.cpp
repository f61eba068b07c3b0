// tarnwick-cli: reads statements and writes the export form for scripts, without the window.
//
//   tarnwick-cli parse FILE...   one JSON line per file, exit status 1 when any file failed
//   tarnwick-cli export-csv      stored-form JSON array on standard input, export CSV on output
//   tarnwick-cli totals [--include-all]
//                                stored-form JSON array on standard input, one JSON object of spending
//                                totals on output (month keys in the local time zone)
#include "analysis/Aggregation.h"
#include "core/Instant.h"
#include "core/NumberText.h"
#include "core/TransactionJson.h"
#include "import/CsvStatementParser.h"
#include "import/PdfStatementReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <string>

namespace {

void writeOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void usage()
{
    std::fputs("usage: tarnwick-cli parse FILE...\n"
               "       tarnwick-cli export-csv < transactions.json > transactions.csv\n"
               "       tarnwick-cli totals [--include-all] < transactions.json\n",
               stderr);
}

// Reads one file as the import page does: PDF by its extension, anything else as CSV text.
core::Result<import::StatementResult> readStatement(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Result<import::StatementResult>::failure(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return core::Result<import::StatementResult>::failure(file.errorString());
    }
    if (path.endsWith(QLatin1StringView(".pdf"), Qt::CaseInsensitive)) {
        return import::parsePdfStatement(bytes);
    }
    return import::parseStatementCsv(QString::fromUtf8(bytes));
}

int parseFiles(const QStringList& paths)
{
    int status = 0;
    for (const QString& path : paths) {
        const auto result = readStatement(path);
        std::string line = "{\"file\":";
        core::appendJsonString(line, path);
        if (result) {
            line += ",\"signFlipped\":";
            line += result->signFlipped ? "true" : "false";
            line += ",\"transactions\":";
            line += core::serializeTransactions(result->transactions);
        } else {
            line += ",\"error\":";
            core::appendJsonString(line, result.error());
            status = 1;
        }
        line += "}\n";
        writeOut(line);
        std::fflush(stdout);
    }
    return status;
}

int exportCsv()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("tarnwick-cli: cannot read standard input\n", stderr);
        return 1;
    }
    const auto stored = core::parseStoredTransactions(input.readAll(), QDateTime::currentMSecsSinceEpoch());
    if (!stored) {
        std::fprintf(stderr, "tarnwick-cli: %s\n", qPrintable(stored.error()));
        return 1;
    }
    if (!stored->complete) {
        std::fputs("tarnwick-cli: some records could not be read in full\n", stderr);
    }
    writeOut(import::exportTransactionsCsv(stored->transactions).toStdString());
    return 0;
}

int totals(bool includeAll)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("tarnwick-cli: cannot read standard input\n", stderr);
        return 1;
    }
    const auto stored = core::parseStoredTransactions(input.readAll(), QDateTime::currentMSecsSinceEpoch());
    if (!stored) {
        std::fprintf(stderr, "tarnwick-cli: %s\n", qPrintable(stored.error()));
        return 1;
    }
    if (!stored->complete) {
        std::fputs("tarnwick-cli: some records could not be read in full\n", stderr);
    }
    const core::TransactionList& list = stored->transactions;
    std::string out = "{\"byCategory\":[";
    bool first = true;
    for (const auto& row : analysis::totalsByCategory(list, includeAll)) {
        out += first ? "{\"category\":" : ",{\"category\":";
        first = false;
        core::appendJsonString(out, row.category);
        out += ",\"total\":";
        core::appendJsNumber(out, row.total);
        out += ",\"count\":" + std::to_string(row.count) + ",\"percentage\":";
        core::appendJsNumber(out, row.percentage);
        out += '}';
    }
    out += "],\"byMonth\":[";
    first = true;
    for (const auto& month : analysis::totalsByMonth(list, includeAll)) {
        out += first ? "{\"month\":" : ",{\"month\":";
        first = false;
        core::appendJsonString(out, month.month);
        out += ",\"total\":";
        core::appendJsNumber(out, month.total);
        out += ",\"categories\":{";
        bool firstCategory = true;
        for (const auto& category : month.categories) {
            if (!firstCategory) {
                out += ',';
            }
            firstCategory = false;
            core::appendJsonString(out, category.category);
            out += ':';
            core::appendJsNumber(out, category.amount);
        }
        out += "}}";
    }
    out += "],\"totalSpending\":";
    core::appendJsNumber(out, analysis::totalSpending(list, includeAll));
    out += ",\"dateRange\":";
    if (const auto range = analysis::dateRange(list)) {
        out += "{\"start\":\"";
        core::appendIsoUtc(out, range->start);
        out += "\",\"end\":\"";
        core::appendIsoUtc(out, range->end);
        out += "\"}";
    } else {
        out += "null";
    }
    out += "}\n";
    writeOut(out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1StringView("parse")) {
        return parseFiles(args.mid(2));
    }
    if (args.size() == 2 && args[1] == QLatin1StringView("export-csv")) {
        return exportCsv();
    }
    if (args.size() >= 2 && args.size() <= 3 && args[1] == QLatin1StringView("totals")) {
        if (args.size() == 3 && args[2] != QLatin1StringView("--include-all")) {
            usage();
            return 2;
        }
        return totals(args.size() == 3);
    }
    usage();
    return 2;
}
