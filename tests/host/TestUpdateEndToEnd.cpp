// Version A, installed under a temporary prefix, updates itself to version B served by a local
// HTTPS server, and B is what starts afterwards.

#include "host/MinisignTool.h"
#include "host/PackageFixture.h"
#include "support/LocalHttpsServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Version A in the layout the install script makes, under `prefix`; the versions folder.
QString installA(const QString& prefix)
{
    // Lays out version A as the update expects to find it: the program in a numbered version
    // folder, a current link to that folder, and a bin link that runs through current, so
    // retargeting current changes what bin starts.
    const QString versions = prefix + QStringLiteral("/lib/tarnwick");
    QDir().mkpath(versions + QStringLiteral("/1.1.0/bin"));
    QFile::copy(QStringLiteral(PROBE_A), versions + QStringLiteral("/1.1.0/bin/tarnwick"));
    // Link texts are relative, so the layout holds wherever the temporary prefix lands and
    // treeHash records the same text each time.
    QFile::link(QStringLiteral("1.1.0"), versions + QStringLiteral("/current"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    QFile::link(QStringLiteral("../lib/tarnwick/current/bin/tarnwick"), prefix + QStringLiteral("/bin/tarnwick"));
    return versions;
}

// Every path under `dir` with its link text or its bytes, hashed: equal only for the same tree.
QByteArray treeHash(const QString& dir)
{
    // Gives every entry a line of relative path plus fingerprint, sorts the lines and hashes them
    // together, so a new, missing or changed file, folder or link anywhere under dir changes the
    // result.
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        const QString path = QDir(dir).relativeFilePath(entry.filePath());
        // Links are checked first because isFile follows a link to its target; a link is recorded
        // by its text and never followed, so a retargeted link changes the hash even when both
        // targets hold the same bytes.
        if (entry.isSymLink()) {
            entries.append(path + QStringLiteral(" -> ") + linkText(entry.filePath()));
        } else if (entry.isFile()) {
            entries.append(
                path + u' ' +
                QString::fromLatin1(
                    QCryptographicHash::hash(fileBytes(entry.filePath()), QCryptographicHash::Sha256).toHex()));
        } else {
            entries.append(path + u'/');
        }
    }
    entries.sort();
    return QCryptographicHash::hash(entries.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void installedVersionUpdatesItself();
    void hostileReleaseLeavesTheInstallAlone_data();
    void hostileReleaseLeavesTheInstallAlone();
};

// Runs the whole update path: A reads the manifest from the local server, downloads B's package,
// switches current to the new version and starts B, which writes its version to a report file.
void TestUpdateEndToEnd::installedVersionUpdatesItself()
{
    QElapsedTimer clock;
    clock.start();
    QTemporaryDir prefix;
    const QString versions = prefix.filePath(QStringLiteral("lib/tarnwick"));

    // Version A in the layout the install script makes.
    QVERIFY(QDir().mkpath(versions + QStringLiteral("/1.1.0/bin")));
    QVERIFY(QFile::copy(QStringLiteral(PROBE_A), versions + QStringLiteral("/1.1.0/bin/tarnwick")));
    QVERIFY(QFile::link(QStringLiteral("1.1.0"), versions + QStringLiteral("/current")));
    QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::link(QStringLiteral("../lib/tarnwick/current/bin/tarnwick"),
                        prefix.filePath(QStringLiteral("bin/tarnwick"))));

    // Version B's package, signed with the key built into A.
    const QString package = prefix.filePath(QStringLiteral("tarnwick-1.2.0-linux-x86_64.tar.gz"));
    const QByteArray programB = fileBytes(QStringLiteral(PROBE_B));
    QVERIFY(!programB.isEmpty());
    // Only a bin folder and the program inside it, both 0755, the shape of one version folder, so
    // once unpacked the new version's program can be started.
    QVERIFY(writePackage(
        package, {{"bin", PackageEntry::Directory, {}, 0755}, {"bin/tarnwick", PackageEntry::File, programB, 0755}}));
    MinisignKeyPair key;
    key.secretKeyFile = QStringLiteral(PROBE_SECRET_KEY);
    // Signed as the release tool signs: the version and the file name in the trusted comment.
    const QByteArray signature =
        minisignSignature(key, package, QStringLiteral("tarnwick 1.2.0 tarnwick-1.2.0-linux-x86_64.tar.gz"));
    QVERIFY(!signature.isEmpty());

    LocalHttpsServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    server.setFile(QStringLiteral("/tarnwick-1.2.0-linux-x86_64.tar.gz"), fileBytes(package));
    // The manifest gives version 1.2.0 and, under linux-x86_64, the package's address on this
    // server and its signature encoded as Base64.
    server.setFile(QStringLiteral("/latest.json"),
                   "{\"version\":\"1.2.0\",\"notes\":\"End to end\",\"pub_date\":\"2026-12-16T12:00:00Z\","
                   "\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                       server.url(QStringLiteral("/tarnwick-1.2.0-linux-x86_64.tar.gz")).toEncoded() +
                       "\",\"signature\":\"" + signature.toBase64() + "\"}}}");

    const QString report = prefix.filePath(QStringLiteral("report.txt"));
    QProcess a;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_TEST_CA"), QStringLiteral(TARNWICK_TEST_CA));
    // The path B is to write its version to, read by the check further down.
    env.insert(QStringLiteral("UPDATE_PROBE_REPORT"), report);
    a.setProcessEnvironment(env);
    a.setProcessChannelMode(QProcess::ForwardedChannels);
    a.start(prefix.filePath(QStringLiteral("bin/tarnwick")),
            {QStringLiteral("update"), server.url(QStringLiteral("/latest.json")).toString()});
    QVERIFY(a.waitForStarted());
    // The server answers on its own thread, so the test may simply wait here.
    QVERIFY(a.waitForFinished(60000));
    QCOMPARE(a.exitStatus(), QProcess::NormalExit);
    QCOMPARE(a.exitCode(), 0);

    // Afterwards current names 1.2.0, the program reached through it is byte for byte B, and the
    // 1.1.0 folder is still in place.
    QCOMPARE(linkText(versions + QStringLiteral("/current")), QStringLiteral("1.2.0"));
    QCOMPARE(fileBytes(versions + QStringLiteral("/current/bin/tarnwick")), programB);
    QVERIFY(QFileInfo(versions + QStringLiteral("/1.1.0/bin/tarnwick")).exists());
    // B was started detached by A and reports its own version.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(report), QByteArray("1.2.0\n"), 20000);
    QVERIFY(server.requestCount(QStringLiteral("/tarnwick-1.2.0-linux-x86_64.tar.gz")) == 1);
    QVERIFY2(clock.elapsed() < 120000, "the update took longer than two minutes");
}

// Three releases A must refuse; an empty offered version selects a server that answers with no
// manifest file at all.
void TestUpdateEndToEnd::hostileReleaseLeavesTheInstallAlone_data()
{
    QTest::addColumn<QByteArray>("offered"); // the manifest's version
    QTest::addColumn<QByteArray>("signedAs");
    QTest::addColumn<bool>("escapingLinks");
    QTest::addColumn<QByteArray>("reason"); // what A says when it gives up
    // The package is signed with a trusted comment of 1.0.0 while the manifest claims 9.9.9, so A
    // is to stop on the lower signed version.
    QTest::newRow("a signed 1.0.0 offered as 9.9.9")
        << QByteArray("9.9.9") << QByteArray("tarnwick 1.0.0 tarnwick.tar.gz") << false
        << QByteArray("install failed: The server offered an older version than it claims.");
    // From d1/d2, A = ../.. resolves to the package root, and L = A/../../.. goes through A and
    // then two folders above that root.
    QTest::newRow("two links that lead to the prefix")
        << QByteArray("1.2.0") << QByteArray("tarnwick 1.2.0 tarnwick.tar.gz") << true
        << QByteArray("install failed: The package is damaged or holds files that may not be installed.");
    QTest::newRow("a manifest of 1 GiB") << QByteArray() << QByteArray() << false
                                         << QByteArray(
                                                "nothing to install: the release manifest is larger than 64 KiB");
}

void TestUpdateEndToEnd::hostileReleaseLeavesTheInstallAlone()
{
    QFETCH(QByteArray, offered);
    QFETCH(QByteArray, signedAs);
    QFETCH(bool, escapingLinks);
    QFETCH(QByteArray, reason);
    QTemporaryDir prefix;
    const QString versions = installA(prefix.path());

    LocalHttpsServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    if (offered.isEmpty()) {
        // Every request gets a Content-Length of 2^30 bytes, 1 GiB, with stall set; the expected
        // reason shows A is to give up on that size, far over its 64 KiB limit, rather than read
        // the body.
        server.setHandler([](const LocalHttpsServer::Request&) -> std::optional<LocalHttpsServer::Response> {
            LocalHttpsServer::Response response;
            response.contentLength = qint64(1) << 30;
            response.stall = true;
            return response;
        });
    } else {
        const QString package = prefix.filePath(QStringLiteral("tarnwick.tar.gz"));
        auto entries = versionPackage(offered);
        if (escapingLinks) {
            entries += QList<PackageEntry>{{"d1/d2/A", PackageEntry::Link, "../..", 0777},
                                           {"d1/d2/L", PackageEntry::Link, "A/../../..", 0777}};
        }
        QVERIFY(writePackage(package, entries));
        MinisignKeyPair key;
        key.secretKeyFile = QStringLiteral(PROBE_SECRET_KEY);
        const QByteArray signature = minisignSignature(key, package, QString::fromUtf8(signedAs));
        QVERIFY(!signature.isEmpty());
        server.setFile(QStringLiteral("/tarnwick.tar.gz"), fileBytes(package));
        server.setFile(QStringLiteral("/latest.json"), "{\"version\":\"" + offered +
                                                           "\",\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                                                           server.url(QStringLiteral("/tarnwick.tar.gz")).toEncoded() +
                                                           "\",\"signature\":\"" + signature.toBase64() + "\"}}}");
    }
    // Taken after the package file has been written into the prefix, so that file is in both
    // hashes and any change A makes anywhere under the prefix, even a folder left behind, fails
    // the final comparison.
    const QByteArray before = treeHash(prefix.path());

    QProcess a;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_TEST_CA"), QStringLiteral(TARNWICK_TEST_CA));
    a.setProcessEnvironment(env);
    a.start(prefix.filePath(QStringLiteral("bin/tarnwick")),
            {QStringLiteral("update"), server.url(QStringLiteral("/latest.json")).toString()});
    QVERIFY(a.waitForFinished(60000));
    const QByteArray said = a.readAllStandardError();
    QVERIFY2(said.contains(reason), said.constData());
    // A refusal must show in all of these: a nonzero exit, current still naming 1.1.0, and an
    // unchanged tree.
    QVERIFY(a.exitCode() != 0);
    QCOMPARE(linkText(versions + QStringLiteral("/current")), QStringLiteral("1.1.0"));
    QCOMPARE(treeHash(prefix.path()), before);
}

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "TestUpdateEndToEnd.moc"
