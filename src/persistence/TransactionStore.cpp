#include "persistence/TransactionStore.h"

#include "core/Instant.h"
#include "core/TransactionJson.h"
#include "core/WorkerPool.h"
#include "storage/KeyValueStorage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

namespace persistence {

namespace {
bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Lower case of a plain ASCII character (the lower case of ASCII text is ASCII, of the same length).
char16_t asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// The hash of a text's lower case, without making the lower-cased copy for plain ASCII text.
size_t lowerCaseHash(const QString& text)
{
    if (!isAscii(text)) {
        return qHash(QStringView(text.toLower()), 0);
    }
    QVarLengthArray<char16_t, 256> lowered(text.size());
    std::transform(text.cbegin(), text.cend(), lowered.begin(), asciiLower);
    return qHash(QStringView(lowered.data(), lowered.size()), 0);
}

using IndexEntries = std::vector<std::pair<size_t, qsizetype>>; // (hash, position), in order

// The positions whose entry has the hash.
template <typename Visit> void forEachPosition(const IndexEntries& entries, size_t hash, Visit&& visit)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<size_t, qsizetype>(hash, 0));
    for (; it != entries.end() && it->first == hash; ++it) {
        visit(it->second);
    }
}
} // namespace

struct TransactionStore::LineIndex
{
    IndexEntries ids;          // hash of the id
    IndexEntries descriptions; // hash of the description's lower case
    qsizetype size = 0;
    quint64 places = 0; // the generations it was made in
    quint64 descriptionsMade = 0;

    LineIndex(const core::TransactionList& list, quint64 placesGeneration, quint64 descriptionsGeneration)
        : size(list.size())
        , places(placesGeneration)
        , descriptionsMade(descriptionsGeneration)
    {
        ids.reserve(static_cast<size_t>(list.size()));
        descriptions.reserve(static_cast<size_t>(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            ids.emplace_back(qHash(list.at(i).id(), 0), i);
            descriptions.emplace_back(lowerCaseHash(list.at(i).description()), i);
        }
        std::sort(ids.begin(), ids.end());
        std::sort(descriptions.begin(), descriptions.end());
    }
};

namespace {
QString transactionsKey()
{
    return QString::fromLatin1(kTransactionsKey);
}

// The outcome of reading the stored list.
struct StoredRead
{
    // False when the stored value must not be written over: storage could not read it, or text
    // that could not be read in full could not be kept aside.
    bool read = true;
    QString problem; // in plain words, when not read
    core::TransactionList list;
    // Whether the stored value is a JSON array with at least one element.
    bool heldLines = false;
    // Whether the list differs from the stored text (lines that could not be read, or were given
    // the load time as the moment they were added), so that writing it back changes something.
    bool differs = false;
};

// Copies the stored text under a key of its own (unless an identical copy is already there),
// before a save may replace it.
bool keepStoredTextAside(storage::KeyValueStorage& storage, std::string_view text, qint64 now)
{
    const QString prefix = QString::fromLatin1(kUnreadableKeyPrefix);
    if (const auto held = storage.holdsValueUnder(prefix, text); held && *held) {
        return true;
    }
    const QString asideKey = prefix + core::formatIsoUtc(now);
    qWarning("transactions: keeping the stored list under %s", qPrintable(asideKey));
    if (const core::Status s = storage.writeUtf8(asideKey, text); !s) {
        qWarning("transactions: cannot keep the stored list aside: %s", qPrintable(s.error()));
        return false;
    }
    return true;
}

// Reads the stored list. When the stored text cannot be read in full, or `replacing` (the list
// saved next will not be the one read), a copy of it is kept aside first.
StoredRead readStoredList(storage::KeyValueStorage& storage, qint64 now, bool replacing)
{
    core::ByteBuffer text;
    auto found = storage.readInto(transactionsKey(), text);
    if (!found) {
        qWarning("transactions: cannot read the stored list: %s", qPrintable(found.error()));
        const QString why = storage.writeProblem();
        return {false, why.isEmpty() ? QStringLiteral("the stored transactions cannot be read") : why, {}};
    }
    if (!found.value()) {
        return {};
    }
    auto parsed = core::parseStoredTransactions(text.view(), now);
    const bool complete = parsed && parsed->complete;
    if (!complete) {
        qWarning("transactions: the stored list cannot be read in full (%s)",
                 parsed ? "some lines are malformed" : qPrintable(parsed.error()));
    }
    StoredRead result;
    result.differs = !complete;
    if (parsed) {
        result.heldLines = parsed->heldElements;
        result.differs = result.differs || parsed->dateAddedFilledIn;
        result.list = std::move(parsed).value().transactions;
    }
    const bool worthKeeping = !complete || (replacing && !result.list.isEmpty());
    if (worthKeeping && !keepStoredTextAside(storage, text.view(), now)) {
        result.read = false;
        result.problem = QStringLiteral("the stored transactions cannot be kept aside before they are replaced");
    }
    return result;
}
} // namespace

QString notSavingMessage(const StorageStatus& status)
{
    return QStringLiteral("Nothing is being saved: %1. Changes made now will be lost when Tarnwick closes, unless "
                          "saving works again.")
        .arg(status.problem);
}

QString keptAsideMessage(const StorageStatus& status)
{
    return QStringLiteral("Your stored data could not be read: the damaged file was kept as %1 in the data folder, "
                          "and Tarnwick started with a fresh one.")
        .arg(QFileInfo(status.keptAsideFile).fileName());
}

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
        backUp(save);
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
        StoredRead stored = readStoredList(*storage, now, false);
        if (!stored.read) {
            m_unread = true;
            m_unreadProblem = stored.problem;
        }
        // A file that opened for reading only is said at once, not at the first change that is lost.
        const QString writeProblem = storage->writeProblem();
        publishStatus(stored.read && writeProblem.isEmpty(), stored.read ? writeProblem : stored.problem);
        // The store outlives every job (its destructor waits for them); a call queued to it after
        // it is gone is dropped by Qt.
        QMetaObject::invokeMethod(
            this,
            [this, list = std::move(stored.list), held = stored.heldLines, differs = stored.differs]() mutable {
                applyLoaded(std::move(list), held, differs);
            },
            Qt::QueuedConnection);
    });
    if (m_hooks.loadRulesBackup) {
        m_hooks.loadRulesBackup();
    }
}

