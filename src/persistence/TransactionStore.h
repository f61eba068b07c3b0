#pragma once

#include "core/ByteBuffer.h"
#include "core/Clock.h"
#include "core/CurrentInstance.h"
#include "core/Transaction.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace storage {
class KeyValueStorage;
}

namespace persistence {

inline constexpr auto kTransactionsKey = "transaction-analyzer-data";
// Stored text that cannot be read in full, or that a list made while it could not be read is about
// to replace, is copied under this prefix plus a UTC time stamp before a save may replace it.
inline constexpr auto kUnreadableKeyPrefix = "transaction-analyzer-data.unreadable-";

// Whether the committed list reaches the disk, for the window to show.
struct StorageStatus
{
    // False while changes are not being written: the last save failed, or the stored list could
    // not be read and is not to be written over.
    bool saving = true;
    // Why not, in plain words.
    QString problem;
    // A damaged database file set aside in this session (its path), or empty.
    QString keptAsideFile;

    bool operator==(const StorageStatus&) const = default;
};

// What the store calls out to; each is optional.
struct StoreHooks
{
    // Receives every list that was saved successfully, to back it up.
    std::function<void(const core::TransactionList&)> backupWriter;
    // Called once at start, beside the load, to refill the rules model from its newest backup.
    std::function<void()> loadRulesBackup;
    // Called by resetAllData to discard the two learning models.
    std::function<void()> resetRulesModel;
    std::function<void()> resetEmbeddingModel;
    // Called by resetAllData to forget the import history.
    std::function<void()> resetImportHistory = {};
    // Called by resetAllData to forget the saved column layouts.
    std::function<void()> resetSavedLayouts = {};
    // Called by resetAllData to delete every backup file.
    std::function<void()> eraseBackups = {};
    // The stored values that resetAllData keeps (settings such as the theme); every other value is
    // erased from the data file.
    QStringList keysKeptOnReset = {};
};

// The committed list of transactions, the staged lines of an import under review with their
// notes, and the operations every page uses to change them.
//
// The committed list is saved after every change: changes made in one pass of the event loop
// (one user action) coalesce into one save, serialised and written on a worker thread in the
// order the saves were asked for, so an older list never overwrites a newer one.
class TransactionStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransactionStore)
public:
    TransactionStore(storage::KeyValueStorage& storage, const core::Clock& clock, QObject* parent = nullptr);
    // Finishes every save asked for and hands each list written to the backup writer, so nothing
    // is lost when the interface goes away.
    ~TransactionStore() override;

    void setHooks(StoreHooks hooks);

    // Reads the stored list on the worker; isLoaded() turns true when it has been read (or could
    // not be). Runs once; later calls do nothing.
    void load();

    const core::TransactionList& transactions() const { return m_transactions; }
    bool isLoaded() const { return m_isLoaded; }
    // Once loaded: whether the stored value was a JSON array with at least one element, whether
    // or not its lines could be read. Anything else (no value, text that is not JSON, an empty
    // array, another JSON value, a value storage could not read) is no stored data.
    bool storedListHeldLines() const { return m_storedHeldLines; }
    const core::TransactionList& pendingTransactions() const { return m_pending; }
    const QStringList& pendingImportNotes() const { return m_pendingNotes; }

    void setTransactions(const core::TransactionList& transactions);
    void addTransaction(const core::Transaction& transaction);
    void updateTransaction(const QString& id, const core::TransactionChanges& changes);
    void bulkUpdateByDescription(const QString& description, const core::TransactionChanges& changes);
    void deleteTransaction(const QString& id);
    void clearTransactions();
    void resetAllData();

    void setPendingTransactions(const core::TransactionList& transactions, const QStringList& notes = {});
    void updatePendingTransaction(const QString& id, const core::TransactionChanges& changes);
    void commitPendingTransactions();
    void clearPendingTransactions();

    // Blocks until every write asked for so far has finished. For tests, tools and shutdown.
    void waitForWrites();

    const StorageStatus& storageStatus() const { return m_status; }
    // Changes of the committed list made in this session that no save has stored yet.
    qint64 unsavedChanges() const { return m_changes - m_storedChanges; }
    // Calls `done` on the GUI thread once the save that holds every change made so far has been
    // written (true) or has failed (false, with why in plain words), unless `context` is gone by then.
    using SaveAnswer = std::function<void(bool stored, const QString& problem)>;
    void whenSaved(QObject* context, SaveAnswer done);
    // The folder that holds the database.
    QString dataDirectory() const;
    // Tries again to write: opens the storage again when it could not be written, reads the stored
    // list again when it could not be read, then saves the list. Reading it with success after the
    // list was changed here keeps the stored text aside before it is replaced.
    void retrySaving();

