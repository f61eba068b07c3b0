/*
 * Fetches the embedding model's files over HTTPS into a local folder and builds the loader the
 * embedding service runs. modelLoader's function calls ensureModelFiles, which checks the four
 * names from modelFileNames and downloads only the missing ones through downloadFile, one after
 * another on one network manager; then the folder is loaded as a SentenceEncoder. Each download
 * blocks its thread in a local event loop and writes through a QSaveFile, so a file appears under
 * its final name only after commit.
 */
#include "categorization/embedding/ModelDownload.h"

#include "categorization/embedding/SentenceEncoder.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSettings>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <memory>

namespace categorization::embedding {

namespace {

QUrl withTrailingSlash(QUrl url)
{
    // QUrl::resolved replaces the last path segment of a base that has no trailing slash:
    // ".../main" with "config.json" gives ".../config.json", while ".../main/" gives
    // ".../main/config.json".
    if (!url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}

core::Status downloadFile(QNetworkAccessManager& network, const ModelSource& source, const QString& name,
                          const QString& target)
{
    const QUrl url = withTrailingSlash(source.baseUrl).resolved(QUrl(name));
    const auto fail = [&name](const QString& reason) {
        return core::Status::failure(QStringLiteral("Could not download %1: %2").arg(name, reason));
    };
    if (!core::makePrivateFolder(QFileInfo(target).absolutePath())) {
        return fail(QStringLiteral("cannot create the folder %1").arg(QFileInfo(target).absolutePath()));
    }
    // QSaveFile writes to a temporary file; the target is replaced only by commit, and
    // cancelWriting discards what was written.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    // Like everything else the program keeps, for the owner only; set before anything is written.
    if (!core::makeDevicePrivate(file)) {
        return fail(file.errorString());
    }

    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!source.extraCaCertificates.isEmpty()) {
        tls.addCaCertificates(source.extraCaCertificates);
    }
    request.setSslConfiguration(tls);
    request.setTransferTimeout(source.stallTimeoutMs);
    // Redirects are followed only to HTTPS addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QString writeError;
    // Chunks are written as they arrive rather than buffered whole; after the first failed write,
    // later chunks are dropped and the transfer is aborted, so writeError keeps the first reason.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const QByteArray chunk = reply->readAll();
        if (writeError.isEmpty() && file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            reply->abort();
        }
    });
    // The redirect target must be HTTPS as well: NoLessSafe still allows HTTPS to HTTPS only.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (to.scheme() != QLatin1String("https")) {
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished gets no further finished signal to quit the loop, so
    // waiting is skipped.
    if (!reply->isFinished()) {
        loop.exec();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    // Data that arrived after the last readyRead is still buffered in the reply and is written
    // here.
    if (error == QNetworkReply::NoError && writeError.isEmpty()) {
        const QByteArray rest = reply->readAll();
        if (file.write(rest) != rest.size()) {
            writeError = file.errorString();
        }
    }
    // The handlers above refer to this frame's locals; none may run once it is gone.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    if (!writeError.isEmpty()) {
        file.cancelWriting();
        return fail(writeError);
    }
    // status is 0 when no HTTP answer came, so the network error text is used; any code other than
    // 200, such as 404, is reported as "the server answered 404".
    if (error != QNetworkReply::NoError || status != 200) {
        file.cancelWriting();
        return fail(status != 0 && status != 200 ? QStringLiteral("the server answered %1").arg(status) : errorText);
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    return core::Status::success();
}

} // namespace

// Only the address comes from the settings; the extra certificates and the stall timeout keep
// ModelSource's defaults.
ModelSource modelSourceFromSettings(const QSettings& settings)
{
    ModelSource source;
    source.baseUrl =
        QUrl(settings.value(QString::fromLatin1(kModelBaseUrlSetting), QString::fromLatin1(kDefaultModelBaseUrl))
                 .toString());
    return source;
}

QString defaultModelDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/models/Xenova/all-MiniLM-L6-v2");
}

QStringList modelFileNames(ModelDtype dtype)
{
    return {QStringLiteral("config.json"), QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json"),
            dtype == ModelDtype::Fp32 ? QStringLiteral("onnx/model.onnx")
                                      : QStringLiteral("onnx/model_quantized.onnx")};
}

core::Status ensureModelFiles(const ModelSource& source, const QString& directory, ModelDtype dtype)
{
    QStringList missing;
    for (const QString& name : modelFileNames(dtype)) {
        // Presence is the only check: a file already there is neither compared nor downloaded
        // again.
        if (!QFileInfo(QDir(directory).filePath(name)).isFile()) {
            missing.append(name);
        }
    }
    if (missing.isEmpty()) {
        return core::Status::success();
    }
    // The address is checked only when something must be downloaded, so a complete folder loads
    // even with an unusable setting.
    if (source.baseUrl.scheme() != QLatin1String("https") || source.baseUrl.host().isEmpty()) {
        return core::Status::failure(
            QStringLiteral("The model address %1 is not an HTTPS address").arg(source.baseUrl.toDisplayString()));
    }
    QNetworkAccessManager network;
    // Downloads stop at the first failure; files committed by earlier iterations stay in the
    // folder.
    for (const QString& name : missing) {
        if (const core::Status status = downloadFile(network, source, name, QDir(directory).filePath(name)); !status) {
            return status;
        }
    }
    return core::Status::success();
}

ModelLoader modelLoader(const QString& directory, ModelDtype dtype, std::optional<ModelSource> source)
{
    // The folder, dtype and source are copied into the returned function for later calls; with no
    // source, no network access happens and a missing file surfaces as the encoder's load error.
    return [directory, dtype, source]() -> EncodeBatch {
        if (source) {
            if (const core::Status files = ensureModelFiles(*source, directory, dtype); !files) {
                throw ModelError(files.error().toStdString());
            }
        }
        // The encoder is shared, so every copy of the returned EncodeBatch runs the same loaded
        // session.
        std::shared_ptr<const SentenceEncoder> encoder = SentenceEncoder::load(directory, dtype);
        return [encoder](const QStringList& texts) { return encoder->encode(texts); };
    };
}

} // namespace categorization::embedding
