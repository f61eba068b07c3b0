#pragma once

#include "core/Result.h"
#include "host/PackageInstaller.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace host {

// What the updater needs to know; the program's own values come from the build settings.
struct UpdaterConfig
{
    QUrl endpoint;        // the release manifest, HTTPS only
    QByteArray publicKey; // minisign public key (key line, file, or file in base64)
    QString currentVersion;
    QString platform;
    InstallLayout layout; // where this copy runs, and whether it may replace itself
    // A server that accepts the connection and then sends nothing for this long fails the request,
    // so a check or an install never waits forever.
    int stallTimeoutMs = 30000;
    // A manifest is a few hundred bytes: a reply that grows past this is refused while it arrives,
    // so a hostile or broken server cannot fill memory at every start.
    qint64 maxManifestBytes = 64 * 1024;
    // The largest package an install downloads; one announced or arriving larger is refused.
    qint64 maxPackageBytes = qint64(512) * 1024 * 1024;
};

// The program's configuration: the endpoint and key fixed at build time, the version of this
// build, and the layout found from where the program runs.
UpdaterConfig builtInUpdaterConfig();

// A newer release found by a check.
struct UpdateInfo
{
    QString version;
    QString currentVersion;
    QString date;
    QString body; // release notes, empty when there are none
    QByteArray rawJson;
    QUrl url;
    QByteArray signature;
};

// Checks the release manifest, downloads a package into the install root, verifies it against
// the built-in key and installs it beside the running version. Network work is asynchronous on
// the calling thread's event loop; unpacking runs on a worker thread.
class Updater final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Updater)
public:
    using CheckCallback = std::function<void(core::Result<std::optional<UpdateInfo>>)>;
    using InstallCallback = std::function<void(core::Status)>;

    explicit Updater(UpdaterConfig config, QObject* parent = nullptr);
    ~Updater() override;

    const UpdaterConfig& config() const { return m_config; }
    // False for a build tree or a copy from the system's package manager.
    bool canInstall() const { return m_config.layout.installable; }

    // Answers nothing (an empty optional) unless the manifest offers a newer version.
    void check(CheckCallback done);
    // Downloads, verifies and installs `update`; `current` points at it on success. A failure says
    // why in a sentence for the user and writes that with the details to the diagnostic log.
    void downloadAndInstall(const UpdateInfo& update, InstallCallback done);
    // The program to start after an install: the one `current` points at.
    QString restartProgram() const;
    // Asks for a restart into the installed version: the program's owner ends the event loop and
    // starts restartProgram() detached before the process ends.
    void restart();

signals:
    void restartRequested(const QString& program);

private:
    void finishDownload(QNetworkReply* reply, const UpdateInfo& update, InstallCallback done);

    UpdaterConfig m_config;
    QNetworkAccessManager* m_network = nullptr;
};

// Where a copy that cannot install updates itself sends its user.
inline constexpr auto kUpdateElsewhereText = "Update it through your package manager or with a fresh build.";
// The failure of an install asked of such a copy.
QString cannotInstallMessage();

} // namespace host
