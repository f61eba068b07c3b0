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

// Fixed texts the notifications must carry; kCheckFailed also picks the expected kind in
// checkReportsEachOutcome, where exactly the rows expecting it must show an Error and every other
// row an Info.
const QString kLatest = QStringLiteral("You\u2019re on the latest version.");
const QString kCheckFailed = QStringLiteral("Could not check for updates.");
const QString kUpdateFailed = QStringLiteral("Update failed. Please try again.");

// One installed copy of version 1.1.0 under a temporary prefix.
struct Install
{
    // The QTemporaryDir removes its whole tree when the Install is destroyed, so each test
    // function or data row starts from a fresh copy and leaves nothing behind.
    QTemporaryDir prefix;
    // The folder that holds the version folders and the `current` link; config derives the install
    // layout from bin() beneath it.
    QString root;

    // Lays out root/1.1.0/bin/tarnwick with known marker bytes and a `current` link to it, which
    // is the shape detectInstallLayout is expected to accept as installable.
    Install()
    {
        root = prefix.filePath(QStringLiteral("lib/tarnwick"));
        QDir().mkpath(root + QStringLiteral("/1.1.0/bin"));
        QFile program(root + QStringLiteral("/1.1.0/bin/tarnwick"));
        if (program.open(QIODevice::WriteOnly)) {
            program.write("running 1.1.0");
        }
        // The link text is relative, so it resolves inside root; a good install is expected to
        // rewrite exactly this text to "1.2.0".
        QFile::link(QStringLiteral("1.1.0"), root + QStringLiteral("/current"));
    }
    QString bin() const { return root + QStringLiteral("/1.1.0/bin"); }
    // The running copy as it was: `current` at 1.1.0, its program unchanged, nothing new beside it.
    bool untouched() const
    {
        // Hidden is included so that a leftover hidden entry in root also fails the comparison,
        // not only a visible one.
        const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // All three must hold: the link text is still "1.1.0", the program still holds its marker
        // bytes, and root lists exactly those two entries, in the name order QDir sorts by.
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
    void checkRefusesAnOversizedManifest_data();
    void checkRefusesAnOversizedManifest();
    void installsOnlyAGoodPackage_data();
    void installsOnlyAGoodPackage();
    void readOnlyRootFailsTheInstall();
    void copyWithoutInstallLayoutPointsElsewhere();
    void startOffersTheUpdate_data();
    void startOffersTheUpdate();
    void dialogWhileInstalling();

private:
    // What publish puts on the server. The defaults describe a good 1.2.0 release for this
    // platform; each flag spoils one thing: legacySignature asks for the legacy signature form,
    // otherKey signs with a key the updater does not trust, tamperComment edits the trusted
    // comment after signing, and changeByte alters the package after signing.
    struct Release
    {
        QByteArray version = "1.2.0";
        QByteArray notes;
        QByteArray platform = "linux-x86_64";
        bool legacySignature = false;
        bool otherKey = false;
        bool tamperComment = false;
        bool changeByte = false;
        // The signed trusted comment; empty for the one the release tool writes,
        // "tarnwick <version> tarnwick.tar.gz".
        QByteArray signedAs;
        // When entries is given, publish packs exactly these entries instead of
        // versionPackage(version).
        QList<PackageEntry> entries; // empty for the smallest package of `version`
    };
    // Rewrites the package and manifest on the shared server, so a test must call it before any
    // fault it wants to add to the same paths.
    void publish(const Release& release);
    QByteArray manifest(const Release& release, const QByteArray& signature) const;
    host::UpdaterConfig config(const Install& install, const QUrl& endpoint = {}) const;

    // Holds both key pairs and the single package file that every publish call overwrites.
    QTemporaryDir m_keys;
    // The only key the updater trusts, because config always hands over its public key.
    MinisignKeyPair m_key;
    MinisignKeyPair m_otherKey;
    // One server for the whole test case; init resets its faults, request counts and handler so
    // nothing leaks from one data row to the next.
    LocalHttpsServer m_server;
};

void TestUpdates::initTestCase()
{
    // Test mode points the standard paths at test folders, keeping whatever the app stores away
    // from the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    ui::applyAppStyle(*qApp);
    // Keys are made once with the minisign tool and reused by every test; the check below stops
    // the run if the tool produced nothing.
    m_key = makeMinisignKeyPair(m_keys.path(), QStringLiteral("release"));
    m_otherKey = makeMinisignKeyPair(m_keys.path(), QStringLiteral("other"));
    QVERIFY2(!m_key.publicKeyText.isEmpty() && !m_otherKey.publicKeyText.isEmpty(), "minisign -G failed");
    QVERIFY2(m_server.listen(), qPrintable(m_server.errorString()));
    // Only this process trusts the test server's certificate.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The default configuration applies to sockets created after this point, so every connection
    // the updater opens accepts the test server's certificate.
    ssl.addCaCertificates(LocalHttpsServer::caCertificates());
    QSslConfiguration::setDefaultConfiguration(ssl);
}

// Runs before every test function and every data row, so faults, request counts and a custom
// handler from one row cannot affect another.
void TestUpdates::init()
{
    m_server.clearFaults();
    m_server.clearRequests();
    m_server.setHandler({});
}

void TestUpdates::publish(const Release& release)
{
    const QString package = m_keys.filePath(QStringLiteral("package.tar.gz"));
    // The package is built first and signed from the file, so the signature covers the bytes as
    // written.
    QVERIFY(writePackage(package, release.entries.isEmpty() ? versionPackage(release.version) : release.entries));
    // Example: with version "1.2.0" and signedAs empty, the comment becomes "tarnwick 1.2.0
    // tarnwick.tar.gz", the form the updater accepts.
    const QByteArray signedAs =
        release.signedAs.isEmpty() ? "tarnwick " + release.version + " tarnwick.tar.gz" : release.signedAs;
    QByteArray signature = minisignSignature(release.otherKey ? m_otherKey : m_key, package,
                                             QString::fromUtf8(signedAs), release.legacySignature);
    QVERIFY(!signature.isEmpty());
    // The comment is edited after signing, so the signature's own bytes still parse but the signed
    // text no longer matches.
    if (release.tamperComment) {
        signature.replace(QByteArray("trusted comment: " + signedAs),
                          QByteArray("trusted comment: " + signedAs + " hacked"));
    }
    QByteArray bytes = fileBytes(package);
    // Changed after signing, so the signature still describes the original file and only
    // verification can notice. XOR with 0x20 changes one bit of the middle byte, keeping the size
    // the same.
    if (release.changeByte) {
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    }
    // Served at the path that manifest() writes into the url field, so the updater downloads
    // exactly these bytes.
    m_server.setFile(QStringLiteral("/pkg/tarnwick.tar.gz"), bytes);
    m_server.setFile(QStringLiteral("/latest.json"), manifest(release, signature));
}

// Builds the manifest by plain concatenation without JSON escaping, so version, notes and platform
// must hold no quotes or backslashes. The notes key appears only when notes is non-empty, and the
// signature travels as Base64 of the whole signature file.
QByteArray TestUpdates::manifest(const Release& release, const QByteArray& signature) const
{
    QByteArray json = "{\"version\":\"" + release.version + "\",";
    if (!release.notes.isEmpty()) {
        json += "\"notes\":\"" + release.notes + "\",";
    }
    json += "\"pub_date\":\"2026-12-16T12:00:00Z\",\"platforms\":{\"" + release.platform + "\":{\"url\":\"" +
            m_server.url(QStringLiteral("/pkg/tarnwick.tar.gz")).toEncoded() + "\",\"signature\":\"" +
            signature.toBase64() + "\"}}}";
    return json;
}

host::UpdaterConfig TestUpdates::config(const Install& install, const QUrl& endpoint) const
{
    host::UpdaterConfig c;
    // An empty endpoint means the published manifest; tests pass one only to point at a wrong
    // scheme or a closed port.
    c.endpoint = endpoint.isEmpty() ? m_server.url(QStringLiteral("/latest.json")) : endpoint;
    c.publicKey = m_key.publicKeyText;
    // Must match the version Install lays out, so a 1.1.0 manifest counts as equal and 1.0.9 as
    // older.
    c.currentVersion = QStringLiteral("1.1.0");
    c.platform = QStringLiteral("linux-x86_64");
    c.layout = host::detectInstallLayout(install.bin());
    // A short stall limit lets the stall rows fail well inside the five- and ten-second waits of
    // the tests.
    c.stallTimeoutMs = 1500;
    return c;
}

// Each row names a setup keyword and the text and description the single notification must show;
// an empty description means no Install action.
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
    // equal gives 1.1.0, downgrade 1.0.9, every other setup 1.2.0, which the updater must offer.
    release.version = setup == QLatin1String("equal")       ? "1.1.0"
                      : setup == QLatin1String("downgrade") ? "1.0.9"
                                                            : "1.2.0";
    if (setup == QLatin1String("notes")) {
        release.notes = "Faster imports.";
    }
    if (setup == QLatin1String("platform")) {
        release.platform = "darwin-aarch64";
    }
    // Published even for failure rows, so each row changes only the one thing it names.
    publish(release);
    QUrl endpoint;
    if (setup == QLatin1String("stall")) {
        m_server.stallPath(QStringLiteral("/latest.json"));
    } else if (setup == QLatin1String("500")) {
        m_server.failPath(QStringLiteral("/latest.json"), 500);
    } else if (setup == QLatin1String("garbage")) {
        m_server.setFile(QStringLiteral("/latest.json"), "<html>maintenance</html>");
    } else if (setup == QLatin1String("http")) {
        // Same host and port as the real manifest, only the scheme differs; the check below
        // expects the request never to reach the server.
        endpoint = m_server.url(QStringLiteral("/latest.json"));
        endpoint.setScheme(QStringLiteral("http"));
    } else if (setup == QLatin1String("closed")) {
        // The probe only finds a free local port: it is destroyed when this block ends, so nothing
        // listens on that port when the updater connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/latest.json").arg(probe.serverPort()));
    }

