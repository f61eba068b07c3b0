#pragma once

#include "core/Result.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace analysis {

// One statement file of an import, as it was read.
struct ImportedFile
{
    QString name;    // the file's name, without its folder
    qint64 size = 0; // in bytes
    QString sha256;  // lower-case hex
    QString format;  // "CSV", "PDF", ...
    QString layout;  // the reader's word for the layout it read, e.g. "debit and credit columns"
    bool operator==(const ImportedFile&) const = default;
};

// A line as the import added it, so that an edit made later can be told.
struct ImportedLine
{
    QString id;
    QString category;
    QString description;
    bool operator==(const ImportedLine&) const = default;
};

// What one import did: which files it read, how many lines they held, how many were left out as
// already known, and which lines it added to the list. The lines themselves stay in the list; the
// record only points at them by id.
struct ImportRecord
{
    QString id;
    qint64 importedAt = 0;
    QList<ImportedFile> files;
    QString institution; // the name chosen for every line; empty when none was set
    qsizetype read = 0;
    qsizetype duplicates = 0;
    qsizetype added = 0;
    QList<ImportedLine> lines;
    // When its lines were taken out of the list again; nothing while they are in.
    std::optional<qint64> undoneAt;

    bool operator==(const ImportRecord&) const = default;
};
using ImportRecords = QList<ImportRecord>;

// The lines of an import as they stand when it is committed.
QList<ImportedLine> importedLines(const core::TransactionList& added);

// The stored form: a JSON array of records, oldest first, members in a fixed order:
// {"id","importedAt","files":[{"name","size","sha256","format","layout"}],"institution",
//  "counts":{"read","duplicates","added"},"lines":[{"id","category","description"}],"undoneAt"?}.
// Written compact, or with two-space indentation for files a person may read.
std::string serializeImportRecords(const ImportRecords& records, bool indented = false);

struct StoredImportRecords
{
    ImportRecords records;
    // False when some record could not be read as it stands; the text is then worth keeping.
    bool complete = true;
};
// Reads the stored form; fails when the text is not JSON or not an array.
core::Result<StoredImportRecords> parseImportRecords(std::string_view json);

// How many of the record's lines are still in `list`, and how many of those were edited since
// (their category or description changed, as a category merge or a rename does).
struct UndoPlan
{
    qsizetype imported = 0;   // lines the import added
    QList<qsizetype> indexes; // positions in the list of those still there, ascending
    qsizetype edited = 0;     // of those still there
};
UndoPlan planUndo(const ImportRecord& record, const core::TransactionList& list);

// "Undo this import" asks first: "This removes 12 lines (3 edited since)." and the like.
QString undoQuestion(const UndoPlan& plan);
// The files of a record for a list: "march.csv, april.pdf".
QString fileNames(const ImportRecord& record);

} // namespace analysis
