// The test server itself: what it serves, the faults it plays, and that only a client told to trust
// its certificate gets through.
#include "support/LocalHttpsServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

using testsupport::LocalHttpsServer;

namespace {

struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
};

// Runs one GET to its end on a fresh manager and a local event loop, so each call stands alone and
// leaves nothing behind. With trust, the server's certificate is made the trusted authority.
// Without it, the default authorities decide and the self-signed server is rejected at the
// handshake. A transferTimeoutMs of 0 or less sets no timeout of its own on the request.
Fetched fetch(const QUrl& url, bool trust, int transferTimeoutMs = 0)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (trust) {
        // setCaCertificates replaces the list of trusted authorities, so a trusting fetch trusts
        // the server's certificate alone and keeps the rest of the default configuration.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(LocalHttpsServer::caCertificates());
        request.setSslConfiguration(configuration);
    }
    if (transferTimeoutMs > 0) {
        request.setTransferTimeout(transferTimeoutMs);
    }
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    // finished comes for failures as well as successes, so the loop ends either way and exec()
    // returns.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The status is 0 when no HTTP answer arrived, as after a failed handshake. The body is read
    // only while the reply is still open; otherwise it stays empty.
    Fetched result{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   reply->isOpen() ? reply->readAll() : QByteArray()};
    // The reply is deleted before the manager that made it goes out of scope at the end of this
    // function.
    delete reply;
    return result;
}

} // namespace

class TestLocalHttpsServer : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a new server on a new free port, so files, faults, the handler and the
    // request log never carry over from one test to the next.
    void init()
    {
        m_server = std::make_unique<LocalHttpsServer>();
        QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    }
    // Resetting destroys the server, so no test's server lives on into the next test.
    void cleanup() { m_server.reset(); }

    void servesMemoryFilesAndFolder()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("onnx"));
        QFile file(folder.filePath(QStringLiteral("onnx/model.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("weights");
        file.close();
        m_server->setRoot(folder.path());
        m_server->setFile(QStringLiteral("/config.json"), "{}");

        const Fetched memory = fetch(m_server->url(QStringLiteral("/config.json")), true);
        QCOMPARE(memory.error, QNetworkReply::NoError);
        QCOMPARE(memory.body, QByteArray("{}"));
        // The path is given without its leading slash, yet the log below still records it as
        // "/onnx/model.bin".
        const Fetched disk = fetch(m_server->url(QStringLiteral("onnx/model.bin")), true);
        QCOMPARE(disk.body, QByteArray("weights"));
        const Fetched missing = fetch(m_server->url(QStringLiteral("/nothing")), true);
        QCOMPARE(missing.status, 404);
        // The 404 is logged too: every request is recorded, in the order it arrived.
        QCOMPARE(m_server->requests(),
                 QStringList({QStringLiteral("GET /config.json"), QStringLiteral("GET /onnx/model.bin"),
                              QStringLiteral("GET /nothing")}));
        // requestCount counts by path, so it is 1 here although three requests were made.
        QCOMPARE(m_server->requestCount(QStringLiteral("/config.json")), 1);
    }

    void untrustedClientIsTurnedAway()
    {
        m_server->setFile(QStringLiteral("/a"), "secret");
        // The untrusting client refuses the self-signed certificate, so the handshake fails and no
        // body comes back.
        const Fetched fetched = fetch(m_server->url(QStringLiteral("/a")), false);
        QCOMPARE(fetched.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(fetched.body.isEmpty());
    }

    void playsFaults()
    {
        // 100,000 bytes, far more than the 1000 the cut below lets through, so a cut body falls
        // well short of its announced length.
        const QByteArray body(100'000, 'x');
        m_server->setFile(QStringLiteral("/big"), body);

        m_server->failPath(QStringLiteral("/big"), 503);
        const Fetched failed = fetch(m_server->url(QStringLiteral("/big")), true);
        QCOMPARE(failed.status, 503);
        // A 503 counts as an error for the client as well, not only as a status.
        QVERIFY(failed.error != QNetworkReply::NoError);

        m_server->cutPath(QStringLiteral("/big"), 1000);
        const Fetched cut = fetch(m_server->url(QStringLiteral("/big")), true);
        // The Content-Length still announces 100,000 bytes, so the close after 1000 bytes shows up
        // as an error.
        QVERIFY(cut.error != QNetworkReply::NoError);

        m_server->stallPath(QStringLiteral("/big"));
        // A stalled answer sends its headers and then nothing more, so only the 300 ms transfer
        // timeout ends this fetch.
        const Fetched stalled = fetch(m_server->url(QStringLiteral("/big")), true, 300);
        QCOMPARE(stalled.error, QNetworkReply::OperationCanceledError); // the transfer timeout fired

        m_server->clearFaults();
        // Once the faults are cleared, the same path serves the whole body again, so the faults
        // never touched the stored file.
        QCOMPARE(fetch(m_server->url(QStringLiteral("/big")), true).body, body);
    }

    void handlerDecidesFirst()
    {
        m_server->setFile(QStringLiteral("/x"), "file");
        // The handler answers only the query "v=2". Returning nullopt hands any other request on
        // to the in-memory file.
        m_server->setHandler([](const LocalHttpsServer::Request& request) -> std::optional<LocalHttpsServer::Response> {
            if (request.query == QLatin1String("v=2")) {
                return LocalHttpsServer::Response{200, "handled", {}, -1, false};
            }
            return std::nullopt;
        });
        // The query is added to the text of the URL, so the server sees "v=2" as the query and not
        // as part of the path.
        QCOMPARE(fetch(QUrl(m_server->url(QStringLiteral("/x")).toString() + QStringLiteral("?v=2")), true).body,
                 QByteArray("handled"));
        QCOMPARE(fetch(m_server->url(QStringLiteral("/x")), true).body, QByteArray("file"));
    }

private:
    std::unique_ptr<LocalHttpsServer> m_server;
};

QTEST_GUILESS_MAIN(TestLocalHttpsServer)
#include "TestLocalHttpsServer.moc"
