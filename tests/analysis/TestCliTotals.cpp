/*
 * Runs the totals subcommand on JSON transaction lists and checks its exit status and output. A
 * data table compares exact output bytes for the default mode, for --include-all, for an empty
 * list and for two kinds of bad input. Other cases check three things: amounts past the double
 * range bring a warning, sums past it still yield valid JSON, and a multi-megabyte list piped on
 * standard input prints the same as the same list read from a file.
 */
#include "CliRun.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryFile>
#include <QTest>

namespace {

// One line at 23:30 New York time on 30 January (already 31 January in UTC), a card payment, income
// and an uncategorised purchase.
const QByteArray kList = R"([
 {"id":"a","date":"2024-01-31T04:30:00.000Z","description":"Coffee","category":"Food","amount":-4.5},
 {"id":"b","date":"2024-02-02T12:00:00.000Z","description":"Payment Thank You","category":"","amount":-100},
 {"id":"c","date":"2024-02-03T12:00:00.000Z","description":"Salary","category":"Income","amount":2000},
 {"id":"d","date":"2024-02-04T12:00:00.000Z","description":"Book","category":"","amount":-10.1}])";

} // namespace

class TestCliTotals : public QObject
{
    Q_OBJECT
private slots:
    void totals_data();
    void totals();
    void warnsOfRecordsNotReadInFull_data();
    void warnsOfRecordsNotReadInFull();
    void sumsBeyondTheLargestDoubleStayValidJson();
    void readsALongListFromAPipeAsFromAFile();
};

void TestCliTotals::totals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    // dateRange gives the first and last lines' own UTC instants, not local dates, so both
    // full-list rows share it.
    const QByteArray range = R"("dateRange":{"start":"2024-01-31T04:30:00.000Z","end":"2024-02-04T12:00:00.000Z"}})";
    // Line b has no category and a payment description, and it is left out. Spending is 10.1 + 4.5
    // = 14.6, so Uncategorized is 10.1 / 14.6 × 100 ≈ 69.178 percent. Income has one line with a
    // spending total of 0. Within a month, category keys follow the order in which lines first
    // appear: the salary comes before the book.
    QTest::newRow("payments left out")
        << QStringList{QStringLiteral("totals")} << kList << 0
        << QByteArray(
               R"({"byCategory":[{"category":"Uncategorized","total":10.1,"count":1,"percentage":69.17808219178082},)"
               R"({"category":"Food","total":4.5,"count":1,"percentage":30.82191780821918},)"
               R"({"category":"Income","total":0,"count":1,"percentage":0}],)"
               R"("byMonth":[{"month":"2024-01","total":4.5,"categories":{"Food":4.5}},)"
               R"({"month":"2024-02","total":10.1,"categories":{"Income":0,"Uncategorized":10.1}}],)"
               R"("totalSpending":14.6,)") +
               range + '\n';
    // With --include-all, the payment joins Uncategorized: 100 + 10.1 = 110.1 of 114.6, about
    // 96.07 percent. As the month's first line, it now leads that month's category keys.
    QTest::newRow("everything")
        << QStringList{QStringLiteral("totals"), QStringLiteral("--include-all")} << kList << 0
        << QByteArray(
               R"({"byCategory":[{"category":"Uncategorized","total":110.1,"count":2,"percentage":96.07329842931938},)"
               R"({"category":"Food","total":4.5,"count":1,"percentage":3.926701570680628},)"
               R"({"category":"Income","total":0,"count":1,"percentage":0}],)"
               R"("byMonth":[{"month":"2024-01","total":4.5,"categories":{"Food":4.5}},)"
               R"({"month":"2024-02","total":110.1,"categories":{"Uncategorized":110.1,"Income":0}}],)"
               R"("totalSpending":114.6,)") +
               range + '\n';
    // An empty list gives zero totals and a null dateRange, not an error.
    QTest::newRow("empty list") << QStringList{QStringLiteral("totals")} << QByteArray("[]") << 0
                                << QByteArray(R"({"byCategory":[],"byMonth":[],"totalSpending":0,"dateRange":null})"
                                              "\n");
    // An unknown option exits with status 2 and prints nothing on standard output.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("totals"), QStringLiteral("--all")} << kList << 2
                                    << QByteArray();
    // Input that is not JSON exits with status 1.
    QTest::newRow("not JSON") << QStringList{QStringLiteral("totals")} << QByteArray("nope") << 1 << QByteArray();
}

void TestCliTotals::totals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    const CliRun run = runCli(args, input, QStringLiteral("America/New_York"));
    // The process must have ended before its status and output are worth comparing.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, status);
    // Bytes are compared exactly, so member order, number formatting and the trailing newline all
    // matter.
    QCOMPARE(run.out, output);
}

