#include "storage/KeyValueStorage.h"

#include "core/Instant.h"
#include "storage/DatabaseFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {
constexpr auto kFileName = "storage.sqlite3";

// Statements are prepared per call: the few calls a session makes do not justify a cache,
// and each statement is finalised before the mutex is released.
class Statement
{
    Q_DISABLE_COPY_MOVE(Statement)
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_rc == SQLITE_OK; }
    int rc() const { return m_rc; }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

bool bindKey(sqlite3_stmt* stmt, const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    return sqlite3_bind_text(stmt, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}
} // namespace

bool isDamageCode(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

namespace {
// Why a write cannot be made, in the words the window shows.
QString writeProblemText(int rc, int systemErrno, const QString& message)
{
    const int primary = rc & 0xFF;
    if (primary == SQLITE_FULL || systemErrno == ENOSPC || systemErrno == EDQUOT) {
        return QStringLiteral("the disk is full");
    }
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || systemErrno == EACCES ||
        systemErrno == EPERM || systemErrno == EROFS) {
        return QStringLiteral("the data folder or its files cannot be written to");
    }
    if (primary == SQLITE_IOERR) {
        return QStringLiteral("the disk reported an error while writing");
    }
    return QStringLiteral("the data file cannot be written (%1)").arg(message);
}
} // namespace

QString KeyValueStorage::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

KeyValueStorage::KeyValueStorage(const QString& directory, const core::Clock& clock)
    : m_clock(clock)
{
    m_directory = directory.isEmpty() ? defaultDirectory() : directory;
    m_path = QDir(m_directory).filePath(QLatin1StringView(kFileName));
    QMutexLocker lock(&m_mutex);
    openLocked();
}

KeyValueStorage::~KeyValueStorage()
{
    closeLocked(false);
}

QString KeyValueStorage::openError() const
{
    QMutexLocker lock(&m_mutex);
    return m_openError;
}

QString KeyValueStorage::writeProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeProblem;
}

QString KeyValueStorage::keptAsideFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_keptAside;
}

core::Status KeyValueStorage::reopen()
{
    QMutexLocker lock(&m_mutex);
    return openForWriting() ? core::Status::success() : core::Status::failure(m_writeProblem);
}

void KeyValueStorage::openLocked()
{
    m_openError.clear();
    if (!prepareDataFolder(m_directory, QLatin1StringView(kFileName))) {
        m_openError = QStringLiteral("cannot create the directory ") + m_directory;
        m_writeProblem = QStringLiteral("the data folder cannot be created");
        return;
    }
    mendSideFiles();
    int rc = openWritable();
    if (isDamageCode(rc) && QFileInfo(m_path).size() > 0) {
        qWarning("storage: %s is damaged (%s)", qPrintable(m_path), qPrintable(m_openError));
        if (keepDamagedAside()) {
            m_openError.clear();
            rc = openWritable();
        } else {
            m_writeProblem = QStringLiteral("the data file is damaged and cannot be set aside");
            return;
        }
    }
    if (rc == SQLITE_OK) {
        m_writeProblem.clear();
        return;
    }
    // Not damaged, only not writable now: the file stays where it is, for reading if possible.
    openReadOnly();
}

void KeyValueStorage::mendSideFiles()
{
    // SQLite gives the log and its index the rights of the database file when it makes them. A
    // file opened while it was write-protected leaves them write-protected, and once the user has
    // given the database back its rights, every write would still fail on them. No connection is
    // open here, and only one program uses the folder.
    const QByteArray database = QFile::encodeName(m_path);
    struct stat databaseStat;
    if (::stat(database.constData(), &databaseStat) != 0 || ::access(database.constData(), W_OK) != 0) {
        return;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray side = database + suffix;
        if (::access(side.constData(), F_OK) != 0 || ::access(side.constData(), W_OK) == 0) {
            continue;
        }
        if (::chmod(side.constData(), databaseStat.st_mode & 0777) == 0 && ::access(side.constData(), W_OK) == 0) {
            qWarning("storage: %s could not be written; it now has the rights of the database", side.constData());
            continue;
        }
        // The index only describes the log and is made afresh from it; the log holds data and stays.
        if (qstrcmp(suffix, "-shm") == 0 && ::unlink(side.constData()) == 0) {
            qWarning("storage: %s could not be written; it was removed to be made afresh", side.constData());
            continue;
        }
        qWarning("storage: %s cannot be written: %s", side.constData(), std::strerror(errno));
    }
}

