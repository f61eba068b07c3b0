#pragma once

// An SQLite file system that passes everything to the default one, except what the test tells it
// to fail: writes as on a full disk, new files as in a read-only folder, or reads of the pages past
// the first as on a failing disk. Installed as the default file system, so the code under test
// needs no hook.

#include <QTest>

#include <atomic>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace failingvfs {

enum class Failure {
    None,
    DiskFull,       // every write and every new shared-memory region fails for lack of space
    ReadOnlyFolder, // no file can be created; existing ones open as before
    ReadError,      // reading the database file past its first 64 KiB fails
};

inline std::atomic<Failure>& failure()
{
    static std::atomic<Failure> value{Failure::None};
    return value;
}

namespace detail {
struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    bool mainDb;
};

inline sqlite3_vfs*& realVfs()
{
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
}

inline sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

inline int xClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
inline int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset)
{
    if (failure() == Failure::ReadError && reinterpret_cast<File*>(f)->mainDb && offset >= 65536) {
        return SQLITE_IOERR_READ;
    }
    return real(f)->pMethods->xRead(real(f), buf, n, offset);
}
inline int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset)
{
    if (failure() == Failure::DiskFull) {
        return SQLITE_FULL;
    }
    return real(f)->pMethods->xWrite(real(f), buf, n, offset);
}
inline int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
inline int xSync(sqlite3_file* f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
inline int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
inline int xLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
inline int xUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
inline int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
inline int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
inline int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
inline int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
inline int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    if (failure() == Failure::DiskFull && extend) {
        return SQLITE_FULL;
    }
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
inline int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
inline void xShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
inline int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
inline int xFetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** out)
{
    return real(f)->pMethods->xFetch(real(f), offset, n, out);
}
inline int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

inline const sqlite3_io_methods* methods()
{
    static const sqlite3_io_methods m = {3,
                                         xClose,
                                         xRead,
                                         xWrite,
                                         xTruncate,
                                         xSync,
                                         xFileSize,
                                         xLock,
                                         xUnlock,
                                         xCheckReservedLock,
                                         xFileControl,
                                         xSectorSize,
                                         xDeviceCharacteristics,
                                         xShmMap,
                                         xShmLock,
                                         xShmBarrier,
                                         xShmUnmap,
                                         xFetch,
                                         xUnfetch};
    return &m;
}

inline int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    if (failure() == Failure::ReadOnlyFolder && name && (flags & SQLITE_OPEN_CREATE) && access(name, F_OK) != 0) {
        return SQLITE_CANTOPEN;
    }
    const int rc = realVfs()->xOpen(realVfs(), name, file->real, flags, outFlags);
    if (rc == SQLITE_OK) {
        file->base.pMethods = methods();
    }
    return rc;
}

inline int xDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (failure() == Failure::ReadOnlyFolder) {
        return SQLITE_IOERR_DELETE;
    }
    return realVfs()->xDelete(realVfs(), name, syncDir);
}
} // namespace detail

// The rows of a test of failed writes: the failure, whether it is there when the storage is
// opened, and the reason the user is given.
inline void addWriteFailureRows()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("problem");
    QTest::newRow("disk full at start") << Failure::DiskFull << true << QStringLiteral("the disk is full");
    QTest::newRow("disk full while running") << Failure::DiskFull << false << QStringLiteral("the disk is full");
    QTest::newRow("read-only folder at start")
        << Failure::ReadOnlyFolder << true << QStringLiteral("the data folder or its files cannot be written to");
}

// Puts the failing file system in place as the default; idempotent.
inline void install()
{
    static sqlite3_vfs vfs;
    if (detail::realVfs()) {
        return;
    }
    sqlite3_initialize();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    detail::realVfs() = base;
    vfs = *base;
    vfs.zName = "failing";
    vfs.szOsFile = static_cast<int>(sizeof(detail::File)) + base->szOsFile;
    vfs.xOpen = detail::xOpen;
    vfs.xDelete = detail::xDelete;
    sqlite3_vfs_register(&vfs, 1);
}

} // namespace failingvfs
