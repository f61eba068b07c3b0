#include "host/PackageInstaller.h"

#include "host/SemanticVersion.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace host {

namespace {

constexpr auto kCurrentLink = "current";
constexpr auto kProgram = "bin/tarnwick";

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isVersionName(const QString& name)
{
    return SemanticVersion::parse(name).has_value() && !name.contains(u'/');
}

// A relative path that stays inside the folder it is unpacked into.
bool staysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/')) {
        return false;
    }
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& p) { return p == QLatin1String(".."); });
}

// A link target inside the folder, judged from the folder of the link itself.
bool linkStaysInside(const QString& entryPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/')) {
        return false;
    }
    QStringList at = entryPath.split(u'/', Qt::SkipEmptyParts);
    at.removeLast();
    at.removeAll(QStringLiteral("."));
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (at.isEmpty()) {
                return false;
            }
            at.removeLast();
        } else if (part != QLatin1String(".")) {
            at.append(part);
        }
    }
    return true;
}

struct ArchiveReadCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteCloser
{
    void operator()(archive* a) const { archive_write_free(a); }
};

core::Status copyData(archive* in, archive* out)
{
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) {
            return core::Status::success();
        }
        if (r != ARCHIVE_OK) {
            return core::Status::failure(QString::fromLocal8Bit(archive_error_string(in)));
        }
        if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) {
            return core::Status::failure(QString::fromLocal8Bit(archive_error_string(out)));
        }
    }
}

core::Status unpackInto(const QString& packagePath, const QString& destination)
{
    std::unique_ptr<archive, ArchiveReadCloser> in(archive_read_new());
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    const QByteArray packageName = QFile::encodeName(packagePath);
    if (archive_read_open_filename(in.get(), packageName.constData(), 1 << 16) != ARCHIVE_OK) {
        return core::Status::failure(QStringLiteral("the package cannot be read: %1")
                                         .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
    }
    std::unique_ptr<archive, ArchiveWriteCloser> out(archive_write_disk_new());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    bool sawProgram = false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        if (r != ARCHIVE_OK) {
            return core::Status::failure(QStringLiteral("the package is damaged: %1")
                                             .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
        }
        QString path = QString::fromUtf8(archive_entry_pathname(entry));
        while (path.startsWith(QLatin1String("./"))) {
            path.remove(0, 2);
        }
        if (path.isEmpty() || path == QLatin1String(".")) {
            continue;
        }
        if (!staysInside(path)) {
            return core::Status::failure(QStringLiteral("the package holds a path outside its folder: %1").arg(path));
        }
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
            return core::Status::failure(
                QStringLiteral("the package holds an entry of an unexpected kind: %1").arg(path));
        }
        if (type == AE_IFLNK && !linkStaysInside(path, QString::fromUtf8(archive_entry_symlink(entry)))) {
            return core::Status::failure(QStringLiteral("the package holds a link outside its folder: %1").arg(path));
        }
        if (type == AE_IFREG && path == QLatin1String(kProgram)) {
            sawProgram = true;
        }
        const QByteArray target = QFile::encodeName(destination + u'/' + path);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return core::Status::failure(QStringLiteral("cannot write %1: %2")
                                             .arg(path, QString::fromLocal8Bit(archive_error_string(out.get()))));
        }
        if (archive_entry_size(entry) > 0) {
            if (auto copied = copyData(in.get(), out.get()); !copied) {
                return core::Status::failure(QStringLiteral("cannot unpack %1: %2").arg(path, copied.error()));
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return core::Status::failure(QStringLiteral("cannot finish %1: %2")
                                             .arg(path, QString::fromLocal8Bit(archive_error_string(out.get()))));
        }
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        return core::Status::failure(QString::fromLocal8Bit(archive_error_string(out.get())));
    }
    if (!sawProgram) {
        return core::Status::failure(QStringLiteral("the package holds no %1").arg(QLatin1String(kProgram)));
    }
    return core::Status::success();
}

