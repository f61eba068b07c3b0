// The update check and install as the user meets them: the notifications of "Check for Updates",
// the dialog offered at start, and the install that must leave the running copy alone whenever
// anything about the release is wrong.

#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "host/MinisignTool.h"
#include "host/PackageFixture.h"
#include "host/PackageInstaller.h"
#include "host/Updater.h"
#include "storage/KeyValueStorage.h"
#include "support/LocalHttpsServer.h"
#include "ui/components/UpdateDialog.h"
#include "ui/shell/App.h"
#include "ui/shell/NotificationArea.h"
#include "ui/shell/Notifications.h"
#include "ui/shell/UpdateCheck.h"
#include "ui/theme/AppStyle.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace testsupport;

namespace {

const QString kLatest = QStringLiteral("You\u2019re on the latest version.");
const QString kCheckFailed = QStringLiteral("Could not check for updates.");
const QString kUpdateFailed = QStringLiteral("Update failed. Please try again.");

// One installed copy of version 1.1.0 under a temporary prefix.
struct Install
{
    QTemporaryDir prefix;
    QString root;

    Install()
    {
        root = prefix.filePath(QStringLiteral("lib/tarnwick"));
        QDir().mkpath(root + QStringLiteral("/1.1.0/bin"));
        QFile program(root + QStringLiteral("/1.1.0/bin/tarnwick"));
        if (program.open(QIODevice::WriteOnly)) {
            program.write("running 1.1.0");
        }
        QFile::link(QStringLiteral("1.1.0"), root + QStringLiteral("/current"));
    }
    QString bin() const { return root + QStringLiteral("/1.1.0/bin"); }
    // The running copy as it was: `current` at 1.1.0, its program unchanged, nothing new beside it.
    bool untouched() const
    {
        const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        return linkText(root + QStringLiteral("/current")) == QLatin1String("1.1.0") &&
               fileBytes(root + QStringLiteral("/1.1.0/bin/tarnwick")) == "running 1.1.0" &&
               entries == QStringList({QStringLiteral("1.1.0"), QStringLiteral("current")});
    }
};

} // namespace

class TestUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkReportsEachOutcome_data();
    void checkReportsEachOutcome();
    void silentCheckSwallowsFailures_data();
    void silentCheckSwallowsFailures();
    void installsOnlyAGoodPackage_data();
    void installsOnlyAGoodPackage();
    void readOnlyRootFailsTheInstall();
    void copyWithoutInstallLayoutPointsElsewhere();
    void startOffersTheUpdate_data();
    void startOffersTheUpdate();
    void dialogWhileInstalling();

private:
    struct Release
    {
        QByteArray version = "1.2.0";
        QByteArray notes;
        QByteArray platform = "linux-x86_64";
        bool legacySignature = false;
        bool otherKey = false;
        bool tamperComment = false;
        bool changeByte = false;
    };
    void publish(const Release& release);
    host::UpdaterConfig config(const Install& install, const QUrl& endpoint = {}) const;

    QTemporaryDir m_keys;
    MinisignKeyPair m_key;
    MinisignKeyPair m_otherKey;
    LocalHttpsServer m_server;
};

void TestUpdates::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ui::applyAppStyle(*qApp);
    m_key = makeMinisignKeyPair(m_keys.path(), QStringLiteral("release"));
    m_otherKey = makeMinisignKeyPair(m_keys.path(), QStringLiteral("other"));
    QVERIFY2(!m_key.publicKeyText.isEmpty() && !m_otherKey.publicKeyText.isEmpty(), "minisign -G failed");
    QVERIFY2(m_server.listen(), qPrintable(m_server.errorString()));
    // Only this process trusts the test server's certificate.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(LocalHttpsServer::caCertificates());
    QSslConfiguration::setDefaultConfiguration(ssl);
}

void TestUpdates::init()
{
    m_server.clearFaults();
    m_server.clearRequests();
}