void TransactionStore::applyLoaded(core::TransactionList list, bool storedHeldLines, bool differsFromStored)
{
    m_transactions = std::move(list);
    ++m_placesGeneration;
    m_storedHeldLines = storedHeldLines;
    m_isLoaded = true;
    emit loadedChanged();
    emit transactionsChanged();
    // A list read as it stands is neither written back nor backed up: that would only rewrite the
    // same text and push an older backup out for a copy of the newest. A list that differs from
    // the text (lines left out, moments filled in) is written once, after the text was kept aside.
    if (differsFromStored) {
        scheduleSave();
    }
    keepListPrivate();
}

void TransactionStore::keepListPrivate()
{
    // Copying the array costs the worker ~20 ms a million lines; a short list is left to be copied
    // by its next edit, as before.
    constexpr qsizetype kPrivateFrom = 50'000;
    if (m_transactions.size() < kPrivateFrom) {
        return;
    }
    indexLines();
    if (m_transactions.isDetached()) {
        return;
    }
    const quint64 request = ++m_privateRequest;
    QPointer<TransactionStore> self(this);
    core::runInBackground([self, request, shared = m_transactions]() mutable {
        core::TransactionList own = shared;
        own.detach();
        // The application outlives every job of the worker pool; the store may not.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, shared = std::move(shared), own = std::move(own)]() mutable {
                // The same array means the same lines: a shared array is copied before any change.
                if (self && request == self->m_privateRequest &&
                    self->m_transactions.constData() == shared.constData()) {
                    self->m_transactions.swap(own);
                }
                core::releaseOnWorker(std::move(own));
                core::releaseOnWorker(std::move(shared));
            },
            Qt::QueuedConnection);
    });
}

void TransactionStore::indexLines()
{
    const std::pair<quint64, quint64> now(m_placesGeneration, m_descriptionsGeneration);
    if (hasDescriptionIndex() || m_indexing == now) {
        return;
    }
    // Made once for a loaded list, and again only after lines moved or descriptions changed: a
    // million lines keep a worker busy for a few hundred milliseconds.
    m_indexing = now;
    QPointer<TransactionStore> self(this);
    core::runInBackground([self, now, list = m_transactions]() mutable {
        auto index = std::make_shared<const LineIndex>(list, now.first, now.second);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, now, index = std::move(index), list = std::move(list)]() mutable {
                if (self && self->m_indexing == now) {
                    self->m_indexing.reset();
                    if (now == std::pair(self->m_placesGeneration, self->m_descriptionsGeneration)) {
                        self->m_lineIndex = std::move(index);
                    }
                }
                core::releaseOnWorker(std::move(list));
            },
            Qt::QueuedConnection);
    });
}

