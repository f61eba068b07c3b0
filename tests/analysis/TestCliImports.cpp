/*
 * Runs the command-line tool's dedupe and imports subcommands through runCli, feeding JSON on
 * standard input and in temporary files, and checks what they print. record writes one transaction
 * object as raw text. jsonLines parses output made of one JSON object per line, which is the form
 * that dedupe --explain and imports produce. Failures are checked by exit status and by the text
 * on standard error.
 */
#include "CliRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Joins the fields into JSON text without escaping, so no argument may hold a quote or backslash.
// amount goes in bare, so it must be a JSON number. Category and dateAdded are fixed, and
// accountNumber and transactionId appear only when given.
QByteArray record(const char* id, const char* date, const char* description, const char* amount,
                  const char* reference = nullptr, const char* accountNumber = nullptr)
{
    QByteArray r = QByteArrayLiteral("{\"id\":\"") + id + "\",\"date\":\"" + date + "\",\"description\":\"" +
                   description + "\",\"category\":\"Food\",\"amount\":" + amount;
    if (accountNumber) {
        r += QByteArrayLiteral(",\"accountNumber\":\"") + accountNumber + '"';
    }
    if (reference) {
        r += QByteArrayLiteral(",\"transactionId\":\"") + reference + '"';
    }
    return r + ",\"dateAdded\":\"2024-03-01T12:00:00.000Z\"}";
}

QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> objects;
    // Output ends in a newline, so the last piece of the split is empty and is skipped.
    for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty()) {
            objects << QJsonDocument::fromJson(line).object();
        }
    }
    return objects;
}

} // namespace

class TestCliImports : public QObject
{
    Q_OBJECT
private slots:
    void dedupeExplainsEachLine();
    void dedupeKeepsOnlyNewLines();
    void importsListsNewestFirst();
};

void TestCliImports::dedupeExplainsEachLine()
{
    QTemporaryDir dir;
    const QString committed = dir.filePath(u"committed.json"_s);
    QFile f(committed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write('[' + record("c1", "2024-03-01T17:00:00.000Z", "COFFEE", "-4.5") + ',' +
            record("c2", "2024-03-03T17:00:00.000Z", "GYM", "-30", "T2", "4821") + ']');
    f.close();
    // n1 matches c1's description and amount three hours later. n2 differs in text and amount but
    // shares c2's reference and account. n3 is new. n4 copies c2 except for the account.
    const QByteArray incoming = '[' + record("n1", "2024-03-01T20:00:00.000Z", "COFFEE", "-4.5") + ',' +
                                record("n2", "2024-03-20T17:00:00.000Z", "GYM MEMBERSHIP", "-35", "T2", "4821") + ',' +
                                record("n3", "2024-03-21T17:00:00.000Z", "BOOKS", "-12") + ',' +
                                record("n4", "2024-03-03T17:00:00.000Z", "GYM", "-30", "T2", "7390") + ']';
    // The zone fixes which local day each UTC instant falls on: 17:00 and 20:00 UTC fall on the
    // same New York day, so n1 and c1 share a date.
    const CliRun run = runCli({u"dedupe"_s, u"--explain"_s, committed}, incoming, u"America/New_York"_s);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QList<QJsonObject> lines = jsonLines(run.out);
    // With --explain, each incoming line gets one output line, kept or not, in input order.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0][u"kept"_s].toBool(), false);
    QCOMPARE(lines[0][u"reason"_s].toString(), u"sameDateDescriptionAmount"_s);
    QCOMPARE(lines[0][u"explanation"_s].toString(),
             u"same date, description and amount as a line already in your list"_s);
    QCOMPARE(lines[0][u"match"_s].toObject()[u"id"_s].toString(), u"c1"_s);
    QCOMPARE(lines[1][u"reason"_s].toString(), u"sameReferenceId"_s);
    QCOMPARE(lines[1][u"explanation"_s].toString(), u"same reference id as the line of Mar 3"_s);
    QCOMPARE(lines[1][u"match"_s].toObject()[u"id"_s].toString(), u"c2"_s);
    QCOMPARE(lines[2][u"kept"_s].toBool(), true);
    QCOMPARE(lines[2][u"line"_s].toObject()[u"id"_s].toString(), u"n3"_s);
    QVERIFY(!lines[2].contains(u"match"_s));
    // The same reference id from another account is another line.
    QCOMPARE(lines[3][u"kept"_s].toBool(), true);
    QCOMPARE(lines[3][u"explanation"_s].toString(), u"no line of the list from its account has its reference id"_s);
    QCOMPARE(lines[3][u"line"_s].toObject()[u"accountNumber"_s].toString(), u"7390"_s);
}

void TestCliImports::dedupeKeepsOnlyNewLines()
{
    QTemporaryDir dir;
    const QString committed = dir.filePath(u"committed.json"_s);
    QFile f(committed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write('[' + record("c1", "2024-03-01T17:00:00.000Z", "COFFEE", "-4.5") + ']');
    f.close();
    const CliRun run =
        runCli({u"dedupe"_s, committed}, '[' + record("n1", "2024-03-01T17:00:00.000Z", "COFFEE", "-4.5") + ',' +
                                             record("n2", "2024-03-02T17:00:00.000Z", "TEA", "-2") + ']');
    QCOMPARE(run.exitCode, 0);
    // Without --explain, the output is a single array holding only the kept incoming lines.
    const QJsonArray kept = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].toObject()[u"id"_s].toString(), u"n2"_s);
    // Both from standard input cannot be.
    const CliRun both = runCli({u"dedupe"_s, u"-"_s}, "[]");
    QCOMPARE(both.exitCode, 1);
    QVERIFY(both.err.startsWith("tarnwick-cli: dedupe: "));
}

void TestCliImports::importsListsNewestFirst()
{
    const QByteArray history =
        R"([{"id":"r1","importedAt":"2024-03-01T10:00:00.000Z","files":[{"name":"march.csv","size":120,)"
        R"("sha256":"ab","format":"CSV","layout":"signed amounts"}],"institution":"Chase",)"
        R"("counts":{"read":3,"duplicates":0,"added":3},"lines":[{"id":"a","category":"Food","description":"X"}]},)"
        R"({"id":"r2","importedAt":"2024-04-01T10:00:00.000Z","files":[],"institution":"",)"
        R"("counts":{"read":5,"duplicates":4,"added":1},"lines":[],"undoneAt":"2024-04-02T10:00:00.000Z"}])";
    const CliRun run = runCli({u"imports"_s}, history);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 2);
    // Imports are listed newest first by importedAt, although r2 comes second in the input.
    QCOMPARE(lines[0][u"id"_s].toString(), u"r2"_s);
    // undoneAt becomes a boolean, the counts object is flattened into top-level fields, and each
    // file entry is reduced to its name.
    QCOMPARE(lines[0][u"undone"_s].toBool(), true);
    QCOMPARE(lines[0][u"duplicates"_s].toInt(), 4);
    QCOMPARE(lines[1][u"files"_s].toArray().first().toString(), u"march.csv"_s);
    QCOMPARE(lines[1][u"institution"_s].toString(), u"Chase"_s);
    QCOMPARE(lines[1][u"added"_s].toInt(), 3);

    // An object where an array belongs fails with status 1 and exactly this message.
    const CliRun bad = runCli({u"imports"_s}, "{}");
    QCOMPARE(bad.exitCode, 1);
    QCOMPARE(bad.err, QByteArray("tarnwick-cli: imports: the import history is not a JSON array\n"));
}

QTEST_GUILESS_MAIN(TestCliImports)
#include "TestCliImports.moc"
