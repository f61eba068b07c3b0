/*
 * Checks for a newer release and installs it. check() fetches the manifest over HTTPS through
 * limitReply, which caps the bytes kept, then parses it and answers an UpdateInfo only when its
 * version is newer than this build. downloadAndInstall() refuses bad requests up front and streams
 * the package into a temporary file in the install root under a byte cap. It then checks the
 * received length and, on the worker pool, verifies the minisign signature and the release named
 * in its trusted comment before unpacking with installPackage. Each callback runs later from the
 * event loop, never inside the call that started it.
 */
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

#include <functional>
#include <memory>

#ifndef TARNWICK_UPDATE_ENDPOINT
#error "TARNWICK_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef TARNWICK_UPDATE_PUBLIC_KEY
#error "TARNWICK_UPDATE_PUBLIC_KEY must be set by the build"
#endif

namespace host {

namespace {

// Fails an install with `reason`, the sentence the user reads, and writes it with the technical
// `detail` to the diagnostic log.
core::Status installFailure(const QString& reason, const QString& detail)
{
    // Only `reason` reaches the caller; the technical detail goes to the log alone, so it never
    // shows in the user's sentence.
    qWarning("update: %s (%s)", qPrintable(reason), qPrintable(detail));
    return core::Status::failure(reason);
}

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QNetworkRequest httpsRequest(const QUrl& url, int stallTimeoutMs)
{
    QNetworkRequest request(url);
    // The transfer timeout counts time without progress, not total time, so a slow but steady
    // large download is not cut off.
    request.setTransferTimeout(stallTimeoutMs);
    // A redirect may never leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // AlwaysNetwork ignores any cached copy, so a check sees the manifest as the server serves it
    // now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

// "64 KiB", "512 MiB": how a size limit is named in a failure.
QString sizeText(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    // Only exact multiples get the larger unit: 65536 gives "64 KiB", 536870912 gives "512 MiB",
    // 1536 gives "1536 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Hands what `reply` delivers to `take` and aborts it as soon as it announces or delivers more than
// `limit` bytes, setting `tooLarge`; a `take` that answers false aborts it too.
void limitReply(QNetworkReply* reply, qint64 limit, std::shared_ptr<bool> tooLarge,
                std::function<bool(const QByteArray&)> take)
{
    // Content-Length is checked as soon as the headers arrive, so a package announced too large is
    // refused before its body is fetched; the flag keeps a second abort from happening.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*tooLarge && length.isValid() && length.toLongLong() > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The running count is shared so it lives as long as the readyRead lambda that updates it.
    auto received = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, limit, tooLarge, take = std::move(take), received] {
                         if (*tooLarge) {
                             return;
                         }
                         // readAll drains the reply, so the finished handlers see only what
                         // arrived after the last readyRead.
                         const QByteArray chunk = reply->readAll();
                         *received += chunk.size();
                         // The count, not the header, decides here, so a server that announces
                         // nothing or a small size is still stopped: with a limit of 65536 the
                         // 65537th byte aborts.
                         if (*received > limit) {
                             *tooLarge = true;
                             reply->abort();
                         } else if (!take(chunk)) {
                             // A refusing `take` aborts without setting tooLarge; the caller keeps
                             // its own record of why.
                             reply->abort();
                         }
                     });
}

// The release tool signs each package with the trusted comment "tarnwick <version> <file name>",
// so a good signature also says which release the file is: a server cannot offer an old signed
// package under a newer version and hold its users back.
core::Status checkSignedRelease(const QString& trustedComment, const UpdateInfo& update)
{
    // With the prefix followed by "1.4.0 pkg.tar.gz", the version is "1.4.0" and the file
    // "pkg.tar.gz". A comment without the prefix leaves signedText empty and indexOf answers -1; a
    // space right after the prefix gives 0; both fail.
    const QString prefix = QStringLiteral("tarnwick ");
    const QString signedText = trustedComment.startsWith(prefix) ? trustedComment.mid(prefix.size()) : QString();
    const qsizetype space = signedText.indexOf(u' ');
    if (space <= 0) {
        return installFailure(QStringLiteral("The package is not signed as a Tarnwick release."),
                              QStringLiteral("the trusted comment is \"%1\"").arg(trustedComment));
    }
    const QString signedVersion = signedText.left(space);
    // The file part is everything after the first space, so a name holding spaces is compared
    // whole.
    const QString signedFile = signedText.mid(space + 1);
    const QString detail = QStringLiteral("signed as %1 %2, offered as %3 %4")
                               .arg(signedVersion, signedFile, update.version, update.url.fileName());
    // Offered as 1.5.0 but signed as 1.4.0: 1.5.0 is newer, so the message says the server offered
    // an older version; signed as 1.6.0 gives the general mismatch.
    if (signedVersion != update.version) {
        if (isNewerVersion(update.version, signedVersion)) {
            return installFailure(QStringLiteral("The server offered an older version than it claims."), detail);
        }
        return installFailure(QStringLiteral("The package is signed as another version than the server claims."),
                              detail);
    }
    // Compared with the last path segment of the download URL, so a signed package served under
    // another file name fails.
    if (signedFile != update.url.fileName()) {
        return installFailure(QStringLiteral("The package is signed as another file than the server offered."), detail);
    }
    return core::Status::success();
}

QString replyError(QNetworkReply* reply)
{
    // A status of 400 or above is named by its number; replies without such a status fall back to
    // Qt's error text.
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
    // Both macros must expand to string literals; the #error checks above stop a build that lacks
    // them.
    config.endpoint = QUrl(QStringLiteral(TARNWICK_UPDATE_ENDPOINT));
    config.publicKey = QByteArrayLiteral(TARNWICK_UPDATE_PUBLIC_KEY);
    config.currentVersion = version();
    config.platform = QString::fromLatin1(kUpdatePlatform);
    // The layout is found from the folder of the running executable; it decides canInstall() and
    // the root the download lands in.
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
    // The failure is queued to the event loop, so `done` never runs before check() returns, just
    // as on the network path.
    if (!isHttps(m_config.endpoint)) {
        QMetaObject::invokeMethod(
            this, [done] { done(R::failure(QStringLiteral("the update address is not HTTPS"))); },
            Qt::QueuedConnection);
        return;
    }
    // The request refuses redirects that drop to plain HTTP, and the final address is checked
    // again when the reply finishes.
    QNetworkReply* reply = m_network->get(httpsRequest(m_config.endpoint, m_config.stallTimeoutMs));
    const qint64 limit = m_config.maxManifestBytes;
    auto tooLarge = std::make_shared<bool>(false);
    // Collects each chunk limitReply accepts; with the default limit it never holds more than 64
    // KiB.
    auto received = std::make_shared<QByteArray>();
    limitReply(reply, limit, tooLarge, [received](const QByteArray& chunk) {
        received->append(chunk);
        return true;
    });
    // The flag and buffer are captured by shared pointer so they outlive this call; the reply is
    // freed with deleteLater once handled.
    connect(reply, &QNetworkReply::finished, this, [this, reply, done, limit, tooLarge, received] {
        reply->deleteLater();
        const QString tooLargeText = QStringLiteral("the release manifest is larger than %1").arg(sizeText(limit));
        // The size flag is tested before error(), because the abort it caused also leaves an error
        // on the reply that would hide the size reason.
        if (*tooLarge) {
            done(R::failure(tooLargeText));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            done(R::failure(replyError(reply)));
            return;
        }
        // reply->url() is the address after any redirects.
        if (!isHttps(reply->url())) {
            done(R::failure(QStringLiteral("the update address is not HTTPS")));
            return;
        }
        // Data that arrived after the last readyRead is added here, so the limit is checked again
        // on the whole body.
        const QByteArray body = *received + reply->readAll();
        if (body.size() > limit) {
            done(R::failure(tooLargeText));
            return;
        }
        // A body of only white space gets its own message instead of a JSON parse error.
        if (body.trimmed().isEmpty()) {
            done(R::failure(QStringLiteral("the release manifest is empty")));
            return;
        }
        auto manifest = parseUpdateManifest(body, m_config.platform);
        if (!manifest) {
            done(R::failure(manifest.error()));
            return;
        }
        // An unreadable version is reported as an error rather than taken as "no update".
        if (!SemanticVersion::parse(manifest->version)) {
            done(R::failure(QStringLiteral("the release version %1 cannot be read").arg(manifest->version)));
            return;
        }
        // An equal or older version answers success with an empty optional.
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
    // installFailure runs at once, so the log line is written now; only the callback waits for the
    // event loop.
    auto failLater = [this, done](const QString& reason, const QString& detail) {
        QMetaObject::invokeMethod(
            this, [done, failure = installFailure(reason, detail)] { done(failure); }, Qt::QueuedConnection);
    };
    if (!canInstall()) {
        failLater(cannotInstallMessage(), QStringLiteral("no install layout"));
        return;
    }
    // `update` need not come from a fresh check, so installing the same or an older version is
    // refused here too.
    if (!isNewerVersion(update.version, m_config.currentVersion)) {
        failLater(QStringLiteral("Version %1 is not newer than this one.").arg(update.version),
                  QStringLiteral("%1 is not newer than %2").arg(update.version, m_config.currentVersion));
        return;
    }
    if (!isHttps(update.url)) {
        failLater(QStringLiteral("The package's address is not secure (HTTPS)."), update.url.toString());
        return;
    }
    // The download lands in the install root, so a root we cannot write fails here, before
    // anything is fetched, and the final rename never crosses file systems.
    auto file =
        std::make_shared<QTemporaryFile>(QDir(m_config.layout.root).filePath(QStringLiteral(".download-XXXXXX")));
    // QTemporaryFile fills in the XXXXXX and removes the file when destroyed, so each early return
    // or failure leaves no download behind once the last shared owner lets go.
    if (!file->open()) {
        failLater(QStringLiteral("Tarnwick cannot write in the folder it is installed in."),
                  QStringLiteral("cannot write in %1: %2").arg(m_config.layout.root, file->errorString()));
        return;
    }
    QNetworkReply* reply = m_network->get(httpsRequest(update.url, m_config.stallTimeoutMs));
    const qint64 limit = m_config.maxPackageBytes;
    auto tooLarge = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<QString>();
    // A short write records the file's error and answers false, which makes limitReply abort the
    // reply.
    limitReply(reply, limit, tooLarge, [file, writeFailed](const QByteArray& chunk) {
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = file->errorString();
            return false;
        }
        return true;
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, limit, tooLarge, writeFailed, update, done] {
        reply->deleteLater();
        const QString cannotStore = QStringLiteral("The download could not be stored on disk.");
        // The size flag, then a write failure, then the network error: each abort also leaves an
        // error on the reply, so the specific causes are tested first.
        if (*tooLarge) {
            done(installFailure(
                QStringLiteral("The package is larger than %1, the most an update may be.").arg(sizeText(limit)),
                update.url.toString()));
            return;
        }
        if (!writeFailed->isEmpty()) {
            done(installFailure(cannotStore, *writeFailed));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            // A server that closes the connection before the length it announced cut the package short.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // Bytes on disk plus bytes still unread: a server that announced 1000 and closed after
            // 800 yields "800 of 1000 bytes".
            const qint64 received = file->size() + reply->bytesAvailable();
            if (reply->error() == QNetworkReply::RemoteHostClosedError && announced.isValid() &&
                received < announced.toLongLong()) {
                done(installFailure(QStringLiteral("The download was cut short."),
                                    QStringLiteral("%1 of %2 bytes").arg(received).arg(announced.toLongLong())));
                return;
            }
            done(installFailure(QStringLiteral("The package could not be downloaded."), replyError(reply)));
            return;
        }
        const QByteArray rest = reply->readAll();
        // The last unread chunk was never seen by limitReply, so the total is checked against the
        // limit once more.
        if (file->size() + rest.size() > limit) {
            done(installFailure(
                QStringLiteral("The package is larger than %1, the most an update may be.").arg(sizeText(limit)),
                update.url.toString()));
            return;
        }
        // The flush comes before size() and before the worker opens the file by its path, so the
        // bytes written are the bytes read back.
        if (file->write(rest) != rest.size() || !file->flush()) {
            done(installFailure(cannotStore, file->errorString()));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Any length other than the announced one is refused; without a Content-Length header the
        // length is not checked.
        if (length.isValid() && length.toLongLong() != file->size()) {
            done(installFailure(QStringLiteral("The download was cut short."),
                                QStringLiteral("%1 of %2 bytes").arg(file->size()).arg(length.toLongLong())));
            return;
        }
        // Plain copies of the config go to the worker, so it reads no member of this object from
        // another thread.
        const QString root = m_config.layout.root;
        const QByteArray publicKey = m_config.publicKey;
        auto* watcher = new QFutureWatcher<core::Status>(this);
        // Capturing `file` here keeps the temporary file alive until the worker is done; the
        // worker itself holds only its path.
        connect(watcher, &QFutureWatcher<core::Status>::finished, this, [watcher, file, done] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(
            QtConcurrent::run(core::workerPool(), [root, publicKey, update, path = file->fileName()]() -> core::Status {
                // Key, signature, signed release, then installPackage: nothing is unpacked until
                // the signature and the release it names both match.
                const auto key = parseMinisignPublicKey(publicKey);
                if (!key) {
                    return installFailure(QStringLiteral("The update key built into Tarnwick cannot be read."),
                                          key.error());
                }
                const auto verified = verifyMinisignFile(*key, update.signature, path);
                if (!verified) {
                    return installFailure(QStringLiteral("The package's signature does not match the publisher's key."),
                                          verified.error());
                }
                // `verified` holds the trusted comment of the checked signature.
                if (auto release = checkSignedRelease(*verified, update); !release) {
                    return release;
                }
                const InstallStatus installed = installPackage(root, update.version, path);
                // A Package fault gets its own message; it is tested before the general failure
                // test because it is a failure as well.
                if (installed.fault() == InstallFault::Package) {
                    return installFailure(
                        QStringLiteral("The package is damaged or holds files that may not be installed."),
                        installed.error());
                }
                if (!installed) {
                    return installFailure(QStringLiteral("The new version could not be written to disk."),
                                          installed.error());
                }
                return core::Status::success();
            }));
    });
}

QString Updater::restartProgram() const
{
    // Empty when this copy cannot install, so the owner has no program to start.
    return m_config.layout.installable ? currentProgramPath(m_config.layout.root) : QString();
}

void Updater::restart()
{
    // Only emits; the owner of the event loop performs the restart.
    emit restartRequested(restartProgram());
}

} // namespace host
