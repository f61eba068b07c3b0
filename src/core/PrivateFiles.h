#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace core {

// The user's spending history is theirs alone: every folder this program keeps it in is for its
// owner only (0700) and every file it writes there is readable and writable by its owner only
// (0600), whatever the process's umask. The umask itself is never changed: it is shared by every
// thread, and files the user saves somewhere of their own choosing keep following it.
//
// Paths are given as the file system names them (bytes, QFile::encodeName for text paths).
inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates the folder and any missing parents, each 0700. Folders that already exist are left as
// they are (narrowToOwner is for those). Fails with the system's description of the problem.
Status makePrivateFolder(const QByteArray& nativePath);
Status makePrivateFolder(const QString& path);

// Creates a new file (it must not exist) for writing, 0600, and returns its descriptor, or -1 with
// errno set.
int createPrivateFile(const QByteArray& nativePath);

// Creates an empty 0600 file unless one is there already; a file already there is left alone.
Status ensurePrivateFile(const QString& path);

// For a file opened through Qt (QSaveFile, QFile): its rights become 0600. QSaveFile gives a new
// file the umask's rights and a replaced file the old file's rights; call this after open() and
// before any content is written.
bool makeDevicePrivate(QFileDevice& file);

enum class Narrowing { Logged, Quiet };

// Takes the rights of the group and of others away from an existing file or folder, as an earlier
// version may have left it, and says so in the diagnostic log (unless Quiet). The owner's own
// rights stay: a read-only file stays read-only. A symbolic link is not followed: whoever put it
// there chose where it leads. True when the rights were changed.
bool narrowToOwner(const QByteArray& nativePath, Narrowing note = Narrowing::Logged);
bool narrowToOwner(const QString& path, Narrowing note = Narrowing::Logged);

// narrowToOwner on the folder and on everything in it, folders within included; links are neither
// narrowed nor followed. How many were changed.
int narrowTreeToOwner(const QByteArray& nativePath);
int narrowTreeToOwner(const QString& path);

} // namespace core
