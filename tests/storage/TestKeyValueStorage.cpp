/*
 * Tests storage::KeyValueStorage on a real SQLite file in a fresh QTemporaryDir per case. The
 * cases cover plain reads and writes, values kept across instances, and how the storage reacts
 * when the disk, the folder or the file fails. Failures come from two sources. One is the failing
 * file system from FailingVfs.h, installed in initTestCase and switched on and off through
 * FailureScope. The other is direct tampering with the database file: triggers, overwritten bytes,
 * truncation and chmod. Most cases seed data with one instance, let it go out of scope so the file
 * is closed, then open another on the same folder to observe. When run as root, the last case runs
 * itself again in a child process under an ordinary user.
 */
#include "storage/FailingVfs.h"
#include "storage/KeyValueStorage.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using failingvfs::Failure;

namespace {
constexpr qint64 kNow = 1738346645123; // 2025-01-31T18:04:05.123Z

// Yields the marker "<missing>" when the file cannot be opened, so a missing file never compares
// equal to an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY and QCOMPARE return only from this helper, so on failure the test is marked failed but
// the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The names of the files in `dir`, sorted.
QStringList files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Sets a failure for the life of the guard.
struct FailureScope
{
    // The failure is one process-wide atomic, so it affects every storage instance at once. The
    // destructor sets None rather than the previous value, so scopes do not nest.
    explicit FailureScope(Failure f) { failingvfs::failure() = f; }
    ~FailureScope() { failingvfs::failure() = Failure::None; }
    Q_DISABLE_COPY_MOVE(FailureScope)
};
} // namespace

class TestKeyValueStorage : public QObject
{
    Q_OBJECT
private slots:
    // Registers the failing file system as SQLite's default before any storage opens, so every
    // connection the storage makes goes through it.
    void initTestCase() { failingvfs::install(); }
    void readsWritesAndRemoves();
    void keepsValuesAcrossReopening();
    void failedWriteKeepsThePreviousValue();
    void reportsAnUnusableDirectory();
    void keepsADamagedFileAsideByteForByte_data();
    void keepsADamagedFileAsideByteForByte();
    void neverMovesAFileItCannotWrite_data();
    void neverMovesAFileItCannotWrite();
    void readFailureIsNoDamage();
    void writeProtectedFileIsWrittenOnceItsRightsAreBack_data();
    void writeProtectedFileIsWrittenOnceItsRightsAreBack();
};

// A missing key must read as nullopt, while a key written with an empty QString reads as an
// engaged empty string, so the two cases stay distinct. Removing a key that was never written
// counts as success.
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

// The inner block destroys the first instance, closing its file, before the second opens the same
// folder.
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

// Triggers added through a second, raw connection make every UPDATE and DELETE on kv abort with
// the message "disk full". The write must then fail carrying that text, remove must fail, and the
// old value must survive.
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

// The storage is pointed at "file/sub", whose parent is a plain file, so the folder cannot exist.
// The constructor must report an error, and later writes and reads must fail.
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

// The "garbage" rows write a non-database file directly. The other rows first store a real
// database holding one large value and then damage it.
void TestKeyValueStorage::keepsADamagedFileAsideByteForByte_data()
{
    // How the file is damaged; a list of 3 MB spans many 64 KiB pages, so a cut file keeps the first.
    QTest::addColumn<QString>("damage");
    // withLog places a stray -wal file beside the garbage, which must be moved aside together with
    // it.
    QTest::addColumn<bool>("withLog");
    QTest::newRow("garbage header") << QStringLiteral("garbage") << false;
    QTest::newRow("garbage header with a write-ahead log") << QStringLiteral("garbage") << true;
    QTest::newRow("cut short") << QStringLiteral("cut") << false;
    QTest::newRow("page of the value overwritten: found when it is read") << QStringLiteral("inside-read") << false;
    QTest::newRow("page of the value overwritten: found when it is written") << QStringLiteral("inside-write") << false;
}

