#include "storage/KeyValueStorage.h"

#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

#include <limits>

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

QString KeyValueStorage::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

KeyValueStorage::KeyValueStorage(const QString& directory)
{
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    if (!QDir().mkpath(dir)) {
        m_openError = QStringLiteral("cannot create the directory ") + dir;
        return;
    }
    m_path = QDir(dir).filePath(QLatin1StringView(kFileName));
    const QByteArray path = QFile::encodeName(m_path);
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        m_openError = lastError();
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 5000);
    // WAL with full syncs: a committed write survives a crash or a power cut.
    // Large pages: the committed list is one value of tens of megabytes, read and written whole.
    for (const char* sql : {"PRAGMA page_size=65536", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                            "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)"}) {
        if (const core::Status s = execute(sql); !s) {
            m_openError = s.error();
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
    }
}

KeyValueStorage::~KeyValueStorage()
{
    sqlite3_close(m_db);
}

QString KeyValueStorage::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("storage is not open");
}

core::Status KeyValueStorage::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        return core::Status::failure(text);
    }
    return core::Status::success();
}

core::Result<std::optional<QByteArray>> KeyValueStorage::readUtf8(const QString& key)
{
    using R = core::Result<std::optional<QByteArray>>;
    QMutexLocker lock(&m_mutex);
    if (!m_db) {
        return R::failure(m_openError);
    }
    Statement stmt(m_db, "SELECT value FROM kv WHERE key = ?1");
    if (!stmt.ok() || !bindKey(stmt.get(), key)) {
        return R::failure(lastError());
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) {
        return R(std::nullopt);
    }
    if (rc != SQLITE_ROW) {
        return R::failure(lastError());
    }
    if (sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
        return R(std::nullopt);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const int size = sqlite3_column_bytes(stmt.get(), 0);
    // Spare capacity at the end lets JSON readers that look past the end work in place.
    QByteArray value;
    value.reserve(size + 64);
    value.append(text, size);
    return R(std::optional<QByteArray>(std::move(value)));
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
    if (!m_db) {
        return R::failure(m_openError);
    }
    // One read transaction for the lookup and the read, so a writer cannot slip in between.
    if (const core::Status s = execute("BEGIN"); !s) {
        return R::failure(s.error());
    }
    const auto finish = [this](R result) {
        execute("COMMIT");
        return result;
    };
    sqlite3_int64 rowid = 0;
    {
        Statement stmt(m_db, "SELECT rowid, value IS NULL FROM kv WHERE key = ?1");
        if (!stmt.ok() || !bindKey(stmt.get(), key)) {
            return finish(R::failure(lastError()));
        }
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) {
            return finish(R(false));
        }
        if (rc != SQLITE_ROW) {
            return finish(R::failure(lastError()));
        }
        if (sqlite3_column_int(stmt.get(), 1) != 0) {
            return finish(R(false));
        }
        rowid = sqlite3_column_int64(stmt.get(), 0);
    }
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", "kv", "value", rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return finish(R::failure(lastError()));
    }
    const int size = sqlite3_blob_bytes(blob);
    out.clear();
    // Spare bytes at the end let readers that look a little past the end work in place.
    char* at = out.grow(static_cast<size_t>(size) + 64);
    const int rc = sqlite3_blob_read(blob, at, size, 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) {
        out.clear();
        return finish(R::failure(lastError()));
    }
    out.commit(at + size);
    return finish(R(true));
}

core::Status KeyValueStorage::writeUtf8(const QString& key, std::string_view value)
{
    QMutexLocker lock(&m_mutex);
    if (!m_db) {
        return core::Status::failure(m_openError);
    }
    Statement stmt(m_db, "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!stmt.ok() || !bindKey(stmt.get(), key) ||
        value.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_bind_text(stmt.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK) {
        return core::Status::failure(lastError());
    }
    // One statement is its own transaction: on failure SQLite rolls it back whole.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return core::Status::failure(lastError());
    }
    return core::Status::success();
}

core::Status KeyValueStorage::write(const QString& key, const QString& value)
{
    return writeUtf8(key, value.toUtf8());
}

core::Status KeyValueStorage::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    if (!m_db) {
        return core::Status::failure(m_openError);
    }
    Statement stmt(m_db, "DELETE FROM kv WHERE key = ?1");
    if (!stmt.ok() || !bindKey(stmt.get(), key) || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return core::Status::failure(lastError());
    }
    return core::Status::success();
}

} // namespace storage
