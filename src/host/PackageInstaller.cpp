/*
 * Unpacks a compressed tar package into a new version folder and switches an install root's
 * `current` link to it. unpackInto reads entries with libarchive and refuses any path that leaves
 * the folder or passes through a link unpacked earlier. It records each link in a LinkMap,
 * resolves it with followLink as the kernel would, and checks every link again once all entries
 * are written. unpackPackage removes the folder when unpacking fails. installPackage unpacks into
 * <version>.partial, renames that to <version>, renames a fresh link over `current`, then prunes
 * older version folders.
 */
#include "host/PackageInstaller.h"

#include "host/SemanticVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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

// `current` sits directly under the root; kProgram is relative to a version folder and must arrive
// as a regular file.
constexpr auto kCurrentLink = "current";
constexpr auto kProgram = "bin/tarnwick";

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A folder counts as a version only if it parses as a semantic version; since parse drops one
// leading "v", "v1.2.0" passes too.
bool isVersionName(const QString& name)
{
    return SemanticVersion::parse(name).has_value() && !name.contains(u'/');
}

// Resolving a link that leads to another link more often than this is taken to be a loop, as the
// kernel does.
constexpr int kMaxLinkHops = 40;

// The parts of a relative path that stays inside the folder it is unpacked into, without "."
// parts; empty when it leaves it or is absolute.
QStringList insideParts(const QString& path)
{
    // Empty and absolute paths give the same empty list as escaping ones, so the caller refuses
    // them alike.
    if (path.isEmpty() || path.startsWith(u'/')) {
        return {};
    }
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        // Any ".." is refused, even one that stays inside: "a/./b//c" gives [a, b, c], while
        // "a/../b" gives an empty list.
        if (part == QLatin1String("..")) {
            return {};
        }
        if (part != QLatin1String(".")) {
            parts.append(part);
        }
    }
    return parts;
}

// The links unpacked so far, by their path in the folder, with their targets as written.
using LinkMap = QHash<QString, QString>;

// Loop means more than kMaxLinkHops links were passed while resolving one target.
enum class LinkEnd { Inside, Outside, Loop };

struct FollowedLink
{
    LinkEnd end = LinkEnd::Inside;
    QStringList place; // where it leads, when inside; empty for the folder itself
};

// Follows `target`, written in a link in the folder `at`, the way the kernel would: through the
// links already unpacked, with ".." after a link going to the parent of where the link leads.
// The folder itself is the top; a step above it leaves the folder.
FollowedLink followLink(QStringList at, const QString& target, const LinkMap& links, int& hops)
{
    // An empty or absolute target is judged to lead outside, whatever it names.
    if (target.isEmpty() || target.startsWith(u'/')) {
        return {LinkEnd::Outside, {}};
    }
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // A ".." at the top would step above the unpacked folder.
            if (at.isEmpty()) {
                return {LinkEnd::Outside, {}};
            }
            at.removeLast();
            continue;
        }
        at.append(part);
        // After each step the path so far is looked up, so a link met partway through the target
        // is followed before the remaining parts are applied.
        const auto link = links.constFind(at.join(u'/'));
        if (link == links.cend()) {
            continue;
        }
        // `hops` is shared by reference across the recursion, so it counts every link passed while
        // resolving one target, not just the links at one level.
        if (++hops > kMaxLinkHops) {
            return {LinkEnd::Loop, {}};
        }
        // The link's own name is dropped so its target resolves from the folder holding it; the
        // remaining parts then continue from where it lands. With "A -> sub", the target "A/.."
        // goes to [sub] and then back to the top.
        at.removeLast();
        FollowedLink followed = followLink(std::move(at), *link, links, hops);
        if (followed.end != LinkEnd::Inside) {
            return followed;
        }
        at = std::move(followed.place);
    }
    return {LinkEnd::Inside, std::move(at)};
}

// Checks the link at `path` (its parts) against every link unpacked so far; empty when it stays
// inside the folder.
QString linkFault(const QStringList& path, const QString& target, const LinkMap& links)
{
    int hops = 0;
    // The link resolves from its parent folder, which is its path without the last part.
    const FollowedLink followed = followLink(path.mid(0, path.size() - 1), target, links, hops);
    switch (followed.end) {
    case LinkEnd::Inside:
        return {};
    case LinkEnd::Outside:
        return QStringLiteral("the package holds a link outside its folder: %1").arg(path.join(u'/'));
    case LinkEnd::Loop:
        return QStringLiteral("the package holds a link that loops: %1").arg(path.join(u'/'));
    }
    return {};
}

// Deleters that let unique_ptr free libarchive's read and write handles on every return path.
struct ArchiveReadCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteCloser
{
    void operator()(archive* a) const { archive_write_free(a); }
};

