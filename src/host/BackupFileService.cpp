/*
 * Keeps backup files in a "backups" folder under a data directory that a callback supplies on
 * every call, and reads and writes files the user picks. Paths stay native bytes throughout, so a
 * directory or file name that is not UTF-8 still opens; only names shown to the caller are
 * decoded. A save writes a randomly named partial file, syncs it, renames it over the target and
 * syncs the directory, and any partial files a crash left behind are removed before saves and
 * deletions. After a save, files sharing the new name's text up to its first underscore are sorted
 * newest first, and all but two are removed. Reads succeed only on valid UTF-8.
 */
#include "host/BackupFileService.h"

#include "core/PrivateFiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace host {

namespace {
using core::Result;
using core::Status;

// Takes the error number as a value: callers must capture errno before another call can overwrite
// it.
QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString systemText(const std::error_code& ec)
{
    return QString::fromStdString(ec.message());
}

fs::path toPath(const QString& text)
{
    return fs::path(text.toStdString());
}

// File names are bytes; those that are not UTF-8 are shown with U+FFFD in their place.
QString nameText(const fs::path& name)
{
    return QString::fromUtf8(name.native());
}

Result<QByteArray> readWholeFile(const fs::path& path)
{
    // O_CLOEXEC keeps the descriptor from leaking into any process started while the file is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result<QByteArray>::failure(systemText(errno));
    }
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        // A read cut short by a signal is retried; chunks are appended until a read of zero marks
        // the end of the file.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first because close may change errno.
            const int error = errno;
            ::close(fd);
            return Result<QByteArray>::failure(systemText(error));
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    return bytes;
}

Result<QString> decodeUtf8(const QByteArray& bytes)
{
    // The text as written, byte order mark included.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // Stateless decoding keeps no bytes back for a later call, so a multi-byte sequence cut off at
    // the end also counts as an error.
    if (decoder.hasError()) {
        return Result<QString>::failure(QStringLiteral("stream did not contain valid UTF-8"));
    }
    return text;
}

Status writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked; the loop advances by what it took. An empty array
        // writes nothing and succeeds.
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Status::failure(systemText(errno));
        }
        done += n;
    }
    return Status::success();
}

// A partial file a crash left behind is of no use to anyone: it is not a backup.
void removeLeftoverPartials(const fs::path& dir)
{
    std::error_code ec;
    // Best effort: an error while listing ends the loop, and a file that cannot be removed is
    // left.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (nameText(it->path().filename()).startsWith(kPartialFilePrefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Writes the file under a temporary name in the same directory, makes it durable, then renames it
// over the target, so that a crash or a full disk leaves either the old file or the new one whole.
Status writeAtomically(const fs::path& dir, const fs::path& target, const QByteArray& bytes)
{
    fs::path partial;
    int fd = -1;
    // Up to 16 names are tried; a 64-bit random number in base 36 gives at most 13 characters
    // after the prefix. Only EEXIST, a name already taken, leads to another try; any other error
    // fails at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        const QString name =
            QString(kPartialFilePrefix) + QString::number(QRandomGenerator::global()->generate64(), 36);
        partial = dir / name.toStdString();
        fd = core::createPrivateFile(QByteArray::fromStdString(partial.native()));
        if (fd < 0 && errno != EEXIST) {
            return Status::failure(systemText(errno));
        }
    }
    // All 16 names were taken.
    if (fd < 0) {
        return Status::failure(systemText(EEXIST));
    }
    Status status = writeAll(fd, bytes);
    // The data must be on disk before the rename, or a crash could leave the target name on an
    // empty or partial file.
    if (status && ::fsync(fd) != 0) {
        status = Status::failure(systemText(errno));
    }
    // Close runs even after a failure, but its error is reported only when nothing failed before
    // it.
    if (::close(fd) != 0 && status) {
        status = Status::failure(systemText(errno));
    }
    if (status && ::rename(partial.c_str(), target.c_str()) != 0) {
        status = Status::failure(systemText(errno));
    }
    // On any failure the partial is removed and the target keeps its old contents.
    if (!status) {
        ::unlink(partial.c_str());
        return status;
    }
    // Makes the rename itself durable; the file is complete either way.
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Status::success();
}

struct Entry
{
    fs::path path;
    QString name;
    fs::file_time_type modified;
};

