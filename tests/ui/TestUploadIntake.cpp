/*
 * Tests readStatementFiles, which takes a list of file paths, a fixed clock and the saved CSV
 * layouts and returns one IntakeOutcome for the whole list. Each test writes its files into a
 * fresh temporary folder made in init, reads them through the read helper, and checks the lines,
 * notes, error text, the files left for the user to map, and the files read with a saved layout.
 * init also installs a message handler that keeps every log message in g_log, so tests can check
 * what reached the log. cleanup restores the earlier handler and removes the folder, so nothing
 * carries over from one test to the next.
 */
#include "core/LocalTime.h"
#include "import/CsvMapping.h"
#include "ui/pages/upload/UploadIntake.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList g_log;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

// A missing fixture stops the whole run with qFatal; it is also called from a data function, where
// a test failure could not be reported.
QByteArray pdfFixture(const char* name)
{
    QFile file(QStringLiteral(TARNWICK_PDF_FIXTURE_DIR "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", name);
    }
    return file.readAll();
}

} // namespace

class TestUploadIntake : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readsEveryFileInOrder();
    void readsOfxAndQifWithTheirNotes();
    void errorsNameTheirFile_data();
    void errorsNameTheirFile();
    void refusesAFifoAtOnce();
    void refusesAnOversizedFileAtOnce();
    void leavesCsvWithUnknownColumnsForMapping_data();
    void leavesCsvWithUnknownColumnsForMapping();
    void readsWithASavedLayout();

private:
    // Writes into the current test's folder and returns the full path; a file that cannot be
    // written stops the run.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        file.write(bytes);
        return path;
    }
    // Every read uses the same fixed clock, so results that depend on the current time do not
    // change between runs.
    ui::IntakeOutcome read(const QStringList& paths, const persistence::SavedCsvLayoutList& saved = {})
    {
        return ui::readStatementFiles(paths, core::FixedClock(kNow), saved);
    }

    // Replaced in init and released in cleanup, so each test function gets an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The handler that was active before init, put back by cleanup.
    QtMessageHandler m_previous = nullptr;
};

void TestUploadIntake::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    g_log.clear();
    m_previous = qInstallMessageHandler(keepMessage);
}

void TestUploadIntake::cleanup()
{
    qInstallMessageHandler(m_previous);
    m_dir.reset();
}

void TestUploadIntake::readsEveryFileInOrder()
{
    const QString csv = write(u"march.csv"_s, "Date,Description,Amount\n03/02/2024,COFFEE,-4.50\n");
    const QString pdf = write(u"statement.pdf"_s, pdfFixture("sectioned.pdf"));
    const ui::IntakeOutcome outcome = read({csv, pdf});
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // One line comes from the CSV and the other seven from the PDF; the first and last
    // descriptions show the files are read in the order given.
    QCOMPARE(outcome.lines.size(), 8);
    QCOMPARE(outcome.lines.first().description(), u"COFFEE"_s);
    QCOMPARE(outcome.lines.last().description(), u"INTEREST CHARGE ON PURCHASES"_s);
}

QByteArray dataFixture(const QString& path)
{
    // Unlike pdfFixture, it reads from the shared import test data and takes a path inside it.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(path));
    }
    return file.readAll();
}

void TestUploadIntake::readsOfxAndQifWithTheirNotes()
{
    // The extension decides the reader, in any letter case.
    const QString ofx = write(u"Bank.OFX"_s, dataFixture(u"ofx/date-zones.ofx"_s));
    const QString qfx = write(u"card.Qfx"_s, dataFixture(u"ofx/xml-211-card.qfx"_s));
    const QString qif = write(u"cash.QIF"_s, dataFixture(u"qif/investment.qif"_s));
    ui::IntakeOutcome outcome = read({ofx, qfx, qif});
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // Six lines from the OFX file, two from the QFX and one from the QIF.
    QCOMPARE(outcome.lines.size(), 6 + 2 + 1);
    // Each note starts with the name of the file it concerns, as the user typed it, in its own
    // letter case.
    QCOMPARE(
        outcome.notes,
        (QStringList{u"Bank.OFX: Skipped 1 line without a posting date or amount"_s,
                     u"cash.QIF: Skipped 1 investment section: only bank, card, cash and asset accounts are read"_s}));
    // The QIF file names no bank: the user is asked.
    QVERIFY(!outcome.institutionStated);
    outcome = read({qfx, write(u"one.ofx"_s, dataFixture(u"ofx/one-line.ofx"_s))});
    // One OFX file naming its bank is enough for the whole intake to count the institution as
    // stated.
    QVERIFY(outcome.institutionStated);
    // An OFX file without FI organisation leaves the question open.
    QVERIFY(!read({qfx, write(u"no-fi.qfx"_s, dataFixture(u"ofx/no-header.qfx"_s))}).institutionStated);
}

