#pragma once

#include "core/ByteBuffer.h"
#include "core/Result.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <optional>

struct sqlite3;

namespace storage {

// The application's persistent map from text keys to text values, in one SQLite database file.
// Every write is one transaction: it lands whole or not at all, and a failed write leaves the
// previous value in place. Safe to use from several threads; operations run one at a time.
class KeyValueStorage final
{
    Q_DISABLE_COPY_MOVE(KeyValueStorage)
public:
    // Opens (or creates) the database in `directory`; an empty directory means the
    // application's data directory.
    explicit KeyValueStorage(const QString& directory = {});
    ~KeyValueStorage();

    // Empty when the database could not be opened; every operation then fails.
    const QString& openError() const { return m_openError; }
    QString databasePath() const { return m_path; }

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

    static QString defaultDirectory();

private:
    core::Status execute(const char* sql);
    QString lastError() const;

    QMutex m_mutex;
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_openError;
};

} // namespace storage
