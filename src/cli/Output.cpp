#include "cli/Output.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

// The temporary file that an interrupting signal must take away with it. Only one file output
// exists at a time; the handler may use only async-signal-safe calls, hence the fixed buffer.
char g_pendingTemp[PATH_MAX + 1];
volatile sig_atomic_t g_hasPendingTemp = 0;

extern "C" void removePendingTemp(int signal)
{
    if (g_hasPendingTemp) {
        ::unlink(g_pendingTemp);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void trackTemp(const std::string& path)
{
    static const bool installed = [] {
        struct sigaction action
        {
        };
        action.sa_handler = removePendingTemp;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
    if (path.size() <= PATH_MAX) {
        g_hasPendingTemp = 0;
        std::memcpy(g_pendingTemp, path.c_str(), path.size() + 1);
        g_hasPendingTemp = 1;
    }
}

void untrackTemp()
{
    g_hasPendingTemp = 0;
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Output::Output()
    : m_fd(STDOUT_FILENO)
{
}

Output::Output(const std::string& path)
    : m_ownsFd(true)
{
    const QString shown = QString::fromLocal8Bit(path);
    struct stat info
    {
    };
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        m_error = shown + QStringLiteral(": is a directory");
        return;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            setError(shown, errno);
        }
        return;
    }
    // Replacing a symbolic link's target keeps the link, as an editor saving the file would.
    m_path = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            m_path = resolved;
        }
    }
    std::string temp = directoryOf(m_path) + "/." + fileNameOf(m_path) + ".XXXXXX";
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        setError(shown, errno);
        return;
    }
    m_tempPath = temp;
    trackTemp(m_tempPath);
    // mkostemp creates the file for its owner only; the result gets the mode the file had, or
    // the one a newly created file would get.
    mode_t mode = 0;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

Output::~Output()
{
    if (!m_finished) {
        discard();
    }
}

void Output::write(std::string_view bytes)
{
    if (!m_error.isEmpty()) {
        return;
    }
    if (m_buffer.size() + bytes.size() > kBufferBytes) {
        flush();
        if (bytes.size() >= kBufferBytes) {
            writeNow(bytes.data(), bytes.size());
            return;
        }
    }
    m_buffer.append(bytes);
}

void Output::write(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    write(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void Output::flush()
{
    if (!m_buffer.empty()) {
        writeNow(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
}

void Output::writeNow(const char* data, size_t size)
{
    while (size > 0 && m_error.isEmpty()) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            setError(QStringLiteral("cannot write the output"), errno);
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
        m_written += n;
    }
#ifdef __linux__
    // A file that is synced on commit: the disk starts on what is written while the rest is made,
    // instead of taking all of it in the sync at the end. A hint only; the sync still decides.
    constexpr off_t kSendEvery = off_t(8) << 20;
    if (!m_tempPath.empty() && m_written - m_sentToDisk >= kSendEvery) {
        ::sync_file_range(m_fd, m_sentToDisk, m_written - m_sentToDisk, SYNC_FILE_RANGE_WRITE);
        m_sentToDisk = m_written;
    }
#endif
}

void Output::setError(const QString& action, int error)
{
    if (m_error.isEmpty()) {
        m_error = action + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
}

bool Output::commit()
{
    if (m_finished) {
        return m_error.isEmpty();
    }
    flush();
    if (m_error.isEmpty() && !m_tempPath.empty()) {
        // The bytes reach the disk before the name does, so a crash leaves the old file or the
        // whole new one.
        if (::fsync(m_fd) != 0) {
            setError(QStringLiteral("cannot write the output"), errno);
        }
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) {
            setError(QStringLiteral("cannot write the output"), errno);
        }
        if (m_error.isEmpty() && ::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
            setError(QString::fromLocal8Bit(m_path), errno);
        }
    }
    if (!m_error.isEmpty()) {
        discard();
        return false;
    }
    if (m_ownsFd && m_fd >= 0) {
        if (::close(std::exchange(m_fd, -1)) != 0) {
            setError(QStringLiteral("cannot write the output"), errno);
        }
    }
    untrackTemp();
    m_tempPath.clear();
    m_finished = true;
    return m_error.isEmpty();
}

void Output::discard()
{
    m_finished = true;
    if (m_ownsFd && m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        untrackTemp();
        m_tempPath.clear();
    }
}

} // namespace cli