// Whatever file of an intake fails, the message says which: the intake stops at it.
void TestUploadIntake::errorsNameTheirFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Each row gives a file name, its bytes, and the whole error expected, which always starts
    // with that file name and a colon.
    QTest::newRow("CSV with a header only")
        << u"april.csv"_s << QByteArray("Date,Description,Amount\n")
        << u"april.csv: CSV file must contain at least a header row and one data row"_s;
    QTest::newRow("no PDF at all") << u"statement.pdf"_s << QByteArray("%PDF-1.4 nothing more")
                                   << u"statement.pdf: this PDF is damaged and cannot be read"_s;
    QTest::newRow("PDF beyond repair") << u"May Statement.PDF"_s << pdfFixture("damaged.pdf")
                                       << u"May Statement.PDF: this PDF is damaged and cannot be read"_s;
    QTest::newRow("PDF cut off before its pages")
        << u"cut.pdf"_s << pdfFixture("no-pages.pdf") << u"cut.pdf: this PDF is damaged and cannot be read"_s;
    QTest::newRow("PDF locked with a password")
        << u"locked.pdf"_s << pdfFixture("encrypted.pdf") << u"locked.pdf: this PDF is protected by a password"_s;
    QTest::newRow("a picture named OFX") << u"bank.ofx"_s << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                         << u"bank.ofx: not an OFX statement: the file is not text"_s;
    QTest::newRow("a CSV named QFX") << u"card.QFX"_s << QByteArray("Date,Description,Amount\n03/02/2024,TEA,-2\n")
                                     << u"card.QFX: not an OFX statement: there is no <OFX> element"_s;
    QTest::newRow("sign-on refused")
        << u"bank.ofx"_s << dataFixture(u"ofx/signon-error.ofx"_s)
        << u"bank.ofx: the bank refused the sign-on (code 15500: Invalid user ID or password)"_s;
    QTest::newRow("an archive named QIF") << u"old.qif"_s << QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10)
                                          << u"old.qif: not a QIF file: the file is not text"_s;
    QTest::newRow("a picture named CSV") << u"photo.csv"_s << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                         << u"photo.csv: not a CSV file: the file is not text"_s;
    QTest::newRow("a text named QIF") << u"notes.qif"_s << QByteArray("Dear bank,\nplease send my statements.\n")
                                      << u"notes.qif: not a QIF file: there is no !Type line"_s;
}

void TestUploadIntake::errorsNameTheirFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // A good file before and after the bad one shows that no line is kept from either once one
    // file fails.
    const QString good = write(u"good.csv"_s, "Date,Description,Amount\n03/02/2024,COFFEE,-4.50\n");
    const QString bad = write(name, bytes);
    const QString after = write(u"after.csv"_s, "Date,Description,Amount\n03/03/2024,TEA,-2\n");
    const ui::IntakeOutcome outcome = read({good, bad, after});
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, message);
    QVERIFY(outcome.lines.isEmpty());
    // Damaged PDFs leave the PDF library's own messages in the log; the password-protected row is
    // not checked for them.
    if (name.endsWith(u".pdf"_s, Qt::CaseInsensitive) && !name.startsWith(u"locked"_s)) {
        // MuPDF's own words for what is wrong are in the log.
        QVERIFY2(
            std::any_of(g_log.cbegin(), g_log.cend(), [](const QString& line) { return line.startsWith(u"MuPDF"_s); }),
            qPrintable(g_log.join(u'\n')));
    }
}

void TestUploadIntake::refusesAFifoAtOnce()
{
    const QString good = write(u"good.csv"_s, "Date,Description,Amount\n03/02/2024,COFFEE,-4.50\n");
    const QString fifo = m_dir->filePath(u"pipe.csv"_s);
    // Opening a FIFO for reading blocks until a writer appears, so the file type must be checked
    // before any open; the elapsed-time bound shows the intake did not hang on it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    const ui::IntakeOutcome outcome = read({good, fifo});
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, u"pipe.csv: not a regular file"_s);
    QVERIFY(timer.elapsed() < 5000);
}

// A sparse file of 257 MiB: nothing of it is read, and it takes no room on the disk.
void TestUploadIntake::refusesAnOversizedFileAtOnce()
{
    const QString path = write(u"huge.csv"_s, QByteArray());
    QFile file(path);
    // Extends the empty file to 257 MiB, one MiB over the 256 MiB limit.
    QVERIFY(file.resize(257LL * 1024 * 1024));
    const ui::IntakeOutcome outcome = read({path});
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, u"huge.csv: the file is larger than 256 MiB and is not read"_s);
}

