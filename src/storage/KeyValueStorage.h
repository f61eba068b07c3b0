#pragma once

#include "core/ByteBuffer.h"
#include "core/Clock.h"
#include "core/Result.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace storage {

// The application's persistent map from text keys to text values, in one SQLite database file.
// Every write is one transaction: it lands whole or not at all, and a failed write leaves the
// previous value in place. Safe to use from several threads; operations run one at a time.
//
// Two kinds of trouble are told apart by SQLite's error codes:
// - a damaged file (not a database, or malformed): it is renamed, with its write-ahead log, to
//   "storage.sqlite3.damaged-<UTC stamp>" in the same folder, byte for byte, and a fresh database
//   takes its place; keptAsideFile() then names it;
// - a file that cannot be written (disk full, no rights, read-only folder, I/O error): it is never
//   moved. The database is opened for reading only where that works, writes fail, and
//   writeProblem() says why in plain words until a write succeeds; reopen() tries again.
class KeyValueStorage final
{
    Q_DISABLE_COPY_MOVE(KeyValueStorage)
public:
    // Opens (or creates) the database in `directory`; an empty directory means the
    // application's data directory. The clock stamps the name of a damaged file kept aside.
    explicit KeyValueStorage(const QString& directory = {}, const core::Clock& clock = core::Clock::system());
    ~KeyValueStorage();

    // Empty when the database was opened for writing; otherwise what went wrong. Reads may still
    // work (the file opened read-only); writes fail.
    QString openError() const;
    QString databasePath() const { return m_path; }
    QString directory() const { return m_directory; }

    // Why the last write (or the opening) failed, in plain words; empty once a write succeeds.
    QString writeProblem() const;
    // The path of the damaged database file last kept aside in this session, or empty.
    QString keptAsideFile() const;
    // Opens the database again when it is not open for writing; for a retry once space or rights
    // are back. Fails with the reason when it still cannot be written.
    core::Status reopen();

    // Whether a key beginning with `keyPrefix` already holds exactly `value`.
    core::Result<bool> holdsValueUnder(const QString& keyPrefix, std::string_view value);

    // The value under `key` as UTF-8, or nothing when the key is absent. Fails on a storage error.
    core::Result<std::optional<QByteArray>> readUtf8(const QString& key);
    core::Result<std::optional<QString>> read(const QString& key);

    // Reads the value under `key` into `out` (replacing its content); false when the key is absent.
    // For values of many megabytes: no copy is made on the way.
    core::Result<bool> readInto(const QString& key, core::ByteBuffer& out);

    core::Status writeUtf8(const QString& key, std::string_view value);
    core::Status writeUtf8(const QString& key, const QByteArray& value)
    {
        return writeUtf8(key, std::string_view(value.constData(), static_cast<size_t>(value.size())));
    }
    core::Status write(const QString& key, const QString& value);
    core::Status remove(const QString& key);
    // Removes every key but `keptKeys`, and leaves nothing of the removed values in the database
    // file or its log: the file is rebuilt and the log emptied.
    core::Status eraseAllExcept(const QStringList& keptKeys);

    static QString defaultDirectory();

private:
    QString lastError() const;

    // The opening sequence; callers hold the mutex.
    void openLocked();
    // Gives the log and its index back the rights to be written when the database file has them.
    void mendSideFiles();
    int openWritable();
    void openReadOnly();
    void closeLocked(bool damaged);
    bool keepDamagedAside();
    // After an operation failed with `rc`: when the code says the file is damaged, sets it aside
    // and starts a fresh one; true when the fresh one is open.
    bool recoverFromDamage(int rc);
    void noteWriteFailure(int rc);
    // Opens the file again when it is not open for writing; whether it is now.
    bool openForWriting();
    // One read of readInto; nothing, with the SQLite code in `rc`, when SQLite failed.
    std::optional<core::Result<bool>> readIntoLocked(const QString& key, core::ByteBuffer& out, int& rc);

    mutable QMutex m_mutex;
    const core::Clock& m_clock;
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    QString m_directory;
    QString m_path;
    QString m_openError;
    QString m_writeProblem;
    QString m_keptAside;
};

// Whether an SQLite result code says the database file itself is damaged.
bool isDamageCode(int rc);

} // namespace storage
