#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

namespace testsupport {

// Sets the process's umask for the lifetime of the object. The umask is per process: hold one only
// while no other thread of the test creates files.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// The permission bits of a file or folder as it is (a link is not followed), or -1 when missing.
inline int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return int(st.st_mode & 07777);
}

inline bool setMode(const QString& path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// For failure messages: 0644 rather than 420.
inline QByteArray octal(int mode)
{
    return mode < 0 ? QByteArray("missing") : QByteArray::number(mode, 8).rightJustified(4, '0');
}

// "storage.sqlite3 0644": a file's name with its rights, or with the rights it should have, so that
// a failing comparison says which file.
inline QByteArray nameWithMode(const QString& path, int mode)
{
    return QFile::encodeName(QFileInfo(path).fileName()) + ' ' + octal(mode);
}
inline QByteArray nameWithMode(const QString& path)
{
    return nameWithMode(path, modeOf(path));
}

} // namespace testsupport