int KeyValueStorage::openWritable()
{
    prepareDatabaseFile(m_path);
    const QByteArray path = QFile::encodeName(m_path);
    int rc = sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 5000);
        // WAL with full syncs: a committed write survives a crash or a power cut.
        // Large pages: the committed list is one value of tens of megabytes, read and written whole.
        for (const char* sql : {"PRAGMA page_size=65536", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)"}) {
            rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                break;
            }
        }
    }
    if (rc == SQLITE_OK && sqlite3_db_readonly(m_db, "main") == 1) {
        // A write-protected file opens for reading only.
        rc = SQLITE_READONLY;
        m_openError = QStringLiteral("the database file is read-only");
    } else if (rc != SQLITE_OK) {
        m_openError = lastError();
    }
    if (rc == SQLITE_OK) {
        m_writable = true;
        return rc;
    }
    m_writeProblem = writeProblemText(rc, m_db ? sqlite3_system_errno(m_db) : 0, m_openError);
    closeLocked(isDamageCode(rc));
    return rc;
}

void KeyValueStorage::openReadOnly()
{
    if (!QFileInfo::exists(m_path)) {
        return;
    }
    // Without a write-ahead log to replay, the file is read as it stands, which needs no shared
    // memory file beside it (none can be made in a read-only folder or on a full disk).
    const QFileInfo wal(m_path + QStringLiteral("-wal"));
    QUrl uri = QUrl::fromLocalFile(m_path);
    uri.setQuery(wal.exists() && wal.size() > 0 ? QStringLiteral("mode=ro") : QStringLiteral("mode=ro&immutable=1"));
    const QByteArray text = uri.toEncoded();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(text.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM kv", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qWarning("storage: cannot read %s either: %s", qPrintable(m_path), sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
    m_writable = false;
}

void KeyValueStorage::closeLocked(bool damaged)
{
    if (!m_db) {
        return;
    }
    if (damaged) {
        // The last connection to close would checkpoint the log into the file: a damaged file is
        // kept exactly as it was found.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close(m_db);
    m_db = nullptr;
    m_writable = false;
}

bool KeyValueStorage::keepDamagedAside()
{
    // The stamp of the backup file names: 2025-01-31T18:04:05.123Z gives 2025-01-31_18-04-05.
    QString stamp = core::formatIsoUtc(m_clock.nowMs());
    stamp.truncate(stamp.indexOf(QLatin1Char('.')));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n) {
        aside = m_path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(m_path, aside)) {
        qWarning("storage: cannot set the damaged %s aside", qPrintable(m_path));
        return false;
    }
    const QString wal = m_path + QStringLiteral("-wal");
    if (QFileInfo::exists(wal) && !QFile::rename(wal, aside + QStringLiteral("-wal"))) {
        qWarning("storage: cannot set the damaged %s aside", qPrintable(wal));
        // The log must not be replayed into the fresh database.
        QFile::remove(wal);
    }
    // The shared memory index only describes the log; it is rebuilt from nothing.
    QFile::remove(m_path + QStringLiteral("-shm"));
    m_keptAside = aside;
    qWarning("storage: the damaged database was kept as %s; a fresh one takes its place", qPrintable(aside));
    return true;
}

bool KeyValueStorage::recoverFromDamage(int rc)
{
    if (!isDamageCode(rc)) {
        return false;
    }
    qWarning("storage: %s is damaged (%s)", qPrintable(m_path), qPrintable(lastError()));
    closeLocked(true);
    if (!keepDamagedAside()) {
        m_writeProblem = QStringLiteral("the data file is damaged and cannot be set aside");
        openReadOnly();
        return false;
    }
    if (openWritable() != SQLITE_OK) {
        openReadOnly();
        return false;
    }
    m_writeProblem.clear();
    return true;
}

void KeyValueStorage::noteWriteFailure(int rc)
{
    m_writeProblem = writeProblemText(rc, m_db ? sqlite3_system_errno(m_db) : 0, lastError());
}

bool KeyValueStorage::openForWriting()
{
    // Space or rights may be back since the last attempt: every write tries to open the file again.
    if (!m_writable) {
        closeLocked(false);
        openLocked();
    }
    return m_writable;
}

QString KeyValueStorage::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                : (m_openError.isEmpty() ? QStringLiteral("storage is not open") : m_openError);
}