// The regular files of `dir` (symbolic links followed) whose names begin with `prefix`, newest
// first; files of equal times keep the directory's order.
Result<std::vector<Entry>> filesByAge(const fs::path& dir, const QString& prefix)
{
    using R = Result<std::vector<Entry>>;
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return R::failure(systemText(ec));
    }
    // An error from increment is caught at the top of the next pass, or after the loop when it
    // ends the iteration.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return R::failure(systemText(ec));
        }
        std::error_code statError;
        const fs::file_status status = fs::status(it->path(), statError);
        // fs::status follows links, so a link to a regular file counts, while a link to a folder
        // does not.
        if (statError || !fs::is_regular_file(status)) {
            continue; // a dangling link is not a regular file either
        }
        const QString name = nameText(it->path().filename());
        // Partial files are left out even when the prefix is empty and would match every name.
        if (!name.startsWith(prefix) || name.startsWith(kPartialFilePrefix)) {
            continue;
        }
        const fs::file_time_type modified = fs::last_write_time(it->path(), ec);
        if (ec) {
            return R::failure(systemText(ec));
        }
        entries.push_back({it->path(), name, modified});
    }
    if (ec) {
        return R::failure(systemText(ec));
    }
    // Stable, so entries with equal times keep the directory's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    return entries;
}

// The bytes of a directory that Qt gives as text. Qt builds it from the environment's base
// directories, decoding their bytes, and bytes that are not UTF-8 do not survive that; where the
// text begins with such a base, that part is taken as the environment holds it.
QByteArray nativeDataPath(const QString& dir)
{
    for (const char* variable : {"XDG_DATA_HOME", "HOME"}) {
        QByteArray base = qgetenv(variable);
        // Trailing slashes go, but a lone "/" stays: "/home/u//" becomes "/home/u".
        while (base.size() > 1 && base.endsWith('/')) {
            base.chop(1);
        }
        // An unset, empty or relative variable cannot be the start of an absolute path.
        if (!base.startsWith('/')) {
            continue;
        }
        const QString decoded = QFile::decodeName(base);
        // The base must end at a path component: "/home/u" matches "/home/u/x" and "/home/u", not
        // "/home/user2".
        if (dir.startsWith(decoded) && (dir.size() == decoded.size() || dir.at(decoded.size()) == u'/')) {
            // Only the part after the base is encoded from the text.
            return base + QFile::encodeName(dir.mid(decoded.size()));
        }
    }
    return QFile::encodeName(dir);
}

Result<QByteArray> platformDataDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) {
        return Result<QByteArray>::failure(QStringLiteral("the application data directory is unknown"));
    }
    return nativeDataPath(dir);
}

bool isUtf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}
} // namespace

BackupFileService::BackupFileService()
    : m_dataDirectory(&platformDataDirectory)
{
}

// An empty callback falls back to the platform's data directory.
BackupFileService::BackupFileService(DataDirectory dataDirectory)
    : m_dataDirectory(dataDirectory ? std::move(dataDirectory) : DataDirectory(&platformDataDirectory))
{
}

BackupFileService BackupFileService::inDirectory(const QString& dataDirectory)
{
    return inNativeDirectory(QFile::encodeName(dataDirectory));
}

BackupFileService BackupFileService::inNativeDirectory(const QByteArray& dataDirectory)
{
    // The bytes are captured once and returned unchanged at every call.
    return BackupFileService([dataDirectory] { return Result<QByteArray>(dataDirectory); });
}

bool BackupFileService::isPlainName(const QString& filename)
{
    // These three would name the folder itself or its parent rather than a file in it.
    if (filename.isEmpty() || filename == u"." || filename == u"..") {
        return false;
    }
    // A backslash is an ordinary character here, but a separator where the files may be copied to.
    return !filename.contains(u'/') && !filename.contains(u'\\') && !filename.contains(QChar(u'\0'));
}

Result<fs::path> BackupFileService::backupDirectory() const
{
    const Result<QByteArray> data = m_dataDirectory();
    if (!data) {
        return Result<fs::path>::failure(data.error());
    }
    // The folder is created or made private on each call, so it is in place before any read or
    // write.
    const fs::path dir = fs::path(data->toStdString()) / "backups";
    if (const Status made = core::makePrivateFolder(QByteArray::fromStdString(dir.native())); !made) {
        return Result<fs::path>::failure(made.error());
    }
    return dir;
}

void BackupFileService::narrowToOwner() const
{
    const Result<QByteArray> data = m_dataDirectory();
    if (!data) {
        return;
    }
    const fs::path dir = fs::path(data->toStdString()) / "backups";
    std::error_code ec;
    // symlink_status does not follow links, so a backups folder that is a link keeps its
    // permissions.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) {
        return; // missing, or a link to a folder of the user's choosing
    }
    core::narrowToOwner(QByteArray::fromStdString(dir.native()));
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Links inside the folder are skipped too, so only files that really live there are
        // narrowed.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            core::narrowToOwner(QByteArray::fromStdString(it->path().native()));
        }
    }
}