bool TransactionStore::hasIdIndex() const
{
    return m_lineIndex && m_lineIndex->places == m_placesGeneration && m_lineIndex->size == m_transactions.size();
}

bool TransactionStore::hasDescriptionIndex() const
{
    return hasIdIndex() && m_lineIndex->descriptionsMade == m_descriptionsGeneration;
}

void TransactionStore::noteEdit(const core::TransactionChanges& changes)
{
    m_editKeptPlaces = !changes.has(core::Field::Id);
    m_editKeptDescriptions = !changes.has(core::Field::Description);
}

void TransactionStore::committedChanged()
{
    const bool keptDescriptions = std::exchange(m_editKeptDescriptions, false);
    if (!std::exchange(m_editKeptPlaces, false)) {
        ++m_placesGeneration;
        m_lineIndex.reset();
    } else if (!keptDescriptions) {
        ++m_descriptionsGeneration;
    }
    if (m_isLoaded) {
        m_changedSinceLoad = true;
    }
    ++m_changes;
    scheduleSave();
}

void TransactionStore::scheduleSave()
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
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, generation, changes = m_changes, list = m_transactions] {
        // Saving a million lines takes a second of the writer's time: it gives way to the GUI thread.
        core::lowerThreadPriority();
        if (generation != m_latestSave.load()) {
            return; // a newer list is queued behind this one
        }
        bool ok = false;
        const bool whole = !m_unread;
        if (m_unread) {
            qWarning("transactions: not saving, so as not to write over a stored list that was not read");
            publishStatus(false, m_unreadProblem);
        } else {
            // Only this thread touches the buffer; it keeps its memory from save to save.
            core::serializeTransactions(list, m_saveBuffer);
            const core::Status status = storage->writeUtf8(transactionsKey(), m_saveBuffer.view());
            ok = status.ok();
            if (!ok) {
                qWarning("transactions: cannot save the list: %s", qPrintable(status.error()));
            }
            const QString why = ok ? QString() : storage->writeProblem();
            publishStatus(ok, ok || !why.isEmpty() ? why : status.error());
        }
        {
            QMutexLocker lock(&m_finishedMutex);
            // A list made while the stored one was unread lacks the stored lines: its backup would
            // push a whole one out.
            m_finished.push_back({ok, whole, changes, list});
        }
        QMetaObject::invokeMethod(this, &TransactionStore::reportFinishedSaves, Qt::QueuedConnection);
    });
    keepListPrivate();
}

void TransactionStore::reportFinishedSaves()
{
    std::vector<FinishedSave> finished;
    {
        QMutexLocker lock(&m_finishedMutex);
        finished.swap(m_finished);
    }
    for (FinishedSave& save : finished) {
        backUp(save);
        if (save.ok) {
            m_storedChanges = std::max(m_storedChanges, save.changes);
        }
        emit saveFinished(save.ok);
        answerSaveWaiters(save.changes, save.ok);
        // Once the list has been edited again, this copy is often the last holder of its records.
        core::releaseOnWorker(std::move(save.list));
    }
}

void TransactionStore::backUp(const FinishedSave& save)
{
    // A save tried again with nothing changed (a retry that failed once more, or one that now
    // lands) holds the list just backed up: a second copy would only push an older one out.
    // A list saved before a reset and reported after it is what the reset erased.
    if (!save.backup || save.changes <= m_backedUpChanges || !m_hooks.backupWriter) {
        return;
    }
    m_backedUpChanges = save.changes;
    m_hooks.backupWriter(save.list);
}

void TransactionStore::whenSaved(QObject* context, SaveAnswer done)
{
    m_saveWaiters.push_back({m_changes, context, std::move(done)});
}

void TransactionStore::answerSaveWaiters(qint64 savedChanges, bool ok)
{
    std::vector<SaveWaiter> answered;
    auto firstWaiting =
        std::stable_partition(m_saveWaiters.begin(), m_saveWaiters.end(),
                              [savedChanges](const SaveWaiter& w) { return w.changes <= savedChanges; });
    std::move(m_saveWaiters.begin(), firstWaiting, std::back_inserter(answered));
    m_saveWaiters.erase(m_saveWaiters.begin(), firstWaiting);
    for (SaveWaiter& waiter : answered) {
        if (waiter.context && waiter.done) {
            waiter.done(ok, ok ? QString() : m_status.problem);
        }
    }
}

