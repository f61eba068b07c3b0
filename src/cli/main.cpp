// tarnwick-cli: reads statements and writes the export form for scripts, without the window.
//
//   tarnwick-cli parse FILE...   one JSON line per file, exit status 1 when any file failed
//   tarnwick-cli export-csv      stored-form JSON array on standard input, export CSV on output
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
               "       tarnwick-cli export-csv < transactions.json > transactions.csv\n",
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
    usage();
    return 2;
}