core::Result<std::optional<QByteArray>> KeyValueStorage::readUtf8(const QString& key)
{
    using R = core::Result<std::optional<QByteArray>>;
    QMutexLocker lock(&m_mutex);
    for (int attempt = 0;; ++attempt) {
        if (!m_db) {
            return R::failure(lastError());
        }
        int rc = SQLITE_OK;
        {
            Statement stmt(m_db, "SELECT value FROM kv WHERE key = ?1");
            rc = stmt.rc();
            if (stmt.ok() && !bindKey(stmt.get(), key)) {
                return R::failure(lastError());
            }
            if (stmt.ok()) {
                rc = sqlite3_step(stmt.get());
                if (rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL)) {
                    return R(std::nullopt);
                }
                if (rc == SQLITE_ROW) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
                    const int size = sqlite3_column_bytes(stmt.get(), 0);
                    // Spare capacity at the end lets JSON readers that look past the end work in place.
                    QByteArray value;
                    value.reserve(size + 64);
                    value.append(text, size);
                    return R(std::optional<QByteArray>(std::move(value)));
                }
            }
        }
        const QString error = lastError();
        // A damaged file is set aside: the fresh one holds nothing under any key.
        if (attempt > 0 || !recoverFromDamage(rc)) {
            return R::failure(error);
        }
    }
}

core::Result<std::optional<QString>> KeyValueStorage::read(const QString& key)
{
    using R = core::Result<std::optional<QString>>;
    auto bytes = readUtf8(key);
    if (!bytes) {
        return R::failure(bytes.error());
    }
    if (!bytes.value()) {
        return R(std::nullopt);
    }
    return R(std::optional<QString>(QString::fromUtf8(*bytes.value())));
}

core::Result<bool> KeyValueStorage::readInto(const QString& key, core::ByteBuffer& out)
{
    using R = core::Result<bool>;
    QMutexLocker lock(&m_mutex);
    for (int attempt = 0;; ++attempt) {
        if (!m_db) {
            return R::failure(lastError());
        }
        int rc = SQLITE_OK;
        std::optional<R> result = readIntoLocked(key, out, rc);
        if (result) {
            return std::move(*result);
        }
        const QString error = lastError();
        // A damaged file is set aside: the fresh one holds nothing under any key.
        if (attempt > 0 || !recoverFromDamage(rc)) {
            return R::failure(error);
        }
    }
}

std::optional<core::Result<bool>> KeyValueStorage::readIntoLocked(const QString& key, core::ByteBuffer& out, int& rc)
{
    using R = core::Result<bool>;
    // One read transaction for the lookup and the read, so a writer cannot slip in between.
    rc = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return std::nullopt;
    }
    const auto finish = [this](std::optional<R> result) {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        return result;
    };
    sqlite3_int64 rowid = 0;
    {
        // typeof() looks at the value's type only; "value IS NULL" would load the whole value (the
        // stored list can be a few hundred megabytes) just to test it.
        Statement stmt(m_db, "SELECT rowid, typeof(value) = 'null' FROM kv WHERE key = ?1");
        rc = stmt.rc();
        if (!stmt.ok()) {
            return finish(std::nullopt);
        }
        if (!bindKey(stmt.get(), key)) {
            return finish(R::failure(lastError()));
        }
        rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) {
            return finish(R(false));
        }
        if (rc != SQLITE_ROW) {
            return finish(std::nullopt);
        }
        if (sqlite3_column_int(stmt.get(), 1) != 0) {
            return finish(R(false));
        }
        rowid = sqlite3_column_int64(stmt.get(), 0);
    }
    sqlite3_blob* blob = nullptr;
    rc = sqlite3_blob_open(m_db, "main", "kv", "value", rowid, 0, &blob);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return finish(std::nullopt);
    }
    const int size = sqlite3_blob_bytes(blob);
    out.clear();
    // Spare bytes at the end let readers that look a little past the end work in place.
    char* at = out.grow(static_cast<size_t>(size) + 64);
    rc = sqlite3_blob_read(blob, at, size, 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) {
        out.clear();
        return finish(std::nullopt);
    }
    out.commit(at + size);
    return finish(R(true));
}