InstallStatus packageFault(QString message)
{
    return InstallStatus::failure(InstallFault::Package, std::move(message));
}

InstallStatus diskFault(QString message)
{
    return InstallStatus::failure(InstallFault::Disk, std::move(message));
}

// Copies one entry's data block by block, passing each block's offset to the writer. Any read
// status other than ARCHIVE_OK, warnings included, counts as a damaged package; a write failure
// counts as a disk fault.
InstallStatus copyData(archive* in, archive* out, const QString& path)
{
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &buffer, &size, &offset);
        if (r == ARCHIVE_EOF) {
            return InstallStatus::success();
        }
        if (r != ARCHIVE_OK) {
            return packageFault(QStringLiteral("the package is damaged at %1: %2")
                                    .arg(path, QString::fromLocal8Bit(archive_error_string(in))));
        }
        if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK) {
            return diskFault(
                QStringLiteral("cannot unpack %1: %2").arg(path, QString::fromLocal8Bit(archive_error_string(out))));
        }
    }
}

InstallStatus unpackInto(const QString& packagePath, const QString& destination)
{
    std::unique_ptr<archive, ArchiveReadCloser> in(archive_read_new());
    // Every compression filter is accepted, but only tar formats are.
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    const QByteArray packageName = QFile::encodeName(packagePath);
    if (archive_read_open_filename(in.get(), packageName.constData(), 1 << 16) != ARCHIVE_OK) {
        return packageFault(QStringLiteral("the package cannot be read: %1")
                                .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
    }
    std::unique_ptr<archive, ArchiveWriteCloser> out(archive_write_disk_new());
    // Permissions and times are kept. libarchive's own refusal of ".." and of writing through
    // links on disk applies as well as the checks below.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    bool sawProgram = false;
    LinkMap links;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        if (r != ARCHIVE_OK) {
            return packageFault(QStringLiteral("the package is damaged: %1")
                                    .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
        }
        QString rawPath = QString::fromUtf8(archive_entry_pathname(entry));
        // Leading "./" is stripped so that "./bin/x" and "bin/x" give the same key in the LinkMap.
        while (rawPath.startsWith(QLatin1String("./"))) {
            rawPath.remove(0, 2);
        }
        // The entry for the package's top folder itself has nothing to write.
        if (rawPath.isEmpty() || rawPath == QLatin1String(".")) {
            continue;
        }
        const QStringList parts = insideParts(rawPath);
        if (parts.isEmpty()) {
            return packageFault(QStringLiteral("the package holds a path outside its folder: %1").arg(rawPath));
        }
        const QString path = parts.join(u'/');
        const auto type = archive_entry_filetype(entry);
        // Hard links and any kind other than a file, folder or symbolic link are refused.
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
            return packageFault(QStringLiteral("the package holds an entry of an unexpected kind: %1").arg(path));
        }
        // Nothing is written through a link: what a link leads to is judged only as a link.
        const qsizetype ownLevels = type == AE_IFLNK ? parts.size() - 1 : parts.size();
        // For the file "a/b/c", the prefixes "a", "a/b" and "a/b/c" are checked. A link's own full
        // path is not checked, so a second link with the same path replaces the first in the map.
        for (qsizetype i = 1; i <= ownLevels; ++i) {
            if (links.contains(parts.mid(0, i).join(u'/'))) {
                return packageFault(QStringLiteral("the package holds a path through a link: %1").arg(path));
            }
        }
        if (type == AE_IFLNK) {
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            // The link is inserted before it is judged, so "L -> L" finds itself until hops passes
            // kMaxLinkHops and is reported as a loop.
            links.insert(path, target);
            if (const QString fault = linkFault(parts, target, links); !fault.isEmpty()) {
                return packageFault(fault);
            }
        }
        // Only a regular file counts as the program; a link named bin/tarnwick does not.
        if (type == AE_IFREG && path == QLatin1String(kProgram)) {
            sawProgram = true;
        }
        // The entry is redirected to an absolute path under the destination before it is written.
        const QByteArray target = QFile::encodeName(destination + u'/' + path);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            return diskFault(QStringLiteral("cannot write %1: %2")
                                 .arg(path, QString::fromLocal8Bit(archive_error_string(out.get()))));
        }
        // Folders and links have no data; only entries with a positive size are copied.
        if (archive_entry_size(entry) > 0) {
            if (auto copied = copyData(in.get(), out.get(), path); !copied) {
                return copied;
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            return diskFault(QStringLiteral("cannot finish %1: %2")
                                 .arg(path, QString::fromLocal8Bit(archive_error_string(out.get()))));
        }
    }
    // Closing can still fail, because libarchive applies some folder attributes only at close.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        return diskFault(QString::fromLocal8Bit(archive_error_string(out.get())));
    }
    // A link unpacked later can change where an earlier one leads ("L -> A/.." before "A -> ..").
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        // Failing here still fails the whole unpack, so unpackPackage removes everything written.
        if (const QString fault = linkFault(link.key().split(u'/'), link.value(), links); !fault.isEmpty()) {
            return packageFault(fault);
        }
    }
    // A package without the program cannot be started through `current`, so it is refused even if
    // every entry was sound.
    if (!sawProgram) {
        return packageFault(QStringLiteral("the package holds no %1").arg(QLatin1String(kProgram)));
    }
    return InstallStatus::success();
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