    host::Updater updater(config(install, endpoint));
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    // Waits up to five seconds for exactly one notification, whatever the outcome.
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    const ui::Notification& shown = notifications.shown().front();
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.description, description);
    QCOMPARE(shown.kind, text == kCheckFailed ? ui::NotificationKind::Error : ui::NotificationKind::Info);
    // An action exists exactly when a description is expected, and then it is the Install action.
    QCOMPARE(bool(shown.action), !description.isEmpty());
    if (shown.action) {
        QCOMPARE(shown.action.label, QStringLiteral("Install"));
    }
    // These screenshots are saved to the temp folder only to be looked at; nothing is asserted
    // about them beyond the window being exposed.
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
        // The plain HTTP endpoint must be refused before any request is sent.
        QCOMPARE(m_server.requestCount(QStringLiteral("/latest.json")), 0);
    }
    // A check alone never downloads or installs anything.
    QCOMPARE(m_server.requestCount(QStringLiteral("/pkg/tarnwick.tar.gz")), 0);
    QVERIFY(install.untouched());
}

// Two failures and one up-to-date answer: in silent mode none of them may reach the error callback
// or the offer callback.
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
    // Counts error reports; in silent mode it must never be called for these rows.
    options.onError = [&errors](const QString&) { ++errors; };
    ui::checkForUpdates(
        updater, [&offers](const QString&, const QString&, ui::InstallOperation) { ++offers; }, options);
    // Waiting for the request first shows the check really ran; the 200 ms pause then gives any
    // late callback time to fire before the counters are checked.
    QTRY_COMPARE(m_server.requestCount(QStringLiteral("/latest.json")), 1);
    QTest::qWait(200);
    QCOMPARE(errors, 0);
    QCOMPARE(offers, 0);
}

