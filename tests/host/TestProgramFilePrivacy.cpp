// The window program itself, started as a user would on a fresh home folder and on one an earlier
// version left open to other accounts: what it keeps on disk is for its owner only.
#include "support/FileModes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {
// Makes any missing parent folders first, so a file deep in a tree that does not exist yet is
// written in one call; a file already there is truncated.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every folder and file below `root`, and `root` itself, with the rights each has.
QStringList rightsBelow(const QString& root)
{
    // The root's line holds its folder name and mode, not a relative path, which is why
    // expectedRights matches the root by its file name.
    QStringList found{QString::fromUtf8(nameWithMode(root))};
    // Hidden and System also take in dot files, sockets and other special entries, and
    // Subdirectories walks the whole tree, so nothing the program leaves below root escapes the
    // check.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.append(QDir(root).relativeFilePath(path) + QLatin1Char(' ') + QLatin1StringView(octal(modeOf(path))));
    }
    // Sorting lets two listings be compared line by line, whatever order the file system returns
    // entries in.
    found.sort();
    return found;
}

// Rewrites each line of that same listing with 0700 for folders and 0600 for anything else, so
// comparing it with rightsBelow flags wrong rights only, never which files exist; for example
// "backups/x.csv 0644" is expected as "backups/x.csv 0600".
QStringList expectedRights(const QString& root)
{
    QStringList expected;
    for (const QString& line : rightsBelow(root)) {
        const QString path = line.left(line.lastIndexOf(u' '));
        const bool folder = path == QFileInfo(root).fileName() || QFileInfo(QDir(root).filePath(path)).isDir();
        expected.append(path + (folder ? QStringLiteral(" 0700") : QStringLiteral(" 0600")));
    }
    return expected;
}
} // namespace

class TestProgramFilePrivacy : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsFilesForTheOwnerOnly_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("earlierVersion");
        // Under umask 022 new entries can be readable by other accounts, and under 000 also
        // writable, unless the program narrows them itself.
        QTest::newRow("first start, umask 022") << 022 << false;
        QTest::newRow("first start, umask 000") << 0 << false;
        QTest::newRow("files of an earlier version, umask 022") << 022 << true;
    }
    void keepsItsFilesForTheOwnerOnly()
    {
        QFETCH(int, mask);
        QFETCH(bool, earlierVersion);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen lets the window program run with no display, and the three XDG folders send
        // everything it stores into the temporary home.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        const QString data = home.filePath(QStringLiteral("data/Tarnwick"));
        const QString backups = data + QStringLiteral("/backups");
        const QString model = home.filePath(QStringLiteral("cache/Tarnwick/models/Xenova/all-MiniLM-L6-v2"));
        // Leaves a storage file, a backup and a model file at 0644 and their folders at 0755,
        // rights the program must narrow when it starts.
        if (earlierVersion) {
            // An empty file is an empty database to SQLite.
            writeFile(data + QStringLiteral("/storage.sqlite3"), {});
            writeFile(backups + QStringLiteral("/transactions_2024-02-29_10-00-00.csv"), "Date,Description\n");
            writeFile(model + QStringLiteral("/onnx/model_quantized.onnx"), "weights");
            for (const QString& file : QStringList{data + QStringLiteral("/storage.sqlite3"),
                                                   backups + QStringLiteral("/transactions_2024-02-29_10-00-00.csv"),
                                                   model + QStringLiteral("/onnx/model_quantized.onnx")}) {
                QVERIFY(setMode(file, 0644));
            }
            for (const QString& folder : QStringList{data, backups, model, model + QStringLiteral("/onnx")}) {
                QVERIFY(setMode(folder, 0755));
            }
        }

        QProcess program;
        program.setProcessEnvironment(env);
        {
            // The program inherits the umask; none of this test's threads makes files meanwhile.
            const ScopedUmask masked{mode_t(mask)};
            program.start(QStringLiteral(TARNWICK_PROGRAM), {});
            QVERIFY(program.waitForStarted(5000));
        }
        // The storage is open once its log is there.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data + QStringLiteral("/storage.sqlite3-wal")) ||
                                     program.state() != QProcess::Running,
                                 20000);
        // Confirms the wait ended because the log appeared, not because the program exited early.
        QCOMPARE(program.state(), QProcess::Running);
        // Rights are read while the program still runs, so files that exist only while the storage
        // is open, such as its log, are listed; the model folder may be absent, and then both
        // sides of its comparison are empty.
        const QStringList dataRights = rightsBelow(data);
        const QStringList modelRights = QFileInfo::exists(model) ? rightsBelow(model) : QStringList();
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        const QByteArray log = program.readAllStandardError();

        QVERIFY2(dataRights.contains(QStringLiteral("storage.sqlite3 0600")), qPrintable(dataRights.join(u'\n')));
        QVERIFY(dataRights.contains(QStringLiteral("storage.sqlite3-wal 0600")));
        QCOMPARE(dataRights, expectedRights(data));
        QCOMPARE(modelRights, QFileInfo::exists(model) ? expectedRights(model) : QStringList());
        // The program logs each entry whose rights it narrowed; each expected text is the tail of
        // such a path followed by "was".
        if (earlierVersion) {
            for (const char* narrowed :
                 {"Tarnwick/storage.sqlite3 was", "backups/transactions_2024-02-29_10-00-00.csv was",
                  "onnx/model_quantized.onnx was", "Tarnwick/backups was"}) {
                QVERIFY2(log.contains(narrowed), log.constData());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramFilePrivacy)
#include "TestProgramFilePrivacy.moc"
