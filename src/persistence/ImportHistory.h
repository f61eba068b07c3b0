#pragma once

#include "analysis/DuplicateVerdicts.h"
#include "analysis/ImportRecord.h"
#include "core/Clock.h"
#include "core/Transaction.h"
#include "import/StatementResult.h"
#include "persistence/TransactionStore.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

namespace storage {
class KeyValueStorage;
}

namespace persistence {

inline constexpr auto kImportsKey = "transaction-analyzer-imports";
// Stored history that cannot be read in full is copied under this prefix plus a UTC time stamp
// before a save may replace it.
inline constexpr auto kUnreadableImportsKeyPrefix = "transaction-analyzer-imports.unreadable-";

// What an import under review will put in its record when it is committed: the files read, the
// institution chosen, how many lines were read, and the lines left out as already known.
struct PendingImport
{
    // One file of the import as it was read, so that the review can read a CSV file again with its
    // columns mapped by hand and swap its lines for the new ones.
    struct Source
    {
        QString name;
        bool isCsv = false;
        QByteArray bytes;    // the whole file, kept for CSV files only
        QStringList lineIds; // every line the file gave, staged or left out
        bool signFlipped = false;
        QStringList notes; // as shown with the review, each naming the file
        bool operator==(const Source&) const = default;
    };

    QList<analysis::ImportedFile> files;
    QString institution;
    qsizetype read = 0;
    QList<analysis::LeftOutLine> leftOut;
    // Parallel to `files` when known; empty for an import staged some other way.
    QList<Source> sources;
    // The institution was written onto every line (chosen in the dialog), so lines read again get it too.
    bool institutionOnLines = false;
    bool operator==(const PendingImport&) const = default;
};

// The record of every import: written to storage under its own key after each change, read at
// start, and handed to the backup writer after each successful save. Storage failures are
// treated as for the committed list: text that cannot be read is kept aside before it is
// replaced, a stored history that cannot be read at all is never written over, and the status
// says so for the window to show.
class ImportHistory final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportHistory)
public:
    ImportHistory(storage::KeyValueStorage& storage, const core::Clock& clock, QObject* parent = nullptr);
    // Finishes every write asked for, and backs up what was written.
    ~ImportHistory() override;

    // Receives every history that was saved successfully, to back it up.
    void setBackupWriter(std::function<void(const analysis::ImportRecords&)> writer);

    // Reads the stored history on the worker; runs once.
    void load();
    bool isLoaded() const { return m_isLoaded; }

    // Oldest first.
    const analysis::ImportRecords& records() const { return m_records; }
    const analysis::ImportRecord* find(const QString& id) const;

    void addRecord(analysis::ImportRecord record);
    // Replaces the whole history (a restore).
    void setRecords(analysis::ImportRecords records);
    // Marks a record undone at `when`, or not undone with nothing.
    void setUndone(const QString& id, std::optional<qint64> when);
    // Forgets every record and removes the stored history ("Reset All Data").
    void clear();

    // The import under review; memory only, like the staged lines.
    const PendingImport& pendingImport() const { return m_pending; }
    void setPendingImport(PendingImport pending);
    void clearPendingImport();

    const StorageStatus& storageStatus() const { return m_status; }
    // Opens the storage again and writes the history once more.
    void retrySaving();
    void waitForWrites();

    const core::Clock& clock() const { return m_clock; }

signals:
    void recordsChanged();
    void pendingChanged();
    void saveFinished(bool ok);
    void storageStatusChanged();

private:
    void changed();
    void scheduleSave();
    void flushSave();
    void applyLoaded(analysis::ImportRecords loaded);
    void publishStatus(bool saving, const QString& problem);

    storage::KeyValueStorage& m_storage;
    const core::Clock& m_clock;
    std::function<void(const analysis::ImportRecords&)> m_backupWriter;
    analysis::ImportRecords m_records;
    PendingImport m_pending;
    bool m_isLoaded = false;
    bool m_loadStarted = false;
    bool m_saveScheduled = false;
    StorageStatus m_status;
    QThreadPool m_writer;
    quint64 m_saveGeneration = 0;
    std::atomic<quint64> m_latestSave{0};
    // Set while the stored history is unread; nothing is written under its key until it is read.
    std::atomic<bool> m_unread{false};
    QString m_unreadProblem; // writer thread only
};

// Appends the staged lines to the list and records the import: its files and counts from the
// pending import, the staged lines as the lines added. The list is saved whatever becomes of
// the record.
void commitImport(TransactionStore& store, ImportHistory& history);

// Replaces the empty list by the lines of a first import, and records it.
void loadFirstImport(TransactionStore& store, ImportHistory& history, const core::TransactionList& lines,
                     const PendingImport& import);

// Stages one left-out line of the import under review after all, and takes it off the left-out list.
void importAnyway(TransactionStore& store, ImportHistory& history, const QString& lineId);

// The positions in `pending.sources` of the CSV files that can be read again, in file order.
QList<qsizetype> csvSources(const PendingImport& pending);

// Replaces every line the source `index` of the import under review gave, staged or left out, by
// `read`: that file read again with a layout the user chose. The new lines go through the duplicate
// filter against the committed list and get the import's institution when it was set on every
// line; the new lines that stay take the place of the old ones, and the lines of other files are
// left as they are. The file's notes and entry in the record follow; nothing happens for an index
// that is not a CSV source.
void replaceSourceLines(TransactionStore& store, ImportHistory& history, qsizetype index,
                        const import::StatementResult& read);

// What an undo took out of the list: the lines with the positions they had, so "Undo" can put
// them back where they were.
struct UndoneImport
{
    QString recordId;
    QList<qsizetype> positions; // ascending
    core::TransactionList lines;
};

// Takes out of the list the lines of a record that are still there, and marks it undone.
UndoneImport undoImport(TransactionStore& store, ImportHistory& history, const QString& recordId);
// Puts the lines of an undo back, and marks the record as not undone.
void redoImport(TransactionStore& store, ImportHistory& history, const UndoneImport& undone);

} // namespace persistence
