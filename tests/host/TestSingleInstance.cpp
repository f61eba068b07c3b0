#include "host/SingleInstance.h"
#include "support/FileModes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using host::SingleInstance;

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void laterStartHandsOverToTheOwner_data();
    void laterStartHandsOverToTheOwner();
    void staleLockOfKilledOwnerIsTakenOver();
    void twoFoldersRunSideBySide();
    void liveOwnerThatDoesNotAnswerIsNotReplaced();
    void folderThatCannotHoldTheLockStillStarts();
    void secondProgramBringsTheFirstForward();
    void dataFolderAndLockAreTheOwnersOnly_data();
    void dataFolderAndLockAreTheOwnersOnly();
};

namespace {
// Starts the probe on `folder`; with `hold`, waits until it says it owns the folder.
bool startProbe(QProcess& probe, const QString& folder, bool hold)
{
    QStringList args{folder};
    if (hold) {
        args << QStringLiteral("--hold");
    }
    probe.start(QStringLiteral(INSTANCE_PROBE), args);
    if (!probe.waitForStarted(5000)) {
        return false;
    }
    if (!hold) {
        return true;
    }
    QElapsedTimer waited;
    waited.start();
    while (!probe.canReadLine() && waited.elapsed() < 10000) {
        probe.waitForReadyRead(100);
    }
    return probe.readLine().trimmed() == "primary";
}

// How long a started process took to end with exit code 0; -1 when it did not.
qint64 msUntilCleanExit(QProcess& process, const QElapsedTimer& since)
{
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return -1;
    }
    return since.elapsed();
}
} // namespace

void TestSingleInstance::laterStartHandsOverToTheOwner_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("same path") << QStringLiteral("");
    QTest::newRow("path with dot segments") << QStringLiteral("/sub/../.");
    QTest::newRow("through a symbolic link") << QStringLiteral("link");
}

void TestSingleInstance::laterStartHandsOverToTheOwner()
{
    QFETCH(QString, spelling);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Tarnwick"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QString other = folder + spelling;
    if (spelling == QLatin1String("link")) {
        other = root.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, other));
    }

    SingleInstance owner(folder);
    QCOMPARE(owner.start(), SingleInstance::Outcome::Primary);
    QSignalSpy asked(&owner, &SingleInstance::activationRequested);

    QProcess later;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(startProbe(later, other, false));
    // The later start is done within a second, with exit code 0, while the owner is busy
    // elsewhere: it does not wait for the owner to act on the request.
    const qint64 ms = msUntilCleanExit(later, clock);
    const QByteArray said = later.readAllStandardOutput().trimmed();
    QVERIFY2(ms >= 0, said.constData());
    QVERIFY2(ms < 1000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    QCOMPARE(said, QByteArray("handed over"));
    QTRY_COMPARE(asked.count(), 1);
}

void TestSingleInstance::staleLockOfKilledOwnerIsTakenOver()
{
    QTemporaryDir root;
    QProcess killed;
    QVERIFY(startProbe(killed, root.path(), true));
    killed.kill();
    QVERIFY(killed.waitForFinished(5000));
    // What a crash leaves: the lock file, and the socket nobody listens on.
    QVERIFY(QFile::exists(SingleInstance::lockFilePath(root.path())));

    SingleInstance next(root.path());
    QCOMPARE(next.start(1000), SingleInstance::Outcome::Primary);
    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    QProcess later;
    QVERIFY(startProbe(later, root.path(), false));
    QVERIFY(later.waitForFinished(10000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_COMPARE(asked.count(), 1);
}

void TestSingleInstance::twoFoldersRunSideBySide()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(SingleInstance::serverName(first.path()) != SingleInstance::serverName(second.path()));

    SingleInstance owner(first.path());
    QCOMPARE(owner.start(), SingleInstance::Outcome::Primary);
    QSignalSpy asked(&owner, &SingleInstance::activationRequested);
    QProcess other;
    QVERIFY(startProbe(other, second.path(), true));

    // A start on the first folder reaches its owner only.
    QProcess later;
    QVERIFY(startProbe(later, first.path(), false));
    QVERIFY(later.waitForFinished(10000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_COMPARE(asked.count(), 1);
    QTest::qWait(100);
    QCOMPARE(other.readAllStandardOutput(), QByteArray());
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(5000);
}

void TestSingleInstance::folderThatCannotHoldTheLockStillStarts()
{
    // A read-only data folder cannot hold the lock file, nor can a full disk. The program starts
    // all the same (its window says that nothing is saved), and a later start still reaches it.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Tarnwick"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther));
    // A read-only mode does not stop the superuser: then both starts run as an ordinary user.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            QSKIP("setpriv is needed to drop the superuser's rights");
        }
        // A build tree inside a folder only its owner may enter cannot be run by another user.
        QProcess reach;
        reach.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QStringLiteral("test"), QStringLiteral("-x"), QStringLiteral(INSTANCE_PROBE)});
        if (!reach.waitForFinished(5000) || reach.exitCode() != 0) {
            QSKIP("the build tree cannot be reached by an ordinary user");
        }
    }
    auto start = [&](QProcess& probe, const QStringList& args) {
        if (superuser) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral(INSTANCE_PROBE)} +
                            args);
        } else {
            probe.start(QStringLiteral(INSTANCE_PROBE), args);
        }
    };
    QProcess owner;
    start(owner, {folder, QStringLiteral("--hold")});
    QVERIFY(owner.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    while (!owner.canReadLine() && owner.state() == QProcess::Running && waited.elapsed() < 10000) {
        owner.waitForReadyRead(100);
    }
    QCOMPARE(owner.readLine().trimmed(), QByteArray("primary"));
    QVERIFY(!QFile::exists(SingleInstance::lockFilePath(folder)));

    QProcess later;
    start(later, {folder});
    QVERIFY(later.waitForFinished(10000));
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(later.readAllStandardOutput().trimmed(), QByteArray("handed over"));
    owner.kill();
    owner.waitForFinished(5000);
}