// Worked numbers for the damage modes. "cut" truncates to 4 * 65536 = 262144 bytes, far below the
// 3,000,000-byte value. The "inside" modes write 4096 bytes of 0xff at offset 10 * 65536 = 655360,
// inside the value but past the first page. So opening succeeds there, and the damage surfaces
// only when the value is read or written. The expected kept-aside name comes from kNow through
// FixedClock.
void TestKeyValueStorage::keepsADamagedFileAsideByteForByte()
{
    QFETCH(QString, damage);
    QFETCH(bool, withLog);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("storage.sqlite3"));
    const QByteArray big(3'000'000, 'x');
    if (damage == QStringLiteral("garbage")) {
        QByteArray garbage;
        // A fixed, repeatable byte pattern, so the kept-aside copy can be compared byte for byte.
        for (int i = 0; i < 8192; ++i) {
            garbage.append(static_cast<char>((i * 131 + 7) % 251));
        }
        writeFile(path, garbage);
        if (withLog) {
            writeFile(path + QStringLiteral("-wal"), QByteArray("log bytes that belong to the damaged file"));
        }
    } else {
        {
            storage::KeyValueStorage kv(dir.path());
            QVERIFY(kv.write(QStringLiteral("big"), QString::fromLatin1(big)));
        }
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal"))); // checkpointed into the file on close
        if (damage == QStringLiteral("cut")) {
            QVERIFY(QFile::resize(path, 4 * 65536));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(10 * 65536));
            file.write(QByteArray(4096, '\xff'));
        }
    }
    // The snapshots are taken before the storage opens, because the storage moves the file;
    // comparing them later proves the move kept every byte.
    const QByteArray damaged = fileBytes(path);
    const QByteArray damagedLog = withLog ? fileBytes(path + QStringLiteral("-wal")) : QByteArray();

    const core::FixedClock clock(kNow);
    storage::KeyValueStorage kv(dir.path(), clock);
    // For damage inside the value, opening succeeds and nothing has been moved yet; discovery is
    // left to the first access below.
    if (damage.startsWith(QStringLiteral("inside"))) {
        QCOMPARE(kv.keptAsideFile(), QString()); // the first page still reads
        QVERIFY(kv.openError().isEmpty());
    }
    if (damage == QStringLiteral("inside-read")) {
        core::ByteBuffer buffer;
        // The outer result must succeed while holding no value. This shows the damaged file was
        // moved aside and the read was answered from a fresh, empty file instead of being reported
        // as an error.
        const auto found = kv.readInto(QStringLiteral("big"), buffer);
        QVERIFY(found);
        QVERIFY(!found.value()); // the fresh file holds nothing
    } else if (damage == QStringLiteral("inside-write")) {
        // This write runs into the damage, triggers the move, and must land in the fresh file;
        // that is checked at the end.
        QVERIFY(kv.write(QStringLiteral("big"), QStringLiteral("written into the fresh file")));
    }
    const QString aside = dir.filePath(QStringLiteral("storage.sqlite3.damaged-2025-01-31_18-04-05"));
    QCOMPARE(kv.keptAsideFile(), aside);
    QCOMPARE(fileBytes(aside), damaged);
    if (withLog) {
        QCOMPARE(fileBytes(aside + QStringLiteral("-wal")), damagedLog);
    }
    // After a move the storage must be fully usable: no open error, no write problem, and a new
    // key must round-trip.
    QVERIFY(kv.openError().isEmpty());
    QCOMPARE(kv.writeProblem(), QString());
    QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("fresh")));
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("fresh")));
    if (damage == QStringLiteral("inside-write")) {
        QCOMPARE(kv.read(QStringLiteral("big")).value(),
                 std::optional<QString>(QStringLiteral("written into the fresh file")));
    }
}

void TestKeyValueStorage::neverMovesAFileItCannotWrite_data()
{
    failingvfs::addWriteFailureRows();
}

// atStart decides whether the failure is in place before construction, where open must report an
// error and the reason, or begins after a clean open. In both modes the stored value must still
// read, writes and removes must fail, and nothing may be kept aside. Once the failure ends, the
// next write must succeed with no explicit reopen.
void TestKeyValueStorage::neverMovesAFileItCannotWrite()
{
    QFETCH(Failure, failure);
    QFETCH(bool, atStart);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("stored")));
    }
    const QStringList before = files(dir.path());

    // An optional scope lets the failure begin either before or after construction, yet end at one
    // place, failing.reset().
    std::optional<FailureScope> failing;
    if (atStart) {
        failing.emplace(failure);
    }
    {
        storage::KeyValueStorage kv(dir.path());
        if (!atStart) {
            QVERIFY(kv.openError().isEmpty());
            failing.emplace(failure);
        } else {
            QVERIFY(!kv.openError().isEmpty());
            QCOMPARE(kv.writeProblem(), problem);
        }
        // What is stored still reads; nothing can be written or removed, and nothing is moved.
        QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("stored")));
        QVERIFY(!kv.write(QStringLiteral("k"), QStringLiteral("new")));
        QVERIFY(!kv.remove(QStringLiteral("k")));
        QCOMPARE(kv.writeProblem(), problem);
        if (atStart) {
            // reopen must keep failing while the failure lasts.
            QVERIFY(!kv.reopen());
        }
        QCOMPARE(kv.keptAsideFile(), QString());
        QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("stored")));

        // Space or rights are back: the next write opens the file again and lands.
        failing.reset();
        QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("new")));
        QCOMPARE(kv.writeProblem(), QString());
        QVERIFY(kv.openError().isEmpty());
    }
    // With the failure present from the start, the folder must hold the same file names once the
    // instance closes, so nothing was renamed or left behind.
    if (atStart) {
        QCOMPARE(files(dir.path()), before);
    }
    storage::KeyValueStorage kv(dir.path());
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("new")));
}

