// Version A, installed under a temporary prefix, updates itself to version B served by a local
// HTTPS server, and B is what starts afterwards.

#include "host/MinisignTool.h"
#include "host/PackageFixture.h"
#include "support/LocalHttpsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void installedVersionUpdatesItself();
};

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
    server.setFile(QStringLiteral("/latest.json"),
                   "{\"version\":\"1.2.0\",\"notes\":\"End to end\",\"pub_date\":\"2026-12-16T12:00:00Z\","
                   "\"platforms\":{\"linux-x86_64\":{\"url\":\"" +
                       server.url(QStringLiteral("/tarnwick-1.2.0-linux-x86_64.tar.gz")).toEncoded() +
                       "\",\"signature\":\"" + signature.toBase64() + "\"}}}");

    const QString report = prefix.filePath(QStringLiteral("report.txt"));
    QProcess a;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_TEST_CA"), QStringLiteral(TARNWICK_TEST_CA));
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

    QCOMPARE(linkText(versions + QStringLiteral("/current")), QStringLiteral("1.2.0"));
    QCOMPARE(fileBytes(versions + QStringLiteral("/current/bin/tarnwick")), programB);
    QVERIFY(QFileInfo(versions + QStringLiteral("/1.1.0/bin/tarnwick")).exists());
    // B was started detached by A and reports its own version.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(report), QByteArray("1.2.0\n"), 20000);
    QVERIFY(server.requestCount(QStringLiteral("/tarnwick-1.2.0-linux-x86_64.tar.gz")) == 1);
    QVERIFY2(clock.elapsed() < 120000, "the update took longer than two minutes");
}

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "TestUpdateEndToEnd.moc"
