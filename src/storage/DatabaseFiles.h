#pragma once

#include <QString>

namespace storage {

// The rights of the data folder and of the database's files: for their owner only.

// Creates the data folder (0700) when missing; where an earlier version left it, or the database's
// files in it (whose names begin with `fileName`: the file, its log and index, damaged copies kept
// aside), open to other accounts, they are narrowed. False when the folder cannot be made.
bool prepareDataFolder(const QString& directory, const QString& fileName);

// Just before SQLite opens the file: creates it empty and 0600 when missing. SQLite gives the
// write-ahead log and its index the rights of the database file, so they are private too.
void prepareDatabaseFile(const QString& path);

} // namespace storage
