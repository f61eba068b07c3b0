/*
 * Serves HTTPS on a random localhost port from its own QThread, for tests. The worker owns the
 * QSslServer and the sockets on that thread. The LocalHttpsServer object holds, behind m_mutex,
 * the configured files, root folder, handler and faults, plus a log of requests. Each connection
 * reads one request head, then the worker calls answer(). answer() logs the request and takes a
 * response from the handler, then the file map, then the root folder, else a 404, and applies any
 * fault set for the path. listen must succeed before port, baseUrl and url carry a usable port.
 */
#include "LocalHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <memory>

namespace testsupport {

namespace {

// qFatal ends the whole test process when a certificate or key file cannot be read.
QByteArray readFixture(const char* name)
{
    QFile file(QStringLiteral(TARNWICK_TLS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("LocalHttpsServer: cannot read %s", qPrintable(file.fileName()));
    }
    return file.readAll();
}

// Status codes not listed get the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// The part that lives on the server's thread: the listening socket and the open connections.
class LocalHttpsServerWorker final : public QObject
{
public:
    explicit LocalHttpsServerWorker(LocalHttpsServer& owner)
        : m_owner(owner)
    {
    }

    // Port 0 lets the system pick a free port, which is read back after listen succeeds. Clients
    // are not asked for certificates.
    bool listen(QString& error, quint16& port)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(readFixture("localhost.crt"), QSsl::Pem));
        configuration.setPrivateKey(QSslKey(readFixture("localhost.key"), QSsl::Ec, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server = new QSslServer(this);
        m_server->setSslConfiguration(configuration);
        // Drains every pending connection on each signal, since one signal can cover several.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                accept(socket);
            }
        });
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            error = m_server->errorString();
            return false;
        }
        port = m_server->serverPort();
        return true;
    }

private:
    // The socket is reparented to the worker, so it lives on the server thread and is deleted with
    // the worker. It is also deleted once the peer disconnects. The Incoming state is shared by
    // the lambda's copies and lives as long as that connection.
    void accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        struct Incoming
        {
            QByteArray head;
            bool answered = false;
        };
        auto incoming = std::make_shared<Incoming>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, incoming] {
            if (incoming->answered) {
                socket->readAll(); // one request per connection; a body or anything after is ignored
                return;
            }
            incoming->head.append(socket->readAll());
            // Bytes pile up across readyRead calls until the blank line ends the head; only the
            // text before "\r\n\r\n" is parsed.
            const qsizetype end = incoming->head.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            incoming->answered = true;
            const LocalHttpsServer::Request request = parse(incoming->head.left(end));
            incoming->head.clear();
            respond(socket, request, m_owner.answer(request));
        });
    }

    // Example: "GET /a%20b?x=1 HTTP/1.1" gives method "GET", path "/a b" and query "x=1". Header
    // lines are split on '\n' and trimmed, which drops the '\r'. Names are lowercased. Lines with
    // no colon, or a colon first, are skipped.
    static LocalHttpsServer::Request parse(const QByteArray& head)
    {
        LocalHttpsServer::Request request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QUrl target(QString::fromLatin1(first.value(1)));
        request.path = target.path(QUrl::FullyDecoded);
        request.query = target.query(QUrl::FullyDecoded);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
        }
        return request;
    }

    // Content-Length comes from contentLength if set, else from the body size; a negative value
    // leaves the header out. Example: a 1000-byte body with cutAfter 100 announces 1000 bytes,
    // sends 100, and closes. With stall and no cut, the head goes out and the connection stays
    // open with no body.
    void respond(QTcpSocket* socket, const LocalHttpsServer::Request& request,
                 const LocalHttpsServer::Response& response)
    {
        const qint64 length = response.contentLength.value_or(response.body.size());
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                          "\r\nConnection: close\r\n";
        if (length >= 0) {
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        }
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        socket->write(head);
        if (request.method == "HEAD") {
            socket->disconnectFromHost();
            return;
        }
        if (response.cutAfter >= 0) {
            socket->write(response.body.left(response.cutAfter));
        } else if (!response.stall) {
            socket->write(response.body);
        }
        if (response.stall) {
            socket->flush();
            return; // left open and silent until the server stops
        }
        socket->disconnectFromHost();
    }

    LocalHttpsServer& m_owner;
    QSslServer* m_server = nullptr;
};

