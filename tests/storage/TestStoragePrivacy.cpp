/*
 * Checks that the storage keeps its data folder at 0700 and its database, log, log index and
 * kept-aside files at 0600. This must hold under any umask, after damage, and when the folder and
 * files are found with wider modes. Files that are not the storage's own keep their mode. Every
 * narrowing is expected to log an info message naming the path. The tests declare each one with
 * QTest::ignoreMessage, so a missing message fails the test.
 */
#include "storage/KeyValueStorage.h"
#include "support/FileModes.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace testsupport;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Leaves a database whose last write is still in its write-ahead log, as a crash would.
void leaveDatabaseWithLog(const QString& path)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    for (const char* sql : {"PRAGMA journal_mode=WAL", "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT)",
                            "INSERT INTO kv VALUES('transaction-analyzer-theme', 'ocean')"}) {
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Turning off the checkpoint on close leaves the inserted row only in the -wal file; the check
    // below confirms the log is not empty.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
}

// Each call expects one info message: the escaped path followed by " was open to other".
void expectNarrowed(const QString& path)
{
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression(QRegularExpression::escape(path) + QStringLiteral(" was open to other")));
}
} // namespace

class TestStoragePrivacy : public QObject
{
    Q_OBJECT

private slots:
    void createsItsFilesForTheOwnerOnly_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    // Under umask 000, new files would be open to everyone unless the storage sets the modes
    // itself.
    void createsItsFilesForTheOwnerOnly()
    {
        QFETCH(int, mask);
        QTemporaryDir temp;
        const QString data = temp.filePath(QStringLiteral("share/Tarnwick"));
        const ScopedUmask masked{mode_t(mask)};
        storage::KeyValueStorage kv(data);
        QVERIFY(kv.openError().isEmpty());
        QVERIFY(kv.write(QStringLiteral("transaction-analyzer-transactions"), QStringLiteral("[]")));
        QCOMPARE(octal(modeOf(data)), QByteArray("0700"));
        // The log and its index exist while the database is open.
        for (const char* name : {"storage.sqlite3", "storage.sqlite3-wal", "storage.sqlite3-shm"}) {
            const QString path = QDir(data).filePath(QLatin1StringView(name));
            // Comparing name plus mode, rather than the mode alone, makes a failure say which file
            // is wrong.
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0600));
        }
    }

    // 8192 bytes of 'x' are not a database, so opening keeps them aside with two warnings. The
    // umask of 0 proves the fresh database and its log get 0600 from the storage itself.
    void aFreshDatabaseAfterDamageIsPrivateToo()
    {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("storage.sqlite3"));
        writeFile(path, QByteArray(8192, 'x'));
        QVERIFY(setMode(path, 0600));
        const ScopedUmask masked{0};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was kept as")));
        storage::KeyValueStorage kv(temp.path());
        QVERIFY(!kv.keptAsideFile().isEmpty());
        QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(octal(modeOf(path)), QByteArray("0600"));
        QCOMPARE(octal(modeOf(path + QStringLiteral("-wal"))), QByteArray("0600"));
        QCOMPARE(octal(modeOf(kv.keptAsideFile())), QByteArray("0600"));
    }

    void narrowsWhatAnEarlierVersionLeftOpen()
    {
        QTemporaryDir temp;
        const QString data = temp.filePath(QStringLiteral("Tarnwick"));
        QVERIFY(QDir().mkdir(data));
        const QString db = QDir(data).filePath(QStringLiteral("storage.sqlite3"));
        leaveDatabaseWithLog(db);
        const QString aside = db + QStringLiteral(".damaged-2024-02-29_23-59-59");
        writeFile(aside, "kept aside");
        const QString notOurs = QDir(data).filePath(QStringLiteral("notes.txt"));
        writeFile(notOurs, "the user's own");
        // These are the storage's own files, all widened to 0644 beforehand. notes.txt is widened
        // too, but it must come out unchanged.
        const QStringList ours = {db, db + QStringLiteral("-wal"), aside};
        for (const QString& path : ours + QStringList{notOurs}) {
            QVERIFY(setMode(path, 0644));
        }
        QVERIFY(setMode(data, 0755));

        expectNarrowed(data);
        for (const QString& path : ours) {
            expectNarrowed(path);
        }
        storage::KeyValueStorage kv(data);
        QVERIFY(kv.openError().isEmpty());
        // The log was replayed: narrowing it did not cost the last write.
        QCOMPARE(kv.read(QStringLiteral("transaction-analyzer-theme")).value(),
                 std::optional<QString>(QStringLiteral("ocean")));
        QCOMPARE(octal(modeOf(data)), QByteArray("0700"));
        for (const QString& path : ours + QStringList{db + QStringLiteral("-shm")}) {
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0600));
        }
        QCOMPARE(octal(modeOf(notOurs)), QByteArray("0644"));
    }

    void aReadOnlyDatabaseStaysReadOnly()
    {
        QTemporaryDir temp;
        const QString db = temp.filePath(QStringLiteral("storage.sqlite3"));
        {
            storage::KeyValueStorage kv(temp.path());
            QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("v")));
        }
        QVERIFY(setMode(db, 0444));
        expectNarrowed(db);
        storage::KeyValueStorage kv(temp.path());
        // 0444 must become 0400: group and other bits are removed, but owner write is not added.
        QCOMPARE(octal(modeOf(db)), QByteArray("0400"));
        if (::geteuid() != 0) { // root writes to read-only files all the same
            QVERIFY(!kv.writeProblem().isEmpty());
        }
        QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("v")));
    }
};

QTEST_GUILESS_MAIN(TestStoragePrivacy)
#include "TestStoragePrivacy.moc"