void TestUpdates::checkRefusesAnOversizedManifest_data()
{
    QTest::addColumn<int>("size");         // bytes of manifest the server has
    QTest::addColumn<qint64>("announced"); // its Content-Length; -2: the true size, -1: none
    QTest::addColumn<bool>("thenSilence"); // after the bytes, the connection stays open and silent
    QTest::addColumn<QString>("error");    // empty: the release is offered
    const QString tooLarge = QStringLiteral("the release manifest is larger than 64 KiB");
    // 65536 bytes is the largest manifest accepted; 65537 is refused whether or not the length is
    // announced.
    QTest::newRow("exactly 64 KiB") << 64 * 1024 << qint64(-2) << false << QString();
    QTest::newRow("one byte over 64 KiB") << 64 * 1024 + 1 << qint64(-2) << false << tooLarge;
    QTest::newRow("one byte over, no length") << 64 * 1024 + 1 << qint64(-1) << false << tooLarge;
    // A check that waited for these would fail on the one-and-a-half-second stall instead.
    QTest::newRow("announces 1 GiB, sends nothing") << 0 << (qint64(1) << 30) << true << tooLarge;
    QTest::newRow("no length, over 64 KiB, then silence") << 64 * 1024 + 1 << qint64(-1) << true << tooLarge;
}