// Makes sure everything unpacked reached the disk before `current` is pointed at it.
void syncFileSystemOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

} // namespace

InstallLayout detectInstallLayout(const QString& applicationDirectory)
{
    InstallLayout layout;
    const QDir bin(applicationDirectory);
    if (bin.dirName() != QLatin1String("bin")) {
        return layout;
    }
    QDir versionDir = bin;
    if (!versionDir.cdUp()) {
        return layout;
    }
    const QString version = versionDir.dirName();
    QDir root = versionDir;
    if (!isVersionName(version) || !root.cdUp()) {
        return layout;
    }
    if (!QFileInfo(root.filePath(QLatin1String(kCurrentLink))).isSymLink()) {
        return layout;
    }
    layout.root = root.absolutePath();
    layout.runningVersion = version;
    layout.installable = true;
    return layout;
}

QString currentProgramPath(const QString& root)
{
    return QDir(root).filePath(QLatin1String(kCurrentLink) + u'/' + QLatin1String(kProgram));
}

core::Status unpackPackage(const QString& packagePath, const QString& destination)
{
    if (QFileInfo::exists(destination)) {
        return core::Status::failure(QStringLiteral("%1 is in the way").arg(destination));
    }
    auto status = unpackInto(packagePath, destination);
    if (!status) {
        QDir(destination).removeRecursively();
    }
    return status;
}

core::Status installPackage(const QString& root, const QString& version, const QString& packagePath)
{
    if (!isVersionName(version)) {
        return core::Status::failure(QStringLiteral("%1 is not a version").arg(version));
    }
    const QDir rootDir(root);
    const QString finalDir = rootDir.filePath(version);
    const QString partial = finalDir + QStringLiteral(".partial");
    const QString current = rootDir.filePath(QLatin1String(kCurrentLink));
    const QString previousTarget = QFileInfo(current).symLinkTarget();
    const QString previousVersion = previousTarget.isEmpty() ? QString() : QFileInfo(previousTarget).fileName();
    if (previousVersion == version) {
        return core::Status::failure(QStringLiteral("%1 is already the current version").arg(version));
    }

    // A partial folder is what an interrupted install left behind.
    QDir(partial).removeRecursively();
    if (auto unpacked = unpackPackage(packagePath, partial); !unpacked) {
        return unpacked;
    }
    if (QFileInfo::exists(finalDir) && !QDir(finalDir).removeRecursively()) {
        QDir(partial).removeRecursively();
        return core::Status::failure(QStringLiteral("cannot replace %1").arg(finalDir));
    }
    syncFileSystemOf(partial);
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(finalDir).constData()) != 0) {
        const QString why = errnoText();
        QDir(partial).removeRecursively();
        return core::Status::failure(QStringLiteral("cannot move the new version into place: %1").arg(why));
    }

    // rename() replaces the old link in one step, so `current` is never missing.
    const QString newLink = rootDir.filePath(QStringLiteral(".current.new"));
    ::unlink(QFile::encodeName(newLink).constData());
    if (::symlink(QFile::encodeName(version).constData(), QFile::encodeName(newLink).constData()) != 0 ||
        ::rename(QFile::encodeName(newLink).constData(), QFile::encodeName(current).constData()) != 0) {
        const QString why = errnoText();
        ::unlink(QFile::encodeName(newLink).constData());
        QDir(finalDir).removeRecursively();
        return core::Status::failure(QStringLiteral("cannot switch to the new version: %1").arg(why));
    }
    syncFileSystemOf(root);

    // Keep the new version and the one before it; the rest, and stale partial folders, go.
    const auto entries = rootDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const bool stalePartial = name.endsWith(QLatin1String(".partial")) && isVersionName(name.chopped(8));
        const bool oldVersion = isVersionName(name) && name != version && name != previousVersion;
        if (stalePartial || oldVersion) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
    return core::Status::success();
}

} // namespace host
