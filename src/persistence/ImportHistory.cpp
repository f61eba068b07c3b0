/*
 * Keeps the import history in memory and in key-value storage, and carries out the import actions
 * that change the staged lines, the committed list and the history together. Every read and write
 * runs on a one-thread pool, so they run one at a time in the order they were asked for. Their
 * results come back to the object's thread through queued calls. Changes made before the stored
 * history has been read wait for it and are written after it, and a history that could not be read
 * at all blocks every write until retrySaving reads it. Each successful save hands the saved
 * records to the backup writer.
 */
#include "persistence/ImportHistory.h"

#include "analysis/ImportStaging.h"
#include "core/Identifier.h"
#include "core/Instant.h"
#include "storage/KeyValueStorage.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace persistence {

namespace {
QString importsKey()
{
    return QString::fromLatin1(kImportsKey);
}

struct StoredHistory
{
    // True by default, so a missing key or a history read in full lets saves go ahead.
    bool read = true; // false: must not be written over
    QString problem;
    analysis::ImportRecords records;
};

// Runs on the writer thread, from load() and retrySaving().
StoredHistory readStoredHistory(storage::KeyValueStorage& storage, qint64 now)
{
    const auto found = storage.readUtf8(importsKey());
    if (!found) {
        qWarning("imports: cannot read the import history: %s", qPrintable(found.error()));
        const QString why = storage.writeProblem();
        // The storage's own write problem is preferred as the message shown, with a general one
        // when it gives none.
        return {false, why.isEmpty() ? QStringLiteral("the import history cannot be read") : why, {}};
    }
    // Nothing stored under the key: an empty history that may be written.
    if (!found.value()) {
        return {};
    }
    const QByteArray& text = **found;
    const auto parsed = analysis::parseImportRecords(std::string_view(text.constData(), size_t(text.size())));
    StoredHistory result;
    if (parsed) {
        // The records parsed so far are kept even when some were malformed.
        result.records = parsed->records;
    }
    if (parsed && parsed->complete) {
        return result;
    }
    qWarning("imports: the import history cannot be read in full (%s)",
             parsed ? "some records are malformed" : qPrintable(parsed.error()));
    const QString prefix = QString::fromLatin1(kUnreadableImportsKeyPrefix);
    // When these exact bytes are already kept under the prefix, from an earlier start, no second
    // copy is written.
    if (const auto held = storage.holdsValueUnder(prefix, std::string_view(text.constData(), size_t(text.size())));
        held && *held) {
        return result;
    }
    // The copy's key is the prefix plus the ISO UTC form of the load time. If the copy fails,
    // `read` becomes false: the records parsed are still shown, but the stored text is never
    // written over.
    if (const core::Status s = storage.writeUtf8(prefix + core::formatIsoUtc(now), text); !s) {
        qWarning("imports: cannot keep the stored history aside: %s", qPrintable(s.error()));
        result.read = false;
        result.problem = QStringLiteral("the import history cannot be kept aside before it is replaced");
    }
    return result;
}
} // namespace

ImportHistory::ImportHistory(storage::KeyValueStorage& storage, const core::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_clock(clock)
{
    // One thread that never expires: loads, saves and retries run in the order queued, which is
    // why m_unreadProblem needs no lock.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

ImportHistory::~ImportHistory()
{
    // A save still waiting for its queued flushSave is started here, and waitForDone then lets it
    // finish before the members are destroyed.
    if (m_saveScheduled) {
        flushSave();
    }
    m_writer.waitForDone();
}

void ImportHistory::setBackupWriter(std::function<void(const analysis::ImportRecords&)> writer)
{
    m_backupWriter = std::move(writer);
}

void ImportHistory::load()
{
    // A second call does nothing, even while the first is still reading.
    if (m_loadStarted) {
        return;
    }
    m_loadStarted = true;
    // Taken on the object's thread; it only names the copy kept aside.
    const qint64 now = m_clock.nowMs();
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, now] {
        StoredHistory stored = readStoredHistory(*storage, now);
        if (!stored.read) {
            // Set before any save task can run, because saves queue behind this task on the same
            // thread.
            m_unread = true;
            m_unreadProblem = stored.problem;
        }
        publishStatus(stored.read, stored.problem);
        // The records go back to the object's thread, the only one that touches m_records.
        QMetaObject::invokeMethod(
            this, [this, records = std::move(stored.records)]() mutable { applyLoaded(std::move(records)); },
            Qt::QueuedConnection);
    });
}