Result<QString> BackupFileService::getBackupDir() const
{
    const Result<fs::path> dir = backupDirectory();
    if (!dir) {
        return Result<QString>::failure(dir.error());
    }
    // Refused rather than shown with U+FFFD in place of bytes, which would name a different path.
    if (!isUtf8(dir->native())) {
        return Result<QString>::failure(QString(kInvalidPath));
    }
    return QString::fromUtf8(dir->native());
}

Status BackupFileService::saveBackup(const QString& filename, const QString& content) const
{
    // Refused before anything is created, so that no name reaches outside the directory.
    if (!isPlainName(filename)) {
        return Status::failure(QString(kInvalidFilenameFormat));
    }
    const Result<fs::path> resolved = backupDirectory();
    if (!resolved) {
        return Status::failure(resolved.error());
    }
    const fs::path& dir = *resolved;
    removeLeftoverPartials(dir);
    if (Status written = writeAtomically(dir, dir / filename.toStdString(), content.toUtf8()); !written) {
        return written;
    }
    // The kind is the name up to and including its first underscore: saving "auto_x" groups every
    // file starting with "auto_".
    const qsizetype underscore = filename.indexOf(u'_');
    if (underscore < 0) {
        return Status::failure(QString(kInvalidFilenameFormat)); // the file stays
    }
    const Result<std::vector<Entry>> kind = filesByAge(dir, filename.left(underscore + 1));
    if (!kind) {
        return Status::failure(kind.error());
    }
    // Entries 0 and 1 are the two newest of that kind, normally including the file just written,
    // unless another file has a later time.
    for (size_t i = 2; i < kind->size(); ++i) {
        std::error_code ec;
        // remove returns false with no error when the file already went; only a real error stops
        // the loop.
        if (!fs::remove((*kind)[i].path, ec) && ec) {
            return Status::failure(systemText(ec));
        }
    }
    return Status::success();
}

Result<QString> BackupFileService::loadBackup(const QString& filename) const
{
    if (!isPlainName(filename)) {
        return Result<QString>::failure(QString(kInvalidFilenameFormat));
    }
    const Result<fs::path> dir = backupDirectory();
    if (!dir) {
        return Result<QString>::failure(dir.error());
    }
    const Result<QByteArray> bytes = readWholeFile(*dir / filename.toStdString());
    if (!bytes) {
        return Result<QString>::failure(bytes.error());
    }
    return decodeUtf8(*bytes);
}

Result<QStringList> BackupFileService::listBackups(const QString& prefix) const
{
    const Result<fs::path> dir = backupDirectory();
    if (!dir) {
        return Result<QStringList>::failure(dir.error());
    }
    const Result<std::vector<Entry>> files = filesByAge(*dir, prefix);
    if (!files) {
        return Result<QStringList>::failure(files.error());
    }
    QStringList names;
    names.reserve(static_cast<qsizetype>(files->size()));
    for (const Entry& e : *files) {
        names << e.name;
    }
    return names;
}

Status BackupFileService::deleteBackups() const
{
    const Result<fs::path> dir = backupDirectory();
    if (!dir) {
        return Status::failure(dir.error());
    }
    removeLeftoverPartials(*dir);
    // An empty prefix lists every regular file of the folder except partials.
    const Result<std::vector<Entry>> files = filesByAge(*dir, {});
    if (!files) {
        return Status::failure(files.error());
    }
    for (const Entry& e : *files) {
        // The backups this program writes are named kind, "_", stamp; anything else is not its own.
        if (!e.name.contains(u'_')) {
            continue;
        }
        std::error_code ec;
        if (!fs::remove(e.path, ec) && ec) {
            return Status::failure(systemText(ec));
        }
    }
    return Status::success();
}

Status BackupFileService::writePickedFile(const QString& path, const QString& content)
{
    // QSaveFile writes to a temporary file and replaces the path only on a successful commit, so a
    // failed write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Status::failure(file.errorString());
    }
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return Status::failure(file.errorString());
    }
    return Status::success();
}

Result<QString> BackupFileService::readPickedFile(const QString& path)
{
    // toStdString gives UTF-8 bytes, so the path is opened by the UTF-8 form of its text.
    const Result<QByteArray> bytes = readWholeFile(toPath(path));
    if (!bytes) {
        return Result<QString>::failure(bytes.error());
    }
    return decodeUtf8(*bytes);
}

} // namespace host
