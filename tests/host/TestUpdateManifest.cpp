/*
 * Checks the host library's update checks: isNewerVersion on pairs of version strings,
 * SemanticVersion::parse on strings it must reject, and parseUpdateManifest on one manifest it
 * must read and several it must refuse. Each test takes its rows from the matching _data function
 * through QFETCH, so a case is added as one more row. A version that fails to parse must also
 * never count as newer, and a refused manifest must come with a non-empty error text.
 */
#include "host/SemanticVersion.h"
#include "host/UpdateManifest.h"

#include <QTest>

using namespace host;

class TestUpdateManifest : public QObject
{
    Q_OBJECT

private slots:
    void comparesVersions_data();
    void comparesVersions();
    void refusesMalformedVersions_data();
    void refusesMalformedVersions();
    void readsManifest();
    void refusesManifests_data();
    void refusesManifests();
};

void TestUpdateManifest::comparesVersions_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    // Equal versions are not newer, so the same version is never an update.
    QTest::newRow("equal") << "1.1.0"
                           << "1.1.0" << false;
    QTest::newRow("patch up") << "1.1.1"
                              << "1.1.0" << true;
    QTest::newRow("downgrade") << "1.0.9"
                               << "1.1.0" << false;
    // Compared as numbers, not as text: "1.10.0" sorts before "1.9.0" as text.
    QTest::newRow("two-digit minor") << "1.10.0"
                                     << "1.9.0" << true;
    QTest::newRow("two-digit minor, downgrade") << "1.9.0"
                                                << "1.10.0" << false;
    QTest::newRow("major up, others down") << "2.0.0"
                                           << "1.9.9" << true;
    // A leading v is accepted on the candidate.
    QTest::newRow("leading v") << "v1.2.0"
                               << "1.1.0" << true;
    // A pre-release ranks below its own release but above any earlier release, as the next rows
    // show.
    QTest::newRow("pre-release before its release") << "1.2.0-beta.1"
                                                    << "1.2.0" << false;
    QTest::newRow("release after its pre-release") << "1.2.0"
                                                   << "1.2.0-rc.1" << true;
    QTest::newRow("pre-release of a later release") << "1.2.0-alpha"
                                                    << "1.1.0" << true;
    // rc.10 is newer than rc.9 because 10 and 9 are compared as numbers; as text, "10" would sort
    // first.
    QTest::newRow("numeric pre-release parts as numbers") << "1.2.0-rc.10"
                                                          << "1.2.0-rc.9" << true;
    // When one part is a number and the other holds letters, the number ranks lower, so alpha.1 is
    // older than alpha.beta.
    QTest::newRow("numeric before alphanumeric") << "1.2.0-alpha.1"
                                                 << "1.2.0-alpha.beta" << false;
    // With all shared parts equal, the longer pre-release ranks higher.
    QTest::newRow("longer pre-release wins") << "1.2.0-alpha.1"
                                             << "1.2.0-alpha" << true;
    // Everything after + is left out, so 1.1.0+build.7 equals 1.1.0 and is not newer.
    QTest::newRow("build part ignored") << "1.1.0+build.7"
                                        << "1.1.0" << false;
    // A candidate that does not parse is never newer, whatever the current version.
    QTest::newRow("not a version") << "latest"
                                   << "1.1.0" << false;
    QTest::newRow("empty") << ""
                           << "1.1.0" << false;
}

void TestUpdateManifest::comparesVersions()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(candidate, current), newer);
}

void TestUpdateManifest::refusesMalformedVersions_data()
{
    // Each row breaks one rule: exactly three core parts, no leading zeros, digits only in the
    // core, and no empty or leading-zero numeric pre-release part.
    QTest::addColumn<QString>("text");
    QTest::newRow("two parts") << "1.2";
    QTest::newRow("four parts") << "1.2.3.4";
    QTest::newRow("leading zero") << "1.02.0";
    QTest::newRow("negative") << "1.-2.0";
    QTest::newRow("empty pre-release part") << "1.2.0-rc..1";
    QTest::newRow("leading zero in numeric pre-release") << "1.2.0-rc.01";
    QTest::newRow("letters in core") << "1.2a.0";
}

void TestUpdateManifest::refusesMalformedVersions()
{
    QFETCH(QString, text);
    QVERIFY(!SemanticVersion::parse(text).has_value());
    // A version that cannot be read is never offered.
    QVERIFY(!isNewerVersion(text, QStringLiteral("0.0.1")));
}

void TestUpdateManifest::readsManifest()
{
    // Two platforms are given; only the linux-x86_64 entry's url and signature are read, and the
    // signature text stays as given, not decoded.
    const QByteArray json = R"({
        "version": "1.2.0",
        "notes": "Faster imports & fixes",
        "pub_date": "2026-12-16T12:00:00Z",
        "platforms": {
            "darwin-aarch64": {"url": "https://example.invalid/mac.tar.gz", "signature": "mac"},
            "linux-x86_64": {"url": "https://updates.example/tarnwick-1.2.0.tar.gz", "signature": "c2ln"}
        }
    })";
    const auto m = parseUpdateManifest(json);
    QVERIFY2(m.ok(), qPrintable(m.error()));
    QCOMPARE(m->version, QStringLiteral("1.2.0"));
    QCOMPARE(m->notes, QStringLiteral("Faster imports & fixes"));
    QCOMPARE(m->pubDate, QStringLiteral("2026-12-16T12:00:00Z"));
    QCOMPARE(m->url, QUrl(QStringLiteral("https://updates.example/tarnwick-1.2.0.tar.gz")));
    QCOMPARE(m->signature, QByteArray("c2ln"));
    // rawJson keeps the input byte for byte.
    QCOMPARE(m->rawJson, json);

    // notes and pub_date may be left out and then read as empty, while version and the platform's
    // url and signature are required, as the refused rows show.
    const auto bare = parseUpdateManifest(
        R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://u.example/p","signature":"s"}}})");
    QVERIFY(bare.ok());
    QVERIFY(bare->notes.isEmpty());
    QVERIFY(bare->pubDate.isEmpty());
}

void TestUpdateManifest::refusesManifests_data()
{
    QTest::addColumn<QByteArray>("json");
    // The rows cover input that is not a JSON object, a missing or mistyped field, a missing
    // linux-x86_64 entry, and a url with no scheme or host.
    QTest::newRow("not JSON") << QByteArray("<html>503</html>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("no version") << QByteArray(
        R"({"platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})");
    QTest::newRow("version a number") << QByteArray(
        R"({"version":1.2,"platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})");
    QTest::newRow("no platforms") << QByteArray(R"({"version":"1.2.0"})");
    QTest::newRow("only another platform")
        << QByteArray(R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://u/p","signature":"s"}}})");
    QTest::newRow("no signature") << QByteArray(
        R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://u/p"}}})");
    QTest::newRow("relative url") << QByteArray(
        R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"p.tar.gz","signature":"s"}}})");
    QTest::newRow("notes not text") << QByteArray(
        R"({"version":"1.2.0","notes":5,"platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})");
}

void TestUpdateManifest::refusesManifests()
{
    QFETCH(QByteArray, json);
    const auto m = parseUpdateManifest(json);
    QVERIFY(!m.ok());
    QVERIFY(!m.error().isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "TestUpdateManifest.moc"
