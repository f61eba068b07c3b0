#include "ui/pages/upload/UploadIntake.h"

#include "analysis/ImportStaging.h"
#include "import/CsvStatementParser.h"
#include "import/PdfStatementReader.h"

#include <QFile>
#include <QFileInfo>

namespace ui {

QStringList statementFiles(const QStringList& paths)
{
    QStringList kept;
    for (const QString& path : paths) {
        if (analysis::isStatementFileName(QFileInfo(path).fileName())) {
            kept.append(path);
        }
    }
    return kept;
}

IntakeOutcome readStatementFiles(const QStringList& paths, const core::Clock& clock)
{
    IntakeOutcome outcome;
    auto fail = [&](const QString& message) {
        outcome.ok = false;
        outcome.error = message;
        outcome.lines.clear();
        outcome.signFlipped = false;
        return outcome;
    };
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(file.errorString());
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return fail(file.errorString());
        }
        file.close();
        // Malformed UTF-8 sequences become U+FFFD.
        const auto result = analysis::isPdfFileName(QFileInfo(path).fileName())
                                ? import::parsePdfStatement(bytes, clock)
                                : import::parseStatementCsv(QByteArrayView(bytes), clock);
        if (!result) {
            return fail(result.error());
        }
        outcome.lines.append(result->transactions);
        outcome.signFlipped = outcome.signFlipped || result->signFlipped;
    }
    return outcome;
}

} // namespace ui
