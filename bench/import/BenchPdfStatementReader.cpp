// Draws a 50-page sectioned statement and reports how long reading it takes, on one thread.
#include "StatementPdf.h"
#include "import/PdfStatementReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // Qt picks its platform when the GUI application is built, so the offscreen one is set first
    // and the statement can be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("statement.pdf"));
    if (!dir.isValid() || !tools::writePdf(path, tools::longStatement(50))) {
        std::fprintf(stderr, "cannot write the statement\n");
        return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    // The file is read once, outside the timing, so each round times only the parsing of bytes
    // already in memory.
    const QByteArray bytes = file.readAll();

    double best = 1e9;
    qsizetype records = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto result = import::parsePdfStatement(bytes);
        if (!result) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(result.error()));
            return 1;
        }
        // Only the fastest of the three rounds is reported; the record count comes from the last
        // round.
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        records = result->transactions.size();
    }
    std::printf("pdf: 50 pages, %.1f kB, %lld records, best of 3: %.3f s\n", bytes.size() / 1e3,
                static_cast<long long>(records), best);
    // Exits with failure when the statement gave no records.
    return records > 0 ? 0 : 1;
}