// While reads fail, read and readInto must report errors. The failure must not be taken for
// damage: nothing is kept aside, no "damaged" file appears, and the value reads again once the
// scope ends.
void TestKeyValueStorage::readFailureIsNoDamage()
{
    QTemporaryDir dir;
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("stored")));
    }
    storage::KeyValueStorage kv(dir.path());
    {
        FailureScope failing(Failure::ReadError);
        QVERIFY(!kv.read(QStringLiteral("k")));
        core::ByteBuffer buffer;
        QVERIFY(!kv.readInto(QStringLiteral("k"), buffer));
    }
    QCOMPARE(kv.keptAsideFile(), QString());
    QCOMPARE(files(dir.path()).filter(QStringLiteral("damaged")), QStringList());
    QCOMPARE(kv.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("stored")));
}

// "Retry" recovers through reopen on the same instance; "restart" recovers by building a new
// instance.
void TestKeyValueStorage::writeProtectedFileIsWrittenOnceItsRightsAreBack_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("Retry") << false;
    QTest::newRow("restart") << true;
}

// As root, the case forks and runs only this data row in a child, through setpriv with fixed
// non-root user and group ids. The parent passes only when the child exits with 0; 127 marks a
// failed exec.
void TestKeyValueStorage::writeProtectedFileIsWrittenOnceItsRightsAreBack()
{
    QFETCH(bool, restart);
    // Rights hold nothing back from root: as root, the case runs again in a child as an ordinary user.
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            QSKIP("needs an ordinary user, and setpriv to become one");
        }
        const QByteArray program = QFile::encodeName(setpriv);
        // A copy the other user can reach, wherever the build lives.
        QTemporaryDir reachable(QDir::tempPath() + QStringLiteral("/kv-as-user-XXXXXX"));
        QVERIFY(reachable.isValid());
        const QString copy = reachable.filePath(QStringLiteral("TestKeyValueStorage"));
        // The executable is copied into a temporary folder set to 0755, so the other user can
        // reach and run it.
        QVERIFY(QFile::copy(QStringLiteral("/proc/self/exe"), copy));
        QCOMPARE(::chmod(QFile::encodeName(reachable.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0755), 0);
        const QByteArray self = QFile::encodeName(copy);
        // QTest accepts "function:tag" on the command line, so the child runs just the current
        // row.
        const QByteArray testCase =
            "writeProtectedFileIsWrittenOnceItsRightsAreBack:" + QByteArray(QTest::currentDataTag());
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.constData(), "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    self.constData(), testCase.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QVERIFY(pid > 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray database = QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("storage.sqlite3")));
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(QStringLiteral("k"), QStringLiteral("stored")));
    }
    // With the database at 0444 the storage must still open and read. Writes and reopen must fail
    // with the read-only-folder reason.
    QCOMPARE(::chmod(database.constData(), 0444), 0);
    std::optional<storage::KeyValueStorage> kv;
    kv.emplace(dir.path());
    QCOMPARE(kv->writeProblem(), QStringLiteral("the data folder or its files cannot be written to"));
    QCOMPARE(kv->read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("stored")));
    QVERIFY(!kv->write(QStringLiteral("k"), QStringLiteral("lost")));
    QVERIFY(!kv->reopen());

    // The user gives the file its rights back; the files beside it, made meanwhile, must not stand in the way.
    QCOMPARE(::chmod(database.constData(), 0600), 0);
    // After 0600 is restored, both a fresh instance and reopen must succeed and accept a write.
    if (restart) {
        kv.emplace(dir.path());
        QVERIFY2(kv->openError().isEmpty(), qPrintable(kv->openError()));
    } else {
        const core::Status reopened = kv->reopen();
        QVERIFY2(reopened.ok(), qPrintable(reopened.error()));
    }
    const core::Status written = kv->write(QStringLiteral("k"), QStringLiteral("new"));
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(kv->writeProblem(), QString());
    // Destroying the instance closes the file before a third instance checks that the new value
    // persisted.
    kv.reset();
    storage::KeyValueStorage again(dir.path());
    QCOMPARE(again.read(QStringLiteral("k")).value(), std::optional<QString>(QStringLiteral("new")));
}

QTEST_APPLESS_MAIN(TestKeyValueStorage)
#include "TestKeyValueStorage.moc"
