#include "storage/KeyValueStorage.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

class TestKeyValueStorage : public QObject
{
    Q_OBJECT
private slots:
    void readsWritesAndRemoves();
    void keepsValuesAcrossReopening();
    void failedWriteKeepsThePreviousValue();
    void reportsAnUnusableDirectory();
};

void TestKeyValueStorage::readsWritesAndRemoves()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.openError().isEmpty());
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::nullopt);
    QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("välue ✓")));
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("välue ✓")));
    QVERIFY(kv.write(QStringLiteral("k"), QString()));
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QString()));
    QVERIFY(kv.remove(QStringLiteral("k")));
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::nullopt);
    QVERIFY(kv.remove(QStringLiteral("never there")));
}

void TestKeyValueStorage::keepsValuesAcrossReopening()
{
    QTemporaryDir dir;
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(QStringLiteral("transaction-analyzer-theme"), QStringLiteral("ocean")));
    }
    storage::KeyValueStorage kv(dir.path());
    QCOMPARE(kv.read(QStringLiteral("transaction-analyzer-theme")).value(),
             std::optional<QString>(QStringLiteral("ocean")));
}

void TestKeyValueStorage::failedWriteKeepsThePreviousValue()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("old")));

    // Make every change of the table fail, as a full disk would.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(kv.databasePath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TRIGGER no_update BEFORE UPDATE ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                          "CREATE TRIGGER no_delete BEFORE DELETE ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);

    const core::Status status = kv.write(QStringLiteral("k"), QStringLiteral("new"));
    QVERIFY(!status);
    QVERIFY(status.error().contains(QStringLiteral("disk full")));
    QVERIFY(!kv.remove(QStringLiteral("k")));
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("old")));
}

void TestKeyValueStorage::reportsAnUnusableDirectory()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    storage::KeyValueStorage kv(blocker.fileName() + QStringLiteral("/sub"));
    QVERIFY(!kv.openError().isEmpty());
    QVERIFY(!kv.write(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(!kv.read(QStringLiteral("k")));
}

QTEST_APPLESS_MAIN(TestKeyValueStorage)
#include "TestKeyValueStorage.moc"