// Calls Updater::check directly rather than through the notifications, so the raw error text of
// the size limit can be compared.
void TestUpdates::checkRefusesAnOversizedManifest()
{
    QFETCH(int, size);
    QFETCH(qint64, announced);
    QFETCH(bool, thenSilence);
    QFETCH(QString, error);
    Install install;
    // The package is published only so the server holds it; this test replaces the manifest
    // through its handler.
    publish({});
    QByteArray json;
    // A size of 0 leaves the body empty, for the row that announces a gigabyte and sends nothing.
    if (size > 0) {
        // The signature field holds a short placeholder; the exactly-64-KiB row shows the check
        // accepts the manifest with it.
        json = manifest({}, "c2ln");
        QVERIFY(json.size() < size);
        // Spaces go in before the final brace, so the JSON stays valid. Example: a 400-byte
        // manifest padded to 65536 gets 65136 spaces.
        json.insert(json.size() - 1, QByteArray(size - json.size(), ' '));
        QCOMPARE(json.size(), size);
    }
    m_server.setHandler([json, announced, thenSilence](
                            const LocalHttpsServer::Request& request) -> std::optional<LocalHttpsServer::Response> {
        // Only the manifest path is answered here; any other path is left to the server.
        if (request.path != QLatin1String("/latest.json")) {
            return std::nullopt;
        }
        LocalHttpsServer::Response response;
        response.body = json;
        // -2 leaves the response's own length in place; -1 is stored as is, meaning no length is
        // sent.
        if (announced != -2) {
            response.contentLength = announced;
        }
        if (thenSilence) {
            // Sends every byte, then keeps the connection open and silent, so only the size limit
            // and not the stall can end the check in time.
            response.cutAfter = json.size();
            response.stall = true;
        }
        return response;
    });

    host::Updater updater(config(install));
    // Empty until the callback runs, so the wait below can tell "not answered yet" from any
    // result.
    std::optional<core::Result<std::optional<host::UpdateInfo>>> result;
    updater.check([&result](core::Result<std::optional<host::UpdateInfo>> r) { result = std::move(r); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    if (error.isEmpty()) {
        QVERIFY2(result->ok(), qPrintable(result->error()));
        QVERIFY(result->value().has_value());
        QCOMPARE(result->value()->version, QStringLiteral("1.2.0"));
        return;
    }
    QVERIFY(!result->ok());
    QCOMPARE(result->error(), error);
}

// change names the one thing spoiled; reason is the failure description expected, or empty for a
// release that must install.
void TestUpdates::installsOnlyAGoodPackage_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason"); // empty: it installs
    const QString signature = QStringLiteral("The package's signature does not match the publisher's key.");
    const QString download = QStringLiteral("The package could not be downloaded.");
    QTest::newRow("good, prehashed signature") << "" << QString();
    QTest::newRow("good, legacy signature") << "legacy" << QString();
    QTest::newRow("one package byte changed") << "byte" << signature;
    QTest::newRow("signed with another key") << "key" << signature;
    QTest::newRow("trusted comment changed") << "comment" << signature;
    QTest::newRow("older release offered as newer")
        << "older" << QStringLiteral("The server offered an older version than it claims.");
    QTest::newRow("newer release offered under another version")
        << "newer" << QStringLiteral("The package is signed as another version than the server claims.");
    QTest::newRow("another file of the same release")
        << "file" << QStringLiteral("The package is signed as another file than the server offered.");
    QTest::newRow("signed without naming a release")
        << "unnamed" << QStringLiteral("The package is not signed as a Tarnwick release.");
    QTest::newRow("links that lead out of the folder")
        << "links" << QStringLiteral("The package is damaged or holds files that may not be installed.");
    QTest::newRow("announced one byte over 512 MiB")
        << "huge" << QStringLiteral("The package is larger than 512 MiB, the most an update may be.");
    // At the limit the size is no reason to refuse: the download starts, and the stall ends it.
    QTest::newRow("announced 512 MiB, then silence") << "limit" << download;
    QTest::newRow("past a 100-byte limit, no length")
        << "stream" << QStringLiteral("The package is larger than 100 bytes, the most an update may be.");
    QTest::newRow("package cut short") << "cut" << QStringLiteral("The download was cut short.");
    QTest::newRow("package server error") << "404" << download;
    QTest::newRow("package server stalls") << "stall" << download;
}

void TestUpdates::installsOnlyAGoodPackage()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    Install install;
    Release release;
    // Each flag is true only in its own row, so every other row signs a clean package with the
    // trusted key.
    release.legacySignature = change == QLatin1String("legacy");
    release.changeByte = change == QLatin1String("byte");
    release.otherKey = change == QLatin1String("key");
    release.tamperComment = change == QLatin1String("comment");
    if (change == QLatin1String("older")) {
        // older signs as 1.0.0 while the manifest claims 1.2.0; newer signs as 1.3.0; file names
        // another file of 1.2.0.
        release.signedAs = "tarnwick 1.0.0 tarnwick.tar.gz";
    } else if (change == QLatin1String("newer")) {
        release.signedAs = "tarnwick 1.3.0 tarnwick.tar.gz";
    } else if (change == QLatin1String("file")) {
        release.signedAs = "tarnwick 1.2.0 tarnwick-debug.tar.gz";
    } else if (change == QLatin1String("unnamed")) {
        release.signedAs = "timestamp:1765900000\tfile:tarnwick.tar.gz";
    } else if (change == QLatin1String("links")) {
        // L resolves through A: A points two levels up from d1/d2 to the package top, and L's
        // A/../../.. then climbs three more levels, out of the folder.
        release.entries =
            versionPackage(release.version) + QList<PackageEntry>{{"d1/d2/A", PackageEntry::Link, "../..", 0777},
                                                                  {"d1/d2/L", PackageEntry::Link, "A/../../..", 0777}};
    }
    publish(release);
    const QString package = QStringLiteral("/pkg/tarnwick.tar.gz");
    // These faults hit the package path only, so the check still succeeds and the offer appears
    // before the install fails.
    if (change == QLatin1String("cut")) {
        m_server.cutPath(package, 100);
    } else if (change == QLatin1String("404")) {
        m_server.failPath(package, 404);
    } else if (change == QLatin1String("stall")) {
        m_server.stallPath(package);
    } else if (change == QLatin1String("huge") || change == QLatin1String("limit") ||
               change == QLatin1String("stream")) {
        // huge announces 536870913 bytes, one over the 512 MiB limit; limit announces exactly
        // 536870912; stream announces nothing.
        const qint64 announced = change == QLatin1String("huge")    ? 512LL * 1024 * 1024 + 1
                                 : change == QLatin1String("limit") ? 512LL * 1024 * 1024
                                                                    : -1;
        m_server.setHandler([package, announced](
                                const LocalHttpsServer::Request& request) -> std::optional<LocalHttpsServer::Response> {
            if (request.path != package) {
                return std::nullopt;
            }
            LocalHttpsServer::Response response;
            // The stream row sends 4096 bytes with no length, well past the 100-byte limit set
            // below; the two announced rows send no body and then stall.
            response.body = QByteArray(announced < 0 ? 4096 : 0, 'x');
            response.contentLength = announced;
            response.stall = announced >= 0;
            return response;
        });
    }

    host::UpdaterConfig c = config(install);
    if (change == QLatin1String("stream")) {
        // Only the stream row lowers the limit, and the expected message names 100 bytes, so the
        // limit shows up in the message.
        c.maxPackageBytes = 100;
    }
    host::Updater updater(c);
    // A successful install ends in one restartRequested signal whose first argument is the program
    // path.
    QSignalSpy restarts(&updater, &host::Updater::restartRequested);
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    // Triggers the offer's action, which starts the install.
    QVERIFY(notifications.trigger(notifications.shown().front().id));

    if (reason.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(restarts.size(), 1, 10000);
        // The restart target is derived from root, not from the version folder that was running.
        QCOMPARE(restarts.front().front().toString(), host::currentProgramPath(install.root));
        QCOMPARE(linkText(install.root + QStringLiteral("/current")), QStringLiteral("1.2.0"));
        // These bytes come from versionPackage("1.2.0"), so the link now leads into the new
        // version folder.
        QCOMPARE(fileBytes(install.root + QStringLiteral("/current/bin/tarnwick")),
                 "#!/bin/sh\necho 'Tarnwick 1.2.0'\n");
        // The version it replaced stays for a rollback.
        QCOMPARE(fileBytes(install.root + QStringLiteral("/1.1.0/bin/tarnwick")), "running 1.1.0");
        QCOMPARE(QDir(install.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("1.1.0"), QStringLiteral("1.2.0"), QStringLiteral("current")}));
        // After a good install no notification is left: the offer is gone and nothing replaced it.
        QVERIFY(notifications.shown().isEmpty());
        return;
    }
    // On failure the one notification expected is the failure report, with the reason as its
    // description.
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 10000);
    const ui::Notification& shown = notifications.shown().front();
    QCOMPARE(shown.text, kUpdateFailed);
    QCOMPARE(shown.description, reason);
    QCOMPARE(shown.kind, ui::NotificationKind::Error);
    QCOMPARE(restarts.size(), 0);
    QVERIFY(install.untouched());
}

