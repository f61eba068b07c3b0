#include "cli/Input.h"

#include "cli/Command.h"
#include "core/ByteBuffer.h"
#include "core/TransactionJson.h"

#include <QDateTime>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The two kinds of buffer input is read into: a QByteArray for the commands that keep one, and a
// ByteBuffer (huge pages, far fewer page faults) for a stored list of hundreds of megabytes that
// is only parsed.
// Makes room for `size` bytes, keeping the `used` first ones.
void resizeBuffer(QByteArray& bytes, qint64 used, qint64 size)
{
    Q_UNUSED(used);
    bytes.resize(size);
}
void resizeBuffer(core::ByteBuffer& bytes, qint64 used, qint64 size)
{
    bytes.commit(bytes.data() + used);
    bytes.reserve(static_cast<size_t>(size));
}
qint64 roomOf(const QByteArray& bytes)
{
    return bytes.size();
}
qint64 roomOf(const core::ByteBuffer& bytes)
{
    return static_cast<qint64>(bytes.capacity());
}
void setLength(QByteArray& bytes, qint64 size)
{
    bytes.truncate(size);
}
void setLength(core::ByteBuffer& bytes, qint64 size)
{
    bytes.commit(bytes.data() + size);
}

// Reads `fd` to its end into `bytes`; false (with errno set) on a read error, or when it holds
// more than `maxBytes` (errno EFBIG). Reads land straight in the buffer, which starts at the
// file's size when `fd` is a regular file and grows by doubling otherwise: a list of a million
// lines is hundreds of megabytes, and copying it through a small buffer and then again at each
// growth took as long as reading the list itself.
template <typename Buffer> bool readAll(int fd, qint64 maxBytes, Buffer& bytes)
{
    constexpr qint64 kChunk = 1 << 20;
    qint64 expected = 0;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        expected = std::max<qint64>(0, info.st_size - std::max<off_t>(at, 0));
    }
    // One byte beyond the limit tells that there is more; one beyond the expected size, that a
    // file has ended, without a regrowth.
    const qint64 limit = maxBytes < std::numeric_limits<qint64>::max() ? maxBytes + 1 : maxBytes;
    resizeBuffer(bytes, 0, std::min(expected + 1, limit));
    qint64 used = 0;
    for (;;) {
        if (used == roomOf(bytes)) {
            if (used > maxBytes) {
                errno = EFBIG;
                return false;
            }
            resizeBuffer(bytes, used, std::min(std::max(used * 2, used + kChunk), limit));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, static_cast<size_t>(roomOf(bytes) - used));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        used += n;
    }
    if (used > maxBytes) {
        errno = EFBIG;
        return false;
    }
    setLength(bytes, used);
    return true;
}

template <typename Buffer> core::Status readStandardInputInto(qint64 maxBytes, Buffer& bytes)
{
    if (!readAll(STDIN_FILENO, maxBytes, bytes)) {
        if (errno == EFBIG) {
            return core::Status::failure(
                QStringLiteral("standard input holds more than %1 MiB and is not read").arg(maxBytes / (1024 * 1024)));
        }
        return core::Status::failure(QStringLiteral("standard input: ") + systemError(errno));
    }
    return core::Status::success();
}

template <typename Buffer> core::Status readInputInto(const std::string& path, Buffer& bytes)
{
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();
    if (path.empty() || path == "-") {
        return readStandardInputInto(kUnbounded, bytes);
    }
    const QString shown = QString::fromLocal8Bit(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return core::Status::failure(shown + QStringLiteral(": ") + systemError(errno));
    }
    struct stat info
    {
    };
    bool read = false;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
    } else {
        read = readAll(fd, kUnbounded, bytes);
    }
    const int error = errno;
    ::close(fd);
    if (!read) {
        return core::Status::failure(shown + QStringLiteral(": ") + systemError(error));
    }
    return core::Status::success();
}

} // namespace

core::Result<QByteArray> readStandardInput(qint64 maxBytes)
{
    QByteArray bytes;
    if (const core::Status s = readStandardInputInto(maxBytes, bytes); !s) {
        return core::Result<QByteArray>::failure(s.error());
    }
    return bytes;
}

core::Result<QByteArray> readInput(const std::string& path)
{
    QByteArray bytes;
    if (const core::Status s = readInputInto(path, bytes); !s) {
        return core::Result<QByteArray>::failure(s.error());
    }
    return bytes;
}

namespace {
// Reads the stored list at `path`: each record handed to `sink`, or the whole list when there is none.
std::optional<core::TransactionList> readStored(const Context& context, const std::string& path,
                                                const StoredRecordSink* sink)
{
    core::ByteBuffer bytes;
    if (const core::Status s = readInputInto(path, bytes); !s) {
        context.fail(s.error());
        return std::nullopt;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto stored = sink ? core::parseStoredTransactions(bytes.view(), now, *sink)
                       : core::parseStoredTransactions(bytes.view(), now);
    if (!stored) {
        context.fail(stored.error());
        return std::nullopt;
    }
    if (!stored->complete) {
        context.warn(QStringLiteral("some records could not be read in full"));
    }
    return std::move(stored.value().transactions);
}
} // namespace

std::optional<core::TransactionList> readStoredList(const Context& context, const std::string& path)
{
    return readStored(context, path, nullptr);
}

std::function<int(Context&)> readingStoredRecords(CLI::App& command, StoredRecordsRun run)
{
    auto path = std::make_shared<std::string>();
    addInputArgument(command, *path, "the stored transactions");
    return [path, run = std::move(run)](Context& context) {
        const StoredRecordRead read = [&context, &path](const StoredRecordSink& sink) {
            return readStored(context, *path, &sink).has_value();
        };
        return run(context, read);
    };
}

std::function<int(Context&)> readingStoredList(CLI::App& command, StoredListRun run)
{
    auto path = std::make_shared<std::string>();
    addInputArgument(command, *path, "the stored transactions");
    return [path, run = std::move(run)](Context& context) {
        const auto list = readStoredList(context, *path);
        return list ? run(context, *list) : 1;
    };
}

} // namespace cli
