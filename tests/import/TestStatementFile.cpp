/*
 * Checks import::readStatementFile, which turns a path into the file's whole bytes or into an
 * error text that starts with the file name. The cases are a binary file larger than one read, a
 * FIFO and a folder that must be refused quickly, size limits at and just over the boundary
 * including the default limit, and a missing file. Every file is made inside a QTemporaryDir,
 * which removes it when the test ends.
 */
#include "import/StatementFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestStatementFile : public QObject
{
    Q_OBJECT
private slots:
    void readsARegularFileWhole();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void refusesAFileOverTheLimit_data();
    void refusesAFileOverTheLimit();
    void namesAMissingFile();
};

void TestStatementFile::readsARegularFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"statement.csv"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // More than one read's worth, with bytes that are no text.
    QByteArray bytes(200'000, 'x');
    // A NUL and a 0xff byte show that the bytes come back raw, with no stop at NUL and no text
    // decoding.
    bytes[100] = '\0';
    bytes[150'000] = '\xff';
    file.write(bytes);
    file.close();
    const auto read = import::readStatementFile(path);
    QVERIFY2(read, qPrintable(read.error()));
    // The comparison is byte for byte, so any truncation or change shows as a mismatch.
    QCOMPARE(*read, bytes);
}

void TestStatementFile::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << u"fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
}

// A FIFO with nobody writing to it would block a plain open() for ever: it is refused at once.
void TestStatementFile::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"statement.csv"_s);
    if (kind == u"fifo") {
        // mkfifo makes a named pipe readable and writable by the owner, and no writer is ever
        // opened on it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    QElapsedTimer timer;
    timer.start();
    const auto read = import::readStatementFile(path);
    QVERIFY(!read);
    // The error names only the file, not the temporary directory it sits in.
    QCOMPARE(read.error(), u"statement.csv: not a regular file"_s);
    // The 5000 ms bound is what shows that readStatementFile did not wait for a writer.
    QVERIFY(timer.elapsed() < 5000);
}

void TestStatementFile::refusesAFileOverTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("read");
    // The limit is inclusive: 4096 bytes pass a 4096 limit, and 4097 do not.
    QTest::newRow("exactly the limit") << qint64(4096) << qint64(4096) << true;
    QTest::newRow("one byte over") << qint64(4097) << qint64(4096) << false;
    // Sparse: takes no room on the disk, and is refused before a byte of it is read.
    QTest::newRow("over 256 MiB, the default limit") << qint64(256LL * 1024 * 1024 + 1) << qint64(-1) << false;
}

void TestStatementFile::refusesAFileOverTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.csv"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // resize sets the length without the test writing any bytes, so even the large row is quick to
    // create.
    QVERIFY(file.resize(size));
    file.close();
    // A negative limit in the row selects the one-argument call, so the default limit is tested as
    // it stands.
    const auto result = limit < 0 ? import::readStatementFile(path) : import::readStatementFile(path, limit);
    QCOMPARE(result.ok(), read);
    if (read) {
        QCOMPARE(result->size(), size);
    } else {
        // Only the start of the message is fixed; the wording after it is not checked.
        QVERIFY2(result.error().startsWith(u"big.csv: the file is larger than"_s), qPrintable(result.error()));
    }
}

void TestStatementFile::namesAMissingFile()
{
    QTemporaryDir dir;
    const auto read = import::readStatementFile(dir.filePath(u"gone.csv"_s));
    QVERIFY(!read);
    // Whatever the system reports for a missing file, the message starts with its name.
    QVERIFY2(read.error().startsWith(u"gone.csv: "_s), qPrintable(read.error()));
}

// No application object is created, because these tests need no Qt event loop.
QTEST_APPLESS_MAIN(TestStatementFile)
#include "TestStatementFile.moc"
