#include "storage/DatabaseFiles.h"

#include "core/PrivateFiles.h"

#include <QDir>

namespace storage {

bool prepareDataFolder(const QString& directory, const QString& fileName)
{
    if (!core::makePrivateFolder(directory)) {
        return false;
    }
    core::narrowToOwner(directory);
    const QDir folder(directory);
    const QStringList files =
        folder.entryList({fileName + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : files) {
        core::narrowToOwner(folder.filePath(name));
    }
    return true;
}

void prepareDatabaseFile(const QString& path)
{
    // When this fails (a read-only folder, a full disk) SQLite fails too, and says why.
    core::ensurePrivateFile(path);
}

} // namespace storage
