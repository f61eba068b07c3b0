/*
 * Runs tarnwick-cli as a child process to test its rules model. `rules train` reads transactions
 * on stdin and prints an indented JSON record. `rules predict` reads that record from a file and
 * prints one JSON line per description, and `categorize` trains and fills uncategorized lines in
 * one call. Bad input must give exit status 1, empty stdout and a single stderr line starting with
 * the program name.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Sends `input` on stdin and closes the write channel. After 60 s it kills the process and returns
// a default `Run` with exit code -1; a crash also counts as -1.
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

// Builds one transaction as JSON text, with the dates in milliseconds.
QByteArray record(const char* id, const char* description, const char* category)
{
    return QByteArrayLiteral("{\"id\":\"") + id + "\",\"date\":1705294800000,\"description\":\"" + description +
           "\",\"category\":\"" + category + "\",\"amount\":-5,\"dateAdded\":1705294800000}";
}

// Five lines of one category and one uncategorised line.
QByteArray sample()
{
    // A category of "Uncategorized" is left out of training: the record below counts only the five
    // Food lines.
    return '[' + record("a", "Coffee Shop", "Food") + ',' + record("b", "Corner Bakery", "Food") + ',' +
           record("c", "Coffee Shop", "Food") + ',' + record("d", "Pizza Place", "Food") + ',' +
           record("e", "Grocer", "Food") + ',' + record("f", "Coffee House", "Uncategorized") + ']';
}

} // namespace

class TestCliRules : public QObject
{
    Q_OBJECT
private slots:
    void trainsAndPredicts();
    void categorizes();
    void refusesBadInput_data();
    void refusesBadInput();
};

void TestCliRules::trainsAndPredicts()
{
    const Run trained = runCli({u"rules"_s, u"train"_s}, sample());
    QCOMPARE(trained.exitCode, 0);
    // "coffee" counts 2 from the two "Coffee Shop" lines; "Coffee House" is not trained on.
    QVERIFY(trained.out.startsWith("{\n  \"categoryWordCounts\": {\n    \"Food\": {\n      \"coffee\": 2,"));
    QVERIFY(trained.out.contains("\"categoryCounts\": {\n    \"Food\": 5\n  },"));
    QVERIFY(trained.out.contains("\"totalDocuments\": 5,"));
    QVERIFY(trained.out.contains("\"version\": \"1.0\"\n}"));

    QTemporaryDir dir;
    const QString path = dir.filePath(u"model.json"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(trained.out);
    file.close();
    // Several descriptions can be predicted in one call. With only one category, even "the" gets
    // Food at 0.99.
    const Run predicted = runCli({u"rules"_s, u"predict"_s, path, u"Coffee Shop"_s, u"the"_s});
    QCOMPARE(predicted.exitCode, 0);
    QCOMPARE(predicted.out, QByteArray("{\"description\":\"Coffee Shop\",\"category\":\"Food\",\"confidence\":0.99}\n"
                                       "{\"description\":\"the\",\"category\":\"Food\",\"confidence\":0.99}\n"));
}

void TestCliRules::categorizes()
{
    const Run run = runCli({u"categorize"_s}, sample());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("\"description\":\"Coffee House\",\"category\":\"Food\""));
    // The output ends with the counters; the one uncategorized line is categorized.
    QVERIFY(run.out.endsWith(",\"categorized\":1,\"skipped\":0,\"failed\":[],\"trainingDataCount\":5}\n"));

    // Fewer than five categorised lines: every uncategorised line fails with the reason.
    const QByteArray few = '[' + record("a", "Coffee Shop", "Food") + ',' + record("b", "Tea", "") + ']';
    // The exit status is still 0 even though the line fails.
    const Run short_ = runCli({u"categorize"_s}, few);
    QCOMPARE(short_.exitCode, 0);
    // The failed entry repeats the transaction with its millisecond dates written as ISO text,
    // followed by a reason that gives the count of 1.
    QVERIFY(short_.out.contains(
        "\"skipped\":1,\"failed\":[{\"transaction\":{\"id\":\"b\",\"date\":\"2024-01-15T05:00:00.000Z\","
        "\"description\":\"Tea\",\"category\":\"\",\"amount\":-5,\"dateAdded\":\"2024-01-15T05:00:00.000Z\"},"
        "\"reason\":\"Need at least 5 categorized "
        "transactions to train model (currently have 1)\"}],\"trainingDataCount\":1}"));
}

void TestCliRules::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("modelFile");
    QTest::newRow("train: not JSON") << QStringList{u"rules"_s, u"train"_s} << QByteArray("[{") << QByteArray();
    QTest::newRow("categorize: not an array") << QStringList{u"categorize"_s} << QByteArray("{}") << QByteArray();
    // "MODEL" is a placeholder that the test replaces with the written file's path.
    QTest::newRow("predict: model not JSON")
        << QStringList{u"rules"_s, u"predict"_s, u"MODEL"_s, u"x"_s} << QByteArray() << QByteArray("{nope");
    QTest::newRow("predict: record without categoryCounts")
        << QStringList{u"rules"_s, u"predict"_s, u"MODEL"_s, u"x"_s} << QByteArray()
        << QByteArray("{\"categoryWordCounts\":{},\"vocabulary\":[],\"totalDocuments\":0}");
    // This row has no model text, so its missing path goes to the CLI as given.
    QTest::newRow("predict: no such file")
        << QStringList{u"rules"_s, u"predict"_s, u"/nonexistent/model.json"_s, u"x"_s} << QByteArray() << QByteArray();
}

void TestCliRules::refusesBadInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, modelFile);
    QTemporaryDir dir;
    if (!modelFile.isEmpty()) {
        QFile file(dir.filePath(u"model.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(modelFile);
        file.close();
        // Only rows with model text contain "MODEL", so the replace is reached only when the
        // placeholder exists.
        args.replace(args.indexOf(u"MODEL"_s), file.fileName());
    }
    const Run run = runCli(args, input);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY(run.err.startsWith("tarnwick-cli: "));
    // stderr must be exactly one line.
    QCOMPARE(run.err.count('\n'), 1);
}

// Uses the standard test main.
QTEST_MAIN(TestCliRules)
#include "TestCliRules.moc"
