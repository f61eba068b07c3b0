/*
 * Checks the file modes the backup service leaves behind. Its data and backup folders end at 0700
 * and each backup at 0600 under either umask. Files the user picked keep the mode a new or
 * replaced file would normally get. narrowToOwner tightens older backups at start without creating
 * missing folders, touching a linked backups folder or changing a link's target. Modes are set and
 * read through helpers from support/FileModes.h, and every case works inside its own
 * QTemporaryDir.
 */
#include "host/BackupFileService.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {
// Truncate makes writing over an existing file leave only `bytes`.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // The marker cannot equal any content the tests expect, so a missing file fails the
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestBackupFilePrivacy : public QObject
{
    Q_OBJECT

private slots:
    void backupsAreForTheOwnerOnly_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void backupsAreForTheOwnerOnly()
    {
        QFETCH(int, mask);
        QTemporaryDir temp;
        const QString data = temp.filePath(QStringLiteral("share/Tarnwick"));
        const QString backups = data + QStringLiteral("/backups");
        const auto service = host::BackupFileService::inDirectory(data);
        const QString first = QStringLiteral("transactions_2025-01-31_18-04-05.csv");
        const QString second = QStringLiteral("rules_2025-01-31_18-04-05.json");
        {
            // Only the saves run while `masked` is in scope; the checks follow once the block has
            // closed.
            const ScopedUmask masked{mode_t(mask)};
            QCOMPARE(service.getBackupDir().value(), backups);
            QVERIFY(service.saveBackup(first, QStringLiteral("Date,Description\n")));
            // A file of the same name from before is replaced by a private one.
            writeFile(QDir(backups).filePath(second), "old");
            // Starting at 0644, the old file shows whether the save keeps the mode it found; the
            // last check also confirms its text was replaced.
            QVERIFY(setMode(QDir(backups).filePath(second), 0644));
            QVERIFY(service.saveBackup(second, QStringLiteral("{\"rules\":[]}")));
        }
        // 0700 is expected under both masks, including 000, so the service does not leave these
        // modes to the umask alone.
        QCOMPARE(nameWithMode(data), nameWithMode(data, 0700));
        QCOMPARE(nameWithMode(backups), nameWithMode(backups, 0700));
        for (const QString& name : {first, second}) {
            const QString path = QDir(backups).filePath(name);
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0600));
        }
        QCOMPARE(fileBytes(QDir(backups).filePath(second)), QByteArray("{\"rules\":[]}"));
    }

    // What the user saves where they chose keeps the rights the system gives any new file.
    void pickedFilesKeepTheUsualRights_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("existing"); // -1: a new file
        QTest::addColumn<int>("expected");
        // New files get 0666 minus the mask: 0666 & ~022 is 0644, and with mask 000 they stay
        // 0666. Replaced files keep their old mode whatever the mask.
        QTest::newRow("new, umask 022") << 022 << -1 << 0644;
        QTest::newRow("new, umask 000") << 0 << -1 << 0666;
        QTest::newRow("replaced 0640") << 022 << 0640 << 0640;
        QTest::newRow("replaced 0664, umask 000") << 0 << 0664 << 0664;
    }
    void pickedFilesKeepTheUsualRights()
    {
        QFETCH(int, mask);
        QFETCH(int, existing);
        QFETCH(int, expected);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("Spending & Savings.csv"));
        if (existing >= 0) {
            writeFile(path, "old");
            QVERIFY(setMode(path, existing));
        }
        {
            const ScopedUmask masked{mode_t(mask)};
            QVERIFY(host::BackupFileService::writePickedFile(path, QStringLiteral("new")));
        }
        QCOMPARE(octal(modeOf(path)), octal(expected));
        QCOMPARE(fileBytes(path), QByteArray("new"));
    }

    void narrowsOlderBackupsAtStart()
    {
        QTemporaryDir temp;
        const QString backups = temp.filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkdir(backups));
        const QString elsewhere = temp.filePath(QStringLiteral("shared.csv"));
        writeFile(elsewhere, "the user's");
        const QStringList older = {QDir(backups).filePath(QStringLiteral("transactions_2024-02-29_10-00-00.csv")),
                                   QDir(backups).filePath(QStringLiteral("rules_2024-02-29_10-00-00.json"))};
        for (const QString& path : older) {
            writeFile(path, "older");
            QVERIFY(setMode(path, 0644));
        }
        // The link carries a backup-style name but points outside the folder; its target's 0644
        // must survive narrowing.
        QVERIFY(QFile::link(elsewhere, QDir(backups).filePath(QStringLiteral("transactions_link.csv"))));
        QVERIFY(setMode(elsewhere, 0644));
        QVERIFY(setMode(backups, 0755));
        // An info line is expected for the folder and for each older backup, and QTest fails the
        // case if any of them never comes; none is expected for the link.
        for (const QString& path : QStringList{backups} + older) {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QRegularExpression::escape(path) +
                                                               QStringLiteral(" was open to other accounts")));
        }
        host::BackupFileService::inDirectory(temp.path()).narrowToOwner();
        QCOMPARE(nameWithMode(backups), nameWithMode(backups, 0700));
        for (const QString& path : older) {
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0600));
        }
        QCOMPARE(nameWithMode(elsewhere), nameWithMode(elsewhere, 0644));
    }

    void narrowingCreatesNothingAndLeavesALinkedFolder()
    {
        QTemporaryDir temp;
        // A data folder that does not exist is left that way: narrowing makes no folders.
        host::BackupFileService::inDirectory(temp.filePath(QStringLiteral("missing"))).narrowToOwner();
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("missing"))));

        const QString chosen = temp.filePath(QStringLiteral("synced"));
        QVERIFY(QDir().mkdir(chosen));
        writeFile(chosen + QStringLiteral("/transactions_2024-02-29_10-00-00.csv"), "older");
        QVERIFY(setMode(chosen, 0755));
        QVERIFY(setMode(chosen + QStringLiteral("/transactions_2024-02-29_10-00-00.csv"), 0644));
        const QString data = temp.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkdir(data));
        // backups is a link to a folder the user chose; narrowing leaves both that folder and the
        // file in it at 0755 and 0644.
        QVERIFY(QFile::link(chosen, data + QStringLiteral("/backups")));
        host::BackupFileService::inDirectory(data).narrowToOwner();
        QCOMPARE(octal(modeOf(chosen)), QByteArray("0755"));
        QCOMPARE(octal(modeOf(chosen + QStringLiteral("/transactions_2024-02-29_10-00-00.csv"))), QByteArray("0644"));
    }
};

QTEST_GUILESS_MAIN(TestBackupFilePrivacy)
#include "TestBackupFilePrivacy.moc"
