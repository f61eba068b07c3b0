/*
 * Runs the built command-line tool as a child process and checks the conventions its commands
 * share. These cover help and version text, usage errors with exit status 2, output files that
 * change only when a command succeeds, input from a path, "-" or standard input, and parse's
 * refusal of special and oversized files. They also cover the man page and the bash completion
 * script. `run` starts a program with given arguments, standard input and environment and collects
 * its exit code and both output streams; `runCli` aims it at the path compiled in as TARNWICK_CLI.
 * Test data comes from `record`, `sampleList` and `kStatement`, and several tests first run "rules
 * train" to get a model file that later commands read.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Outcome of one child process. exitCode stays -1 when the process timed out or did not exit
// normally, so a comparison with 0, 1 or 2 fails in those cases.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program, writes all of input, then waits up to 60 seconds. On a timeout it kills the
// process and returns a default Run (exit code -1, empty outputs). A crash exit still returns
// whatever output was produced, with exit code -1.
Run run(const QString& program, const QStringList& args, const QByteArray& input = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.write(input);
    // Closing standard input lets a command that reads to end of input finish; without it such a
    // command would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Uses the environment inherited from the test process, so settings such as TZ reach the tool
// unchanged.
Run runCli(const QStringList& args, const QByteArray& input = {})
{
    return run(QStringLiteral(TARNWICK_CLI), args, input);
}

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file
// does not pass a comparison with empty output.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file opened and every byte was written; an existing file is truncated first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds one JSON transaction by plain concatenation, with no escaping, so the arguments must not
// hold quotes or backslashes. amount goes in as a raw JSON number. For example, record("e",
// "Grocer", "Food & Drink") yields {"id":"e",...,"category":"Food & Drink","amount":-5,...}.
QByteArray record(const char* id, const char* description, const char* category, const char* amount = "-5")
{
    return QByteArrayLiteral("{\"id\":\"") + id + "\",\"date\":\"2024-01-15T05:00:00.000Z\",\"description\":\"" +
           description + "\",\"category\":\"" + category + "\",\"amount\":" + amount +
           ",\"dateAdded\":\"2024-01-15T05:00:00.000Z\"}";
}

// Five categorised lines and one to categorise: enough for every command that reads a list.
QByteArray sampleList()
{
    return '[' + record("a", "Coffee Shop", "Food & Drink") + ',' + record("b", "Corner Bakery", "Food & Drink") + ',' +
           record("c", "Coffee Shop", "Food & Drink") + ',' + record("d", "Pizza Place", "Food & Drink") + ',' +
           record("e", "Grocer", "Food & Drink") + ',' + record("f", "Coffee House", "") + ']';
}

// A CSV statement with a header and two rows; the first description ends in a UTF-8 é (bytes C3
// A9), which parseReadsStandardInput looks for in the output.
const QByteArray kStatement = "Date,Description,Amount\n2024-01-15,Joe's Caf\xc3\xa9,-38.20\n2024-01-16,Refund,12\n";

// The commands and the words that name them.
QList<QStringList> allCommands()
{
    // Each entry is the words that name one command. usageErrors and manPageShowsEveryCommand join
    // them with a space, e.g. "rules predict".
    return {{u"parse"_s},
            {u"export-csv"_s},
            {u"dedupe"_s},
            {u"imports"_s},
            {u"totals"_s},
            {u"recurring"_s},
            {u"analytics"_s},
            {u"rules"_s, u"train"_s},
            {u"rules"_s, u"predict"_s},
            {u"categorize"_s},
            {u"embed"_s},
            {u"embeddings"_s, u"train"_s}};
}

} // namespace

// Each private slot is a test case, and QTest runs them in declaration order. A slot named X_data
// supplies the rows that X reads with QFETCH.
class TestCliConventions : public QObject
{
    Q_OBJECT
private slots:
    void helpNamesEveryOption_data();
    void helpNamesEveryOption();
    void printsVersion();
    void usageErrors_data();
    void usageErrors();
    void outputFileIsReplacedOnlyOnSuccess_data();
    void outputFileIsReplacedOnlyOnSuccess();
    void outputFileOfSuccessHoldsWhatStandardOutputShows_data();
    void outputFileOfSuccessHoldsWhatStandardOutputShows();
    void interruptedOutputLeavesNothing();
    void outputToDeviceAndMissingFolder();
    void inputFromFileOrStandardInput_data();
    void inputFromFileOrStandardInput();
    void parseRefusesFifoAndOversizedFiles();
    void parseReadsStandardInput();
    void verboseLetsDiagnosticsThrough();
    void predictsDescriptionsFromStandardInput();
    void manPageShowsEveryCommand();
    void completionCompletes_data();
    void completionCompletes();
};

void TestCliConventions::helpNamesEveryOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("names");
    // The option lines and section headings that every command's help is expected to share.
    const QStringList conventions{u"-o, --output FILE"_s, u"-h, --help"_s, u"--verbose"_s, u"Reads:"_s,
                                  u"Prints:"_s,           u"Example:"_s};
    QTest::newRow("program") << QStringList{u"--help"_s}
                             << QStringList{u"parse"_s,     u"export-csv"_s,  u"totals"_s,        u"recurring"_s,
                                            u"analytics"_s, u"rules train"_s, u"rules predict"_s, u"categorize"_s,
                                            u"--verbose"_s, u"--version"_s,   u"-h, --help"_s};
    // -h must print the same kind of program help as --help; two names are enough to tell them
    // apart from a command's help.
    QTest::newRow("program, short") << QStringList{u"-h"_s} << QStringList{u"rules predict"_s, u"--version"_s};
    QTest::newRow("rules") << QStringList{u"rules"_s, u"--help"_s}
                           << QStringList{u"train"_s, u"predict"_s, u"-h, --help"_s};
    QTest::newRow("parse") << QStringList{u"parse"_s, u"--help"_s}
                           << conventions + QStringList{u"FILE..."_s, u"--guess"_s, u"--layout LAYOUT"_s};
    QTest::newRow("guess-layout") << QStringList{u"guess-layout"_s, u"--help"_s}
                                  << conventions + QStringList{u"[FILE]"_s};
    QTest::newRow("export-csv") << QStringList{u"export-csv"_s, u"--help"_s} << conventions + QStringList{u"[FILE]"_s};
    QTest::newRow("dedupe") << QStringList{u"dedupe"_s, u"--help"_s}
                            << conventions + QStringList{u"COMMITTED"_s, u"[NEW]"_s, u"--explain"_s};
    QTest::newRow("imports") << QStringList{u"imports"_s, u"--help"_s} << conventions + QStringList{u"[FILE]"_s};
    QTest::newRow("totals") << QStringList{u"totals"_s, u"-h"_s}
                            << conventions + QStringList{u"[FILE]"_s, u"--include-all"_s};
    QTest::newRow("rules train") << QStringList{u"rules"_s, u"train"_s, u"--help"_s}
                                 << conventions + QStringList{u"[FILE]"_s};
    QTest::newRow("rules predict") << QStringList{u"rules"_s, u"predict"_s, u"--help"_s}
                                   << conventions + QStringList{u"MODEL"_s, u"[DESCRIPTION...]"_s};
    QTest::newRow("categorize") << QStringList{u"categorize"_s, u"--help"_s} << conventions + QStringList{u"[FILE]"_s};
    QTest::newRow("embed") << QStringList{u"embed"_s, u"--help"_s}
                           << conventions + QStringList{u"[TEXT...]"_s, u"--model-dir DIR"_s, u"--dtype q8|fp32"_s};
    QTest::newRow("embeddings train") << QStringList{u"embeddings"_s, u"train"_s, u"--help"_s}
                                      << conventions + QStringList{u"[FILE]"_s, u"--model-dir DIR"_s};
    // Help wins over what else is wrong on the line.
    QTest::newRow("help with a missing argument") << QStringList{u"parse"_s, u"-h"_s} << QStringList{u"FILE..."_s};
}

// Help goes to standard output with exit status 0 and nothing on standard error. Every listed name
// must appear as a substring, and the failure message prints the whole help so a missing name can
// be found.
void TestCliConventions::helpNamesEveryOption()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, names);
    const Run result = runCli(args);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QVERIFY(result.out.startsWith("Usage: tarnwick-cli"));
    QVERIFY(result.out.endsWith('\n'));
    for (const QString& name : names) {
        QVERIFY2(result.out.contains(name.toUtf8()), qPrintable(name + u" in\n"_s + QString::fromUtf8(result.out)));
    }
    // Lines fit a terminal.
    for (const QByteArray& line : result.out.split('\n')) {
        // The width is counted in bytes, so a non-ASCII character uses more than one of the 80.
        QVERIFY2(line.size() <= 80, line.constData());
    }
}

void TestCliConventions::printsVersion()
{
    const Run result = runCli({u"--version"_s});
    QCOMPARE(result.exitCode, 0);
    // The whole output is exactly the program name, one space, the version and a newline.
    QCOMPARE(result.out, QByteArray("tarnwick-cli " TARNWICK_VERSION "\n"));
    // The compiled-in version must be three dot-separated numbers such as 1.2.3, with nothing
    // before or after.
    QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_s).match(QStringLiteral(TARNWICK_VERSION)).hasMatch());
}

void TestCliConventions::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    // Empty when the error belongs to the program rather than to one command.
    QTest::addColumn<QString>("command"); // the command whose usage is shown
    QTest::newRow("no command") << QStringList{} << QString();
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << QString();
    QTest::newRow("unknown option of the program") << QStringList{u"--frobnicate"_s} << QString();
    QTest::newRow("group without a command") << QStringList{u"rules"_s} << u"rules"_s;
    QTest::newRow("unknown command of a group") << QStringList{u"rules"_s, u"frobnicate"_s} << u"rules"_s;
    // Adds two rows for every command: an unknown option, and -o as the last word with no file
    // after it. For example, "rules train" gives the arguments rules train --frobnicate x and
    // rules train x -o.
    for (const QStringList& words : allCommands()) {
        const QString name = words.join(u' ');
        QTest::addRow("%s: unknown option", qPrintable(name)) << words + QStringList{u"--frobnicate"_s, u"x"_s} << name;
        QTest::addRow("%s: -o without its file", qPrintable(name)) << words + QStringList{u"x"_s, u"-o"_s} << name;
    }
    QTest::newRow("parse: no file") << QStringList{u"parse"_s} << u"parse"_s;
    QTest::newRow("parse: --guess with --layout")
        << QStringList{u"parse"_s, u"--guess"_s, u"--layout"_s, u"a.json"_s, u"b.csv"_s} << u"parse"_s;
    QTest::newRow("guess-layout: extra argument")
        << QStringList{u"guess-layout"_s, u"a.csv"_s, u"b.csv"_s} << u"guess-layout"_s;
    QTest::newRow("rules predict: no model") << QStringList{u"rules"_s, u"predict"_s} << u"rules predict"_s;
    QTest::newRow("dedupe: no committed list") << QStringList{u"dedupe"_s} << u"dedupe"_s;
    for (const QString& name : {u"export-csv"_s, u"totals"_s, u"categorize"_s}) {
        QTest::addRow("%s: extra argument", qPrintable(name)) << QStringList{name, u"a.json"_s, u"b.json"_s} << name;
    }
    QTest::newRow("rules train: extra argument")
        << QStringList{u"rules"_s, u"train"_s, u"a.json"_s, u"b.json"_s} << u"rules train"_s;
    // A flag that takes no value must refuse one written with "=".
    QTest::newRow("totals: a value for a flag") << QStringList{u"totals"_s, u"--include-all=maybe"_s} << u"totals"_s;
}

// A usage error gives exit status 2 and an empty standard output. Standard error starts with
// "tarnwick-cli: ", plus "command: " when a command is named, and holds a usage line on its own
// line. For "rules predict: no model" the prefix is "tarnwick-cli: rules predict: " and the usage
// text is "\nUsage: tarnwick-cli rules predict ".
void TestCliConventions::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    // The input would be read by a command that ran: none may.
    const Run result = runCli(args, sampleList());
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.out.isEmpty(), result.out.constData());
    const QString prefix = command.isEmpty() ? u"tarnwick-cli: "_s : u"tarnwick-cli: "_s + command + u": "_s;
    QVERIFY2(result.err.startsWith(prefix.toUtf8()), result.err.constData());
    const QString usage = u"\nUsage: tarnwick-cli "_s + (command.isEmpty() ? QString() : command + u' ');
    QVERIFY2(result.err.contains(usage.toUtf8()), result.err.constData());
}

// Each row is a command that is well formed but fails while running, which must give exit status 1
// rather than the usage status 2. The words MODEL and STATEMENT are replaced by paths in the
// test's temporary folder.
void TestCliConventions::outputFileIsReplacedOnlyOnSuccess_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("export-csv: not JSON") << QStringList{u"export-csv"_s} << QByteArray("{not json");
    QTest::newRow("totals: not an array") << QStringList{u"totals"_s} << QByteArray("{}");
    QTest::newRow("rules train: cut short") << QStringList{u"rules"_s, u"train"_s} << QByteArray("[{");
    QTest::newRow("categorize: no such file")
        << QStringList{u"categorize"_s, u"/nonexistent/list.json"_s} << QByteArray();
    QTest::newRow("rules predict: model not JSON")
        << QStringList{u"rules"_s, u"predict"_s, u"MODEL"_s, u"Coffee"_s} << QByteArray();
    // The first file's line is written before the second fails.
    QTest::newRow("parse: second file missing")
        << QStringList{u"parse"_s, u"STATEMENT"_s, u"/nonexistent/statement.csv"_s} << QByteArray();
}

// The model file holds text that is not JSON, so "rules predict" fails when it reads it; the
// statement file is valid, so parse succeeds on its first file.
void TestCliConventions::outputFileIsReplacedOnlyOnSuccess()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(u"model.json"_s), "{nope"));
    QVERIFY(writeFile(dir.filePath(u"statement.csv"_s), kStatement));
    args.replaceInStrings(u"MODEL"_s, dir.filePath(u"model.json"_s));
    args.replaceInStrings(u"STATEMENT"_s, dir.filePath(u"statement.csv"_s));
    // Listed before any run, so a file the command leaves behind shows up in the final comparison.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    // A file that was not there stays absent.
    const QString fresh = dir.filePath(u"fresh.out"_s);
    // -o goes after the command's own arguments, which also checks that options are accepted after
    // operands.
    Run result = runCli(args + QStringList{u"-o"_s, fresh}, input);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    // The error line names the command's first word, e.g. "tarnwick-cli: rules" for both rules
    // rows.
    QVERIFY2(result.err.startsWith(QByteArray(QByteArray("tarnwick-cli: ") + args.first().toUtf8())),
             result.err.constData());
    QVERIFY(!QFile::exists(fresh));

    // A file that was there keeps its bytes and its mode.
    const QString existing = dir.filePath(u"existing.out"_s);
    QVERIFY(writeFile(existing, "what was there\n"));
    // Mode 0600 is set so the check below can tell whether the file was replaced by one with a
    // different mode.
    QVERIFY(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    result = runCli(args + QStringList{u"--output"_s, existing}, input);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(existing), QByteArray("what was there\n"));
    // The per-user bits that Qt reports for the running user are masked off, so only the owner,
    // group and other bits are compared.
    QCOMPARE(QFile::permissions(existing) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // No temporary file is left behind.
    QStringList after = before + QStringList{u"existing.out"_s};
    // Sorted so the expected names line up with the listing order.
    after.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), after);
}

void TestCliConventions::outputFileOfSuccessHoldsWhatStandardOutputShows_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("parse") << QStringList{u"parse"_s, u"STATEMENT"_s} << QByteArray();
    QTest::newRow("export-csv") << QStringList{u"export-csv"_s} << sampleList();
    QTest::newRow("totals") << QStringList{u"totals"_s, u"--include-all"_s} << sampleList();
    QTest::newRow("categorize") << QStringList{u"categorize"_s, u"-"_s} << sampleList();
    QTest::newRow("rules predict") << QStringList{u"rules"_s, u"predict"_s, u"MODEL"_s, u"Coffee"_s, u"Tea"_s}
                                   << QByteArray();
}

// Trains a real model from sampleList so that "rules predict" can succeed, then runs each row
// twice. The first run prints to standard output; the second writes to a file that already exists,
// and must leave standard output empty.
void TestCliConventions::outputFileOfSuccessHoldsWhatStandardOutputShows()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run model = runCli({u"rules"_s, u"train"_s}, sampleList());
    QCOMPARE(model.exitCode, 0);
    QVERIFY(writeFile(dir.filePath(u"model.json"_s), model.out));
    QVERIFY(writeFile(dir.filePath(u"statement.csv"_s), kStatement));
    args.replaceInStrings(u"MODEL"_s, dir.filePath(u"model.json"_s));
    args.replaceInStrings(u"STATEMENT"_s, dir.filePath(u"statement.csv"_s));

    const Run shown = runCli(args, input);
    QCOMPARE(shown.exitCode, 0);
    QVERIFY(!shown.out.isEmpty());
    const QString path = dir.filePath(u"result.out"_s);
    // The old content is longer than any expected output, so a write that overwrote without
    // truncating would leave its tail behind and fail the comparison.
    QVERIFY(writeFile(path, "an older result that is longer than any new one would be, by far, ........"));
    // Mode 0640, so the test can tell whether the file's mode was kept when its content was
    // replaced.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    const Run written = runCli(args + QStringList{u"-o"_s, path}, input);
    QCOMPARE(written.exitCode, 0);
    QVERIFY(written.out.isEmpty());
    // The replaced file keeps the mode it had.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "parse" || tag == "categorize") {
        // Identifiers and load times differ from run to run; the shape does not.
        QCOMPARE(readFile(path).size(), shown.out.size());
    } else {
        QCOMPARE(readFile(path), shown.out);
    }
    // Only model.json, statement.csv and result.out may remain; any extra temporary file would
    // make the count larger.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestCliConventions::interruptedOutputLeavesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The trained model lets "rules predict" start and then wait for descriptions.
    const Run model = runCli({u"rules"_s, u"train"_s}, sampleList());
    QVERIFY(writeFile(dir.filePath(u"model.json"_s), model.out));
    const QString target = dir.filePath(u"predictions.jsonl"_s);
    QVERIFY(writeFile(target, "kept\n"));

    // Descriptions come from standard input, so the command waits with its temporary file open.
    QProcess process;
    process.start(QStringLiteral(TARNWICK_CLI),
                  {u"rules"_s, u"predict"_s, dir.filePath(u"model.json"_s), u"-o"_s, target});
    QVERIFY(process.waitForStarted());
    process.write("Coffee Shop\n");
    // A third file appears in the folder while the command runs; waiting for it ensures the signal
    // arrives while the output is partly written.
    QTRY_COMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // On Unix, terminate sends SIGTERM. The test then requires two things: the process must end by
    // the signal (CrashExit, not a normal exit), and the temporary file must be gone.
    process.terminate();
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"model.json"_s, u"predictions.jsonl"_s}));
    QCOMPARE(readFile(target), QByteArray("kept\n"));
}

// Writing to /dev/null succeeds with nothing on standard output, and the device must still exist
// afterwards.
void TestCliConventions::outputToDeviceAndMissingFolder()
{
    const Run device = runCli({u"totals"_s, u"-o"_s, u"/dev/null"_s}, sampleList());
    QCOMPARE(device.exitCode, 0);
    QVERIFY(device.out.isEmpty());
    QVERIFY(QFileInfo(u"/dev/null"_s).exists());

    // A write that fails is a failure, on standard output as in a file.
    const Run full = runCli({u"totals"_s, u"-o"_s, u"/dev/full"_s}, sampleList());
    QCOMPARE(full.exitCode, 1);
    QCOMPARE(full.err, QByteArray("tarnwick-cli: totals: cannot write the output: No space left on device\n"));
    QProcess toFull;
    // Here the tool's own standard output is /dev/full, so a failed write to standard output must
    // also give exit status 1.
    toFull.setStandardOutputFile(u"/dev/full"_s);
    toFull.start(QStringLiteral(TARNWICK_CLI), {u"export-csv"_s});
    toFull.write(sampleList());
    toFull.closeWriteChannel();
    QVERIFY(toFull.waitForFinished(60'000));
    QCOMPARE(toFull.exitCode(), 1);
    QVERIFY(toFull.readAllStandardError().startsWith("tarnwick-cli: export-csv: cannot write the output: "));

    // A folder that does not exist is reported on exactly one line that names the path.
    const Run missing = runCli({u"totals"_s, u"-o"_s, u"/nonexistent/folder/totals.json"_s}, sampleList());
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.startsWith("tarnwick-cli: totals: /nonexistent/folder/totals.json: "));
    QCOMPARE(missing.err.count('\n'), 1);
}

void TestCliConventions::inputFromFileOrStandardInput_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::newRow("export-csv") << QStringList{u"export-csv"_s};
    QTest::newRow("totals") << QStringList{u"totals"_s};
    QTest::newRow("rules train") << QStringList{u"rules"_s, u"train"_s};
}

// The same list is given by path, as "-" with standard input, and with no argument at all; the
// three outputs must match. A folder given as the input must fail with exit status 1 and one error
// line that names the command.
void TestCliConventions::inputFromFileOrStandardInput()
{
    QFETCH(QStringList, words);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.json"_s);
    QVERIFY(writeFile(path, sampleList()));
    const Run fromFile = runCli(words + QStringList{path});
    const Run fromDash = runCli(words + QStringList{u"-"_s}, sampleList());
    const Run fromNothing = runCli(words, sampleList());
    QCOMPARE(fromFile.exitCode, 0);
    QCOMPARE(fromDash.exitCode, 0);
    QCOMPARE(fromNothing.exitCode, 0);
    // The model records when it was exported.
    const QRegularExpression stamp(u"\"exportedAt\": \"[^\"]*\""_s);
    QCOMPARE(QString::fromUtf8(fromDash.out).remove(stamp), QString::fromUtf8(fromFile.out).remove(stamp));
    QCOMPARE(QString::fromUtf8(fromNothing.out).remove(stamp), QString::fromUtf8(fromFile.out).remove(stamp));

    const Run folder = runCli(words + QStringList{dir.path()});
    QCOMPARE(folder.exitCode, 1);
    QVERIFY2(folder.err.startsWith(QByteArray("tarnwick-cli: " + words.join(u' ').toUtf8() + ": ")),
             folder.err.constData());
    QCOMPARE(folder.err.count('\n'), 1);
}

// Gives parse three files: a FIFO named like a statement, a 300 MiB sparse file, and a valid
// statement. The first two must be refused without being read, and the valid one must still be
// parsed.
void TestCliConventions::parseRefusesFifoAndOversizedFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(u"statement.csv"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: the size is there, the bytes are not, and nothing may read them.
    const QString big = dir.filePath(u"huge.csv"_s);
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing extends the file without writing data. 300 MiB is 314,572,800 bytes, which is
        // over the 256 MiB (268,435,456-byte) limit checked below.
        QVERIFY(file.resize(300LL * 1024 * 1024));
    }
    const QString good = dir.filePath(u"good.csv"_s);
    QVERIFY(writeFile(good, kStatement));

    // No process writes to the FIFO: a reader that waited for one would never return.
    const Run result = runCli({u"parse"_s, fifo, big, good});
    // Any refused file makes the whole run exit with 1, even though the good file's output is
    // still printed.
    QCOMPARE(result.exitCode, 1);
    const QList<QByteArray> lines = result.out.split('\n');
    // One JSON line per file, in the order given, plus the empty piece that split returns after
    // the final newline.
    QCOMPARE(lines.size(), 4);
    const QJsonObject fifoLine = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(fifoLine.value(u"file"_s).toString(), fifo);
    QVERIFY(fifoLine.value(u"error"_s).toString().contains(u"not a regular file"_s));
    const QJsonObject bigLine = QJsonDocument::fromJson(lines[1]).object();
    QVERIFY(bigLine.value(u"error"_s).toString().contains(u"larger than 256 MiB"_s));
    QVERIFY(QJsonDocument::fromJson(lines[2]).object().contains(u"transactions"_s));
    // One line on standard error per refused file, naming it.
    const QString expected = u"tarnwick-cli: parse: "_s + fifo + u": not a regular file\n"_s +
                             u"tarnwick-cli: parse: "_s + big +
                             u": the file is larger than 256 MiB and is not read\n"_s;
    QCOMPARE(QString::fromUtf8(result.err), expected);
}

// "-" reads the statement from standard input, and the output line reports "-" as its file.
void TestCliConventions::parseReadsStandardInput()
{
    const Run csv = runCli({u"parse"_s, u"-"_s}, kStatement);
    QCOMPARE(csv.exitCode, 0);
    const QJsonObject line = QJsonDocument::fromJson(csv.out).object();
    QCOMPARE(line.value(u"file"_s).toString(), u"-"_s);
    QVERIFY(csv.out.contains("\"description\":\"Joe's Caf\xc3\xa9\""));

    const QByteArray pdf = readFile(QStringLiteral(TARNWICK_PDF_FIXTURE_DIR "/sectioned.pdf"));
    const Run fromPdf = runCli({u"parse"_s, u"-"_s}, pdf);
    const Run fromFile = runCli({u"parse"_s, QStringLiteral(TARNWICK_PDF_FIXTURE_DIR "/sectioned.pdf")});
    QCOMPARE(fromPdf.exitCode, 0);
    // The same records (identifiers aside) whether the PDF came by name or on standard input.
    const QRegularExpression ids(u"\"(id|dateAdded|file)\":\"[^\"]*\""_s);
    // A PDF read from standard input must give the same records as when it is read by path.
    QCOMPARE(QString::fromUtf8(fromPdf.out).remove(ids), QString::fromUtf8(fromFile.out).remove(ids));

    // Naming standard input twice is a run-time error with exit status 1, not a usage error.
    const Run twice = runCli({u"parse"_s, u"-"_s, u"-"_s}, kStatement);
    QCOMPARE(twice.exitCode, 1);
    QVERIFY(twice.err.startsWith("tarnwick-cli: parse: "));
}

// A damaged PDF makes the PDF library print diagnostics. Those must reach standard error only with
// --verbose, which is accepted before or after the command. Standard output and the exit code must
// not change with the flag.
void TestCliConventions::verboseLetsDiagnosticsThrough()
{
    const QString damaged = QStringLiteral(TARNWICK_PDF_FIXTURE_DIR "/truncated.pdf");
    const Run quiet = runCli({u"parse"_s, damaged});
    const Run verbose = runCli({u"--verbose"_s, u"parse"_s, damaged});
    const Run verboseAfter = runCli({u"parse"_s, damaged, u"--verbose"_s});
    const QRegularExpression ids(u"\"(id|dateAdded)\":\"[^\"]*\""_s);
    QCOMPARE(QString::fromUtf8(quiet.out).remove(ids), QString::fromUtf8(verbose.out).remove(ids));
    QCOMPARE(verbose.exitCode, quiet.exitCode);
    QVERIFY2(!quiet.err.contains("MuPDF"), quiet.err.constData());
    QVERIFY2(verbose.err.contains("MuPDF"), verbose.err.constData());
    QCOMPARE(verboseAfter.err, verbose.err);
    // The tool's own lines are printed either way.
    for (const QByteArray& line : quiet.err.split('\n')) {
        // Without --verbose, every non-empty line on standard error is one of the tool's own,
        // prefixed with the command.
        QVERIFY(line.isEmpty() || line.startsWith("tarnwick-cli: parse: "));
    }
}

// Descriptions given as arguments and as lines on standard input must give identical output, one
// line per description. The input's first line ends in CR LF, so the CR must be stripped before
// predicting. The é comes as a QString character in the arguments and as UTF-8 bytes on input.
void TestCliConventions::predictsDescriptionsFromStandardInput()
{
    QTemporaryDir dir;
    const Run model = runCli({u"rules"_s, u"train"_s}, sampleList());
    QVERIFY(writeFile(dir.filePath(u"model.json"_s), model.out));
    const Run fromArgs =
        runCli({u"rules"_s, u"predict"_s, dir.filePath(u"model.json"_s), u"Coffee Shop"_s, u"Caf\u00e9 & Bar"_s});
    const Run fromLines =
        runCli({u"rules"_s, u"predict"_s, dir.filePath(u"model.json"_s)}, "Coffee Shop\r\nCaf\xc3\xa9 & Bar\n");
    QCOMPARE(fromArgs.exitCode, 0);
    QCOMPARE(fromLines.exitCode, 0);
    QCOMPARE(fromLines.out, fromArgs.out);
    QCOMPARE(fromLines.out.count('\n'), 2);

    // With "-" as the model, the model and the descriptions would both come from standard input,
    // and the command fails with exit status 1.
    const Run bothOnInput = runCli({u"rules"_s, u"predict"_s, u"-"_s}, model.out);
    QCOMPARE(bothOnInput.exitCode, 1);
}

void TestCliConventions::manPageShowsEveryCommand()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // "cat" as the pager prints the page and returns instead of waiting for a key press.
    env.insert(u"MANPAGER"_s, u"cat"_s);
    // A fixed width makes line wrapping, and so the matched phrases, the same on every terminal.
    env.insert(u"MANWIDTH"_s, u"100"_s);
    const Run page = run(u"man"_s, {u"-l"_s, QStringLiteral(TARNWICK_CLI_MAN_PAGE)}, {}, env);
    QCOMPARE(page.exitCode, 0);
    QVERIFY2(page.err.isEmpty(), page.err.constData());
    // Overstruck bold text (x\bx) reads as plain text once the overstrikes are taken out.
    const QString text = QString::fromUtf8(page.out).remove(QRegularExpression(u".\b"_s));
    for (const QStringList& words : allCommands()) {
        // Each command must appear in a synopsis of the form "tarnwick-cli <words> [OPTIONS]".
        QVERIFY2(text.contains(u"tarnwick-cli "_s + words.join(u' ') + u" [OPTIONS]"_s), qPrintable(text));
    }
    for (const QString& needed : {u"--include-all"_s, u"--output FILE"_s, u"--verbose"_s, u"--version"_s,
                                  u"EXIT STATUS"_s, u"tarnwick-cli parse january.pdf"_s}) {
        QVERIFY2(text.contains(needed), qPrintable(needed));
    }
}

void TestCliConventions::completionCompletes_data()
{
    // A trailing space means a new, empty word is being completed, as in the "a group's commands"
    // row.
    QTest::addColumn<QString>("line"); // the words before the cursor, the last one being completed
    QTest::addColumn<QString>("expected");
    QTest::newRow("commands")
        << u"tarnwick-cli "_s
        << u"parse guess-layout export-csv dedupe imports totals recurring analytics rules categorize embed embeddings"_s;
    QTest::newRow("a command") << u"tarnwick-cli to"_s << u"totals"_s;
    QTest::newRow("a group's commands") << u"tarnwick-cli rules "_s << u"train predict"_s;
    QTest::newRow("after a program option") << u"tarnwick-cli --verbose rules p"_s << u"predict"_s;
    QTest::newRow("program options") << u"tarnwick-cli --ver"_s << u"--version --verbose"_s;
    QTest::newRow("a command's options") << u"tarnwick-cli totals --"_s
                                         << u"--include-all --output --help --verbose --version"_s;
    QTest::newRow("options of a group's command") << u"tarnwick-cli rules train --o"_s << u"--output"_s;
}

void TestCliConventions::completionCompletes()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // The script sources the completion file ($1) and prints its registration. It splits the line
    // ($2) into COMP_WORDS, adds an empty word when the line ends in a space, and points
    // COMP_CWORD at the last word. It then calls _tarnwick_cli and prints COMPREPLY. For
    // "tarnwick-cli rules " the words are (tarnwick-cli rules ''), with COMP_CWORD 2.
    const QString script = u"source \"$1\" && complete -p tarnwick-cli && read -ra COMP_WORDS <<< \"$2\" && "
                           "[[ $2 == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                           "_tarnwick_cli && echo \"${COMPREPLY[*]}\""_s;
    // The word after the script becomes $0, so the completion file and the line arrive as $1 and
    // $2.
    const Run result = run(u"bash"_s, {u"-c"_s, script, u"bash"_s, QStringLiteral(TARNWICK_CLI_COMPLETION), line});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QList<QByteArray> lines = result.out.split('\n');
    // The first output line is the registration: the function _tarnwick_cli, with filename
    // completion as the fallback.
    QCOMPARE(lines.value(0), QByteArray("complete -o filenames -F _tarnwick_cli tarnwick-cli"));
    QStringList completions = QString::fromUtf8(lines.value(1)).split(u' ', Qt::SkipEmptyParts);
    QStringList wanted = expected.split(u' ', Qt::SkipEmptyParts);
    // Only the list of commands must come in the given order; the other rows are compared as sets.
    if (QByteArray(QTest::currentDataTag()) != "commands") {
        completions.sort();
        wanted.sort();
    }
    QCOMPARE(completions, wanted);
}

QTEST_GUILESS_MAIN(TestCliConventions)
#include "TestCliConventions.moc"
