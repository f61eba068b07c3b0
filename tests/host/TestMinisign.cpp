/*
 * Tests public-key parsing and signature checking in the minisign format, using key pairs and
 * signatures made by test helpers. initTestCase makes two key pairs and one package file once, and
 * every test shares them. Each data-driven test feeds parseMinisignPublicKey, verifyMinisignData
 * or verifyMinisignFile either a genuine signature or one altered in a single way. It expects
 * acceptance only for unaltered input, and on success expects the trusted comment back.
 */
#include "host/Minisign.h"
#include "host/MinisignTool.h"

#include <QTemporaryDir>
#include <QTest>

using namespace host;
using namespace testsupport;

class TestMinisign : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsPublicKeyForms_data();
    void readsPublicKeyForms();
    void refusesBadPublicKeys_data();
    void refusesBadPublicKeys();
    void verifies_data();
    void verifies();
    void verifiesFilesOfBothAlgorithms_data();
    void verifiesFilesOfBothAlgorithms();

private:
    // Holds both key pairs and the package file for the whole run.
    QTemporaryDir m_dir;
    MinisignKeyPair m_key;
    // A second pair whose public key must not verify signatures made with m_key.
    MinisignKeyPair m_otherKey;
    QString m_file;
    // The exact bytes written to m_file, kept in memory for verifyMinisignData and for the altered
    // copies.
    QByteArray m_content;
};

void TestMinisign::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeMinisignKeyPair(m_dir.path(), QStringLiteral("release"));
    m_otherKey = makeMinisignKeyPair(m_dir.path(), QStringLiteral("other"));
    // A failed check in initTestCase stops the whole run, so no later test runs with an empty key.
    QVERIFY2(!m_key.publicKeyText.isEmpty() && !m_otherKey.publicKeyText.isEmpty(), "minisign -G failed");
    m_file = m_dir.filePath(QStringLiteral("package.tar.gz"));
    // The 23-byte line repeated 100 times gives 2300 bytes.
    m_content = QByteArray("Tarnwick 1.2.0 package\n").repeated(100);
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // f closes when it goes out of scope, so the file is complete before any test reads it.
    f.write(m_content);
}

void TestMinisign::readsPublicKeyForms_data()
{
    // 0 passes the whole public-key file, 1 only its last line, and 2 the whole file encoded in
    // base64.
    QTest::addColumn<int>("form");
    QTest::newRow("whole file") << 0;
    QTest::newRow("key line only") << 1;
    QTest::newRow("file in base64") << 2;
}

void TestMinisign::readsPublicKeyForms()
{
    QFETCH(int, form);
    const QByteArray file = m_key.publicKeyText;
    QByteArray given = file;
    if (form == 1) {
        // trimmed() drops the trailing newline, so last() is the key line and not an empty string.
        given = file.trimmed().split('\n').last();
    } else if (form == 2) {
        given = file.toBase64();
    }
    const auto key = parseMinisignPublicKey(given);
    QVERIFY2(key.ok(), qPrintable(key.error()));
    // The key read in any form verifies what the pair signed.
    const QByteArray sig = minisignSignature(m_key, m_file);
    // Verifying a real signature shows that the parsed key is the pair's key, not merely that
    // parsing returned ok.
    QVERIFY(verifyMinisignData(*key, sig, m_content).ok());
}

void TestMinisign::refusesBadPublicKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not base64") << QByteArray("untrusted comment: x\nRW$$$$\n");
    // Only base64 characters, but too few of them for a key.
    QTest::newRow("too short") << QByteArray("RWSD67ThHkrHKSun5JK2tbJ5Gyqy");
    // A signature line has the right alphabet but the wrong length for a key.
    QTest::newRow("a signature line") << QByteArray(
        "RUSD67ThHkrHKT72P1tXrLQlhVVcPVJJwJeSQANg0zTbNTck7FqpxYNTtCtAcOBSFQn64LJ4LDDK8nFy+r4+ihYZni3fRpNZlgY=");
}

void TestMinisign::refusesBadPublicKeys()
{
    QFETCH(QByteArray, text);
    // Only refusal is checked, not the wording of the error.
    QVERIFY(!parseMinisignPublicKey(text).ok());
}