core::Result<bool> KeyValueStorage::holdsValueUnder(const QString& keyPrefix, std::string_view value)
{
    using R = core::Result<bool>;
    QMutexLocker lock(&m_mutex);
    if (!m_db) {
        return R::failure(lastError());
    }
    Statement stmt(m_db, "SELECT 1 FROM kv WHERE substr(key, 1, length(?1)) = ?1 AND value = ?2 LIMIT 1");
    if (!stmt.ok() || !bindKey(stmt.get(), keyPrefix) ||
        value.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_bind_text(stmt.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK) {
        return R::failure(lastError());
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return R::failure(lastError());
    }
    return R(rc == SQLITE_ROW);
}

core::Status KeyValueStorage::writeUtf8(const QString& key, std::string_view value)
{
    QMutexLocker lock(&m_mutex);
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return core::Status::failure(QStringLiteral("the value is too large"));
    }
    for (int attempt = 0;; ++attempt) {
        if (!openForWriting()) {
            return core::Status::failure(m_writeProblem);
        }
        int rc = SQLITE_OK;
        {
            Statement stmt(
                m_db,
                "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            rc = stmt.rc();
            if (stmt.ok() && (!bindKey(stmt.get(), key) ||
                              sqlite3_bind_text(stmt.get(), 2, value.data(), static_cast<int>(value.size()),
                                                SQLITE_STATIC) != SQLITE_OK)) {
                return core::Status::failure(lastError());
            }
            // One statement is its own transaction: on failure SQLite rolls it back whole.
            if (stmt.ok()) {
                rc = sqlite3_step(stmt.get());
            }
        }
        if (rc == SQLITE_DONE) {
            m_writeProblem.clear();
            return core::Status::success();
        }
        const QString error = lastError();
        // A damaged file is set aside and the value written into the fresh one.
        if (attempt > 0 || !recoverFromDamage(rc)) {
            noteWriteFailure(rc);
            return core::Status::failure(error);
        }
    }
}

core::Status KeyValueStorage::write(const QString& key, const QString& value)
{
    return writeUtf8(key, value.toUtf8());
}

core::Status KeyValueStorage::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!openForWriting()) {
        return core::Status::failure(m_writeProblem);
    }
    int rc = SQLITE_OK;
    {
        Statement stmt(m_db, "DELETE FROM kv WHERE key = ?1");
        rc = stmt.rc();
        if (stmt.ok() && bindKey(stmt.get(), key)) {
            rc = sqlite3_step(stmt.get());
        }
    }
    if (rc != SQLITE_DONE) {
        const QString error = lastError();
        // In a damaged file set aside, nothing is left to remove.
        if (recoverFromDamage(rc)) {
            return core::Status::success();
        }
        noteWriteFailure(rc);
        return core::Status::failure(error);
    }
    m_writeProblem.clear();
    return core::Status::success();
}

core::Status KeyValueStorage::eraseAllExcept(const QStringList& keptKeys)
{
    QMutexLocker lock(&m_mutex);
    if (!openForWriting()) {
        return core::Status::failure(m_writeProblem);
    }
    int rc = sqlite3_exec(m_db, "CREATE TEMP TABLE IF NOT EXISTS kept(key TEXT PRIMARY KEY); DELETE FROM kept", nullptr,
                          nullptr, nullptr);
    for (const QString& key : keptKeys) {
        if (rc != SQLITE_OK) {
            break;
        }
        Statement stmt(m_db, "INSERT OR IGNORE INTO kept(key) VALUES (?1)");
        rc = stmt.rc();
        if (stmt.ok() && bindKey(stmt.get(), key)) {
            rc = sqlite3_step(stmt.get()) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        }
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(m_db, "DELETE FROM kv WHERE key NOT IN (SELECT key FROM kept); DROP TABLE temp.kept", nullptr,
                          nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString error = lastError();
        noteWriteFailure(rc);
        return core::Status::failure(error);
    }
    // Deleted values stay readable in free pages of the file and in the log until both are
    // rewritten: the file is rebuilt from what is left and the log emptied to nothing.
    rc = sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const QString error = lastError();
        qWarning("storage: the erased values may remain in the file's free space: %s", qPrintable(error));
        noteWriteFailure(rc);
        return core::Status::failure(error);
    }
    m_writeProblem.clear();
    return core::Status::success();
}

} // namespace storage
