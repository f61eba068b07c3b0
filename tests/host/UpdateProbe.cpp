// A stand-in for an installed Tarnwick in the end-to-end update test: built twice, as the running
// version and as the release it updates to, with the test's own key built in like the program's.
//   UpdateProbe update <manifest address>   check, install, and restart into `current`
//   UpdateProbe                             write this build's version to $UPDATE_PROBE_REPORT

#include "host/PackageInstaller.h"
#include "host/UpdateManifest.h"
#include "host/Updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args[1] != QLatin1String("update")) {
        QFile report(qEnvironmentVariable("UPDATE_PROBE_REPORT"));
        if (!report.open(QIODevice::WriteOnly) || report.write(PROBE_VERSION "\n") < 0) {
            return 1;
        }
        return 0;
    }

    // Only this test's server certificate is added to what the process trusts.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("TARNWICK_TEST_CA")));
    QSslConfiguration::setDefaultConfiguration(ssl);

    host::UpdaterConfig config;
    config.endpoint = QUrl(args[2]);
    config.publicKey = QByteArrayLiteral(PROBE_PUBLIC_KEY);
    config.currentVersion = QStringLiteral(PROBE_VERSION);
    config.platform = QString::fromLatin1(host::kUpdatePlatform);
    config.layout = host::detectInstallLayout(QCoreApplication::applicationDirPath());
    host::Updater updater(config);

    QString restartProgram;
    int status = 0;
    QObject::connect(&updater, &host::Updater::restartRequested, &app, [&](const QString& program) {
        restartProgram = program;
        QCoreApplication::quit();
    });
    updater.check([&](core::Result<std::optional<host::UpdateInfo>> result) {
        if (!result || !result->has_value()) {
            std::fprintf(stderr, "probe: nothing to install: %s\n",
                         qPrintable(result.ok() ? QString() : result.error()));
            status = 2;
            QCoreApplication::quit();
            return;
        }
        updater.downloadAndInstall(**result, [&](core::Status installed) {
            if (!installed) {
                std::fprintf(stderr, "probe: install failed: %s\n", qPrintable(installed.error()));
                status = 3;
                QCoreApplication::quit();
                return;
            }
            updater.restart();
        });
    });
    app.exec();
    if (!restartProgram.isEmpty() && !QProcess::startDetached(restartProgram, {})) {
        return 4;
    }
    return status;
}