void TestSingleInstance::liveOwnerThatDoesNotAnswerIsNotReplaced()
{
    // An owner that holds the folder but is not (yet, or any longer) listening: a later start
    // keeps trying for the time it was given, then fails instead of opening the folder twice.
    QTemporaryDir root;
    QLockFile held(SingleInstance::lockFilePath(root.path()));
    QVERIFY(held.tryLock(0));
    SingleInstance later(root.path());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(later.start(300), SingleInstance::Outcome::Failed);
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(later.error().contains(QStringLiteral("already running")));
    QVERIFY(held.isLocked());

    // The owner leaves: the next start takes the folder.
    held.unlock();
    SingleInstance next(root.path());
    QCOMPARE(next.start(300), SingleInstance::Outcome::Primary);
}

void TestSingleInstance::secondProgramBringsTheFirstForward()
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString folder = home.filePath(QStringLiteral("data/Tarnwick"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(QStringLiteral(TARNWICK_PROGRAM), {});
    QVERIFY(first.waitForStarted(5000));
    // Up once it listens on its folder's name.
    QElapsedTimer waited;
    waited.start();
    bool listening = false;
    while (!listening && waited.elapsed() < 20000 && first.state() == QProcess::Running) {
        QLocalSocket probe;
        probe.connectToServer(SingleInstance::serverName(folder));
        listening = probe.waitForConnected(100);
        if (!listening) {
            QTest::qWait(50);
        }
    }
    QVERIFY2(listening, first.readAllStandardError().constData());

    QProcess second;
    second.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    second.start(QStringLiteral(TARNWICK_PROGRAM), {});
    const qint64 ms = msUntilCleanExit(second, clock);
    QVERIFY2(ms >= 0, second.readAllStandardError().constData());
    // The whole program's own start takes about a second under the sanitizers on a busy machine;
    // the hand-over's speed is checked with the probe above. Here it must hand over and leave.
    QVERIFY2(ms < 5000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));

    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += first.readAllStandardError()).contains("another start asked for this window"),
                             10000);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"

void TestSingleInstance::dataFolderAndLockAreTheOwnersOnly_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
}

void TestSingleInstance::dataFolderAndLockAreTheOwnersOnly()
{
    QFETCH(int, mask);
    using testsupport::nameWithMode;
    QTemporaryDir root;
    // A start is the first to make the data folder.
    const QString folder = root.filePath(QStringLiteral("share/Tarnwick"));
    SingleInstance owner(folder);
    {
        const testsupport::ScopedUmask masked{mode_t(mask)};
        QCOMPARE(owner.start(), SingleInstance::Outcome::Primary);
    }
    QCOMPARE(nameWithMode(folder), nameWithMode(folder, 0700));
    const QString lock = SingleInstance::lockFilePath(folder);
    QCOMPARE(nameWithMode(lock), nameWithMode(lock, 0600));
}