void TestUpdates::publish(const Release& release)
{
    const QString package = m_keys.filePath(QStringLiteral("package.tar.gz"));
    QVERIFY(writePackage(package, versionPackage(release.version)));
    QByteArray signature =
        minisignSignature(release.otherKey ? m_otherKey : m_key, package,
                          QStringLiteral("timestamp:1765900000\tfile:package.tar.gz"), release.legacySignature);
    QVERIFY(!signature.isEmpty());
    if (release.tamperComment) {
        signature.replace("file:package.tar.gz", "file:package.tar.gz hacked");
    }
    QByteArray bytes = fileBytes(package);
    if (release.changeByte) {
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    }
    m_server.setFile(QStringLiteral("/pkg/tarnwick.tar.gz"), bytes);
    QByteArray manifest = "{\"version\":\"" + release.version + "\",";
    if (!release.notes.isEmpty()) {
        manifest += "\"notes\":\"" + release.notes + "\",";
    }
    manifest += "\"pub_date\":\"2026-12-16T12:00:00Z\",\"platforms\":{\"" + release.platform + "\":{\"url\":\"" +
                m_server.url(QStringLiteral("/pkg/tarnwick.tar.gz")).toEncoded() + "\",\"signature\":\"" +
                signature.toBase64() + "\"}}}";
    m_server.setFile(QStringLiteral("/latest.json"), manifest);
}

host::UpdaterConfig TestUpdates::config(const Install& install, const QUrl& endpoint) const
{
    host::UpdaterConfig c;
    c.endpoint = endpoint.isEmpty() ? m_server.url(QStringLiteral("/latest.json")) : endpoint;
    c.publicKey = m_key.publicKeyText;
    c.currentVersion = QStringLiteral("1.1.0");
    c.platform = QStringLiteral("linux-x86_64");
    c.layout = host::detectInstallLayout(install.bin());
    c.stallTimeoutMs = 1500;
    return c;
}

void TestUpdates::checkReportsEachOutcome_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::newRow("equal version") << "equal" << kLatest << QString();
    QTest::newRow("older version") << "downgrade" << kLatest << QString();
    QTest::newRow("newer, with notes") << "notes"
                                       << "Update available"
                                       << "Tarnwick v1.2.0 is ready to install.";
    QTest::newRow("newer, without notes") << "newer"
                                          << "Update available"
                                          << "Tarnwick v1.2.0 is ready to install.";
    QTest::newRow("server does not answer") << "stall" << kCheckFailed << QString();
    QTest::newRow("nobody listening") << "closed" << kCheckFailed << QString();
    QTest::newRow("server error") << "500" << kCheckFailed << QString();
    QTest::newRow("HTTP endpoint") << "http" << kCheckFailed << QString();
    QTest::newRow("no entry for this platform") << "platform" << kCheckFailed << QString();
    QTest::newRow("manifest not JSON") << "garbage" << kCheckFailed << QString();
}

