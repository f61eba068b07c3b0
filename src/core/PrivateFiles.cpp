#include "core/PrivateFiles.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace core {

namespace {
QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

bool isFolder(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// One folder; its parent exists. mkdir's mode passes through the umask, so the rights are set
// again afterwards: a umask that takes the owner's rights away must not leave a folder the
// program cannot use.
int makeOneFolder(const char* path)
{
    if (::mkdir(path, kPrivateFolderMode) == 0) {
        ::chmod(path, kPrivateFolderMode);
        return 0;
    }
    const int error = errno;
    // Made by someone else in the meantime, or a link to a folder: either serves.
    return error == EEXIST && isFolder(path) ? 0 : error;
}
} // namespace

Status makePrivateFolder(const QByteArray& nativePath)
{
    if (nativePath.isEmpty()) {
        return Status::failure(systemText(ENOENT));
    }
    std::string path = nativePath.toStdString();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (isFolder(path.c_str())) {
        return Status::success();
    }
    // Each missing element from the top down; those that exist are passed over as they are.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') {
            continue;
        }
        const std::string parent = path.substr(0, slash);
        if (!isFolder(parent.c_str())) {
            if (const int error = makeOneFolder(parent.c_str()); error != 0) {
                // Something other than a folder stands where a parent should be.
                return Status::failure(systemText(error == EEXIST ? ENOTDIR : error));
            }
        }
    }
    if (const int error = makeOneFolder(path.c_str()); error != 0) {
        return Status::failure(systemText(error));
    }
    return Status::success();
}

Status makePrivateFolder(const QString& path)
{
    return makePrivateFolder(QFile::encodeName(path));
}

int createPrivateFile(const QByteArray& nativePath)
{
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kPrivateFileMode);
    if (fd >= 0) {
        // The umask can only have taken rights away; the owner gets back what it took.
        ::fchmod(fd, kPrivateFileMode);
    }
    return fd;
}

Status ensurePrivateFile(const QString& path)
{
    const int fd = createPrivateFile(QFile::encodeName(path));
    if (fd < 0) {
        return errno == EEXIST ? Status::success() : Status::failure(systemText(errno));
    }
    ::close(fd);
    return Status::success();
}

bool makeDevicePrivate(QFileDevice& file)
{
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool narrowToOwner(const QByteArray& nativePath, Narrowing note)
{
    struct stat st;
    if (::lstat(nativePath.constData(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        return false;
    }
    const mode_t before = st.st_mode & 07777;
    const mode_t after = before & ~mode_t(S_IRWXG | S_IRWXO);
    if (before == after) {
        return false;
    }
    if (::chmod(nativePath.constData(), after) != 0) {
        const int error = errno;
        qWarning("files: %s is open to other accounts (%04o) and cannot be narrowed: %s", nativePath.constData(),
                 unsigned(before), qPrintable(systemText(error)));
        return false;
    }
    if (note == Narrowing::Logged) {
        qInfo("files: %s was open to other accounts (%04o); now for its owner only (%04o)", nativePath.constData(),
              unsigned(before), unsigned(after));
    }
    return true;
}

bool narrowToOwner(const QString& path, Narrowing note)
{
    return narrowToOwner(QFile::encodeName(path), note);
}

int narrowTreeToOwner(const QByteArray& nativePath)
{
    namespace fs = std::filesystem;
    int changed = narrowToOwner(nativePath) ? 1 : 0;
    std::error_code ec;
    // Does not follow links to folders: what lies behind one is not this tree's.
    for (fs::recursive_directory_iterator it(fs::path(nativePath.toStdString()), ec), end; !ec && it != end;
         it.increment(ec)) {
        changed += narrowToOwner(QByteArray::fromStdString(it->path().native())) ? 1 : 0;
    }
    return changed;
}

int narrowTreeToOwner(const QString& path)
{
    return narrowTreeToOwner(QFile::encodeName(path));
}

} // namespace core
