#include "persistence/TransactionStore.h"

#include "core/Instant.h"
#include "core/TransactionJson.h"
#include "storage/KeyValueStorage.h"

#include <QtConcurrent/QtConcurrentRun>

namespace persistence {

namespace {
QString transactionsKey()
{
    return QString::fromLatin1(kTransactionsKey);
}

// Reads the stored list; when the stored text cannot be read in full, keeps a copy of it under a
// key of its own first. Returns false in `keptAside` only when such a copy was needed and failed.
core::TransactionList readStoredList(storage::KeyValueStorage& storage, qint64 now, bool& keptAside)
{
    keptAside = true;
    core::ByteBuffer text;
    auto found = storage.readInto(transactionsKey(), text);
    if (!found) {
        qWarning("transactions: cannot read the stored list: %s", qPrintable(found.error()));
        return {};
    }
    if (!found.value()) {
        return {};
    }
    auto parsed = core::parseStoredTransactions(text.view(), now);
    if (parsed && parsed->complete) {
        return std::move(parsed).value().transactions;
    }
    const QString asideKey = QString::fromLatin1(kUnreadableKeyPrefix) + core::formatIsoUtc(now);
    qWarning("transactions: the stored list cannot be read in full (%s); keeping it under %s",
             parsed ? "some lines are malformed" : qPrintable(parsed.error()), qPrintable(asideKey));
    if (const core::Status s = storage.writeUtf8(asideKey, text.view()); !s) {
        qWarning("transactions: cannot keep the unreadable list aside: %s", qPrintable(s.error()));
        keptAside = false;
    }
    return parsed ? std::move(parsed).value().transactions : core::TransactionList{};
}
} // namespace

TransactionStore& useTransactions()
{
    return core::CurrentInstance<TransactionStore>::get("useTransactions must be used within TransactionProvider");
}

TransactionStore::TransactionStore(storage::KeyValueStorage& storage, const core::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_clock(clock)
{
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

TransactionStore::~TransactionStore()
{
    if (m_saveScheduled) {
        flushSave();
    }
    m_writer.waitForDone();
    // The reports queued to this store die with it; a list saved just before the interface closed
    // would be stored but never backed up. The backup writer outlives the store.
    std::vector<FinishedSave> unreported;
    {
        QMutexLocker lock(&m_finishedMutex);
        unreported.swap(m_finished);
    }
    for (const FinishedSave& save : unreported) {
        if (save.ok && m_hooks.backupWriter) {
            m_hooks.backupWriter(save.list);
        }
    }
}

void TransactionStore::setHooks(StoreHooks hooks)
{
    m_hooks = std::move(hooks);
}

void TransactionStore::load()
{
    if (m_loadStarted) {
        return;
    }
    m_loadStarted = true;
    const qint64 now = m_clock.nowMs();
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, now] {
        bool keptAside = true;
        core::TransactionList list = readStoredList(*storage, now, keptAside);
        if (!keptAside) {
            m_writesBlocked = true;
        }
        // The store outlives every job (its destructor waits for them); a call queued to it after
        // it is gone is dropped by Qt.
        QMetaObject::invokeMethod(
            this, [this, list = std::move(list)]() mutable { applyLoaded(std::move(list)); }, Qt::QueuedConnection);
    });
    if (m_hooks.loadRulesBackup) {
        m_hooks.loadRulesBackup();
    }
}

void TransactionStore::applyLoaded(core::TransactionList list)
{
    m_transactions = std::move(list);
    m_isLoaded = true;
    emit loadedChanged();
    emit transactionsChanged();
    committedChanged(); // becoming loaded counts as a change: the list is written back once
}

void TransactionStore::committedChanged()
{
    if (!m_isLoaded || m_saveScheduled) {
        return;
    }
    m_saveScheduled = true;
    // Queued: every change made in the current pass of the event loop is in the one save.
    QMetaObject::invokeMethod(this, &TransactionStore::flushSave, Qt::QueuedConnection);
}

void TransactionStore::flushSave()
{
    if (!m_saveScheduled) {
        return;
    }
    m_saveScheduled = false;
    const quint64 generation = ++m_saveGeneration;
    m_latestSave = generation;
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, generation, list = m_transactions] {
        if (generation != m_latestSave.load()) {
            return; // a newer list is queued behind this one
        }
        bool ok = false;
        if (m_writesBlocked) {
            qWarning("transactions: not saving, so as not to replace stored text that could not be kept aside");
        } else {
            // Only this thread touches the buffer; it keeps its memory from save to save.
            core::serializeTransactions(list, m_saveBuffer);
            const core::Status status = storage->writeUtf8(transactionsKey(), m_saveBuffer.view());
            ok = status.ok();
            if (!ok) {
                qWarning("transactions: cannot save the list: %s", qPrintable(status.error()));
            }
        }
        {
            QMutexLocker lock(&m_finishedMutex);
            m_finished.push_back({ok, list});
        }
        QMetaObject::invokeMethod(this, &TransactionStore::reportFinishedSaves, Qt::QueuedConnection);
    });
}