void TestUpdates::checkReportsEachOutcome()
{
    QFETCH(QString, setup);
    QFETCH(QString, text);
    QFETCH(QString, description);
    Install install;
    Release release;
    release.version = setup == QLatin1String("equal")       ? "1.1.0"
                      : setup == QLatin1String("downgrade") ? "1.0.9"
                                                            : "1.2.0";
    if (setup == QLatin1String("notes")) {
        release.notes = "Faster imports.";
    }
    if (setup == QLatin1String("platform")) {
        release.platform = "darwin-aarch64";
    }
    publish(release);
    QUrl endpoint;
    if (setup == QLatin1String("stall")) {
        m_server.stallPath(QStringLiteral("/latest.json"));
    } else if (setup == QLatin1String("500")) {
        m_server.failPath(QStringLiteral("/latest.json"), 500);
    } else if (setup == QLatin1String("garbage")) {
        m_server.setFile(QStringLiteral("/latest.json"), "<html>maintenance</html>");
    } else if (setup == QLatin1String("http")) {
        endpoint = m_server.url(QStringLiteral("/latest.json"));
        endpoint.setScheme(QStringLiteral("http"));
    } else if (setup == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/latest.json").arg(probe.serverPort()));
    }

    host::Updater updater(config(install, endpoint));
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    const ui::Notification& shown = notifications.shown().front();
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.description, description);
    QCOMPARE(shown.kind, text == kCheckFailed ? ui::NotificationKind::Error : ui::NotificationKind::Info);
    QCOMPARE(bool(shown.action), !description.isEmpty());
    if (shown.action) {
        QCOMPARE(shown.action.label, QStringLiteral("Install"));
    }
    if (setup == QLatin1String("notes") || setup == QLatin1String("equal")) {
        // For looking at: the toast in the corner of a window.
        QWidget window;
        window.resize(900, 400);
        ui::NotificationArea area(notifications, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab().save(QDir::temp().filePath(QStringLiteral("tarnwick-update-toast-%1.png").arg(setup)));
    }
    if (setup == QLatin1String("http")) {
        QCOMPARE(m_server.requestCount(QStringLiteral("/latest.json")), 0);
    }
    // A check alone never downloads or installs anything.
    QCOMPARE(m_server.requestCount(QStringLiteral("/pkg/tarnwick.tar.gz")), 0);
    QVERIFY(install.untouched());
}

void TestUpdates::silentCheckSwallowsFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("server error") << "500";
    QTest::newRow("not JSON") << "garbage";
    QTest::newRow("equal version") << "equal";
}

void TestUpdates::silentCheckSwallowsFailures()
{
    QFETCH(QString, setup);
    Install install;
    Release release;
    if (setup == QLatin1String("equal")) {
        release.version = "1.1.0";
    }
    publish(release);
    if (setup == QLatin1String("500")) {
        m_server.failPath(QStringLiteral("/latest.json"), 500);
    } else if (setup == QLatin1String("garbage")) {
        m_server.setFile(QStringLiteral("/latest.json"), "{");
    }
    host::Updater updater(config(install));
    int errors = 0;
    int offers = 0;
    ui::CheckForUpdatesOptions options;
    options.silent = true;
    options.onError = [&errors](const QString&) { ++errors; };
    ui::checkForUpdates(
        updater, [&offers](const QString&, const QString&, ui::InstallOperation) { ++offers; }, options);
    QTRY_COMPARE(m_server.requestCount(QStringLiteral("/latest.json")), 1);
    QTest::qWait(200);
    QCOMPARE(errors, 0);
    QCOMPARE(offers, 0);
}

void TestUpdates::installsOnlyAGoodPackage_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("installs");
    QTest::newRow("good, prehashed signature") << "" << true;
    QTest::newRow("good, legacy signature") << "legacy" << true;
    QTest::newRow("one package byte changed") << "byte" << false;
    QTest::newRow("signed with another key") << "key" << false;
    QTest::newRow("trusted comment changed") << "comment" << false;
    QTest::newRow("package cut short") << "cut" << false;
    QTest::newRow("package server error") << "404" << false;
    QTest::newRow("package server stalls") << "stall" << false;
}