// Each row is a CSV the automatic reader reads no line from, and the start of the reason it
// reports.
void TestUploadIntake::leavesCsvWithUnknownColumnsForMapping_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no date column") << QByteArray("Description,Amount\nCOFFEE,-4.50\n") << u"no date column"_s;
    QTest::newRow("no amount column") << QByteArray("Date,Description,Memo\n03/02/2024,COFFEE,card\n")
                                      << u"no amount column"_s;
    QTest::newRow("no description column")
        << QByteArray("Date,Amount\n03/02/2024,-4.50\n") << u"no description column"_s;
    QTest::newRow("no heading known") << QByteArray("When,What,How much\n03/02/2024,COFFEE,-4.50\n")
                                      << u"no known column heading in the first 15 lines"_s;
    // Of the four data rows, "soon" and "later" have no readable date, the row with an empty
    // description has none, and "03/03/2024" stops before the amount column, giving the counts 2,
    // 1 and 1.
    QTest::newRow("every row dropped")
        << QByteArray("Date,Description,Amount\nsoon,COFFEE,-4.50\n03/02/2024,,-1\n03/03/2024\nlater,TEA,-2\n")
        << u"every one of the 4 data rows was dropped (2 without a readable date, 1 without a description, 1 too "
           "short to reach the date or amount column)"_s;
    // Semicolons and these headings are not recognized without a saved layout, so the file is left
    // for mapping.
    QTest::newRow("semicolons and day-first dates")
        << QByteArray("Buchungstag;Verwendungszweck;Betrag\n13.01.2024;Tee;-2,50\n")
        << u"no known column heading in the first 15 lines"_s;
}

// A CSV file with data rows that the automatic reader reads no line from is left for the user to
// map, with what the reader found wanting; the log still says why nothing was found elsewhere.
void TestUploadIntake::leavesCsvWithUnknownColumnsForMapping()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, reason);
    const QString a = write(u"a.csv"_s, csv);
    // A PDF with no text is paired with each CSV, so the log line about it can be checked in every
    // row.
    const QString b = write(u"b.pdf"_s, pdfFixture("textless.pdf"));
    const ui::IntakeOutcome outcome = read({a, b});
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(outcome.lines.isEmpty());
    QCOMPARE(outcome.toMap.size(), 1);
    QCOMPARE(outcome.toMap[0].name, u"a.csv"_s);
    QCOMPARE(outcome.toMap[0].bytes, csv);
    // Checked with startsWith, since the reason may go on after the part each row names.
    QVERIFY2(outcome.toMap[0].reason.startsWith(reason), qPrintable(outcome.toMap[0].reason));
    QVERIFY2(g_log.contains(u"No transactions found in b.pdf: no text on any page (a scanned statement?)"_s),
             qPrintable(g_log.join(u'\n')));
    QCOMPARE(ui::kNoTransactionsFound, u"No valid transactions found — check the log (F12) for details"_s);

    // A file without lines beside one with lines is nothing to report.
    g_log.clear();
    const QString good = write(u"good.csv"_s, "Date,Description,Amount\n03/02/2024,COFFEE,-4.50\n");
    // The textless PDF beside a good CSV still yields the CSV's line, and the log gets no "No
    // transactions found" message for it.
    QCOMPARE(read({b, good}).lines.size(), 1);
    QVERIFY(!std::any_of(g_log.cbegin(), g_log.cend(),
                         [](const QString& line) { return line.startsWith(u"No transactions found"_s); }));
}

// The next file with a header the user mapped before is read with that layout, and only then.
void TestUploadIntake::readsWithASavedLayout()
{
    // Converted to Latin-1 bytes, so the accented letters become single non-UTF-8 bytes; January
    // also has a title line above the header.
    const QByteArray january = QStringLiteral("Umsätze;;;\r\nBuchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                                              "13.01.2024;15.01.2024;Bäckerei Müller & Söhne;-12,50\r\n")
                                   .toLatin1();
    const QByteArray february = QStringLiteral("Buchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                                               "03.02.2024;05.02.2024;Bäckerei Müller & Söhne;-7,80\r\n"
                                               "29.02.2024;01.03.2024;Miete;-850,00\r\n")
                                    .toLatin1();
    const QString path = write(u"februar.csv"_s, february);
    ui::IntakeOutcome outcome = read({path});
    QCOMPARE(outcome.toMap.size(), 1);
    // Without a saved layout the same file is left for mapping and none is reported as read with
    // one.
    QVERIFY(outcome.readWithSavedLayout.isEmpty());

    import::CsvMapping mapping(january);
    auto layout = mapping.layout();
    layout.dateColumn = 1; // the value date, as the user chose
    mapping.setLayout(layout);
    // The saved entry pairs the header's key with the edited layout, which is how a later file
    // with the same header finds it.
    const persistence::SavedCsvLayoutList saved{{mapping.headerKey(), mapping.layout()}};
    outcome = read({path, write(u"other.csv"_s, "Date,Description,Amount\n03/02/2024,COFFEE,-4.50\n")}, saved);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QVERIFY(outcome.toMap.isEmpty());
    QCOMPARE(outcome.readWithSavedLayout, QStringList{u"februar.csv"_s});
    // Two lines from February and one from other.csv, in that order; only februar.csv is listed as
    // read with the saved layout.
    QCOMPARE(outcome.lines.size(), 3);
    // The date comes from the second column, the one the user chose, and "-7,80" is read with a
    // decimal comma as -7.8.
    QCOMPARE(core::localIsoDay(outcome.lines[0].date()), u"2024-02-05"_s);
    QCOMPARE(outcome.lines[0].amount(), -7.8);
    QCOMPARE(outcome.lines[1].description(), u"Miete"_s);
    QCOMPARE(outcome.lines[2].description(), u"COFFEE"_s);
}

// No windows are needed, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestUploadIntake)
#include "TestUploadIntake.moc"