void TestUpdates::readOnlyRootFailsTheInstall()
{
    Install install;
    publish({});
    // Read and execute for everyone, no write; the prefix and lib keep owner write, so only root
    // itself is read-only.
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
        // Drops the group before the user, since after giving up user 0 the process could no
        // longer change its group.
        QCOMPARE(::setegid(65534), 0);
        QCOMPARE(::seteuid(65534), 0);
    }
    // Only what trigger does before it returns runs under the dropped ids.
    const bool triggered = notifications.trigger(notifications.shown().front().id);
    if (superuser) {
        // Regains user 0 first, because only then may the group be set back.
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(::setegid(0), 0);
    }
    QVERIFY(triggered);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    QCOMPARE(notifications.shown().front().text, kUpdateFailed);
    QCOMPARE(notifications.shown().front().description,
             QStringLiteral("Tarnwick cannot write in the folder it is installed in."));
    // Write permission is restored so the temporary tree can be removed when install goes out of
    // scope.
    QVERIFY(QFile::setPermissions(install.root, open | QFileDevice::WriteOwner));
    QCOMPARE(restarts.size(), 0);
    QVERIFY(install.untouched());
    // The refusal comes before any download: the package was never requested.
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
    // The layout comes from the build tree, while endpoint, key and version still come from the
    // normal install.
    c.layout = host::detectInstallLayout(build.filePath(QStringLiteral("bin")));
    QVERIFY(!c.layout.installable);
    host::Updater updater(c);
    ui::Notifications notifications;
    ui::runCheckForUpdates(updater, notifications);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 5000);
    const ui::Notification& shown = notifications.shown().front();
    QCOMPARE(shown.text, QStringLiteral("Update available"));
    // A copy that cannot install itself gets a notice pointing elsewhere, with no action to press.
    QCOMPARE(shown.description, QStringLiteral("Tarnwick v1.2.0 is available. Update it through your package manager "
                                               "or with a fresh build."));
    QVERIFY(!shown.action);
    // Nothing was written into the build tree: it still holds only bin.
    QCOMPARE(QDir(build.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("bin")});
}