void TestUpdates::installsOnlyAGoodPackage()
{
    QFETCH(QString, change);
    QFETCH(bool, installs);
    Install install;
    Release release;
    release.legacySignature = change == QLatin1String("legacy");
    release.changeByte = change == QLatin1String("byte");
    release.otherKey = change == QLatin1String("key");
    release.tamperComment = change == QLatin1String("comment");
    publish(release);
    const QString package = QStringLiteral("/pkg/tarnwick.tar.gz");
    if (change == QLatin1String("cut")) {
        m_server.cutPath(package, 100);
    } else if (change == QLatin1String("404")) {
        m_server.failPath(package, 404);
    } else if (change == QLatin1String("stall")) {
        m_server.stallPath(package);
    }

    host::Updater updater(config(install));
    QSignalSpy restarts(&updater, &host::Updater::restartRequested);
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    QVERIFY(notifications.trigger(notifications.shown().front().id));

    if (installs) {
        QTRY_COMPARE_WITH_TIMEOUT(restarts.size(), 1, 10000);
        QCOMPARE(restarts.front().front().toString(), host::currentProgramPath(install.root));
        QCOMPARE(linkText(install.root + QStringLiteral("/current")), QStringLiteral("1.2.0"));
        QCOMPARE(fileBytes(install.root + QStringLiteral("/current/bin/tarnwick")),
                 "#!/bin/sh\necho 'Tarnwick 1.2.0'\n");
        // The version it replaced stays for a rollback.
        QCOMPARE(fileBytes(install.root + QStringLiteral("/1.1.0/bin/tarnwick")), "running 1.1.0");
        QCOMPARE(QDir(install.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("1.1.0"), QStringLiteral("1.2.0"), QStringLiteral("current")}));
        QVERIFY(notifications.shown().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 10000);
    QCOMPARE(notifications.shown().front().text, kUpdateFailed);
    QCOMPARE(notifications.shown().front().kind, ui::NotificationKind::Error);
    QCOMPARE(restarts.size(), 0);
    QVERIFY(install.untouched());
}

void TestUpdates::readOnlyRootFailsTheInstall()
{
    Install install;
    publish({});
    const auto open = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString& dir : {install.prefix.path(), install.prefix.filePath(QStringLiteral("lib"))}) {
        QVERIFY(QFile::setPermissions(dir, open | QFileDevice::WriteOwner));
    }
    QVERIFY(QFile::setPermissions(install.root, open));

    host::Updater updater(config(install));
    QSignalSpy restarts(&updater, &host::Updater::restartRequested);
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    // Modes do not stop the superuser, so the install is asked for as an ordinary user.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        QCOMPARE(::setegid(65534), 0);
        QCOMPARE(::seteuid(65534), 0);
    }
    const bool triggered = notifications.trigger(notifications.shown().front().id);
    if (superuser) {
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(::setegid(0), 0);
    }
    QVERIFY(triggered);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    QCOMPARE(notifications.shown().front().text, kUpdateFailed);
    QVERIFY(QFile::setPermissions(install.root, open | QFileDevice::WriteOwner));
    QCOMPARE(restarts.size(), 0);
    QVERIFY(install.untouched());
    QCOMPARE(m_server.requestCount(QStringLiteral("/pkg/tarnwick.tar.gz")), 0);
}

void TestUpdates::copyWithoutInstallLayoutPointsElsewhere()
{
    // A build tree: bin/ with no version folder and no `current` link above it.
    QTemporaryDir build;
    QVERIFY(QDir().mkpath(build.filePath(QStringLiteral("bin"))));
    Install install;
    publish({});
    host::UpdaterConfig c = config(install);
    c.layout = host::detectInstallLayout(build.filePath(QStringLiteral("bin")));
    QVERIFY(!c.layout.installable);
    host::Updater updater(c);
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    const ui::Notification& shown = notifications.shown().front();
    QCOMPARE(shown.text, QStringLiteral("Update available"));
    QCOMPARE(shown.description, QStringLiteral("Tarnwick v1.2.0 is available. Update it through your package manager "
                                               "or with a fresh build."));
    QVERIFY(!shown.action);
    QCOMPARE(QDir(build.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("bin")});
}

void TestUpdates::startOffersTheUpdate_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("message"); // empty: no dialog
    QTest::newRow("newer with notes") << QByteArray("1.2.0") << QByteArray("Faster imports & fixes.")
                                      << "Tarnwick v1.2.0 is available. Faster imports & fixes.";
    QTest::newRow("newer without notes") << QByteArray("1.2.0") << QByteArray() << "Tarnwick v1.2.0 is available.";
    QTest::newRow("equal version") << QByteArray("1.1.0") << QByteArray() << QString();
    QTest::newRow("downgrade") << QByteArray("1.0.0") << QByteArray("old") << QString();
}

