#include "host/SingleInstance.h"

#include "core/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace host {

namespace {
constexpr QByteArrayView kActivate = "activate\n";
// A request is one short line; anything longer is not from us and is dropped unread.
constexpr qint64 kMaxRequest = 64;

QString folderKey(const QString& dataDirectory)
{
    const QFileInfo info(dataDirectory);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
} // namespace

SingleInstance::SingleInstance(QString dataDirectory, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(dataDirectory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataDirectory)
{
    const QByteArray digest = QCryptographicHash::hash(folderKey(dataDirectory).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tarnwick-") + QString::fromLatin1(digest.toHex().left(32));
}

QString SingleInstance::lockFilePath(const QString& dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("tarnwick.lock"));
}

bool SingleInstance::sendActivation(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(250)) {
        return false;
    }
    socket.write(kActivate.data(), kActivate.size());
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(500)) {
    }
    const bool sent = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(250);
    }
    return sent;
}

SingleInstance::Outcome SingleInstance::start(int answerWaitMs)
{
    // The first thing of a start to make the data folder: it is made for the owner only.
    if (!core::makePrivateFolder(m_directory)) {
        m_error = QStringLiteral("cannot create the data folder %1").arg(QDir::toNativeSeparators(m_directory));
        return Outcome::Failed;
    }
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_directory));
    // The lock lasts as long as the program runs; it is stale only when its process is gone.
    m_lock->setStaleLockTime(0);
    const QString name = serverName(m_directory);
    const QDeadlineTimer deadline(answerWaitMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            // QLockFile makes the file through the umask; it names this process and machine.
            core::narrowToOwner(lockFilePath(m_directory), core::Narrowing::Quiet);
            if (!listen()) {
                // Still the owner of the folder; only later starts cannot reach this one.
                qWarning("instance: cannot listen for later starts: %s", qPrintable(m_error));
            }
            return Outcome::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // A folder that cannot be written (read-only, or a full disk) cannot hold the lock file.
            // Nothing can be saved there either, so the program starts all the same and the window
            // says why; the socket alone sends a later start to the running one.
            if (sendActivation(name)) {
                return Outcome::HandedOver;
            }
            qWarning("instance: cannot lock the data folder %s; starting without the lock",
                     qPrintable(QDir::toNativeSeparators(m_directory)));
            m_lock.reset();
            if (!listen()) {
                qWarning("instance: cannot listen for later starts: %s", qPrintable(m_error));
            }
            return Outcome::Primary;
        }
        if (sendActivation(name)) {
            return Outcome::HandedOver;
        }
        // The owner may be starting (locked, not yet listening) or closing (no longer listening,
        // lock not yet released): try both again for a while.
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("Tarnwick is already running with the data folder %1 but does not answer")
                          .arg(QDir::toNativeSeparators(m_directory));
            return Outcome::Failed;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    const QString name = serverName(m_directory);
    // A socket file left by a crashed owner would make listen() fail; the lock says it is ours.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequests);
    if (!m_server->listen(name)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

void SingleInstance::readRequests()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto consume = [this, socket] {
            if (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxRequest);
                if (line == kActivate) {
                    emit activationRequested();
                }
                socket->disconnectFromServer();
            } else if (socket->bytesAvailable() >= kMaxRequest) {
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, consume);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived with the connection.
        consume();
    }
}

} // namespace host
