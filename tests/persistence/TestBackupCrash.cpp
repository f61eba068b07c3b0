#include "BackupCrashRecords.h"
#include "core/TransactionJson.h"
#include "host/BackupFileService.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "persistence/BackupClient.h"
#include "persistence/BackupCsv.h"
#include "persistence/BackupRestore.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// Kills a process that saves and backs up a growing list at random moments, and checks after each
// kill that nothing it left is broken: the stored list is a whole version of the list, every file
// in the backup directory is a whole backup that a restore can read, and a restore takes the newest
// of them. How many files there are is not checked after a kill: each kill between writing a backup
// and pruning the older ones leaves one more. Once a save and its pruning have run to the end, at
// most two of each kind remain.
class TestBackupCrash : public QObject
{
    Q_OBJECT
private slots:
    void survivesKillsAtRandomMoments();
};

namespace {
constexpr int kKills = 32;

// What the restore offer at start would bring back from `dataDir`, through the program's own path.
std::optional<persistence::RestoreOffer> restoreOffer(const QString& dataDir, const core::Clock& clock)
{
    QTemporaryDir emptyStorage;
    storage::KeyValueStorage kv(emptyStorage.path());
    host::HostChannel channel;
    host::registerHostCommands(channel, host::BackupFileService::inDirectory(dataDir));
    persistence::BackupClient client(channel, clock);
    persistence::TransactionStore store(kv, clock);
    QObject context;
    bool answered = false;
    std::optional<persistence::RestoreOffer> offer;
    persistence::findRestoreOffer(store, &client, &context, [&](std::optional<persistence::RestoreOffer> found) {
        offer = std::move(found);
        answered = true;
    });
    store.load();
    if (!QTest::qWaitFor([&] { return answered; }, 10000)) {
        qWarning("the restore offer never answered");
    }
    return offer;
}

// The last "saved <n>" the child printed so far.
int lastSaved(QProcess& child, QByteArray& pending, int previous)
{
    pending += child.readAllStandardOutput();
    int saved = previous;
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.startsWith("saved ")) {
            saved = line.mid(6).toInt();
        }
    }
    return saved;
}

// What a restore gives back: every line whole, its quotes and line breaks as they were.
void compareRestored(const core::TransactionList& actual, const core::TransactionList& expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].id(), expected[i].id());
        QCOMPARE(actual[i].description(), expected[i].description());
        QCOMPARE(actual[i].amount(), expected[i].amount());
        QCOMPARE(actual[i].date(), expected[i].date());
    }
}
} // namespace

