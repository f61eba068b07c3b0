// The model files come over HTTPS from the test's own server (the generated small model) into a
// cache folder: the real download, cache and inference path, with the faults a network plays.
#include "categorization/embedding/EmbeddingService.h"
#include "categorization/embedding/ModelDownload.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "support/FileModes.h"
#include "support/LocalHttpsServer.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace categorization::embedding;
using testsupport::LocalHttpsServer;

namespace {

// Folder of the generated small model. The server's handler reads its files from here, and every
// downloaded file is compared byte for byte against its copy here.
const QString kModel = QStringLiteral(TARNWICK_TINY_EMBEDDING_MODEL_DIR);

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing file gives empty contents
    // rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `folder`, relative to it, sorted.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    // Hidden and System are included so that dot-files and other leftovers in the cache also show
    // up in the listing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths are relative to `folder`, as in "onnx/model_quantized.onnx", so they can be
        // compared with the expected names and joined onto kModel.
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    // Sorting makes the listing independent of the order the iterator walks the directories in.
    files.sort();
    return files;
}

} // namespace

class TestModelDownload : public QObject
{
    Q_OBJECT

private:
    // The server and the cache are made fresh in init() and dropped in cleanup(), so each test and
    // each data row starts with an empty cache and no recorded requests.
    std::unique_ptr<LocalHttpsServer> m_server;
    std::unique_ptr<QTemporaryDir> m_cache;

    // The base URL matches the prefix the handler serves. The extra CA certificates let the client
    // accept the local server's certificate. The short stall timeout keeps the "stalled" row from
    // waiting long.
    ModelSource source() const
    {
        ModelSource source;
        source.baseUrl = m_server->url(QStringLiteral("/models/minilm/resolve/main/"));
        source.extraCaCertificates = LocalHttpsServer::caCertificates();
        source.stallTimeoutMs = 500;
        return source;
    }

private slots:
    void init()
    {
        // Without the generated model every download would fail, so its absence is reported here
        // with a clear message instead.
        QVERIFY2(QFile::exists(kModel + QStringLiteral("/onnx/model_quantized.onnx")),
                 "the small model is not generated");
        m_server = std::make_unique<LocalHttpsServer>();
        QVERIFY(m_server->listen());
        // The server's folder mirrors the repository's layout under a base path.
        m_server->setHandler([](const LocalHttpsServer::Request& request) -> std::optional<LocalHttpsServer::Response> {
            const QString prefix = QStringLiteral("/models/minilm/resolve/main/");
            if (!request.path.startsWith(prefix)) {
                return std::nullopt;
            }
            QFile file(kModel + u'/' + request.path.mid(prefix.size()));
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            return LocalHttpsServer::Response{200, file.readAll(), {}, -1, false};
        });
        m_cache = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        m_server.reset();
        m_cache.reset();
    }

