#include "ui/pages/upload/UploadIntake.h"

#include "analysis/ImportStaging.h"
#include "import/StatementFile.h"
#include "import/StatementFormat.h"

#include <QCryptographicHash>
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
        outcome.notes.clear();
        outcome.institutionStated = false;
        outcome.files.clear();
        outcome.lineCounts.clear();
        return outcome;
    };
    QStringList empty; // "name: reason" of each file without lines
    outcome.institutionStated = !paths.isEmpty();
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        // Names the file in its message already.
        const auto bytes = import::readStatementFile(path);
        if (!bytes) {
            return fail(bytes.error());
        }
        const auto format = import::statementFormatOf(name).value_or(import::StatementFormat::Csv);
        const auto result = import::readStatement(*bytes, format, clock);
        if (!result) {
            return fail(result.error().isEmpty() ? QString() : name + QStringLiteral(": ") + result.error());
        }
        if (result->transactions.isEmpty()) {
            empty.append(name + QStringLiteral(": ") + result->noLinesReason);
        }
        outcome.lines.append(result->transactions);
        outcome.files.append({name, qint64(bytes->size()),
                              QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()),
                              QFileInfo(name).suffix().toUpper(), result->layout});
        outcome.lineCounts.append(result->transactions.size());
        outcome.signFlipped = outcome.signFlipped || result->signFlipped;
        outcome.institutionStated = outcome.institutionStated && result->institutionStated;
        for (const QString& note : result->notes) {
            outcome.notes.append(analysis::fileNote(name, note));
        }
    }
    if (outcome.lines.isEmpty()) {
        for (const QString& why : std::as_const(empty)) {
            qWarning().noquote() << "No transactions found in" << why;
        }
    }
    return outcome;
}

} // namespace ui