void ImportHistory::applyLoaded(analysis::ImportRecords loaded)
{
    // Records made before the stored ones arrived come after them.
    loaded.append(m_records);
    // For example, stored [A, B] plus a record C added while loading give [A, B, C].
    m_records = std::move(loaded);
    m_isLoaded = true;
    emit recordsChanged();
    // Only what was added meanwhile needs writing; an unchanged history is left as it is.
    if (m_saveScheduled) {
        m_saveScheduled = false;
        scheduleSave();
    }
}

// Returns the first match; the pointer is invalidated by any later change to m_records.
const analysis::ImportRecord* ImportHistory::find(const QString& id) const
{
    for (const auto& record : m_records) {
        if (record.id == id) {
            return &record;
        }
    }
    return nullptr;
}

void ImportHistory::addRecord(analysis::ImportRecord record)
{
    m_records.append(std::move(record));
    changed();
}

void ImportHistory::setRecords(analysis::ImportRecords records)
{
    m_records = std::move(records);
    changed();
}

void ImportHistory::setUndone(const QString& id, std::optional<qint64> when)
{
    for (auto& record : m_records) {
        // Every record with the id is changed, and changed() runs even when none matched.
        if (record.id == id) {
            record.undoneAt = when;
        }
    }
    changed();
}

void ImportHistory::clear()
{
    m_records.clear();
    // Resets the pending import too; the save that follows writes an empty history.
    m_pending = {};
    emit pendingChanged();
    changed();
}

void ImportHistory::setPendingImport(PendingImport pending)
{
    m_pending = std::move(pending);
    // Emits no save: the pending import lives in memory only.
    emit pendingChanged();
}

void ImportHistory::clearPendingImport()
{
    m_pending = {};
    emit pendingChanged();
}

void ImportHistory::changed()
{
    emit recordsChanged();
    scheduleSave();
}

void ImportHistory::scheduleSave()
{
    // Several changes in one turn of the event loop share one queued flushSave.
    if (m_saveScheduled) {
        return;
    }
    m_saveScheduled = true;
    // Before loading, the flag alone records the need, and applyLoaded() queues the save.
    if (!m_isLoaded) {
        return; // written once the stored history has been read
    }
    QMetaObject::invokeMethod(this, &ImportHistory::flushSave, Qt::QueuedConnection);
}

