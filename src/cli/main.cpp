// tarnwick-cli: reads statements and writes the export form for scripts, without the window.
//
//   tarnwick-cli parse FILE...   one JSON line per file, exit status 1 when any file failed
//   tarnwick-cli export-csv      stored-form JSON array on standard input, export CSV on output
//   tarnwick-cli totals [--include-all]
//                                stored-form JSON array on standard input, one JSON object of spending
//                                totals on output (month keys in the local time zone)
//   tarnwick-cli rules train     stored-form records on standard input, the rules model's export record
//   tarnwick-cli rules predict MODEL.json DESCRIPTION...
//                                one prediction per description, as one JSON line each
//   tarnwick-cli categorize      stored-form records on standard input, the automatic run's result
#include "categorization/AutoCategorize.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/ResultJson.h"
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
#include <optional>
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
               "       tarnwick-cli totals [--include-all] < transactions.json\n"
               "       tarnwick-cli rules train < transactions.json > model.json\n"
               "       tarnwick-cli rules predict MODEL.json DESCRIPTION...\n"
               "       tarnwick-cli categorize < transactions.json\n",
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
    return import::parseStatementCsv(QByteArrayView(bytes));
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

// The stored-form records on standard input; nothing (after one line on standard error) when they
// cannot be read.
std::optional<core::TransactionList> readStoredInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("tarnwick-cli: cannot read standard input\n", stderr);
        return std::nullopt;
    }
    auto stored = core::parseStoredTransactions(input.readAll(), QDateTime::currentMSecsSinceEpoch());
    if (!stored) {
        std::fprintf(stderr, "tarnwick-cli: %s\n", qPrintable(stored.error()));
        return std::nullopt;
    }
    if (!stored->complete) {
        std::fputs("tarnwick-cli: some records could not be read in full\n", stderr);
    }
    return std::move(stored->transactions);
}

int exportCsv()
{
    const auto list = readStoredInput();
    if (!list) {
        return 1;
    }
    writeOut(import::exportTransactionsCsv(*list).toStdString());
    return 0;
}

int trainRules()
{
    const auto transactions = readStoredInput();
    if (!transactions) {
        return 1;
    }
    categorization::NaiveBayesCategorizer model;
    model.train(*transactions);
    writeOut(categorization::exportRulesModelJson(model) + '\n');
    return 0;
}

int predictRules(const QString& modelPath, const QStringList& descriptions)
{
    QFile file(modelPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tarnwick-cli: %s: %s\n", qPrintable(QString(categorization::kFailedToReadFile)),
                     qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray text = file.readAll();
    // The record's own reason is more use on a terminal than the dialog's one fixed text.
    const auto json = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    categorization::NaiveBayesCategorizer model;
    const core::Status imported =
        json.is_discarded() ? core::Status::failure(QStringLiteral("the file is not JSON")) : model.importModel(json);
    if (!imported) {
        std::fprintf(stderr, "tarnwick-cli: %s: %s\n", qPrintable(QString(categorization::kInvalidModelFileFormat)),
                     qPrintable(imported.error()));
        return 1;
    }
    for (const QString& description : descriptions) {
        writeOut(categorization::predictionJson(description, model.predict(description)) + '\n');
    }
    return 0;
}

int categorize()
{
    const auto transactions = readStoredInput();
    if (!transactions) {
        return 1;
    }
    writeOut(categorization::autoCategorizeResultJson(categorization::autoCategorizeByRules(*transactions)) + '\n');
    return 0;
}

int totals(bool includeAll)
{
    const auto stored = readStoredInput();
    if (!stored) {
        return 1;
    }
    const core::TransactionList& list = *stored;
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
    if (args.size() == 3 && args[1] == QLatin1StringView("rules") && args[2] == QLatin1StringView("train")) {
        return trainRules();
    }
    if (args.size() >= 5 && args[1] == QLatin1StringView("rules") && args[2] == QLatin1StringView("predict")) {
        return predictRules(args[3], args.mid(4));
    }
    if (args.size() == 2 && args[1] == QLatin1StringView("categorize")) {
        return categorize();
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