void TestBackupCrash::survivesKillsAtRandomMoments()
{
    QTemporaryDir storageDir;
    QTemporaryDir dataDir;
    const QString backups = dataDir.path() + QStringLiteral("/backups");
    QRandomGenerator random(20250131);
    core::FixedClock restoreClock(crashtest::kFirstBackup);
    int confirmed = 0;         // lines the child reported stored and backed up
    int storedBefore = 0;      // length of the stored list after the previous kill
    QStringList leftovers;     // partial files seen after the previous kill
    int killsWithPartials = 0; // for the log: how often a kill caught a backup mid-write
    int killsMidSave = 0;
    int mostLeft = 0;

    for (int kill = 0; kill < kKills; ++kill) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(BACKUP_CRASH_CHILD), {storageDir.path(), dataDir.path()});
        QVERIFY2(child.waitForStarted(5000), qPrintable(child.errorString()));
        // Some kills land during start-up and the first save, the others at a random moment once
        // the child is in its stride.
        QByteArray pending;
        int saved = confirmed;
        if (random.bounded(4) != 0) {
            const int target = confirmed + 1;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             child.waitForReadyRead(10);
                             saved = lastSaved(child, pending, saved);
                             return saved >= target || child.state() != QProcess::Running;
                         },
                         20000),
                     "the child saved nothing");
            QCOMPARE(child.state(), QProcess::Running);
        }
        const int delayUs = random.bounded(60000);
        QElapsedTimer delay;
        delay.start();
        while (delay.nsecsElapsed() < qint64(delayUs) * 1000) {
            child.waitForReadyRead(1);
        }
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(5000));
        saved = lastSaved(child, pending, saved);
        if (child.exitStatus() == QProcess::NormalExit) {
            QFAIL(qPrintable(QStringLiteral("the child stopped by itself: ") +
                             QString::fromLocal8Bit(child.readAllStandardError())));
        }
        const bool backedUpSince = saved > confirmed;
        confirmed = saved;

        // The stored list: a whole version, no shorter than anything confirmed or stored before.
        {
            storage::KeyValueStorage kv(storageDir.path());
            QVERIFY2(kv.openError().isEmpty(), qPrintable(kv.openError()));
            const auto text = kv.readUtf8(QString::fromLatin1(persistence::kTransactionsKey));
            QVERIFY(text);
            const QByteArray stored = text->value_or(QByteArray("[]"));
            const auto parsed = core::parseStoredTransactions(std::string_view(stored.constData(), stored.size()), 0);
            QVERIFY2(parsed, qPrintable(parsed.error()));
            QVERIFY(parsed->complete);
            const core::TransactionList& list = parsed->transactions;
            QVERIFY(list.size() >= confirmed);
            QVERIFY(list.size() >= storedBefore);
            QCOMPARE(core::serializeTransactions(list),
                     core::serializeTransactions(crashtest::lines(static_cast<int>(list.size()))));
            killsMidSave += list.size() > confirmed ? 1 : 0;
            storedBefore = static_cast<int>(list.size());
        }

        // Every file: a whole backup of some earlier version, byte for byte, that a restore reads.
        const QStringList files = QDir(backups).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        QStringList partials;
        int backupFiles = 0;
        int newest = 0; // the longest list backed up: the last one written
        for (const QString& name : files) {
            if (name.startsWith(host::kPartialFilePrefix)) {
                // A write the kill cut short: never a backup, and gone after the next save.
                QVERIFY2(!backedUpSince || !leftovers.contains(name), "a partial file outlived the next save");
                partials << name;
                continue;
            }
            ++backupFiles;
            QVERIFY2(name.startsWith(QStringLiteral("transactions_2025-")) && name.endsWith(QStringLiteral(".csv")),
                     qPrintable(name));
            QFile file(backups + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            const auto restored = persistence::readTransactionsBackup(text, restoreClock);
            QVERIFY2(restored, qPrintable(name + QStringLiteral(": ") + restored.error()));
            const int count = static_cast<int>(restored->size());
            QVERIFY(count >= 1 && count <= storedBefore);
            QCOMPARE(text, persistence::toBackupCsv(crashtest::lines(count)));
            // The names step one second per line, so a backup's name says which list it holds.
            QCOMPARE(name, persistence::backupFileName(QStringLiteral("transactions"), QStringLiteral("csv"),
                                                       crashtest::kFirstBackup + count * 1000LL));
            compareRestored(*restored, crashtest::lines(count));
            newest = std::max(newest, count);
        }
        mostLeft = std::max(mostLeft, backupFiles);
        if (confirmed > 0) {
            QVERIFY(backupFiles >= 1);
        }
        // The restore takes the newest whole backup, however many there are.
        const std::optional<persistence::RestoreOffer> offer = restoreOffer(dataDir.path(), restoreClock);
        QCOMPARE(offer.has_value(), newest > 0);
        if (offer) {
            QVERIFY(offer->hasTransactions);
            QCOMPARE(offer->transactionsContent, persistence::toBackupCsv(crashtest::lines(newest)));
        }
        killsWithPartials += partials.isEmpty() ? 0 : 1;
        leftovers = partials;
    }
    QVERIFY(confirmed > kKills / 2); // the list did grow across the kills

    // One save that runs to its end, pruning included: two backups are left, and no partial file.
    QProcess last;
    last.start(QStringLiteral(BACKUP_CRASH_CHILD), {storageDir.path(), dataDir.path(), QStringLiteral("--once")});
    QVERIFY(last.waitForFinished(20000));
    QCOMPARE(last.exitStatus(), QProcess::NormalExit);
    QCOMPARE(last.exitCode(), 0);
    const QStringList left = QDir(backups).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QCOMPARE(left.size(), 2);
    for (const QString& name : left) {
        QVERIFY2(name.startsWith(QStringLiteral("transactions_2025-")), qPrintable(name));
    }
    qInfo("%d kills; %d lines stored; %d kills between a save and its report, %d with a backup mid-write; "
          "at most %d backups left by a kill",
          kKills, storedBefore, killsMidSave, killsWithPartials, mostLeft);
}

QTEST_GUILESS_MAIN(TestBackupCrash)
#include "TestBackupCrash.moc"