    void downloadsThenWorksOffline()
    {
        const QString folder = m_cache->filePath(QStringLiteral("model"));
        // ensureModelFiles returns its status directly, so the files are in place once it returns.
        const core::Status first = ensureModelFiles(source(), folder, ModelDtype::Q8);
        QVERIFY2(first.ok(), qPrintable(first.error()));
        // Exactly these four names are expected. Q8 selects the quantized weights, and because
        // hidden files are listed, no temporary or partial file may remain beside them.
        QCOMPARE(filesIn(folder),
                 QStringList({QStringLiteral("config.json"), QStringLiteral("onnx/model_quantized.onnx"),
                              QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json")}));
        for (const QString& name : filesIn(folder)) {
            QCOMPARE(contents(folder + u'/' + name), contents(kModel + u'/' + name));
        }
        // Four requests for four files: no retries or extra fetches on a clean run.
        QCOMPARE(m_server->requests().size(), 4);

        // With the server gone, the service loads from the cache folder and embeds.
        const ModelSource unreachable = source();
        m_server.reset();
        EmbeddingService service(nullptr, modelLoader(folder, ModelDtype::Q8, unreachable));
        std::optional<core::Status> loaded;
        service.loadModel(nullptr, [&](const core::Status& s) { loaded = s; });
        // loadModel reports through its callback, so the test spins the event loop for up to 20
        // seconds until the callback fires.
        QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 20000);
        QVERIFY2(loaded->ok(), qPrintable(loaded->error()));
        std::optional<core::Result<Vector>> vector;
        service.embedText(QStringLiteral("CORNER BAKERY #0042"), nullptr, [&](auto r) { vector = std::move(r); });
        QTRY_VERIFY_WITH_TIMEOUT(vector.has_value(), 20000);
        QVERIFY(vector->ok());
        // The small model's vectors have 384 components.
        QCOMPARE(vector->value().size(), size_t(384));
    }

    void downloadedFilesAreForTheOwnerOnly_data()
    {
        QTest::addColumn<int>("mask");
        // Under umask 000, modes left to the default would come out world-readable. The row checks
        // that the code sets the modes itself.
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void downloadedFilesAreForTheOwnerOnly()
    {
        QFETCH(int, mask);
        const QString folder = m_cache->filePath(QStringLiteral("models/Xenova/all-MiniLM-L6-v2"));
        {
            // The download writes on this thread only.
            const testsupport::ScopedUmask masked{mode_t(mask)};
            const core::Status status = ensureModelFiles(source(), folder, ModelDtype::Q8);
            QVERIFY2(status.ok(), qPrintable(status.error()));
        }
        using testsupport::nameWithMode;
        // Every directory the download created is checked, including the parents above the model
        // folder: each must end up owner-only (0700) under either umask.
        for (const char* made :
             {"models", "models/Xenova", "models/Xenova/all-MiniLM-L6-v2", "models/Xenova/all-MiniLM-L6-v2/onnx"}) {
            const QString path = m_cache->filePath(QLatin1StringView(made));
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0700));
        }
        const QStringList files = filesIn(folder);
        QCOMPARE(files.size(), 4);
        for (const QString& name : files) {
            // Each downloaded file must be readable and writable by its owner alone (0600).
            QCOMPARE(nameWithMode(folder + u'/' + name), nameWithMode(folder + u'/' + name, 0600));
        }
    }

    void failedDownloadsLeaveNoFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("plain HTTP") << QStringLiteral("http");
        QTest::newRow("server error") << QStringLiteral("500");
        QTest::newRow("body cut short") << QStringLiteral("cut");
        QTest::newRow("stalled") << QStringLiteral("stall");
        QTest::newRow("untrusted certificate") << QStringLiteral("untrusted");
        QTest::newRow("missing file") << QStringLiteral("404");
    }
    void failedDownloadsLeaveNoFile()
    {
        QFETCH(QString, fault);
        ModelSource source = this->source();
        const QString weights = QStringLiteral("/models/minilm/resolve/main/onnx/model_quantized.onnx");
        // Each row injects one fault. "http" changes only the scheme. "500", "cut" and "stall"
        // affect only the weights file, so the other files can still arrive. "untrusted" drops the
        // extra CA. Any other row moves the base to a path the handler does not serve.
        if (fault == QLatin1String("http")) {
            source.baseUrl.setScheme(QStringLiteral("http"));
        } else if (fault == QLatin1String("500")) {
            m_server->failPath(weights, 500);
        } else if (fault == QLatin1String("cut")) {
            // The weights response stops after 4096 bytes.
            m_server->cutPath(weights, 4096);
        } else if (fault == QLatin1String("stall")) {
            m_server->stallPath(weights);
        } else if (fault == QLatin1String("untrusted")) {
            source.extraCaCertificates.clear();
        } else {
            source.baseUrl = m_server->url(QStringLiteral("/elsewhere/"));
        }
        const QString folder = m_cache->filePath(QStringLiteral("model"));
        const core::Status status = ensureModelFiles(source, folder, ModelDtype::Q8);
        QVERIFY(!status.ok());
        QVERIFY(!status.error().isEmpty());
        // Whatever the fault, no weights file may be left in the cache, so a later load cannot
        // pick up a partial model as if it were whole.
        QVERIFY2(!filesIn(folder).contains(QStringLiteral("onnx/model_quantized.onnx")), qPrintable(status.error()));
        // Files fetched before the fault stay, but each of them must be a complete copy.
        for (const QString& name : filesIn(folder)) { // whatever arrived is whole
            QCOMPARE(contents(folder + u'/' + name), contents(kModel + u'/' + name));
        }
        if (fault == QLatin1String("http")) {
            // A plain-HTTP URL is refused before any request is sent, and the message names HTTPS.
            QVERIFY(m_server->requests().isEmpty());
            QVERIFY(status.error().contains(QLatin1String("HTTPS")));
        }

        // The service reports the failure and tries again on the next load.
        EmbeddingService service(nullptr, modelLoader(folder, ModelDtype::Q8, source));
        std::optional<core::Status> loaded;
        service.loadModel(nullptr, [&](const core::Status& s) { loaded = s; });
        QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 20000);
        QVERIFY(!loaded->ok());
        QCOMPARE(service.getModelStatus(), ModelStatus::Error);
        // Only faults that live in the server can be cleared. In the "http", "untrusted" and "404"
        // rows the fault is in the source the service holds, so a retry would fail the same way.
        if (fault != QLatin1String("http") && fault != QLatin1String("untrusted") && fault != QLatin1String("404")) {
            m_server->clearFaults();
            // Clearing the previous result makes the wait below see the second callback instead of
            // the first.
            loaded.reset();
            service.loadModel(nullptr, [&](const core::Status& s) { loaded = s; });
            QTRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 20000);
            QVERIFY2(loaded->ok(), qPrintable(loaded->error()));
            QVERIFY(service.isModelReady());
        }
    }
};

QTEST_GUILESS_MAIN(TestModelDownload)
#include "TestModelDownload.moc"
