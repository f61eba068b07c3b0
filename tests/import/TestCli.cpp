/*
 * Runs the command-line program named by TARNWICK_CLI as a child process and checks what it prints
 * and how it exits. The parse command gives one JSON object per file, export-csv gives CSV text,
 * guess-layout gives a JSON layout, and refused input gives an exit code with a line of standard
 * error. runCli feeds standard input, closes it and collects both output streams into a Run. The
 * data-driven slots replace placeholder words such as LAYOUT and FILE with real temporary paths
 * before each run.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Result of one run. exitCode stays -1 when the process timed out or ended abnormally, so a
// comparison against 0, 1 or 2 fails instead of matching by chance.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Writes all of input and closes the write channel before waiting, so a program reading standard
// input to its end is not left blocked. It waits up to 60 seconds; on timeout the process is
// killed and an empty Run with exitCode -1 is returned. The exit code is used only after a normal
// exit, so a crash also gives -1.
Run runCli(const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral(TARNWICK_CLI), args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void parsesEveryFixture();
    void reportsBadFilesAndGoesOn();
    void exportsStoredRecords();
    void refusesBadInput();
    void parsesOfxAndQif();
    void guessesLayouts();
    // QTest runs each refusing slot once per row added by its _data function, with QFETCH pulling
    // that row's columns.
    void refusesBadLayouts_data();
    void refusesBadLayouts();
    void refusesBinaryCsv_data();
    void refusesBinaryCsv();
    void readsStandardInputByItsOpening_data();
    void readsStandardInputByItsOpening();
};

// Hands every CSV and PDF fixture to a single parse call and expects one JSON line per file, in
// argument order. The three named PDFs must fail; any failing file makes the exit code 1 even
// though the other files still get their lines.
void TestCli::parsesEveryFixture()
{
    QStringList files;
    for (const QString& dir :
         {QStringLiteral(TARNWICK_TEST_DATA_DIR "/import"), QStringLiteral(TARNWICK_PDF_FIXTURE_DIR)}) {
        for (const QFileInfo& info : QDir(dir).entryInfoList({u"*.csv"_s, u"*.pdf"_s, u"*.PDF"_s}, QDir::Files)) {
            files << info.filePath();
        }
    }
    // The floor of ten guards against a moved or empty fixture directory leaving the loop with
    // nothing to check.
    QVERIFY(files.size() >= 10);
    const Run run = runCli(QStringList{u"parse"_s} + files);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), files.size() + 1); // one line each, each ended by a line feed
    QVERIFY(lines.last().isEmpty());
    int failures = 0;
    for (int i = 0; i < files.size(); ++i) {
        QJsonParseError error;
        // The parse error is checked next, so a line that is not JSON prints itself in the failure
        // message.
        const QJsonObject line = QJsonDocument::fromJson(lines[i], &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
        QCOMPARE(line.value(u"file"_s).toString(), files[i]);
        const bool bad = files[i].endsWith(u"damaged.pdf"_s) || files[i].endsWith(u"encrypted.pdf"_s) ||
                         files[i].endsWith(u"no-pages.pdf"_s);
        if (bad) {
            ++failures;
            // QJsonObject::keys returns keys in sorted order, so error comes before file whatever
            // order the program wrote them in.
            QCOMPARE(line.keys(), (QStringList{u"error"_s, u"file"_s}));
            QVERIFY(!line.value(u"error"_s).toString().isEmpty());
        } else {
            QVERIFY2(line.contains(u"transactions"_s), lines[i].constData());
            QVERIFY(line.value(u"signFlipped"_s).isBool());
            // Amounts are JSON numbers that read back to what the statement printed.
            for (const auto record : line.value(u"transactions"_s).toArray()) {
                // No amount in the fixtures reaches 100,000 in magnitude, so a larger value means
                // a figure was read wrongly.
                QVERIFY(qAbs(record.toObject().value(u"amount"_s).toDouble()) < 100'000);
            }
        }
    }
    QCOMPARE(failures, 3);
    QCOMPARE(run.exitCode, 1);
}

// Passes an empty PDF, a CSV under a .txt name with malformed UTF-8, and a path that does not
// exist, in that order. Each must be reported and the run must go on, giving three lines plus the
// empty piece after the final line feed, hence a size of 4.
void TestCli::reportsBadFilesAndGoesOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString empty = dir.filePath(u"Empty.PDF"_s);
    const QString csv = dir.filePath(u"statement.txt"_s);
    // Opening for writing creates the zero-byte file; the temporary QFile closes it at the end of
    // the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    {
        // The inner block closes the file, flushing it, before the program reads it.
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Malformed UTF-8 is replaced, not fatal.
        file.write("Date,Description,Amount\n2024-01-15,CAF\xC3 \xff SHOP 5744,-38.20\n");
    }
    const Run run = runCli({u"parse"_s, empty, csv, dir.filePath(u"missing.csv"_s)});
    QCOMPARE(run.exitCode, 1);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(QJsonDocument::fromJson(lines[0]).object().contains(u"error"_s));
    const QJsonObject parsed = QJsonDocument::fromJson(lines[1]).object();
    // toBool(true) returns true when the key is missing, so only an explicit false passes.
    QCOMPARE(parsed.value(u"signFlipped"_s).toBool(true), false);
    const QJsonObject record = parsed.value(u"transactions"_s).toArray().first().toObject();
    // Each malformed byte, the lone \xC3 before the space and the \xff, becomes one U+FFFD
    // character.
    QCOMPARE(record.value(u"description"_s).toString(), u"CAF\uFFFD \uFFFD SHOP 5744"_s);
    // Checked on the raw line: the amount must be a bare number written -38.2, not a string and
    // not padded to -38.20, and another member must follow it.
    QVERIFY(lines[1].contains("\"amount\":-38.2,"));
    // The expected instant assumes the test runs in a local zone five hours behind UTC in January.
    QCOMPARE(record.value(u"date"_s).toString(), u"2024-01-15T05:00:00.000Z"_s); // local midnight
    // The missing file is reported like the empty PDF and does not stop the run.
    QVERIFY(QJsonDocument::fromJson(lines[2]).object().contains(u"error"_s));
}

// Feeds stored records as JSON on standard input and compares the whole CSV output byte for byte.
// The unknown member extra is dropped, amounts get two decimals (2500 becomes 2500.00),
// descriptions are quoted with inner quotes doubled, and columns with no value stay empty. Date
// Added becomes the local day, so 23:59:59.999Z on the 15th is still the 15th. The last row has no
// trailing line feed.
void TestCli::exportsStoredRecords()
{
    const QByteArray stored = R"([{"id":"a","date":"2024-01-15T05:00:00.000Z","description":"Joe's \"Best\"",)"
                              R"("category":"Dining","amount":-4.5,"accountNumber":"1234","extra":true,)"
                              R"("dateAdded":"2024-01-15T23:59:59.999Z"},)"
                              R"({"id":"b","date":"2024-01-16T05:00:00.000Z","description":"Pay","category":"In",)"
                              R"("amount":2500,"dateAdded":"2024-01-17T01:00:00.000Z"}])";
    const Run run = runCli({u"export-csv"_s}, stored);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("Date,Description,Category,Amount,Account,Account #,Institution,Month,Week,"
                                 "Transaction ID,Account Description,Date Added\n"
                                 "2024-01-15,\"Joe's \"\"Best\"\"\",Dining,-4.50,,1234,,,,,,2024-01-15\n"
                                 // Added at 20:00 on 16 January in New York, 1:00 on the 17th in UTC.
                                 "2024-01-16,\"Pay\",In,2500.00,,,,,,,,2024-01-16"));
}

// Bad data gives exit 1, a message on standard error and nothing on standard output. Misuse gives
// exit 2: no command, parse with no files, or an unknown command.
void TestCli::refusesBadInput()
{
    const Run notJson = runCli({u"export-csv"_s}, "{not json");
    QCOMPARE(notJson.exitCode, 1);
    QVERIFY(notJson.out.isEmpty());
    QVERIFY(!notJson.err.isEmpty());

    QCOMPARE(runCli({}).exitCode, 2);
    QCOMPARE(runCli({u"parse"_s}).exitCode, 2);
    QCOMPARE(runCli({u"frobnicate"_s}).exitCode, 2);
}

// Parses every OFX and QIF fixture in one run, listed by name within each directory. Exactly the
// three named files must be refused, and every other file must yield at least one transaction.
void TestCli::parsesOfxAndQif()
{
    QStringList files;
    for (const char* sub : {"/import/ofx", "/import/qif"}) {
        const QDir dir(QStringLiteral(TARNWICK_TEST_DATA_DIR) + QLatin1StringView(sub));
        for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            files << info.filePath();
        }
    }
    QVERIFY(files.size() >= 15);
    const Run run = runCli(QStringList{u"parse"_s} + files);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), files.size() + 1);
    QStringList refused;
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(line.value(u"file"_s).toString(), files[i]);
        if (line.contains(u"error"_s)) {
            // Only the file name is kept, so the comparison does not depend on where the fixture
            // directory lies.
            refused << QFileInfo(files[i]).fileName();
        } else {
            QVERIFY2(!line.value(u"transactions"_s).toArray().isEmpty(), lines[i].constData());
        }
    }
    // Sorting makes the comparison independent of the order the two directories were listed in.
    refused.sort();
    QCOMPARE(refused, (QStringList{u"empty-response.ofx"_s, u"investment-trades-only.ofx"_s, u"signon-error.ofx"_s}));
    // One line of standard error for each refused file.
    QCOMPARE(run.err.count('\n'), 3);
    QCOMPARE(run.exitCode, 1);
    // What was left out is said beside the lines.
    const int zones = int(files.indexOf(QRegularExpression(u".*date-zones.ofx"_s)));
    QCOMPARE(QJsonDocument::fromJson(lines[zones]).object().value(u"notes"_s).toArray().first().toString(),
             u"Skipped 1 line without a posting date or amount"_s);
}

void TestCli::guessesLayouts()
{
    const QDir dir(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/layouts"));
    QStringList files;
    for (const QFileInfo& info : dir.entryInfoList({u"*.csv"_s}, QDir::Files, QDir::Name)) {
        files << info.filePath();
    }
    // The floor guards against an empty fixture directory passing without checking anything.
    QVERIFY(files.size() >= 8);
    // The automatic reader alone reads none of these; --guess reads every one, each line.
    Run run = runCli(QStringList{u"parse"_s, u"--guess"_s} + files);
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), files.size() + 1);
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(line.value(u"file"_s).toString(), files[i]);
        QCOMPARE(line.value(u"transactions"_s).toArray().size(), 2);
    }

    // The guess printed, edited and given back: the sign reversed.
    const QString german = dir.filePath(u"german-latin1.csv"_s);
    run = runCli({u"guess-layout"_s, german});
    QCOMPARE(run.exitCode, 0);
    // guess-layout prints a single JSON object with eight members.
    QJsonObject layout = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(layout.keys().size(), 8);
    QVERIFY(run.out.indexOf("\"delimiter\"") < run.out.indexOf("\"sign\"")); // the order is kept
    QCOMPARE(layout.value(u"delimiter"_s).toString(), u";"_s);
    QCOMPARE(layout.value(u"dateOrder"_s).toString(), u"day-first"_s);
    QCOMPARE(layout.value(u"decimalSeparator"_s).toString(), u","_s);
    // Column numbers count from zero, so 4 is the fifth field of each row.
    QCOMPARE(layout.value(u"columns"_s).toObject().value(u"amount"_s).toInt(), 4);
    // A column the layout does not use is written as JSON null; a key left out would read as
    // undefined and fail isNull.
    QVERIFY(layout.value(u"columns"_s).toObject().value(u"debit"_s).isNull());
    // In the guessed reading the first row's amount is -3.45, so with sign set to reversed it must
    // read 3.45 and signFlipped must be true.
    layout.insert(u"sign"_s, u"reversed"_s);
    QTemporaryDir temp;
    QFile file(temp.filePath(u"layout.json"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // toJson writes indented JSON, so the program must accept a layout formatted differently from
    // the one it printed.
    file.write(QJsonDocument(layout).toJson());
    file.close();
    run = runCli({u"parse"_s, u"--layout"_s, file.fileName(), german});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject read = QJsonDocument::fromJson(run.out).object();
    QVERIFY(read.value(u"signFlipped"_s).toBool());
    const QJsonArray records = read.value(u"transactions"_s).toArray();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].toObject().value(u"description"_s).toString(), u"Bäckerei Müller"_s);
    QCOMPARE(records[0].toObject().value(u"amount"_s).toDouble(), 3.45);
}

// Every row must fail with exit 1, nothing on standard output, and exactly one line of standard
// error that starts with the program name and the command. LAYOUT becomes a file of truncated
// JSON. The binary row sends bytes on standard input with no file argument, and the empty row
// names - and sends only line feeds.
void TestCli::refusesBadLayouts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    const QString statement = QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/layouts/cr-only.csv");
    QTest::newRow("layout not JSON") << QStringList{u"parse"_s, u"--layout"_s, u"LAYOUT"_s, statement} << QByteArray();
    QTest::newRow("layout missing") << QStringList{u"parse"_s, u"--layout"_s, u"/nonexistent/layout.json"_s, statement}
                                    << QByteArray();
    QTest::newRow("guess-layout: no such file")
        << QStringList{u"guess-layout"_s, u"/nonexistent/a.csv"_s} << QByteArray();
    QTest::newRow("guess-layout: binary") << QStringList{u"guess-layout"_s} << QByteArray("\x01\x02\0\x03", 4);
    QTest::newRow("guess-layout: empty") << QStringList{u"guess-layout"_s, u"-"_s} << QByteArray("\n\n");
}

void TestCli::refusesBadLayouts()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir temp;
    QFile file(temp.filePath(u"layout.json"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated JSON, used only by the row whose arguments contain LAYOUT.
    file.write("{\"delimiter\":");
    file.close();
    args.replaceInStrings(u"LAYOUT"_s, file.fileName());
    const Run run = runCli(args, input);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err.count('\n'), 1);
    // The prefix is the program name and then the first argument, for example "tarnwick-cli:
    // guess-layout: " before the reason.
    QVERIFY2(run.err.startsWith(QByteArray("tarnwick-cli: " + args.first().toUtf8() + ": ")), run.err.constData());
}

// A binary file named .csv: a layout would read the one row of it that looks like a date, and the
// guess would give an empty statement. Each way of reading CSV by layout refuses it instead.
void TestCli::refusesBinaryCsv_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("parse --guess") << QStringList{u"parse"_s, u"--guess"_s, u"FILE"_s};
    QTest::newRow("parse --guess, standard input") << QStringList{u"parse"_s, u"--guess"_s, u"-"_s};
    QTest::newRow("parse --layout") << QStringList{u"parse"_s, u"--layout"_s, u"LAYOUT"_s, u"FILE"_s};
    QTest::newRow("guess-layout") << QStringList{u"guess-layout"_s, u"FILE"_s};
}

void TestCli::refusesBinaryCsv()
{
    QFETCH(QStringList, args);
    QTemporaryDir temp;
    // The explicit length of 20 keeps the embedded NUL bytes, which would otherwise end the
    // literal. After them come one date-shaped CSV row and more control bytes with NULs.
    const QByteArray binary = QByteArray("\x7f"
                                         "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                         20) +
                              QByteArray("\n01/02/2024,COFFEE,-4.50\n\x01\x02\x03\0\0\n");
    QFile file(temp.filePath(u"statement.csv"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary);
    file.close();
    QFile layout(temp.filePath(u"layout.json"_s));
    QVERIFY(layout.open(QIODevice::WriteOnly));
    // A layout that would accept the date-shaped row: no header row, columns 0 to 2, month-first
    // dates and a dot decimal.
    layout.write(R"({"delimiter":",","encoding":"windows-1252","lineEnd":"LF","headerRow":null,)"
                 R"("columns":{"date":0,"description":1,"amount":2,"debit":null,"credit":null,"type":null,)"
                 R"("category":null,"account":null,"institution":null,"reference":null},)"
                 R"("dateOrder":"month-first","decimalSeparator":".","sign":"as-in-file"})");
    layout.close();
    args.replaceInStrings(u"FILE"_s, file.fileName());
    args.replaceInStrings(u"LAYOUT"_s, layout.fileName());
    // The same bytes also go to standard input, so the row reading from - sees the content the
    // file rows see.
    const Run run = runCli(args, binary);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.contains("the file is not text"), run.err.constData());
    // No partial statement may be printed before or after the refusal.
    QVERIFY2(!run.out.contains("transactions"), run.out.constData());
}

// Each row feeds OFX, QIF or CSV text through standard input with - as the file name, so there is
// no extension to go by; the expected description proves the right reader was chosen.
void TestCli::readsStandardInputByItsOpening_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("description");
    QTest::newRow("OFX") << QByteArray("OFXHEADER:100\n\n<OFX><STMTRS><STMTTRN><DTPOSTED>20240102<TRNAMT>-1"
                                       "<NAME>From OFX</STMTTRN></STMTRS></OFX>")
                         << u"From OFX"_s;
    QTest::newRow("QIF") << QByteArray("!Type:Bank\nD1/2'24\nT-1\nPFrom QIF\n^\n") << u"From QIF"_s;
    QTest::newRow("CSV") << QByteArray("Date,Description,Amount\n2024-01-02,From CSV,-1\n") << u"From CSV"_s;
}

void TestCli::readsStandardInputByItsOpening()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, description);
    const Run run = runCli({u"parse"_s, u"-"_s}, input);
    QCOMPARE(run.exitCode, 0);
    const QJsonObject line = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(line.value(u"transactions"_s).toArray().first().toObject().value(u"description"_s).toString(),
             description);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough because only processes and files
// are used.
QTEST_GUILESS_MAIN(TestCli)
#include "TestCli.moc"
