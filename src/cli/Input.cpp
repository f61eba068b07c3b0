#include "cli/Input.h"

#include "cli/Command.h"
#include "core/TransactionJson.h"

#include <QDateTime>

#include <CLI/CLI.hpp>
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

// Reads `fd` to its end; nothing (with errno set) on a read error, or when it holds more than
// `maxBytes` (errno EFBIG).
std::optional<QByteArray> readAll(int fd, qint64 maxBytes)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        if (bytes.size() + n > maxBytes) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, n);
    }
}

} // namespace

core::Result<QByteArray> readStandardInput(qint64 maxBytes)
{
    using R = core::Result<QByteArray>;
    auto bytes = readAll(STDIN_FILENO, maxBytes);
    if (!bytes) {
        if (errno == EFBIG) {
            return R::failure(
                QStringLiteral("standard input holds more than %1 MiB and is not read").arg(maxBytes / (1024 * 1024)));
        }
        return R::failure(QStringLiteral("standard input: ") + systemError(errno));
    }
    return std::move(*bytes);
}

core::Result<QByteArray> readInput(const std::string& path)
{
    using R = core::Result<QByteArray>;
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();
    if (path.empty() || path == "-") {
        return readStandardInput(kUnbounded);
    }
    const QString shown = QString::fromLocal8Bit(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return R::failure(shown + QStringLiteral(": ") + systemError(errno));
    }
    struct stat info
    {
    };
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
    } else {
        bytes = readAll(fd, kUnbounded);
    }
    const int error = errno;
    ::close(fd);
    if (!bytes) {
        return R::failure(shown + QStringLiteral(": ") + systemError(error));
    }
    return std::move(*bytes);
}

std::optional<core::TransactionList> readStoredList(const Context& context, const std::string& path)
{
    const auto bytes = readInput(path);
    if (!bytes) {
        context.fail(bytes.error());
        return std::nullopt;
    }
    auto stored = core::parseStoredTransactions(*bytes, QDateTime::currentMSecsSinceEpoch());
    if (!stored) {
        context.fail(stored.error());
        return std::nullopt;
    }
    if (!stored->complete) {
        context.warn(QStringLiteral("some records could not be read in full"));
    }
    return std::move(stored.value().transactions);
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
