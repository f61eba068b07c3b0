#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace host {

inline constexpr QLatin1StringView kInvalidPath{"Invalid path"};
inline constexpr QLatin1StringView kInvalidFilenameFormat{"Invalid filename format"};
// A backup being written lives under a hidden name beginning with this until it is complete.
// Such files are not backups: listings and pruning pass them over, and the next save removes
// any that a crash left behind.
inline constexpr QLatin1StringView kPartialFilePrefix{".tarnwick-partial-"};

// The application data directory as the file system names it, in bytes that need not be UTF-8,
// or the platform's reason for not having one.
using DataDirectory = std::function<core::Result<QByteArray>()>;

// The backup files on disk: one directory ("backups" under the application data directory) of
// plain files written by the interface, of which only the two newest of each kind are kept. A
// file's kind is its name up to and including the first "_".
//
// Holds no state but where the data directory is; every call resolves and creates the backup
// directory afresh, so a directory removed while the program runs comes back. Failures carry the
// system's own description of what went wrong, or one of the two fixed texts above.
class BackupFileService final
{
public:
    // The platform's application data directory.
    BackupFileService();
    explicit BackupFileService(DataDirectory dataDirectory);
    // A fixed data directory; for tests and tools.
    static BackupFileService inDirectory(const QString& dataDirectory);
    static BackupFileService inNativeDirectory(const QByteArray& dataDirectory);

    // The backup directory, created with any missing parents; fails with kInvalidPath when its
    // path is not UTF-8, as it then cannot be given as text.
    core::Result<QString> getBackupDir() const;
    // Writes the file whole or not at all, then deletes all but the two newest files of the name's kind.
    core::Status saveBackup(const QString& filename, const QString& content) const;
    core::Result<QString> loadBackup(const QString& filename) const;
    // Names of the files beginning with `prefix`, newest first by modification time.
    core::Result<QStringList> listBackups(const QString& prefix) const;
    // Deletes every backup of every kind, and what an interrupted write left behind.
    core::Status deleteBackups() const;

    // Takes the rights of other accounts away from the backup directory and the backup files in it,
    // where an earlier version left them open; once, at start. Creates nothing; links are not
    // followed.
    void narrowToOwner() const;

    // Any path the caller names; no directory is created. The file gets the rights the umask gives
    // (or keeps those of the file it replaces): the user chose where it goes.
    static core::Status writePickedFile(const QString& path, const QString& content);
    static core::Result<QString> readPickedFile(const QString& path);

    // One element of a path: not empty, not "." or "..", without separators or NUL.
    static bool isPlainName(const QString& filename);

private:
    // The backup directory, created with any missing parents.
    core::Result<std::filesystem::path> backupDirectory() const;

    DataDirectory m_dataDirectory;
};

} // namespace host
