#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace testsupport {

class LocalHttpsServerWorker;

// An HTTPS server on 127.0.0.1 for tests that reach a remote site (model files, update manifests and
// packages). It presents a self-signed certificate that nothing trusts unless the client is told to:
// pass caCertificates() to the code under test.
//
// The server runs on its own thread, so a client may wait for it without running an event loop
// (a synchronous download on the test thread works as well as an asynchronous one). Every method is
// safe to call from any thread.
//
// Answers come, in this order, from the handler (when set and it answers), the in-memory files, then
// the served folder; anything else is "404 Not Found". Each connection carries one request and is
// closed after its answer.
class LocalHttpsServer final
{
public:
    struct Request
    {
        QByteArray method; // "GET", "HEAD", …
        QString path;      // decoded path, beginning with "/", without the query
        QString query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers, sent as given
        // Faults. With cutAfter >= 0 only that many bytes of the body are sent (the Content-Length
        // still announces all of it); then the connection is closed, or left open and silent when
        // stall is set. With stall alone, the headers go out and nothing else ever does.
        qint64 cutAfter = -1;
        bool stall = false;
        // The Content-Length announced in place of the body's size; a negative one announces none,
        // and the body then ends where the connection closes.
        std::optional<qint64> contentLength = std::nullopt;
    };

    using Handler = std::function<std::optional<Response>(const Request&)>;

    LocalHttpsServer();
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // Starts listening on a free port of 127.0.0.1; false (with errorString()) when it cannot.
    bool listen();
    QString errorString() const;
    quint16 port() const;
    // "https://127.0.0.1:<port>/"
    QUrl baseUrl() const;
    QUrl url(const QString& path) const;

    // The certificate the server presents, for the client's list of trusted authorities.
    static QList<QSslCertificate> caCertificates();

    // Serves the files under `folder` (the request path relative to it); empty serves none.
    void setRoot(const QString& folder);
    // Serves `body` at `path` ("/a/b.json"), before the folder.
    void setFile(const QString& path, const QByteArray& body);
    void removeFile(const QString& path);
    // Decides before the files: return nothing to fall through to them.
    void setHandler(Handler handler);

    // Shorthands for the usual faults, each for one path until cleared.
    void failPath(const QString& path, int status = 500);
    void cutPath(const QString& path, qint64 bytesSent);
    void stallPath(const QString& path);
    void clearFaults();

    // Every request received so far, oldest first, as "METHOD /path".
    QStringList requests() const;
    int requestCount(const QString& path) const;
    void clearRequests();

private:
    friend class LocalHttpsServerWorker;
    Response answer(const Request& request);

    struct Fault
    {
        int status = 0;
        qint64 cutAfter = -1;
        bool stall = false;
        // The Content-Length announced in place of the body's size; a negative one announces none,
        // and the body then ends where the connection closes.
        std::optional<qint64> contentLength = std::nullopt;
    };

    mutable QMutex m_mutex;
    QString m_root;
    QHash<QString, QByteArray> m_files;
    QHash<QString, Fault> m_faults;
    Handler m_handler;
    QStringList m_requests;
    QString m_error;
    quint16 m_port = 0;

    std::unique_ptr<QThread> m_thread;
    LocalHttpsServerWorker* m_worker = nullptr; // lives on m_thread
};

} // namespace testsupport