// message is the dialog's expected description; an empty one means no dialog and no notification.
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

// Runs the whole app with its own storage and host channel and this updater, to see the check made
// at start.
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
    // start() is what sends the manifest request; the wait below counts exactly one.
    app.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/latest.json")), 1, 5000);
    if (message.isEmpty()) {
        // Gives a late answer 300 ms to show up before checking that neither a dialog nor a
        // notification appeared.
        QTest::qWait(300);
        QVERIFY(!app.pendingUpdate());
        QVERIFY(app.notifications().shown().isEmpty());
        return;
    }
    QTRY_VERIFY(app.pendingUpdate());
    ui::UpdateDialog* dialog = app.pendingUpdate();
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Update available"));
    // The description joins the version sentence and the notes, or shows the version sentence
    // alone when there are no notes.
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogDescription"))->text(), message);
    // For looking at: the dialog over the window, as the user meets it at start.
    QTRY_VERIFY(dialog->isVisible());
    const QString name = notes.isEmpty() ? QStringLiteral("plain") : QStringLiteral("notes");
    dialog->grab().save(QDir::temp().filePath(QStringLiteral("tarnwick-update-dialog-%1.png").arg(name)));
    auto* later = dialog->findChild<QPushButton*>(QStringLiteral("updateLater"));
    QCOMPARE(later->text(), QStringLiteral("Later"));
    // Qt button text writes a literal ampersand as "&&", so the button shows one "&".
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("updateInstall"))->text(),
             QStringLiteral("Install && Restart"));
    // "Later" declines the offer: the dialog closes and nothing is installed.
    later->click();
    QTRY_VERIFY(!app.pendingUpdate());
    QVERIFY(install.untouched());
}