void TestMinisign::verifies_data()
{
    // legacy picks the signing algorithm, change names the one alteration applied before
    // verifying, and valid is the expected outcome.
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("valid");
    // Each of the ten cases is added once per algorithm, giving twenty rows whose names begin with
    // "prehashed" or "legacy".
    for (const bool legacy : {false, true}) {
        const char* algorithm = legacy ? "legacy" : "prehashed";
        QTest::addRow("%s: good", algorithm) << legacy << QString() << true;
        QTest::addRow("%s: good, in base64", algorithm) << legacy << QStringLiteral("base64") << true;
        QTest::addRow("%s: good, CRLF lines", algorithm) << legacy << QStringLiteral("crlf") << true;
        QTest::addRow("%s: one byte of the file changed", algorithm) << legacy << QStringLiteral("byte") << false;
        QTest::addRow("%s: file cut short", algorithm) << legacy << QStringLiteral("cut") << false;
        QTest::addRow("%s: another key", algorithm) << legacy << QStringLiteral("wrong key") << false;
        QTest::addRow("%s: trusted comment changed", algorithm) << legacy << QStringLiteral("comment") << false;
        QTest::addRow("%s: key id changed", algorithm) << legacy << QStringLiteral("key id") << false;
        QTest::addRow("%s: algorithm swapped", algorithm) << legacy << QStringLiteral("algorithm") << false;
        QTest::addRow("%s: signature line missing", algorithm) << legacy << QStringLiteral("no line") << false;
    }
}

void TestMinisign::verifies()
{
    QFETCH(bool, legacy);
    QFETCH(QString, change);
    QFETCH(bool, valid);

    // The trusted comment given here is the text a valid verification must return at the end.
    QByteArray sig =
        minisignSignature(m_key, m_file, QStringLiteral("timestamp:1765900000 file:package.tar.gz"), legacy);
    QVERIFY(!sig.isEmpty());
    auto key = *parseMinisignPublicKey(m_key.publicKeyText);
    QByteArray content = m_content;
    // As used below, index 1 is the base64 signature line and index 2 the trusted comment line.
    QList<QByteArray> lines = sig.split('\n');

    auto rewriteSignatureLine = [&](auto edit) {
        QByteArray raw = QByteArray::fromBase64(lines[1]);
        edit(raw);
        lines[1] = raw.toBase64();
        sig = lines.join('\n');
    };
    if (change == QLatin1String("base64")) {
        // The whole signature file in base64 must still be accepted, just as keys are.
        sig = sig.toBase64();
    } else if (change == QLatin1String("crlf")) {
        sig.replace("\n", "\r\n");
    } else if (change == QLatin1String("byte")) {
        // Flips the lowest bit of byte 1150 of the 2300, keeping the size unchanged.
        content[content.size() / 2] = char(content[content.size() / 2] ^ 0x01);
    } else if (change == QLatin1String("cut")) {
        // Leaves 2299 bytes, so only the length differs.
        content.chop(1);
    } else if (change == QLatin1String("wrong key")) {
        key = *parseMinisignPublicKey(m_otherKey.publicKeyText);
    } else if (change == QLatin1String("comment")) {
        // The signature line is untouched, so the refusal must come from checking the trusted
        // comment itself.
        lines[2] = "trusted comment: timestamp:1765900000 file:package-1.9.tar.gz";
        sig = lines.join('\n');
    } else if (change == QLatin1String("key id")) {
        // The right key, but a signature that names another key id must still be refused.
        rewriteSignatureLine([](QByteArray& raw) { raw[2] = char(raw[2] ^ 0x01); });
    } else if (change == QLatin1String("algorithm")) {
        // Writes 'D' into decoded byte 1 of a legacy signature and 'd' into a prehashed one, so
        // the declared algorithm no longer matches how the file was signed.
        rewriteSignatureLine([legacy](QByteArray& raw) { raw[1] = legacy ? 'D' : 'd'; });
    } else if (change == QLatin1String("no line")) {
        // Drops the signature line, which moves the trusted comment up to index 1.
        lines.removeAt(1);
        sig = lines.join('\n');
    }

    const auto result = verifyMinisignData(key, sig, content);
    QCOMPARE(result.ok(), valid);
    if (valid) {
        QCOMPARE(*result, QStringLiteral("timestamp:1765900000 file:package.tar.gz"));
    } else {
        // Every refusal must carry some error text.
        QVERIFY(!result.error().isEmpty());
    }
}

void TestMinisign::verifiesFilesOfBothAlgorithms_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("prehashed") << false;
    QTest::newRow("legacy") << true;
}

void TestMinisign::verifiesFilesOfBothAlgorithms()
{
    QFETCH(bool, legacy);
    // The trusted comment "file" is not checked here; only ok() matters.
    const QByteArray sig = minisignSignature(m_key, m_file, QStringLiteral("file"), legacy);
    const auto key = *parseMinisignPublicKey(m_key.publicKeyText);
    QVERIFY(verifyMinisignFile(key, sig, m_file).ok());

    const QString changed = m_dir.filePath(QStringLiteral("changed.tar.gz"));
    QByteArray content = m_content;
    // Changing one byte keeps the size equal, so only the content differs from what was signed.
    content[0] = 'X';
    QFile f(changed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY(!verifyMinisignFile(key, sig, changed).ok());
    // A path that does not exist must be refused, not treated as verified.
    QVERIFY(!verifyMinisignFile(key, sig, m_dir.filePath(QStringLiteral("missing"))).ok());
}

QTEST_GUILESS_MAIN(TestMinisign)
#include "TestMinisign.moc"