void ImportHistory::flushSave()
{
    // Returns when the flag was already cleared, for example by the destructor's direct call
    // before the queued one arrives.
    if (!m_saveScheduled || !m_isLoaded) {
        return;
    }
    m_saveScheduled = false;
    // Each flush takes a new generation. A queued task that finds a newer one skips its write,
    // because the newer task writes later records: with flushes 3 and 4 queued, task 3 sees 4 and
    // returns, and task 4 writes.
    const quint64 generation = ++m_saveGeneration;
    m_latestSave = generation;
    storage::KeyValueStorage* storage = &m_storage;
    // The records are captured by value, so the worker writes a snapshot while the object's thread
    // goes on changing m_records.
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, generation, records = m_records] {
        if (generation != m_latestSave.load()) {
            return;
        }
        bool ok = false;
        // While the stored history is unread, nothing is written, and the status repeats the read
        // problem.
        if (m_unread) {
            qWarning("imports: not saving, so as not to write over a stored history that was not read");
            publishStatus(false, m_unreadProblem);
        } else {
            const core::Status status = storage->writeUtf8(importsKey(), analysis::serializeImportRecords(records));
            ok = status.ok();
            if (!ok) {
                qWarning("imports: cannot save the import history: %s", qPrintable(status.error()));
            }
            const QString why = ok ? QString() : storage->writeProblem();
            // On failure the storage's write problem is shown, or the write error when the storage
            // gives none; on success the problem is empty.
            publishStatus(ok, ok || !why.isEmpty() ? why : status.error());
        }
        QMetaObject::invokeMethod(
            this,
            [this, ok, records] {
                // The backup writer runs on the object's thread, and only for a history that was
                // written successfully and is not empty.
                if (ok && m_backupWriter && !records.isEmpty()) {
                    m_backupWriter(records);
                }
                emit saveFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

void ImportHistory::publishStatus(bool saving, const QString& problem)
{
    // A status that is saving carries no problem text.
    StorageStatus status{saving, saving ? QString() : problem, {}};
    QMetaObject::invokeMethod(
        this,
        [this, status = std::move(status)] {
            // An equal status emits nothing, so a failure that repeats is not signalled again.
            if (status == m_status) {
                return;
            }
            m_status = status;
            emit storageStatusChanged();
        },
        Qt::QueuedConnection);
}

void ImportHistory::retrySaving()
{
    // Before loading there is nothing to retry, because load() is still reading.
    if (!m_isLoaded) {
        return;
    }
    const qint64 now = m_clock.nowMs();
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, now] {
        // The result is ignored; the read or write that follows reports any failure.
        std::ignore = storage->reopen();
        if (m_unread) {
            // A history still unread is read again, and while it stays unreadable no save is
            // scheduled.
            StoredHistory read = readStoredHistory(*storage, now);
            if (!read.read) {
                m_unreadProblem = read.problem;
                publishStatus(false, read.problem);
                return;
            }
            m_unread = false;
            // What was stored comes first; records made since follow.
            QMetaObject::invokeMethod(
                this,
                [this, stored = std::move(read.records)]() mutable {
                    // The stored records come first, then each record made since whose id none of
                    // them has, so records already stored are not doubled.
                    for (const auto& record : std::as_const(m_records)) {
                        if (std::none_of(stored.cbegin(), stored.cend(),
                                         [&record](const auto& s) { return s.id == record.id; })) {
                            stored.append(record);
                        }
                    }
                    m_records = std::move(stored);
                    emit recordsChanged();
                },
                Qt::QueuedConnection);
        }
        // Queued after the merge, so on the same object it runs later and the save writes the
        // merged list.
        QMetaObject::invokeMethod(
            this, [this] { scheduleSave(); }, Qt::QueuedConnection);
    });
}

void ImportHistory::waitForWrites()
{
    m_writer.waitForDone();
}

// --- actions ------------------------------------------------------------------------------------

namespace {
analysis::ImportRecord newRecord(const PendingImport& import, const core::TransactionList& added, qint64 now)
{
    analysis::ImportRecord record;
    record.id = core::generateId();
    record.importedAt = now;
    record.files = import.files;
    record.institution = import.institution;
    record.read = import.read;
    // `duplicates` counts the lines left out as already known, and `added` the lines that go into
    // the list.
    record.duplicates = import.leftOut.size();
    record.added = added.size();
    record.lines = analysis::importedLines(added);
    return record;
}
} // namespace

void commitImport(TransactionStore& store, ImportHistory& history)
{
    const core::TransactionList added = store.pendingTransactions();
    // Nothing staged means no commit and no record.
    if (added.isEmpty()) {
        return;
    }
    // Built from the staged lines before they are committed.
    analysis::ImportRecord record = newRecord(history.pendingImport(), added, history.clock().nowMs());
    // The lines first: they are saved on their own, whatever becomes of the record.
    store.commitPendingTransactions();
    history.clearPendingImport();
    history.addRecord(std::move(record));
}

void loadFirstImport(TransactionStore& store, ImportHistory& history, const core::TransactionList& lines,
                     const PendingImport& import)
{
    store.setTransactions(lines);
    PendingImport counted = import;
    // With the left-out lines cleared, the record counts no duplicates.
    counted.leftOut.clear();
    history.addRecord(newRecord(counted, lines, history.clock().nowMs()));
}

void importAnyway(TransactionStore& store, ImportHistory& history, const QString& lineId)
{
    PendingImport pending = history.pendingImport();
    const auto it = std::find_if(pending.leftOut.begin(), pending.leftOut.end(),
                                 [&lineId](const analysis::LeftOutLine& l) { return l.line.id() == lineId; });
    // An id that is not left out changes nothing.
    if (it == pending.leftOut.end()) {
        return;
    }
    // The line goes after the staged lines, and the staged notes are kept as they were.
    core::TransactionList staged = store.pendingTransactions();
    staged.append(it->line);
    pending.leftOut.erase(it);
    const QStringList notes = store.pendingImportNotes();
    history.setPendingImport(std::move(pending));
    store.setPendingTransactions(staged, notes);
}

QList<qsizetype> csvSources(const PendingImport& pending)
{
    QList<qsizetype> found;
    for (qsizetype i = 0; i < pending.sources.size(); ++i) {
        if (pending.sources[i].isCsv) {
            found.append(i);
        }
    }
    return found;
}

void replaceSourceLines(TransactionStore& store, ImportHistory& history, qsizetype index,
                        const import::StatementResult& read)
{
    PendingImport pending = history.pendingImport();
    // An index out of range, or one that is not a CSV source, changes nothing.
    if (index < 0 || index >= pending.sources.size() || !pending.sources[index].isCsv) {
        return;
    }
    PendingImport::Source& source = pending.sources[index];
    // Every line the file gave before, whether staged or left out.
    const QSet<QString> oldIds(source.lineIds.cbegin(), source.lineIds.cend());

    const core::TransactionList lines = pending.institutionOnLines
                                            ? analysis::withInstitution(read.transactions, pending.institution)
                                            : read.transactions;
    // Checked against the committed list only, with this file as the one source of all the new
    // lines.
    analysis::SortedLines sorted =
        analysis::sortNewLines(store.transactions(), lines, {source.name}, {qsizetype(lines.size())});

    core::TransactionList staged;
    qsizetype insertAt = -1;
    // The old lines are dropped, and the new kept lines go where the first old staged line stood.
    // For example, staged [x1, a1, a2, x2] with a1 and a2 from this file and kept [b1] give [x1,
    // b1, x2].
    for (const core::Transaction& t : store.pendingTransactions()) {
        if (oldIds.contains(t.id())) {
            if (insertAt < 0) {
                insertAt = staged.size();
            }
        } else {
            staged.append(t);
        }
    }
    // With no old line staged, the new lines go at the end.
    if (insertAt < 0) {
        insertAt = staged.size();
    }
    for (qsizetype i = 0; i < sorted.kept.size(); ++i) {
        staged.insert(insertAt + i, sorted.kept[i]);
    }
    pending.leftOut.removeIf([&oldIds](const analysis::LeftOutLine& l) { return oldIds.contains(l.line.id()); });
    pending.leftOut.append(sorted.leftOut);

    // Adjusted by the difference: 10 lines read, with this file going from 4 lines to 6, gives 12.
    pending.read += lines.size() - source.lineIds.size();
    source.lineIds.clear();
    for (const core::Transaction& t : lines) {
        source.lineIds.append(t.id());
    }
    source.signFlipped = read.signFlipped;
    source.notes.clear();
    for (const QString& note : read.notes) {
        source.notes.append(analysis::fileNote(source.name, note));
    }
    // `files` may be shorter than `sources`, so the layout is set only when the entry exists.
    if (index < pending.files.size()) {
        pending.files[index].layout = read.layout;
    }

    // Rebuilt from every source, with one sign-flip note in front of all of them when any file was
    // flipped.
    QStringList notes;
    bool flipped = false;
    for (const PendingImport::Source& s : std::as_const(pending.sources)) {
        flipped = flipped || s.signFlipped;
        notes.append(s.notes);
    }
    if (flipped) {
        notes.prepend(analysis::signFlipNote());
    }
    history.setPendingImport(std::move(pending));
    store.setPendingTransactions(staged, notes);
}

UndoneImport undoImport(TransactionStore& store, ImportHistory& history, const QString& recordId)
{
    UndoneImport undone;
    undone.recordId = recordId;
    const analysis::ImportRecord* record = history.find(recordId);
    if (!record) {
        // An unknown record gives empty positions and lines and changes nothing.
        return undone;
    }
    // The loop walks plan.indexes in step with the list, so it relies on them being ascending.
    const analysis::UndoPlan plan = analysis::planUndo(*record, store.transactions());
    const core::TransactionList& list = store.transactions();
    core::TransactionList kept;
    kept.reserve(list.size() - plan.indexes.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (next < plan.indexes.size() && plan.indexes[next] == i) {
            undone.positions.append(i);
            undone.lines.append(list[i]);
            ++next;
        } else {
            kept.append(list[i]);
        }
    }
    store.setTransactions(kept);
    // The record is marked undone even when none of its lines were still in the list.
    history.setUndone(recordId, history.clock().nowMs());
    return undone;
}

void redoImport(TransactionStore& store, ImportHistory& history, const UndoneImport& undone)
{
    core::TransactionList list = store.transactions();
    // Ascending positions: each line goes back where it was, as long as the list still reaches there.
    for (qsizetype i = 0; i < undone.lines.size(); ++i) {
        // A missing or out-of-range position goes to the end. For example, b and d taken from [a,
        // b, c, d, e] at positions 1 and 3 go back into [a, c, e] as [a, b, c, e] and then [a, b,
        // c, d, e].
        const qsizetype at = std::min(undone.positions.value(i, list.size()), list.size());
        list.insert(at, undone.lines[i]);
    }
    store.setTransactions(list);
    history.setUndone(undone.recordId, std::nullopt);
}

} // namespace persistence
