#include "host/Updater.h"

#include "core/WorkerPool.h"
#include "host/Identity.h"
#include "host/Minisign.h"
#include "host/SemanticVersion.h"
#include "host/UpdateManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <memory>

#ifndef TARNWICK_UPDATE_ENDPOINT
#error "TARNWICK_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#error "TARNWICK_UPDATE_PUBLIC_KEY must be set by the build"
#endif

namespace host {

namespace {

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QNetworkRequest httpsRequest(const QUrl& url, int stallTimeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(stallTimeoutMs);
    // A redirect may never leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

QString replyError(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        return QStringLiteral("the server answered with status %1").arg(status);
    }
    return reply->errorString();
}

} // namespace

UpdaterConfig builtInUpdaterConfig()
{
    UpdaterConfig config;
    config.endpoint = QUrl(QStringLiteral(TARNWICK_UPDATE_ENDPOINT));
    config.publicKey = QByteArrayLiteral(TARNWICK_UPDATE_PUBLIC_KEY);
    config.currentVersion = version();
    config.platform = QString::fromLatin1(kUpdatePlatform);
    config.layout = detectInstallLayout(QCoreApplication::applicationDirPath());
    return config;
}

QString cannotInstallMessage()
{
    return QStringLiteral("This copy of Tarnwick does not update itself. ") + QString::fromLatin1(kUpdateElsewhereText);
}

Updater::Updater(UpdaterConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_network(new QNetworkAccessManager(this))
{
}

Updater::~Updater() = default;

void Updater::check(CheckCallback done)
{
    using R = core::Result<std::optional<UpdateInfo>>;
    if (!isHttps(m_config.endpoint)) {
        QMetaObject::invokeMethod(
            this, [done] { done(R::failure(QStringLiteral("the update address is not HTTPS"))); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = m_network->get(httpsRequest(m_config.endpoint, m_config.stallTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            done(R::failure(replyError(reply)));
            return;
        }
        if (!isHttps(reply->url())) {
            done(R::failure(QStringLiteral("the update address is not HTTPS")));
            return;
        }
        const QByteArray body = reply->readAll();
        if (body.trimmed().isEmpty()) {
            done(R::failure(QStringLiteral("the release manifest is empty")));
            return;
        }
        auto manifest = parseUpdateManifest(body, m_config.platform);
        if (!manifest) {
            done(R::failure(manifest.error()));
            return;
        }
        if (!SemanticVersion::parse(manifest->version)) {
            done(R::failure(QStringLiteral("the release version %1 cannot be read").arg(manifest->version)));
            return;
        }
        if (!isNewerVersion(manifest->version, m_config.currentVersion)) {
            done(std::optional<UpdateInfo>());
            return;
        }
        UpdateInfo info;
        info.version = manifest->version;
        info.currentVersion = m_config.currentVersion;
        info.date = manifest->pubDate;
        info.body = manifest->notes;
        info.rawJson = manifest->rawJson;
        info.url = manifest->url;
        info.signature = manifest->signature;
        done(std::optional<UpdateInfo>(std::move(info)));
    });
}

void Updater::downloadAndInstall(const UpdateInfo& update, InstallCallback done)
{
    auto failLater = [this, done](const QString& message) {
        QMetaObject::invokeMethod(
            this, [done, message] { done(core::Status::failure(message)); }, Qt::QueuedConnection);
    };
    if (!canInstall()) {
        failLater(cannotInstallMessage());
        return;
    }
    if (!isNewerVersion(update.version, m_config.currentVersion)) {
        failLater(QStringLiteral("%1 is not newer than %2").arg(update.version, m_config.currentVersion));
        return;
    }
    if (!isHttps(update.url)) {
        failLater(QStringLiteral("the package address is not HTTPS"));
        return;
    }
    // The download lands in the install root, so a root we cannot write fails here, before
    // anything is fetched, and the final rename never crosses file systems.
    auto file =
        std::make_shared<QTemporaryFile>(QDir(m_config.layout.root).filePath(QStringLiteral(".download-XXXXXX")));
    if (!file->open()) {
        failLater(QStringLiteral("cannot write in %1: %2").arg(m_config.layout.root, file->errorString()));
        return;
    }
    QNetworkReply* reply = m_network->get(httpsRequest(update.url, m_config.stallTimeoutMs));
    auto writeFailed = std::make_shared<QString>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, writeFailed] {
        const QByteArray chunk = reply->readAll();
        if (writeFailed->isEmpty() && file->write(chunk) != chunk.size()) {
            *writeFailed = file->errorString();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, writeFailed, update, done] {
        reply->deleteLater();
        if (!writeFailed->isEmpty()) {
            done(core::Status::failure(QStringLiteral("cannot store the download: %1").arg(*writeFailed)));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            done(core::Status::failure(QStringLiteral("the download failed: %1").arg(replyError(reply))));
            return;
        }
        const QByteArray rest = reply->readAll();
        if (file->write(rest) != rest.size() || !file->flush()) {
            done(core::Status::failure(QStringLiteral("cannot store the download: %1").arg(file->errorString())));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != file->size()) {
            done(core::Status::failure(QStringLiteral("the download was cut short")));
            return;
        }
        const QString root = m_config.layout.root;
        const QByteArray publicKey = m_config.publicKey;
        auto* watcher = new QFutureWatcher<core::Status>(this);
        connect(watcher, &QFutureWatcher<core::Status>::finished, this, [watcher, file, done] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(
            QtConcurrent::run(core::workerPool(), [root, publicKey, update, path = file->fileName()]() -> core::Status {
                const auto key = parseMinisignPublicKey(publicKey);
                if (!key) {
                    return core::Status::failure(QStringLiteral("the built-in update key cannot be read"));
                }
                if (auto verified = verifyMinisignFile(*key, update.signature, path); !verified) {
                    return core::Status::failure(
                        QStringLiteral("the package signature does not verify: %1").arg(verified.error()));
                }
                if (auto installed = installPackage(root, update.version, path); !installed) {
                    return core::Status::failure(installed.error());
                }
                return core::Status::success();
            }));
    });
}

QString Updater::restartProgram() const
{
    return m_config.layout.installable ? currentProgramPath(m_config.layout.root) : QString();
}

void Updater::restart()
{
    emit restartRequested(restartProgram());
}

} // namespace host