void TransactionStore::removeStoredList()
{
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage] {
        if (m_unread) {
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

QString TransactionStore::dataDirectory() const
{
    return m_storage.directory();
}

void TransactionStore::publishStatus(bool saving, const QString& problem)
{
    StorageStatus status{saving, saving ? QString() : problem, m_storage.keptAsideFile()};
    QMetaObject::invokeMethod(
        this, [this, status = std::move(status)]() mutable { setStatus(std::move(status)); }, Qt::QueuedConnection);
}

void TransactionStore::setStatus(StorageStatus status)
{
    if (status == m_status) {
        return;
    }
    m_status = std::move(status);
    emit storageStatusChanged();
}

void TransactionStore::retrySaving()
{
    if (!m_isLoaded) {
        return;
    }
    const bool replacing = m_changedSinceLoad;
    const qint64 now = m_clock.nowMs();
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, replacing, now] {
        if (const core::Status opened = storage->reopen(); !opened) {
            qWarning("transactions: the storage still cannot be written: %s", qPrintable(opened.error()));
        }
        std::optional<core::TransactionList> stored;
        if (m_unread) {
            StoredRead read = readStoredList(*storage, now, replacing);
            if (!read.read) {
                m_unreadProblem = read.problem;
                publishStatus(false, read.problem);
                return;
            }
            m_unread = false;
            if (!replacing) {
                stored = std::move(read.list);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, stored = std::move(stored)]() mutable { applyRetriedRead(std::move(stored)); },
            Qt::QueuedConnection);
    });
}

void TransactionStore::applyRetriedRead(std::optional<core::TransactionList> stored)
{
    // Read at last, and nothing was changed meanwhile: the list is what a start would have loaded.
    if (stored && !m_changedSinceLoad) {
        m_transactions = std::move(*stored);
        ++m_placesGeneration;
        emit transactionsChanged();
    }
    scheduleSave();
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
    if (hasIdIndex()) {
        // A million ids compared one by one take ~20 ms: only the positions whose id hashes the same.
        forEachPosition(m_lineIndex->ids, qHash(id, 0), [&](qsizetype at) {
            if (m_transactions.at(at).id() == id) {
                m_transactions[at].merge(changes);
            }
        });
    } else {
        for (core::Transaction& t : m_transactions) {
            if (t.id() == id) {
                t.merge(changes);
            }
        }
    }
    emit transactionsChanged();
    noteEdit(changes);
    committedChanged();
}

void TransactionStore::bulkUpdateByDescription(const QString& description, const core::TransactionChanges& changes)
{
    const QString wanted = description.toLower();
    // Lower-casing a copy of each of a million descriptions would hold the window: plain ASCII
    // text, nearly all of it, is compared in place. Lower-casing keeps the length of every text
    // whose lower case is plain ASCII, so a plain ASCII description is matched only by texts of
    // its length.
    const bool wantedAscii = isAscii(wanted);
    const auto matches = [&wanted, wantedAscii](const QString& text) {
        if (wantedAscii && text.size() != wanted.size()) {
            return false;
        }
        if (!isAscii(text)) {
            return text.toLower() == wanted;
        }
        return text.size() == wanted.size() &&
               std::equal(text.cbegin(), text.cend(), wanted.cbegin(),
                          [](QChar a, QChar b) { return asciiLower(a) == b.unicode(); });
    };
    if (hasDescriptionIndex()) {
        // Walking a million descriptions takes ~20 ms: only the positions whose lower case hashes the same.
        forEachPosition(m_lineIndex->descriptions, qHash(QStringView(wanted), 0), [&](qsizetype at) {
            if (matches(m_transactions.at(at).description())) {
                m_transactions[at].merge(changes);
            }
        });
    } else {
        for (core::Transaction& t : m_transactions) {
            if (matches(t.description())) {
                t.merge(changes);
            }
        }
    }
    emit transactionsChanged();
    noteEdit(changes);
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
    if (m_hooks.resetImportHistory) {
        m_hooks.resetImportHistory();
    }
    if (m_hooks.resetSavedLayouts) {
        m_hooks.resetSavedLayouts();
    }
    // Whoever resets to hide their data expects none of it left behind: not in the data file's
    // free space or log, not in the values kept aside, not in the backups.
    storage::KeyValueStorage* storage = &m_storage;
    std::ignore = QtConcurrent::run(&m_writer, [this, storage, kept = m_hooks.keysKeptOnReset] {
        if (m_unread) {
            return; // what could not be read is not this store's to erase
        }
        if (const core::Status erased = storage->eraseAllExcept(kept); !erased) {
            qWarning("transactions: cannot erase the stored data: %s", qPrintable(erased.error()));
        }
    });
    if (m_hooks.eraseBackups) {
        m_hooks.eraseBackups();
    }
    m_backedUpChanges = m_changes; // the reset's own change is the first worth a backup again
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