// For "/opt/t/1.2.0/bin" beside the link "/opt/t/current", the root is "/opt/t" and the version is
// "1.2.0". Only that `current` is a link is checked, not where it points. Any failed step returns
// the default, non-installable layout.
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
    // For the root "/opt/t" this gives "/opt/t/current/bin/tarnwick".
    return QDir(root).filePath(QLatin1String(kCurrentLink) + u'/' + QLatin1String(kProgram));
}

InstallStatus unpackPackage(const QString& packagePath, const QString& destination)
{
    // Refusing an existing destination makes the cleanup below remove only what this call created.
    if (QFileInfo::exists(destination)) {
        return diskFault(QStringLiteral("%1 is in the way").arg(destination));
    }
    auto status = unpackInto(packagePath, destination);
    if (!status) {
        QDir(destination).removeRecursively();
    }
    return status;
}

InstallStatus installPackage(const QString& root, const QString& version, const QString& packagePath)
{
    if (!isVersionName(version)) {
        return packageFault(QStringLiteral("%1 is not a version").arg(version));
    }
    const QDir rootDir(root);
    const QString finalDir = rootDir.filePath(version);
    const QString partial = finalDir + QStringLiteral(".partial");
    const QString current = rootDir.filePath(QLatin1String(kCurrentLink));
    // The target is resolved to an absolute path, so its last part is the version folder's name.
    // It is empty when `current` is not a link.
    const QString previousTarget = QFileInfo(current).symLinkTarget();
    const QString previousVersion = previousTarget.isEmpty() ? QString() : QFileInfo(previousTarget).fileName();
    // Reinstalling the running version would replace the folder `current` points at, so it is
    // refused.
    if (previousVersion == version) {
        return packageFault(QStringLiteral("%1 is already the current version").arg(version));
    }

    // A partial folder is what an interrupted install left behind.
    QDir(partial).removeRecursively();
    if (auto unpacked = unpackPackage(packagePath, partial); !unpacked) {
        return unpacked;
    }
    // Because of the check above, finalDir is never the version `current` names; a leftover folder
    // of that name is replaced.
    if (QFileInfo::exists(finalDir) && !QDir(finalDir).removeRecursively()) {
        QDir(partial).removeRecursively();
        return diskFault(QStringLiteral("cannot replace %1").arg(finalDir));
    }
    // Syncing before the rename ensures the contents are on disk before they appear under the
    // version's name.
    syncFileSystemOf(partial);
    // Both names are in the root folder, so rename moves the folder in one step.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(finalDir).constData()) != 0) {
        const QString why = errnoText();
        QDir(partial).removeRecursively();
        return diskFault(QStringLiteral("cannot move the new version into place: %1").arg(why));
    }

    // rename() replaces the old link in one step, so `current` is never missing.
    const QString newLink = rootDir.filePath(QStringLiteral(".current.new"));
    ::unlink(QFile::encodeName(newLink).constData());
    // The link holds the bare version name, so it resolves relative to the root. A leftover
    // ".current.new" is unlinked first, because symlink fails on an existing name.
    if (::symlink(QFile::encodeName(version).constData(), QFile::encodeName(newLink).constData()) != 0 ||
        ::rename(QFile::encodeName(newLink).constData(), QFile::encodeName(current).constData()) != 0) {
        const QString why = errnoText();
        ::unlink(QFile::encodeName(newLink).constData());
        // Neither call replaced `current`, so only the new folder has to be removed.
        QDir(finalDir).removeRecursively();
        return diskFault(QStringLiteral("cannot switch to the new version: %1").arg(why));
    }
    syncFileSystemOf(root);

    // Keep the new version and the one before it; the rest, and stale partial folders, go.
    const auto entries = rootDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // chopped(8) drops ".partial", so "1.3.0.partial" is tested as "1.3.0". Folders whose
        // names are not versions are never touched.
        const bool stalePartial = name.endsWith(QLatin1String(".partial")) && isVersionName(name.chopped(8));
        // Installing 1.2.0 over 1.1.0 keeps both folders and removes 1.0.0. Removal failures are
        // ignored, and success is still returned.
        const bool oldVersion = isVersionName(name) && name != version && name != previousVersion;
        if (stalePartial || oldVersion) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
    return InstallStatus::success();
}

} // namespace host
