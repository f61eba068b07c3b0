#include "CliRun.h"

#include <QFile>
#include <QTest>

namespace {

// list.json: three monthly charges of one merchant with a price rise, a grocery run, a card payment
// (left out of the figures), a line of the year before with "&" and accents, and income at an
// institution; times chosen so that New York's calendar decides the weekdays. The other files are
// the expected outputs, checked by hand.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/analysis/cli/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read fixture %s", name);
    }
    return file.readAll();
}

} // namespace

class TestCliAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
};

void TestCliAnalysis::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("recurring: the ids oldest first, the next charge, the price rise")
        << QStringList{QStringLiteral("recurring")} << fixture("list.json") << 0 << fixture("recurring.json");
    QTest::newRow("recurring: nothing repeats")
        << QStringList{QStringLiteral("recurring")} << QByteArray("[]") << 0 << QByteArray("[]\n");
    QTest::newRow("analytics: every member in order, the payment and the income left out")
        << QStringList{QStringLiteral("analytics")} << fixture("list.json") << 0 << fixture("analytics.json");
    QTest::newRow("analytics: one year") << QStringList{QStringLiteral("analytics"), QStringLiteral("--year"),
                                                        QStringLiteral("2023")}
                                         << fixture("list.json") << 0 << fixture("analytics-2023.json");
    // 03:00 UTC on 1 January is still New Year's Eve in New York.
    QTest::newRow("analytics: the local calendar decides the year")
        << QStringList{QStringLiteral("analytics")}
        << QByteArray(R"([{"id":"x","date":"2024-01-01T03:00:00.000Z","description":"Late dinner","category":"Food",)"
                      R"("amount":-40}])")
        << 0 << QByteArray();
    QTest::newRow("analytics: a year that is not four digits")
        << QStringList{QStringLiteral("analytics"), QStringLiteral("--year"), QStringLiteral("24")}
        << fixture("list.json") << 2 << QByteArray();
    QTest::newRow("recurring: not JSON") << QStringList{QStringLiteral("recurring")} << QByteArray("nope") << 1
                                         << QByteArray();
    QTest::newRow("analytics: not a list")
        << QStringList{QStringLiteral("analytics")} << QByteArray("{}") << 1 << QByteArray();
}

void TestCliAnalysis::commands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    const CliRun run = runCli(args, input, QStringLiteral("America/New_York"));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, status);
    const QByteArray& out = run.out;
    if (QByteArrayView(QTest::currentDataTag()).endsWith("decides the year")) {
        QVERIFY2(out.startsWith(R"({"yearOptions":["2023"],)"), out.constData());
        QVERIFY2(out.contains(R"("monthRows":[{"month":"2023-12","monthName":"Dec 2023",)"), out.constData());
        return;
    }
    QCOMPARE(out, output);
    if (status != 0) {
        QVERIFY(run.err.startsWith(QByteArray("tarnwick-cli: " + args.first().toUtf8() + ": ")));
    }
}

QTEST_GUILESS_MAIN(TestCliAnalysis)
#include "TestCliAnalysis.moc"