signals:
    void transactionsChanged();
    void loadedChanged();
    void pendingChanged();
    // After each list that was written (or failed to be); lists skipped for a newer one are not reported.
    void saveFinished(bool ok);
    void storageStatusChanged();

private:
    // After a change of the committed list.
    void committedChanged();
    void scheduleSave();
    void flushSave();
    void applyLoaded(core::TransactionList list, bool storedHeldLines, bool differsFromStored);
    void reportFinishedSaves();
    // Answers the waiters whose changes a finished save holds.
    void answerSaveWaiters(qint64 savedChanges, bool ok);
    // Gives the store an array of its own again once a page or a save shares the list, copied on a
    // worker, so that the next edit changes it in place instead of copying a long list first.
    void keepListPrivate();
    void removeStoredList();
    // On the writer thread: hands the outcome of a job to the GUI thread.
    void publishStatus(bool saving, const QString& problem);
    void setStatus(StorageStatus status);
    void applyRetriedRead(std::optional<core::TransactionList> stored);

    storage::KeyValueStorage& m_storage;
    const core::Clock& m_clock;
    StoreHooks m_hooks;

    core::TransactionList m_transactions;
    core::TransactionList m_pending;
    QStringList m_pendingNotes;
    bool m_isLoaded = false;
    bool m_storedHeldLines = false;
    bool m_loadStarted = false;
    bool m_saveScheduled = false;
    // Whether the committed list was changed since it was loaded.
    bool m_changedSinceLoad = false;
    StorageStatus m_status;

    // A list the writer has written (or failed to), waiting to be reported on the GUI thread.
    struct FinishedSave
    {
        bool ok = false;
        // Whether the list is worth a backup: stored, or whole but not stored (the storage could not
        // be written), so that a backup keeps what the data file could not.
        bool backup = false;
        qint64 changes = 0; // the changes the list holds
        core::TransactionList list;
    };
    struct SaveWaiter
    {
        qint64 changes = 0;
        QPointer<QObject> context;
        SaveAnswer done;
    };
    std::vector<SaveWaiter> m_saveWaiters;
    qint64 m_changes = 0;       // changes of the committed list since the store was made
    qint64 m_storedChanges = 0; // of them, those a save has stored
    // Those the newest backup holds; a reset moves it on, so that no list saved before it is backed up.
    qint64 m_backedUpChanges = -1;
    void backUp(const FinishedSave& save);

    // One writer thread runs loads, saves and removals in the order they were asked for.
    QThreadPool m_writer;
    // Filled by the writer in the order of writing; emptied by reportFinishedSaves, or by the
    // destructor when the store goes before the report could arrive.
    QMutex m_finishedMutex;
    std::vector<FinishedSave> m_finished;
    core::ByteBuffer m_saveBuffer; // used on the writer thread only
    quint64 m_saveGeneration = 0;
    quint64 m_privateRequest = 0;
    // Where each id and each description stands in the list, made on a worker. It holds while the
    // lines keep their places and their ids: each change that moves, adds, removes or renames lines
    // starts a new generation of places, and each edit of descriptions one of descriptions.
    struct LineIndex;
    std::shared_ptr<const LineIndex> m_lineIndex;
    quint64 m_placesGeneration = 0;
    quint64 m_descriptionsGeneration = 0;
    // The generations of the index being made, if one is.
    std::optional<std::pair<quint64, quint64>> m_indexing;
    bool m_editKeptPlaces = false;       // the change being committed edited lines in place
    bool m_editKeptDescriptions = false; // ... and left every description as it was
    bool hasIdIndex() const;
    bool hasDescriptionIndex() const;
    void indexLines();
    void noteEdit(const core::TransactionChanges& changes);
    std::atomic<quint64> m_latestSave{0};
    // Set while the stored list is unread: storage failed to read it, or text that could not be read
    // in full could not be kept aside. Nothing is written under its key until a read succeeds.
    std::atomic<bool> m_unread{false};
    QString m_unreadProblem; // used on the writer thread only
};

// What the window says while nothing is being saved, and after a damaged file was kept aside.
QString notSavingMessage(const StorageStatus& status);
QString keptAsideMessage(const StorageStatus& status);

using TransactionProvider = core::CurrentInstance<TransactionStore>::Scope;

// The store the shell has put in place; throws std::logic_error when there is none.
TransactionStore& useTransactions();

} // namespace persistence
