#pragma once

#include "analysis/ImportRecord.h"
#include "core/Clock.h"
#include "core/Transaction.h"
#include "import/StatementResult.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"

#include <QByteArray>
#include <QStringList>

namespace ui {

// Posted when the files of an intake hold no line at all; the diagnostic log then says, file by
// file, what each one lacked.
inline const QString kNoTransactionsFound =
    QStringLiteral("No valid transactions found — check the log (F12) for details");

// What reading the files of one intake gave: every line in file order, or the first failure.
struct IntakeOutcome
{
    bool ok = true;
    QString error; // the failure's message, naming the file; may be empty
    core::TransactionList lines;
    bool signFlipped = false;
    // What the readers left out, file by file ("bank.ofx: Skipped 1 line ..."); shown with the review.
    QStringList notes;
    // Every file named the institution of its lines itself (OFX with its FI organisation): there
    // is nothing for the user to confirm.
    bool institutionStated = false;
    // Each file read, in order, for the record of the import, and how many of `lines` it gave.
    QList<analysis::ImportedFile> files;
    QList<qsizetype> lineCounts;
    // Parallel to `files`: what the review needs to read a CSV file again (its line ids are filled
    // in when the lines are staged).
    QList<persistence::PendingImport::Source> sources;
    // CSV files that hold data rows the readers could not read on their own: their columns are
    // to be mapped by hand. Their lines are not in `lines`.
    struct ToMap
    {
        QString name;
        QByteArray bytes;
        QString reason; // what the automatic reader found wanting, in a few words
    };
    QList<ToMap> toMap;
    // The CSV files read with a layout the user saved for their header row.
    QStringList readWithSavedLayout;
};

// The import record's entry for the file `name` of `bytes`, read as `layout` (the reader's word).
analysis::ImportedFile importedFile(const QString& name, const QByteArray& bytes, const QString& layout);

// Adds one file read to `outcome`: its lines, its entry in the record and its source.
void addFileRead(IntakeOutcome& outcome, const QString& name, const QByteArray& bytes, bool isCsv,
                 const import::StatementResult& result);

// The paths among `paths` whose names are statement files, in their order.
QStringList statementFiles(const QStringList& paths);

// Reads and parses each file by its name: PDF, OFX (".ofx", ".qfx"), QIF, and everything else as
// CSV text: with the saved layout its header row has, else with the automatic reader, and when
// that reads no line from a file with data rows, the file is left for mapping by hand. Stops at the
// first file that cannot be read or parsed, with a message that begins with the file's name. Only
// regular files up to 256 MiB are read; a FIFO or a device is refused without waiting on it. When
// no file holds a line, writes to the diagnostic log why, for each file. Touches nothing but the
// files: safe on a worker thread.
IntakeOutcome readStatementFiles(const QStringList& paths, const core::Clock& clock,
                                 const persistence::SavedCsvLayoutList& savedLayouts = {});

} // namespace ui