// The thread is started before the worker moves onto it, and the worker is created without a
// parent so it can be moved.
LocalHttpsServer::LocalHttpsServer()
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("LocalHttpsServer"));
    m_thread->start();
    m_worker = new LocalHttpsServerWorker(*this);
    m_worker->moveToThread(m_thread.get());
}

// The worker is deleted on the server thread, and this call waits for it, so the sockets, its
// children, are destroyed on their own thread before the thread stops.
LocalHttpsServer::~LocalHttpsServer()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

// Blocks until the worker has tried to listen, then copies the result under the lock for
// errorString and port.
bool LocalHttpsServer::listen()
{
    bool listening = false;
    QString error;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        m_worker, [&] { listening = m_worker->listen(error, port); }, Qt::BlockingQueuedConnection);
    QMutexLocker lock(&m_mutex);
    m_error = error;
    m_port = port;
    return listening;
}

QString LocalHttpsServer::errorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

quint16 LocalHttpsServer::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

QUrl LocalHttpsServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port()));
}

// A missing leading slash is added, so "a/b" becomes "/a/b".
QUrl LocalHttpsServer::url(const QString& path) const
{
    QUrl result = baseUrl();
    result.setPath(path.startsWith(u'/') ? path : u'/' + path);
    return result;
}

QList<QSslCertificate> LocalHttpsServer::caCertificates()
{
    return {QSslCertificate(readFixture("localhost.crt"), QSsl::Pem)};
}

void LocalHttpsServer::setRoot(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_root = folder;
}

void LocalHttpsServer::setFile(const QString& path, const QByteArray& body)
{
    QMutexLocker lock(&m_mutex);
    m_files.insert(path, body);
}

void LocalHttpsServer::removeFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_files.remove(path);
}

void LocalHttpsServer::setHandler(Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

// A failure status replaces the answer's status and turns its body into the reason phrase.
void LocalHttpsServer::failPath(const QString& path, int status)
{
    QMutexLocker lock(&m_mutex);
    m_faults.insert(path, Fault{status, -1, false});
}

// Status 0 keeps whatever status the path would have had and only shortens the body.
void LocalHttpsServer::cutPath(const QString& path, qint64 bytesSent)
{
    QMutexLocker lock(&m_mutex);
    m_faults.insert(path, Fault{0, bytesSent, false});
}

void LocalHttpsServer::stallPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_faults.insert(path, Fault{0, -1, true});
}

void LocalHttpsServer::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

QStringList LocalHttpsServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Log lines read "METHOD path". section(' ', 1) takes everything after the first space, so a path
// that contains spaces still matches whole.
int LocalHttpsServer::requestCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const QString& line : m_requests) {
        count += line.section(u' ', 1) == path ? 1 : 0;
    }
    return count;
}

void LocalHttpsServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// The handler is copied under the lock and called outside it, so a handler may call setFile and
// the other setters without blocking on the mutex. A handler that returns nothing falls through to
// the file map.
LocalHttpsServer::Response LocalHttpsServer::answer(const Request& request)
{
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(QString::fromLatin1(request.method) + u' ' + request.path);
        handler = m_handler;
    }
    std::optional<Response> response;
    if (handler) {
        response = handler(request);
    }
    QMutexLocker lock(&m_mutex);
    if (!response) {
        if (const auto file = m_files.constFind(request.path); file != m_files.constEnd()) {
            response = Response{200, *file, {}, -1, false};
        } else if (!m_root.isEmpty() && !request.path.contains(QLatin1String(".."))) {
            QFile onDisk(QDir(m_root).filePath(request.path.mid(1)));
            if (QFileInfo(onDisk).isFile() && onDisk.open(QIODevice::ReadOnly)) {
                response = Response{200, onDisk.readAll(), {}, -1, false};
            }
        }
    }
    if (!response) {
        response = Response{404, QByteArrayLiteral("not found"), {}, -1, false};
    }
    // Faults apply to whatever answer was chosen, including the 404.
    if (const auto fault = m_faults.constFind(request.path); fault != m_faults.constEnd()) {
        if (fault->status != 0) {
            response->status = fault->status;
            response->body = reasonPhrase(fault->status);
        }
        response->cutAfter = fault->cutAfter;
        response->stall = fault->stall;
    }
    return *response;
}

} // namespace testsupport