// Drives the dialog by hand: its install callback only stores the completion, so the test decides
// when each install ends and with what status.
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
    // Becomes null once the dialog is deleted, which the last wait relies on; the dialog has no
    // parent, so it must delete itself.
    QPointer<ui::UpdateDialog> alive(dialog);
    QSignalSpy declined(dialog, &ui::UpdateDialog::declined);
    dialog->open();
    auto* later = dialog->findChild<QPushButton*>(QStringLiteral("updateLater"));
    auto* installButton = dialog->findChild<QPushButton*>(QStringLiteral("updateInstall"));

    installButton->click();
    QCOMPARE(installs, 1);
    // While installing, both buttons are disabled and the install button shows a progress text.
    QVERIFY(dialog->isInstalling());
    QVERIFY(!later->isEnabled());
    QVERIFY(!installButton->isEnabled());
    QCOMPARE(installButton->text(), QStringLiteral("Installing\u2026"));
    QVERIFY(!dialog->grab().isNull());
    dialog->grab().save(QDir::temp().filePath(QStringLiteral("tarnwick-update-dialog-installing.png")));

    // Neither "Later", Escape nor the window's close button ends an install.
    dialog->reject();
    QTest::keyClick(dialog, Qt::Key_Escape);
    // close() returns false because the close is refused while an install runs.
    QVERIFY(!dialog->close());
    QVERIFY(alive);
    QVERIFY(dialog->isVisible());
    // None of the three attempts counts as declining.
    QCOMPARE(declined.size(), 0);

    // A failed install reports it and gives the dialog back.
    const QString reason = QStringLiteral("The package's signature does not match the publisher's key.");
    // A failure reported through the stored completion ends the installing state and becomes one
    // failure notification with that reason.
    finish(core::Status::failure(reason));
    QVERIFY(!dialog->isInstalling());
    QVERIFY(later->isEnabled());
    QVERIFY(installButton->isEnabled());
    QCOMPARE(installButton->text(), QStringLiteral("Install && Restart"));
    QCOMPARE(notifications.shown().size(), 1);
    QCOMPARE(notifications.shown().front().text, kUpdateFailed);
    QCOMPARE(notifications.shown().front().description, reason);
    QVERIFY(dialog->isVisible());

    // The user may try again, or decline.
    installButton->click();
    // A second click starts a second install through the same callback.
    QCOMPARE(installs, 2);
    finish(core::Status::failure(QStringLiteral("again")));
    later->click();
    // Later declines only once the install has ended, and the dialog then deletes itself.
    QCOMPARE(declined.size(), 1);
    QTRY_VERIFY(!alive);
}

// Creates the application object the widgets need before any test runs.
QTEST_MAIN(TestUpdates)
#include "TestUpdates.moc"