void TransactionStore::reportFinishedSaves()
{
    std::vector<FinishedSave> finished;
    {
        QMutexLocker lock(&m_finishedMutex);
        finished.swap(m_finished);
    }
    for (const FinishedSave& save : finished) {
        if (save.ok && m_hooks.backupWriter) {
            m_hooks.backupWriter(save.list);
        }
        emit saveFinished(save.ok);
    }
}

void TransactionStore::removeStoredList()
{
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage] {
        if (m_writesBlocked) {
            return;
        }
        if (const core::Status s = storage->remove(transactionsKey()); !s) {
            qWarning("transactions: cannot remove the stored list: %s", qPrintable(s.error()));
        }
    });
}

void TransactionStore::waitForWrites()
{
    m_writer.waitForDone();
}

void TransactionStore::setTransactions(const core::TransactionList& transactions)
{
    m_transactions = transactions;
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::addTransaction(const core::Transaction& transaction)
{
    m_transactions.append(transaction);
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::updateTransaction(const QString& id, const core::TransactionChanges& changes)
{
    for (core::Transaction& t : m_transactions) {
        if (t.id() == id) {
            t.merge(changes);
        }
    }
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::bulkUpdateByDescription(const QString& description, const core::TransactionChanges& changes)
{
    const QString wanted = description.toLower();
    for (core::Transaction& t : m_transactions) {
        if (t.description().toLower() == wanted) {
            t.merge(changes);
        }
    }
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::deleteTransaction(const QString& id)
{
    m_transactions.removeIf([&id](const core::Transaction& t) { return t.id() == id; });
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::clearTransactions()
{
    m_transactions.clear();
    removeStoredList();
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::resetAllData()
{
    m_transactions.clear();
    m_pending.clear();
    m_pendingNotes.clear();
    removeStoredList();
    if (m_hooks.resetRulesModel) {
        m_hooks.resetRulesModel();
    }
    if (m_hooks.resetEmbeddingModel) {
        m_hooks.resetEmbeddingModel();
    }
    emit pendingChanged();
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::setPendingTransactions(const core::TransactionList& transactions, const QStringList& notes)
{
    m_pending = transactions;
    m_pendingNotes = notes;
    emit pendingChanged();
}

void TransactionStore::updatePendingTransaction(const QString& id, const core::TransactionChanges& changes)
{
    for (core::Transaction& t : m_pending) {
        if (t.id() == id) {
            t.merge(changes);
        }
    }
    emit pendingChanged();
}

void TransactionStore::commitPendingTransactions()
{
    m_transactions.append(m_pending);
    m_pending.clear();
    m_pendingNotes.clear();
    emit pendingChanged();
    emit transactionsChanged();
    committedChanged();
}

void TransactionStore::clearPendingTransactions()
{
    m_pending.clear();
    m_pendingNotes.clear();
    emit pendingChanged();
}

} // namespace persistence