void TestUpdates::startOffersTheUpdate()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, notes);
    QFETCH(QString, message);
    Install install;
    Release release;
    release.version = version;
    release.notes = notes;
    publish(release);
    host::Updater updater(config(install));
    QTemporaryDir data;
    storage::KeyValueStorage kv(data.path());
    host::HostChannel channel;
    host::registerHostCommands(channel);
    ui::AppEnvironment env(kv, &channel);
    env.updater = &updater;
    ui::App app(env, QStringLiteral("/"));
    app.resize(1400, 900);
    app.show();
    app.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/latest.json")), 1, 5000);
    if (message.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(!app.pendingUpdate());
        QVERIFY(app.notifications().shown().isEmpty());
        return;
    }
    QTRY_VERIFY(app.pendingUpdate());
    ui::UpdateDialog* dialog = app.pendingUpdate();
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Update available"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogDescription"))->text(), message);
    // For looking at: the dialog over the window, as the user meets it at start.
    QTRY_VERIFY(dialog->isVisible());
    const QString name = notes.isEmpty() ? QStringLiteral("plain") : QStringLiteral("notes");
    dialog->grab().save(QDir::temp().filePath(QStringLiteral("tarnwick-update-dialog-%1.png").arg(name)));
    auto* later = dialog->findChild<QPushButton*>(QStringLiteral("updateLater"));
    QCOMPARE(later->text(), QStringLiteral("Later"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("updateInstall"))->text(),
             QStringLiteral("Install && Restart"));
    // "Later" declines the offer: the dialog closes and nothing is installed.
    later->click();
    QTRY_VERIFY(!app.pendingUpdate());
    QVERIFY(install.untouched());
}

void TestUpdates::dialogWhileInstalling()
{
    ui::Notifications notifications;
    std::function<void(core::Status)> finish;
    int installs = 0;
    auto* dialog = new ui::UpdateDialog(
        QStringLiteral("1.2.0"), QString(),
        [&](std::function<void(core::Status)> done) {
            ++installs;
            finish = std::move(done);
        },
        notifications, nullptr);
    QPointer<ui::UpdateDialog> alive(dialog);
    QSignalSpy declined(dialog, &ui::UpdateDialog::declined);
    dialog->open();
    auto* later = dialog->findChild<QPushButton*>(QStringLiteral("updateLater"));
    auto* installButton = dialog->findChild<QPushButton*>(QStringLiteral("updateInstall"));

    installButton->click();
    QCOMPARE(installs, 1);
    QVERIFY(dialog->isInstalling());
    QVERIFY(!later->isEnabled());
    QVERIFY(!installButton->isEnabled());
    QCOMPARE(installButton->text(), QStringLiteral("Installing\u2026"));
    QVERIFY(!dialog->grab().isNull());
    dialog->grab().save(QDir::temp().filePath(QStringLiteral("tarnwick-update-dialog-installing.png")));

    // Neither "Later", Escape nor the window's close button ends an install.
    dialog->reject();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->close());
    QVERIFY(alive);
    QVERIFY(dialog->isVisible());
    QCOMPARE(declined.size(), 0);

    // A failed install reports it and gives the dialog back.
    finish(core::Status::failure(QStringLiteral("signature")));
    QVERIFY(!dialog->isInstalling());
    QVERIFY(later->isEnabled());
    QVERIFY(installButton->isEnabled());
    QCOMPARE(installButton->text(), QStringLiteral("Install && Restart"));
    QCOMPARE(notifications.shown().size(), 1);
    QCOMPARE(notifications.shown().front().text, kUpdateFailed);
    QVERIFY(dialog->isVisible());

    // The user may try again, or decline.
    installButton->click();
    QCOMPARE(installs, 2);
    finish(core::Status::failure(QStringLiteral("again")));
    later->click();
    QCOMPARE(declined.size(), 1);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestUpdates)
#include "TestUpdates.moc"