void TestCliTotals::warnsOfRecordsNotReadInFull_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("totalSpending");
    // 1e309 is past the largest double, so lines a and b cannot be read in full. Only c's -2
    // counts, giving a total of 2.
    QTest::newRow("amount beyond the largest double")
        << QByteArray(
               R"([{"id":"a","date":"2024-02-01T12:00:00.000Z","description":"X","category":"C","amount":1e309},)"
               R"({"id":"b","date":"2024-02-01T12:00:00.000Z","description":"Y","category":"C","amount":-1e309},)"
               R"({"id":"c","date":"2024-02-01T12:00:00.000Z","description":"Z","category":"C","amount":-2}])")
        << QByteArray(R"("totalSpending":2,)");
    // A member name containing '#' makes the record count as not read in full, yet its amount of
    // -3 is still summed.
    QTest::newRow("member with a damaged name")
        << QByteArray(R"([{"id":"a","date":"2024-02-01T12:00:00.000Z","description":"X","category":"C",)"
                      R"("amount":-3,"dateAdded#x":"2024-02-01T12:00:00.000Z"}])")
        << QByteArray(R"("totalSpending":3,)");
}

void TestCliTotals::warnsOfRecordsNotReadInFull()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, totalSpending);
    const CliRun run = runCli({QStringLiteral("totals")}, input);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // Each case must warn on standard error and still exit with status 0.
    QVERIFY(run.err.contains("could not be read in full"));
    const QByteArray& output = run.out;
    QVERIFY2(output.contains(totalSpending), output.constData());
    // JSON has no Infinity or NaN literals, so either one in the output would make it invalid.
    QVERIFY2(!output.contains("Infinity") && !output.contains("NaN"), output.constData());
}

void TestCliTotals::sumsBeyondTheLargestDoubleStayValidJson()
{
    // Each amount is finite; their sum is not.
    const CliRun run =
        runCli({QStringLiteral("totals")},
               R"([{"id":"a","date":"2024-02-01T12:00:00.000Z","description":"X","category":"C","amount":-1e308},)"
               R"({"id":"b","date":"2024-03-01T12:00:00.000Z","description":"Y","category":"C","amount":-1e308}])");
    // Two amounts of -1e308 add up past the largest double, about 1.8e308, so a plain double sum
    // overflows.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QByteArray& output = run.out;
    QVERIFY2(!output.contains("Infinity") && !output.contains("NaN"), output.constData());
    // Parsing the whole output shows that it is valid JSON, not merely free of the two literals.
    QJsonParseError error{};
    QJsonDocument::fromJson(output, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, output.constData());
}

void TestCliTotals::readsALongListFromAPipeAsFromAFile()
{
    // Megabytes of input: more than one read from a pipe, whose size is not known in advance.
    QByteArray list = "[";
    // Months cycle from 1 to 9 by i % 9, and every line spends 1 in Food, so the Food row must
    // show a total and a count of 20000.
    for (int i = 0; i < 20000; ++i) {
        list += (i > 0 ? "," : "") + QByteArray(R"({"id":"line-)") + QByteArray::number(i) + R"(","date":"2024-0)" +
                QByteArray::number(1 + i % 9) +
                R"(-15T12:00:00.000Z","description":"A shop with a long name, number )" + QByteArray::number(i) +
                R"(","category":"Food","institution":"Bank","amount":-1})";
    }
    list += ']';
    // Makes sure the list is large enough to need several reads from a pipe.
    QVERIFY(list.size() > 3 * 1024 * 1024);
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(list), list.size());
    // Closing flushes the data so the tool sees every byte. The temporary file stays on disk until
    // the object is destroyed.
    file.close();

    // Both runs use UTC, so local dates cannot differ between them.
    const CliRun piped = runCli({QStringLiteral("totals")}, list, QStringLiteral("UTC"));
    QVERIFY(piped.finished);
    QCOMPARE(piped.exitCode, 0);
    QVERIFY2(piped.out.contains(R"({"category":"Food","total":20000,"count":20000,)"), piped.out.left(200).constData());
    // The named-file run gets empty standard input and must print byte for byte what the piped run
    // printed.
    const CliRun named = runCli({QStringLiteral("totals"), file.fileName()}, {}, QStringLiteral("UTC"));
    QVERIFY(named.finished);
    QCOMPARE(named.exitCode, 0);
    QCOMPARE(named.out, piped.out);
}

QTEST_GUILESS_MAIN(TestCliTotals)
#include "TestCliTotals.moc"
