/*
 * Reads statement files from disk into one IntakeOutcome, in path order. readStatementFiles loads
 * each file and picks a format from its name, using CSV when none matches. CSV files go through
 * readCsv: it tries a matching saved layout, then the automatic reader, and flags files that have
 * data rows but gave no lines for mapping by hand. addFileRead appends each file's lines, record
 * entry, line count, notes and source together, so those lists stay parallel. The first file that
 * can't be read or parsed makes the whole outcome an empty failure.
 */
#include "ui/pages/upload/UploadIntake.h"

#include "analysis/ImportStaging.h"
#include "import/CsvLayout.h"
#include "import/StatementFile.h"
#include "import/StatementFormat.h"
#include "import/StatementText.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace ui {

namespace {

// This records how readCsv reached its result, for the caller to act on.
enum class CsvRead { Automatic, SavedLayout, ToMap };

// Whether a CSV file has a record past its header, as its guessed layout splits it.
bool hasDataRows(const QByteArray& bytes)
{
    // header counts the rows up to and including the guessed header row, or 0 when headerRow is
    // −1. With headerRow 0 the file needs at least two records to count as having data. A failed
    // decode gives false.
    const import::CsvLayout layout = import::guessCsvLayout(bytes);
    const auto text = import::decodeStatementTextAs(bytes, layout.encoding);
    const int header = std::max(0, layout.headerRow + 1);
    return text && import::csvRecords(*text, layout, header + 1).size() > header;
}

core::Result<import::StatementResult> readCsv(const QByteArray& bytes, const persistence::SavedCsvLayoutList& saved,
                                              const core::Clock& clock, CsvRead& how)
{
    how = CsvRead::Automatic;
    // Binary content is refused before any layout matching.
    if (import::looksBinary(bytes)) {
        return core::Result<import::StatementResult>::failure(QStringLiteral("not a CSV file: the file is not text"));
    }
    // A saved layout counts only when it yields at least one line. Otherwise the file falls
    // through to the automatic reader.
    if (const auto layout = persistence::matchSavedCsvLayout(bytes, saved)) {
        auto read = import::readCsvWithLayout(bytes, *layout, clock);
        if (read && !read->transactions.isEmpty()) {
            how = CsvRead::SavedLayout;
            return read;
        }
    }
    auto read = import::readStatement(bytes, import::StatementFormat::Csv, clock);
    // The automatic reader's result is still returned when the file is marked ToMap, because the
    // caller takes the reason from it.
    if ((!read || read->transactions.isEmpty()) && hasDataRows(bytes)) {
        how = CsvRead::ToMap;
    }
    return read;
}

} // namespace

analysis::ImportedFile importedFile(const QString& name, const QByteArray& bytes, const QString& layout)
{
    // The entry holds the name, the byte count, the SHA-256 in hex and the upper-cased suffix; for
    // example, "bank.csv" gives "CSV".
    return {name, qint64(bytes.size()),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
            QFileInfo(name).suffix().toUpper(), layout};
}

void addFileRead(IntakeOutcome& outcome, const QString& name, const QByteArray& bytes, bool isCsv,
                 const import::StatementResult& result)
{
    outcome.lines.append(result.transactions);
    outcome.files.append(importedFile(name, bytes, result.layout));
    outcome.lineCounts.append(result.transactions.size());
    // The flag ends up true if any file's sign was flipped.
    outcome.signFlipped = outcome.signFlipped || result.signFlipped;
    persistence::PendingImport::Source source;
    source.name = name;
    source.isCsv = isCsv;
    // Only CSV bytes are kept, for the review to read the file again.
    if (isCsv) {
        source.bytes = bytes;
    }
    source.signFlipped = result.signFlipped;
    for (const QString& note : result.notes) {
        source.notes.append(analysis::fileNote(name, note));
    }
    outcome.notes.append(source.notes);
    outcome.sources.append(std::move(source));
}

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

IntakeOutcome readStatementFiles(const QStringList& paths, const core::Clock& clock,
                                 const persistence::SavedCsvLayoutList& savedLayouts)
{
    IntakeOutcome outcome;
    // The lambda clears every list so that nothing from earlier files remains, then returns the
    // emptied outcome.
    auto fail = [&](const QString& message) {
        outcome.ok = false;
        outcome.error = message;
        outcome.lines.clear();
        outcome.signFlipped = false;
        outcome.notes.clear();
        outcome.institutionStated = false;
        outcome.files.clear();
        outcome.lineCounts.clear();
        outcome.sources.clear();
        outcome.toMap.clear();
        outcome.readWithSavedLayout.clear();
        return outcome;
    };
    QStringList empty; // "name: reason" of each file without lines
    // The flag starts true when there are paths and is ANDed with each read file's flag. No paths
    // gives false. Files sent for mapping are not counted.
    outcome.institutionStated = !paths.isEmpty();
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        // Names the file in its message already.
        const auto bytes = import::readStatementFile(path);
        if (!bytes) {
            return fail(bytes.error());
        }
        const auto format = import::statementFormatOf(name).value_or(import::StatementFormat::Csv);
        CsvRead how = CsvRead::Automatic;
        const auto result = format == import::StatementFormat::Csv ? readCsv(*bytes, savedLayouts, clock, how)
                                                                   : import::readStatement(*bytes, format, clock);
        if (how == CsvRead::ToMap) {
            // The reason is the reader's no-lines reason, or its error when it failed. The file
            // gets no lines, record entry or source.
            outcome.toMap.append({name, *bytes, result ? result->noLinesReason : result.error()});
            continue;
        }
        if (how == CsvRead::SavedLayout) {
            outcome.readWithSavedLayout.append(name);
        }
        if (!result) {
            // An empty reader error stays empty rather than becoming a bare file name.
            return fail(result.error().isEmpty() ? QString() : name + QStringLiteral(": ") + result.error());
        }
        // A file with no lines is still recorded, with a line count of 0.
        if (result->transactions.isEmpty()) {
            empty.append(name + QStringLiteral(": ") + result->noLinesReason);
        }
        outcome.institutionStated = outcome.institutionStated && result->institutionStated;
        addFileRead(outcome, name, *bytes, format == import::StatementFormat::Csv, *result);
    }
    // The per-file reasons are logged only when no file gave any line.
    if (outcome.lines.isEmpty()) {
        for (const QString& why : std::as_const(empty)) {
            qWarning().noquote() << "No transactions found in" << why;
        }
    }
    return outcome;
}

} // namespace ui
