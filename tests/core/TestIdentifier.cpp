/*
 * Checks core::generateId in two ways. With an injected byte source, each character is the
 * alphabet entry picked by the low six bits of one byte. With no source, 2000 identifiers of 21
 * characters are drawn, each character from the 64-character core::kIdentifierAlphabet, and all
 * must differ.
 */
#include "core/Identifier.h"

#include <QSet>
#include <QTest>

class TestIdentifier : public QObject
{
    Q_OBJECT
private slots:
    void mapsLowSixBitsOfEachByte();
    void drawsFromTheAlphabet();
};

void TestIdentifier::mapsLowSixBitsOfEachByte()
{
    // 0, 1, 63 and 64+2 (high bits are ignored) pick "u", "s", "t" and "e".
    const quint8 bytes[] = {0, 1, 63, 66};
    // The lambda copies n bytes from the four-entry array, so the call relies on four characters
    // needing no more than four bytes.
    const QString id = core::generateId(4, [&](quint8* out, qsizetype n) { std::memcpy(out, bytes, n); });
    QCOMPARE(id, QStringLiteral("uste"));
}

void TestIdentifier::drawsFromTheAlphabet()
{
    QCOMPARE(qstrlen(core::kIdentifierAlphabet), 64u);
    const QString alphabet = QString::fromLatin1(core::kIdentifierAlphabet);
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = core::generateId();
        QCOMPARE(id.size(), 21);
        for (const QChar c : id) {
            QVERIFY(alphabet.contains(c));
        }
        seen.insert(id);
    }
    // A set of 2000 entries means no identifier was drawn twice.
    QCOMPARE(seen.size(), 2000);
}

QTEST_APPLESS_MAIN(TestIdentifier)
#include "TestIdentifier.moc"
