#include "import/StatementFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace import {

namespace {

class Descriptor final
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

core::Result<QByteArray> readStatementFile(const QString& path, qint64 maxBytes)
{
    using R = core::Result<QByteArray>;
    const QString name = QFileInfo(path).fileName();
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    // O_NONBLOCK keeps open() from waiting for the writer of a FIFO; the type is checked on
    // the descriptor itself, so the file cannot be swapped between the check and the read.
    Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return R::failure(QStringLiteral("%1: %2").arg(name, systemError(errno)));
    }
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0) {
        return R::failure(QStringLiteral("%1: %2").arg(name, systemError(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        return R::failure(QStringLiteral("%1: not a regular file").arg(name));
    }
    const auto tooLarge = [&] {
        return R::failure(QStringLiteral("%1: the file is larger than %2 MiB and is not read")
                              .arg(name)
                              .arg(maxBytes / (1024 * 1024)));
    };
    if (info.st_size > maxBytes) {
        return tooLarge();
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    // Read straight into the result, sized as the file is, with a byte to spare that shows the end
    // without another read; a file that grows meanwhile grows the result.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes) {
                return tooLarge(); // the file grew while it was read
            }
            bytes.resize(std::min<qint64>(used + 65536, maxBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return R::failure(QStringLiteral("%1: %2").arg(name, systemError(errno)));
        }
        if (n == 0) {
            break;
        }
        used += n;
    }
    if (used > maxBytes) {
        return tooLarge();
    }
    bytes.truncate(used);
    return bytes;
}

} // namespace import
