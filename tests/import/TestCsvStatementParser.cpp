/*
 * Tests for the statement CSV reader parseStatementCsv in its text, byte and streaming forms, and
 * for the export side: exportTransactionsCsv, formatFixed2, exportCsvHeading and
 * readExactCsvRecords. Most tests run text through parse(), which fixes the clock at kNow and logs
 * any failure, then check record counts, member order, dates, amounts, texts and the signFlipped
 * flag. Byte input is compared with the same bytes decoded by QString::fromUtf8, and streamed
 * records with listed ones. Exported text is read back to check that every field survives. Where
 * two runs must give equal records, ids come from a RandomBytes function that fills every
 * requested byte with zero.
 */
#include "core/Instant.h"
#include "import/CsvStatementParser.h"
#include "import/DateReader.h"
#include "import/ExactCsv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using core::Field;
using core::Transaction;

namespace {

// The parser stamps this time into dateAdded when a record has no readable date-added value.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

import::StatementResult parse(const QString& text){const core::FixedClock clock(kNow);
// A failure is logged and turned into an empty StatementResult, so a test that expects records
// fails on its counts.
auto result = import::parseStatementCsv(text, clock);
if (!result) {
    qWarning() << "unexpected failure:" << result.error();
    return {};
}
return std::move(result).value();
} // namespace

// UTC ISO text with milliseconds, the form every expected date string in these tests uses.
QString iso(qint64 ms)
{
    return core::formatIsoUtc(ms);
}

// The names of the record's members, in order.
QStringList members(const Transaction& t)
{
    // Member order is what the parser lays out, so tests compare these names to check both which
    // fields exist and their order.
    QStringList names;
    for (int i = 0; i < t.memberCount(); ++i) {
        names << core::fieldName(*t.member(i).field);
    }
    return names;
}

QString fixture(const char* name)
{
    // TARNWICK_TEST_DATA_DIR is a compile-time macro. A missing fixture stops the run with qFatal
    // rather than passing on empty text.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", name);
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestCsvStatementParser : public QObject
{
    Q_OBJECT
private slots:
    void refusesTooFewRecords_data();
    void refusesTooFewRecords();
    void findsHeader_data();
    void findsHeader();
    void mapsHeadingsAndOrder_data();
    void mapsHeadingsAndOrder();
    void appliesLayoutSigns_data();
    void appliesLayoutSigns();
    void flagsPositiveSpendingEvenWhenEmpty();
    void splitsQuotedCells();
    void shortRowLeavesFieldsAbsent();
    void dropsIncompleteRows();
    void fallsBackToDateAdded();
    void readsRepeatedDatesAsAlone();
    void keepsTextsOfLongStatements();
    void readsFixtures_data();
    void readsFixtures();
    void streamsTheRecordsItWouldList_data();
    void streamsTheRecordsItWouldList();
    void keepsEveryFieldOfBackups();
    void formatsFixedAmounts_data();
    void formatsFixedAmounts();
    void exportsExactText();
    void exportReadsBack();
    void exportReadsBackExactly_data();
    void exportReadsBackExactly();
    void onlyTheExactExportHeadingReadsExactly_data();
    void onlyTheExactExportHeadingReadsExactly();
    void readsExactCsvRecords_data();
    void readsExactCsvRecords();
    void readsBytesAsTheirDecodedText_data();
    void readsBytesAsTheirDecodedText();
    void survivesFuzzFindings_data();
    void survivesFuzzFindings();
};

// Each input lacks a data row after the header, and all of them must fail with the same message.
void TestCsvStatementParser::refusesTooFewRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // A byte-order mark and white-space lines count as no content at all.
    QTest::newRow("white space and byte-order mark") << "\uFEFF \n\t\r\n";
    QTest::newRow("header only") << "Date,Description,Amount";
    QTest::newRow("header and blank lines") << "Date,Description,Amount\n\n   \r\n\t\n";
}

void TestCsvStatementParser::refusesTooFewRecords()
{
    QFETCH(QString, text);
    const auto result = import::parseStatementCsv(text);
    QVERIFY(!result);
    QCOMPARE(result.error(), QStringLiteral("CSV file must contain at least a header row and one data row"));
}

void TestCsvStatementParser::findsHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("descriptions");

    // The title and blank lines above the headings are skipped.
    QTest::newRow("title and blank line above")
        << "Statement for Jane Doe\n\nDate,Description,Amount\n1/15/2024,Coffee,-4.50" << QStringList{u"Coffee"_s};
    QTest::newRow("heading case and blanks ignored")
        << "  DATE , Description ,AMOUNT\n1/15/2024,Coffee,-4.50" << QStringList{u"Coffee"_s};
    // Without a known heading no column maps to the date, so no row is kept and the result is
    // empty rather than an error.
    QTest::newRow("no known heading: nothing maps") << "Foo,Bar\n1/15/2024,Coffee" << QStringList{};
    // A heading on line 16 is too late: line 1 is the header and maps nothing.
    QTest::newRow("heading past fifteen lines")
        << QString(QStringLiteral("title\n").repeated(15) + QStringLiteral("Date,Description,Amount\n1/15/2024,X,1"))
        << QStringList{};
    // Fourteen title lines put the headings on line fifteen, the last line the header search still
    // reaches.
    QTest::newRow("heading on line fifteen")
        << QString(QStringLiteral("title\n").repeated(14) + QStringLiteral("Date,Description,Amount\n1/15/2024,X,1"))
        << QStringList{u"X"_s};
    // A posting-date heading alone gives no row a date, so every row is dropped.
    QTest::newRow("only posting date: no row has a date")
        << "Posting Date,Description,Amount\n1/15/2024,Coffee,-4.50" << QStringList{};
}

void TestCsvStatementParser::findsHeader()
{
    QFETCH(QString, text);
    QFETCH(QStringList, descriptions);
    QStringList got;
    for (const Transaction& t : parse(text).transactions) {
        got << t.description();
    }
    QCOMPARE(got, descriptions);
}

// Each row gives the text, the expected member names in order, and the date and date-added values
// as UTC ISO text.
void TestCsvStatementParser::mapsHeadingsAndOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("dateAdded");

    const QString now = iso(kNow);
    // The id comes first, then the mapped fields in heading order. Category and dateAdded, which
    // have no column, are appended last, and dateAdded defaults to kNow.
    QTest::newRow("defaults go last") << "Description,Date,Amount\nCoffee,1/15/2024,-4.5"
                                      << QStringList{u"id"_s,     u"description"_s, u"date"_s,
                                                     u"amount"_s, u"category"_s,    u"dateAdded"_s}
                                      << "2024-01-15T05:00:00.000Z" << now;
    // POST DATE fills dateAdded, which takes its column's place in the order instead of going
    // last.
    QTest::newRow("transaction date and post date")
        << "Transaction Date,POST DATE,Description,Amount,Category\n01/14/2024,01/16/2024,Coffee,-4.5,Dining"
        << QStringList{u"id"_s, u"date"_s, u"dateAdded"_s, u"description"_s, u"amount"_s, u"category"_s}
        << "2024-01-14T05:00:00.000Z"
        << "2024-01-16T05:00:00.000Z";
    // Date and Posted Date both map to date. The right-most value (01/20) wins, while the member
    // keeps the place of the first heading.
    QTest::newRow("right-most heading wins, first place kept")
        << "Date,Description,Posted Date,Amount\n01/14/2024,Coffee,01/20/2024,-4.5"
        << QStringList{u"id"_s, u"date"_s, u"description"_s, u"amount"_s, u"category"_s, u"dateAdded"_s}
        << "2024-01-20T05:00:00.000Z" << now;
    // Each of these headings maps to a text field, in heading order. Card No. maps to account and
    // Bank to institution.
    QTest::newRow("every text heading")
        << "Date,Name,Note,Account Name,Card No.,Bank,Month,Week,Reference Number,Transaction Amount\n"
           "2024-01-15,Coffee,memo,Visa,1234,Chase,Jan,3,R1,5"
        << QStringList{u"id"_s,       u"date"_s,          u"description"_s, u"accountDescription"_s,
                       u"account"_s,  u"accountNumber"_s, u"institution"_s, u"month"_s,
                       u"week"_s,     u"transactionId"_s, u"amount"_s,      u"category"_s,
                       u"dateAdded"_s}
        << "2024-01-15T05:00:00.000Z" << now;
    // An unreadable Date Added cell still gives dateAdded its column's place, with the value kNow.
    QTest::newRow("unreadable date added becomes now")
        << "Date,Date Added,Description,Amount\n2024-01-15,someday,Coffee,1"
        << QStringList{u"id"_s, u"date"_s, u"dateAdded"_s, u"description"_s, u"amount"_s, u"category"_s}
        << "2024-01-15T05:00:00.000Z" << now;
}

void TestCsvStatementParser::mapsHeadingsAndOrder()
{
    QFETCH(QString, text);
    QFETCH(QStringList, order);
    QFETCH(QString, date);
    QFETCH(QString, dateAdded);
    const auto result = parse(text);
    QCOMPARE(result.transactions.size(), 1);
    const Transaction& t = result.transactions.first();
    QCOMPARE(members(t), order);
    // Ids are generated, not read, and are 21 characters long.
    QCOMPARE(t.id().size(), 21);
    QCOMPARE(iso(t.date()), date);
    QCOMPARE(iso(t.dateAdded()), dateAdded);
    // Category is never left empty, even when no column holds one.
    QVERIFY(!t.category().isEmpty());
}

void TestCsvStatementParser::appliesLayoutSigns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<bool>("signFlipped");

    // Amounts are read as printed, and parentheses mean a negative value: (3.00) gives -3.
    QTest::newRow("plain amounts as printed")
        << "Date,Description,Amount\n1/1/2024,A,-4.50\n1/2/2024,B,(3.00)\n1/3/2024,C,12" << QList<double>{-4.5, -3, 12}
        << false;
    // Debits become negative and credits positive. A zero credit does not override a debit, and
    // the quoted "1,000.00" keeps its grouping comma.
    QTest::newRow("debit/credit pair")
        << "Date,Description,Debit,Credit\n1/1/2024,A,25,0\n1/2/2024,B,,10\n1/3/2024,C,\"1,000.00\","
        << QList<double>{-25, 10, -1000} << false;
    // Some exports print payments as negative credits, others negative debits: the column decides.
    QTest::newRow("negative credit is money in")
        << "Date,Description,Debit,Credit\n1/1/2024,Payment,,-250.00\n1/2/2024,Fee,-12.00," << QList<double>{250, -12}
        << false;
    // Purchases/Adjustments counts as the debit side and Payments/Credits as the credit side.
    QTest::newRow("purchases/payments pair")
        << "Date,Description,Purchases/Adjustments,Payments/Credits\n1/1/2024,A,15.49,\n1/2/2024,B,,-120.00"
        << QList<double>{-15.49, 120} << false;
    // A Trans. Date heading together with a Category heading marks a card export that prints
    // spending as positive, so every amount is negated and signFlipped is set.
    QTest::newRow("positive spending negated")
        << "Trans. Date,Description,Amount,Category\n1/1/2024,Gas,38.20,Auto\n1/2/2024,Payment,-300.00,"
        << QList<double>{-38.2, 300} << true;
    // The card layout is known by its category column; without one the amounts are as printed.
    QTest::newRow("trans. date without category keeps signs")
        << "Trans. Date,Description,Amount\n1/1/2024,Gas,38.20\n1/2/2024,Payment,-300.00" << QList<double>{38.2, -300}
        << false;
    // With debit and credit columns present, the pair decides the amount, the Amount cell (99) is
    // ignored, and no sign flip is reported.
    QTest::newRow("pair wins over positive spending")
        << "Trans. Date,Description,Amount,Category,Debit,Credit\n1/1/2024,Gas,99,Auto,38.20," << QList<double>{-38.2}
        << false;
}

void TestCsvStatementParser::appliesLayoutSigns()
{
    QFETCH(QString, text);
    QFETCH(QList<double>, amounts);
    QFETCH(bool, signFlipped);
    const auto result = parse(text);
    QList<double> got;
    for (const Transaction& t : result.transactions) {
        got << t.amount();
    }
    QCOMPARE(got, amounts);
    QCOMPARE(result.signFlipped, signFlipped);
}

void TestCsvStatementParser::flagsPositiveSpendingEvenWhenEmpty()
{
    // The sign rule is decided from the headings, so it is reported even though the only row has
    // no readable date.
    const auto result = parse(QStringLiteral("Trans. Date,Description,Amount,Category\nnot a date,Gas,38.20,Auto"));
    QVERIFY(result.transactions.isEmpty());
    QVERIFY(result.signFlipped);
}

void TestCsvStatementParser::splitsQuotedCells()
{
    // Doubled quotes inside a quoted cell are dropped here, and the quoted line break becomes a
    // space. A quote in the middle of a bare cell opens a quoted part whose comma stays in the
    // text. The empty quoted category falls back to "Uncategorized".
    const auto result = parse(QStringLiteral("Date,Description,Category,Amount\r\n"
                                             "1/15/2024,\"Joe's \"\"Best\"\", Inc.\r\nDowntown\",Dining,-4.50\r\n"
                                             "1/16/2024,Mixed\"quoted, part\"end,\"\",1"));
    QCOMPARE(result.transactions.size(), 2);
    QCOMPARE(result.transactions[0].description(), QStringLiteral("Joe's Best, Inc. Downtown"));
    QCOMPARE(result.transactions[0].category(), QStringLiteral("Dining"));
    QCOMPARE(result.transactions[0].amount(), -4.5);
    QCOMPARE(result.transactions[1].description(), QStringLiteral("Mixedquoted, partend"));
    QCOMPARE(result.transactions[1].category(), QStringLiteral("Uncategorized"));
}

void TestCsvStatementParser::shortRowLeavesFieldsAbsent()
{
    // Row 1 ends before Account, row 2 has empty trailing cells, row 3 has no amount cell, and the
    // repeated heading line has no readable date, so two records are kept.
    const auto result = parse(QStringLiteral("Date,Description,Amount,Account,Memo\n"
                                             "1/15/2024,Coffee,-4\n"
                                             "1/16/2024,Tea,-3,,\n"
                                             "1/17/2024,Cake\n"
                                             "Date,Description,Debit,Credit\n"));
    QCOMPARE(result.transactions.size(), 2);
    // Cells past the end of a short row leave their fields out entirely, rather than empty.
    QVERIFY(!result.transactions[0].has(Field::Account));
    QVERIFY(!result.transactions[0].has(Field::AccountDescription));
    // Present but empty.
    QVERIFY(result.transactions[1].has(Field::Account));
    QVERIFY(result.transactions[1].account().isEmpty());

    // In a pair layout a short row still gets its amount, after the mapped fields.
    const auto pair = parse(QStringLiteral("Date,Description,Credit,Debit,Memo\n1/15/2024,Refund,5"));
    QCOMPARE(pair.transactions.size(), 1);
    QCOMPARE(pair.transactions[0].amount(), 5.0);
    QCOMPARE(members(pair.transactions[0]),
             (QStringList{u"id"_s, u"date"_s, u"description"_s, u"amount"_s, u"category"_s, u"dateAdded"_s}));
}

void TestCsvStatementParser::dropsIncompleteRows()
{
    const auto result = parse(QStringLiteral("Date,Description,Amount\n"
                                             "1/15/2024,,-4\n"          // no description
                                             "1/15/2024,Coffee\n"       // no amount cell
                                             "someday,Coffee,-4\n"      // unreadable date, no fallback
                                             "1/15/2024,Kept,junk\n")); // unreadable amount is 0
    // Missing descriptions, missing amount cells and unreadable dates drop a row, but an
    // unreadable amount is kept as 0.
    QCOMPARE(result.transactions.size(), 1);
    QCOMPARE(result.transactions[0].description(), QStringLiteral("Kept"));
    QCOMPARE(result.transactions[0].amount(), 0.0);
}

void TestCsvStatementParser::fallsBackToDateAdded()
{
    // Row 1's transaction date is unreadable, so its post date serves as both date and dateAdded.
    // Row 2 has no readable date in either column and is dropped.
    const auto result = parse(QStringLiteral("Transaction Date,Post Date,Description,Amount\n"
                                             "pending,01/16/2024,Coffee,-4.5\n"
                                             "pending,pending,Tea,-3\n"));
    QCOMPARE(result.transactions.size(), 1);
    QCOMPARE(iso(result.transactions[0].date()), QStringLiteral("2024-01-16T05:00:00.000Z"));
    QCOMPARE(result.transactions[0].dateAdded(), result.transactions[0].date());
}

// Dates recur on line after line and are remembered once read: every line, whichever of its two
// date columns it uses and however often its texts came before, must read as its texts read alone.
void TestCsvStatementParser::readsRepeatedDatesAsAlone()
{
    // Forms the parser may or may not read. The test does not say which. readDate, used on each
    // text alone, decides what every row should give.
    QStringList dates = {
        u"2024-01-15"_s,
        u"01/15/2024"_s,
        u"1/15/2024"_s,
        u"01/15/24"_s,
        u"2024/01/15"_s,
        u"Jan 15, 2024"_s,
        u"JAN 15 2024"_s,
        u"15-Jan-2024"_s,
        u"Feb 30, 2024"_s,
        u"2024-01-15T10:30:00Z"_s,
        u"2024-01-15T10:30"_s,
        u"1/15/2024 3:05 PM"_s,
        u"1/15/2024 3:05 AM"_s,
        u"3/10/2024 2:30 AM"_s,
        u"Mon Jan 15 2024 00:00:00 GMT-0500 (Eastern Standard Time)"_s,
        u"Mon Jan 15 2024 00:00:00 GMT-0500 (Eastern Standard Time, as the backup wrote it long ago)"_s,
        u"13/01/2024"_s,
        u"pending"_s,
    };
    // Years of days: more distinct dates than the reader first makes room for.
    for (int i = 0; i < 400; ++i) {
        // Every ninth day from 2015 onward adds 400 distinct dates on top of the fixed forms.
        dates.append(QDate(2015, 1, 1).addDays(i * 9).toString(u"M/d/yyyy"_s));
    }
    QString text = u"Date,Post Date,Description,Amount"_s;
    QList<std::pair<QString, QString>> rows;
    // Three passes give each text many times, in both columns and in different pairings. Pass 1
    // walks the list backwards, and each pass shifts the posted index, e.g. i = 2 in pass 1 uses
    // posted date 15.
    for (int pass = 0; pass < 3; ++pass) {
        for (qsizetype i = 0; i < dates.size(); ++i) {
            const QString& date = dates[pass == 1 ? dates.size() - 1 - i : i];
            const QString& posted = dates[(i * 7 + pass) % dates.size()];
            rows.append({date, posted});
            // Both dates are quoted, since forms such as "Jan 15, 2024" contain a comma.
            text += u"\n\""_s + date + u"\",\""_s + posted + u"\",Shop,-1"_s;
        }
    }
    const auto result = parse(text);
    qsizetype next = 0;
    for (const auto& [date, posted] : rows) {
        // The expected record: date from its own column, else from the posted one; dateAdded from
        // the posted column, else kNow. Rows where neither column reads are skipped here because
        // the parser drops them.
        const auto own = import::readDate(date);
        const auto added = import::readDate(posted);
        if (!own && !added) {
            continue;
        }
        QVERIFY(next < result.transactions.size());
        const Transaction& t = result.transactions[next++];
        QCOMPARE(t.date(), own ? *own : *added);
        QCOMPARE(t.dateAdded(), added ? *added : kNow);
    }
    // The parser must keep no record beyond the rows expected above.
    QCOMPARE(result.transactions.size(), next);
}

// Texts that recur are shared between records, up to a few thousand distinct ones per column; a
// statement with more, or with a column of unique texts, must still give every record its own.
void TestCsvStatementParser::keepsTextsOfLongStatements()
{
    // 20,000 lines with 6,000 distinct categories, a unique memo and a unique reference per line,
    // and descriptions that mix one repeated text with unique ones.
    constexpr int kLines = 20'000;
    QString text = u"Date,Description,Category,Memo,Reference,Amount"_s;
    const auto description = [](int i) -> QString {
        // i = 0, 1, 2 give "COFFEE SHOP", "Shop #1" and "Shop #"; the last looks like a prefix of
        // the unique texts.
        return i % 3 == 0 ? u"COFFEE SHOP"_s : i % 3 == 1 ? u"Shop #"_s + QString::number(i) : u"Shop #"_s;
    };
    const auto category = [](int i) -> QString { return u"Group "_s + QString::number(i % 6'000); };
    const auto memo = [](int i) -> QString { return u"note "_s + QString::number(i); };
    for (int i = 0; i < kLines; ++i) {
        text += u"\n2024-01-15,\""_s + description(i) + u"\","_s + category(i) + u","_s + memo(i) + u",REF"_s +
                QString::number(i) + u",-1"_s;
    }
    const auto result = parse(text);
    // Each record must keep its own texts in every column, whether shared or unique.
    QCOMPARE(result.transactions.size(), kLines);
    for (int i = 0; i < kLines; ++i) {
        const Transaction& t = result.transactions[i];
        QCOMPARE(t.description(), description(i));
        QCOMPARE(t.category(), category(i));
        QCOMPARE(t.accountDescription(), memo(i));
        QCOMPARE(t.transactionId(), u"REF"_s + QString::number(i));
    }
}

void TestCsvStatementParser::readsFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QList<double>>("amounts");
    QTest::addColumn<bool>("signFlipped");

    // Each fixture file is listed with its expected descriptions, amounts and sign flag.
    QTest::newRow("card export with CRLF")
        << "card-plain.csv" << QStringList{u"STARBUCKS STORE 123"_s, u"AMAZON.COM, INC"_s, u"Payment Thank You"_s}
        << QList<double>{-5.75, -42.10, 500} << false;
    QTest::newRow("bank debit/credit") << "debit-credit.csv"
                                       << QStringList{u"Grocery Mart"_s, u"Payroll"_s, u"Card payment"_s,
                                                      u"Refund reversal"_s}
                                       << QList<double>{-54.2, 2500, 250, -12} << false;
    QTest::newRow("positive spending") << "positive-spending.csv"
                                       << QStringList{u"SHELL OIL 5744"_s, u"INTERNET PAYMENT - THANK YOU"_s}
                                       << QList<double>{-38.2, 300} << true;
    QTest::newRow("purchases/payments") << "purchases-payments.csv"
                                        << QStringList{u"NETFLIX.COM"_s, u"AUTOPAY PAYMENT"_s}
                                        << QList<double>{-15.49, 120} << false;
    QTest::newRow("byte-order mark and title lines")
        << "title-lines.csv" << QStringList{u"Joe's Best Coffee, Inc. Downtown"_s, u"Bookshop"_s}
        << QList<double>{-4.5, 1204} << false;
}

void TestCsvStatementParser::readsFixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, descriptions);
    QFETCH(QList<double>, amounts);
    QFETCH(bool, signFlipped);
    // The name goes through Latin-1 because fixture() takes a C string.
    const auto result = parse(fixture(file.toLatin1().constData()));
    QStringList gotDescriptions;
    QList<double> gotAmounts;
    for (const Transaction& t : result.transactions) {
        gotDescriptions << t.description();
        gotAmounts << t.amount();
    }
    QCOMPARE(gotDescriptions, descriptions);
    QCOMPARE(gotAmounts, amounts);
    QCOMPARE(result.signFlipped, signFlipped);
}

void TestCsvStatementParser::streamsTheRecordsItWouldList_data()
{
    // Reuses the fixture rows and adds one inline file whose only row has no readable date but
    // whose headings still set the sign flip.
    readsFixtures_data();
    QTest::newRow("rows all dropped, sign rule known") << "" << QStringList() << QList<double>() << true;
}

void TestCsvStatementParser::streamsTheRecordsItWouldList()
{
    QFETCH(QString, file);
    QFETCH(bool, signFlipped);
    // An empty file name stands for the inline bytes; the fixtures are read as text and sent as
    // UTF-8.
    const QByteArray bytes = file.isEmpty()
                                 ? QByteArray("Trans. Date,Description,Amount,Category\nnot a date,Coffee,4.5,Food\n")
                                 : fixture(file.toLatin1().constData()).toUtf8();
    const core::FixedClock clock(kNow);
    // Both runs take their ids from these bytes, so listed and streamed records can compare equal.
    const core::RandomBytes zeros = [](quint8* out, qsizetype count) { std::fill_n(out, count, 0); };
    const auto listed = import::parseStatementCsv(QByteArrayView(bytes), clock, zeros);
    QVERIFY(listed);

    core::TransactionList streamed;
    QList<bool> flagsSeen;
    // In the streaming form each record is handed to the callback with the result so far, and the
    // returned result holds no records.
    const auto result = import::parseStatementCsv(
        QByteArrayView(bytes),
        [&](const import::StatementResult& soFar, core::Transaction&& record) {
            flagsSeen << soFar.signFlipped;
            streamed.append(std::move(record));
        },
        clock, zeros);
    QVERIFY(result);
    QVERIFY(result->transactions.isEmpty());
    QCOMPARE(streamed, listed->transactions);
    QCOMPARE(result->signFlipped, signFlipped);
    // signFlipped is already final when the first record is handed over, not only at the end.
    QCOMPARE(flagsSeen, QList<bool>(streamed.size(), signFlipped));
    QCOMPARE(result->noLinesReason, listed->noLinesReason);
    // noLinesReason is set exactly when no record came out.
    QCOMPARE(result->noLinesReason.isEmpty(), !streamed.isEmpty());
}

void TestCsvStatementParser::keepsEveryFieldOfBackups()
{
    // A transactions backup names its columns after the record's fields.
    const auto result = parse(fixture("backup.csv"));
    QCOMPARE(result.transactions.size(), 1);
    const Transaction& t = result.transactions.first();
    // The backup's own id is not kept; every record read gets a new one.
    QVERIFY(t.id() != QStringLiteral("Abc123"));
    QCOMPARE(members(t), (QStringList{u"id"_s, u"date"_s, u"description"_s, u"category"_s, u"amount"_s, u"account"_s,
                                      u"accountNumber"_s, u"institution"_s, u"month"_s, u"week"_s, u"transactionId"_s,
                                      u"accountDescription"_s, u"dateAdded"_s}));
    QCOMPARE(iso(t.date()), QStringLiteral("2024-01-15T05:00:00.000Z"));
    QCOMPARE(t.accountNumber(), QStringLiteral("1234"));
    QCOMPARE(t.transactionId(), QStringLiteral("TX-9"));
    QCOMPARE(t.accountDescription(), QStringLiteral("card purchase"));
    // A backup's date-added value keeps its time of day, unlike a plain date.
    QCOMPARE(iso(t.dateAdded()), QStringLiteral("2024-01-16T14:30:00.000Z"));
}

void TestCsvStatementParser::formatsFixedAmounts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // formatFixed2 rounds the double's exact binary value: 1.005 and 2.675 lie just below their
    // halves and round down, while 0.125 and -10.375 are exact halves and round away from zero.
    QTest::newRow("pads") << 1234.5 << "1234.50";
    QTest::newRow("zero") << 0.0 << "0.00";
    // Negative zero prints without a sign, but a small negative value that rounds to zero keeps
    // its minus sign.
    QTest::newRow("negative zero") << -0.0 << "0.00";
    QTest::newRow("tiny negative keeps sign") << -0.001 << "-0.00";
    QTest::newRow("binary value below half") << 1.005 << "1.00";
    QTest::newRow("binary value below half 2") << 2.675 << "2.67";
    QTest::newRow("exact half rounds up") << 0.125 << "0.13";
    QTest::newRow("exact negative half") << -10.375 << "-10.38";
    // Large values print in exponent form rather than as fixed digits.
    QTest::newRow("huge") << 1e21 << "1e+21";
}

void TestCsvStatementParser::formatsFixedAmounts()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(import::formatFixed2(value), text);
}

namespace {
// Record a holds quotes, a comma and a line feed in texts that need quoting. Record b sets the
// other text fields and has no dateAdded.
core::TransactionList exportSample()
{
    Transaction a;
    a.setId(QStringLiteral("id-a"))
        .setDate(1'705'294'800'000) // 2024-01-15T05:00:00Z
        .setDescription(QStringLiteral("Joe's \"Best\", Inc."))
        .setCategory(QStringLiteral("Food, Dining"))
        .setAmount(-4.5)
        .setAccountNumber(QStringLiteral("1234"))
        .setTransactionId(QStringLiteral("T\n1"))
        .setDateAdded(1'705'363'199'000); // 2024-01-15T23:59:59Z
    Transaction b;
    b.setId(QStringLiteral("id-b"))
        .setDate(1'704'085'200'000) // 2024-01-01T05:00:00Z
        .setDescription(QStringLiteral("Payroll"))
        .setCategory(QStringLiteral("Income"))
        .setAmount(2500)
        .setAccount(QStringLiteral("Checking"))
        .setInstitution(QStringLiteral("Bank \"X\""))
        .setMonth(QStringLiteral("2024-01"))
        .setWeek(QStringLiteral("1"))
        .setAccountDescription(QStringLiteral("direct deposit"));
    return {a, b};
}
} // namespace

void TestCsvStatementParser::exportsExactText()
{
    // Dates export as local days, so a's date-added time is lost. The description is always
    // quoted, other cells only when needed, and quotes are doubled. Amounts have two decimals,
    // absent fields give empty cells, and the last line has no line break.
    QCOMPARE(import::exportTransactionsCsv(exportSample()),
             QStringLiteral("Date,Description,Category,Amount,Account,Account #,Institution,Month,Week,"
                            "Transaction ID,Account Description,Date Added\n"
                            "2024-01-15,\"Joe's \"\"Best\"\", Inc.\",\"Food, Dining\",-4.50,,1234,,,,\"T\n1\",,"
                            "2024-01-15\n"
                            "2024-01-01,\"Payroll\",Income,2500.00,Checking,,\"Bank \"\"X\"\"\",2024-01,1,,"
                            "direct deposit,"));
    // An empty list exports the heading line alone.
    QCOMPARE(import::exportTransactionsCsv({}),
             QStringLiteral("Date,Description,Category,Amount,Account,Account #,Institution,Month,Week,"
                            "Transaction ID,Account Description,Date Added"));
}

void TestCsvStatementParser::exportReadsBack()
{
    const core::TransactionList original = exportSample();
    // Reading the export back runs it through the statement parser with the clock at kNow.
    const auto result = parse(import::exportTransactionsCsv(original));
    QCOMPARE(result.transactions.size(), 2);
    const Transaction& a = result.transactions[0];
    // A new id replaces "id-a" on reading.
    QVERIFY(a.id() != QStringLiteral("id-a"));
    QCOMPARE(iso(a.date()), QStringLiteral("2024-01-15T05:00:00.000Z"));
    QCOMPARE(a.description(), QStringLiteral("Joe's \"Best\", Inc."));
    QCOMPARE(a.category(), QStringLiteral("Food, Dining"));
    QCOMPARE(a.amount(), -4.5);
    QCOMPARE(a.accountNumber(), QStringLiteral("1234"));
    QCOMPARE(a.transactionId(), QStringLiteral("T\n1"));
    // Only the day was exported, so date-added comes back as that day's start, not 23:59:59.
    QCOMPARE(iso(a.dateAdded()), QStringLiteral("2024-01-15T05:00:00.000Z"));
    const Transaction& b = result.transactions[1];
    QCOMPARE(b.amount(), 2500.0);
    QCOMPARE(b.account(), QStringLiteral("Checking"));
    QCOMPARE(b.institution(), QStringLiteral("Bank \"X\""));
    QCOMPARE(b.month(), QStringLiteral("2024-01"));
    QCOMPARE(b.week(), QStringLiteral("1"));
    QCOMPARE(b.accountDescription(), QStringLiteral("direct deposit"));
    QCOMPARE(b.dateAdded(), kNow); // exported empty, stamped on reading
}

void TestCsvStatementParser::exportReadsBackExactly_data()
{
    // Texts that need quoting or keeping exactly: quotes, commas, each kind of line break, blanks
    // at the ends, non-ASCII letters and the empty text.
    QTest::addColumn<QString>("text");
    QTest::newRow("double quotes") << u"IOF de \"Leupay.Eu\" & Whoelse"_s;
    QTest::newRow("quote first and last") << u"\"Quoted\""_s;
    QTest::newRow("lone quote") << u"\""_s;
    QTest::newRow("commas") << u"Corner Deli, Main St, Suite 5"_s;
    QTest::newRow("line feed") << u"Line one\nline two"_s;
    QTest::newRow("carriage return and line feed") << u"Line one\r\nline two"_s;
    QTest::newRow("lone carriage return") << u"a\rb"_s;
    QTest::newRow("blanks at both ends") << u"  Acme Market  "_s;
    QTest::newRow("tab and no-break space at the ends") << u"\tAcme\u00A0"_s;
    QTest::newRow("accents and ampersand") << u"Café Zoë & Søn, Málaga"_s;
    QTest::newRow("all at once") << u" \"a\",\r\nb\"\" "_s;
    QTest::newRow("empty") << QString();
}

// Every field the export form holds, each holding the text, comes back as it was written, through
// each way of reading a file.
void TestCsvStatementParser::exportReadsBackExactly()
{
    QFETCH(QString, text);
    Transaction t;
    // The text goes into every text field the export form holds, next to fixed date and amount
    // values.
    t.setId(u"id-a"_s).setDate(1'705'294'800'000).setDescription(text).setCategory(text).setAmount(-1234.56);
    for (const Field field : {Field::Account, Field::AccountNumber, Field::Institution, Field::Month, Field::Week,
                              Field::TransactionId, Field::AccountDescription}) {
        t.setText(field, text);
    }
    t.setDateAdded(1'705'381'200'000); // 2024-01-16, local midnight
    // A second record differs in description and amount, so the order of records is checked as
    // well.
    const core::TransactionList original{t, Transaction(t).setDescription(u"Second"_s).setAmount(7)};
    const QString exported = import::exportTransactionsCsv(original);
    const core::FixedClock clock(kNow);

    // The same export is read as text, as UTF-8 bytes, and as bytes through the streaming
    // callback.
    const auto fromText = import::parseStatementCsv(exported, clock);
    const auto fromBytes = import::parseStatementCsv(QByteArrayView(exported.toUtf8()), clock);
    core::TransactionList streamed;
    const auto fromStream = import::parseStatementCsv(
        QByteArrayView(exported.toUtf8()),
        [&streamed](const import::StatementResult&, Transaction&& record) { streamed.append(std::move(record)); },
        clock);
    QVERIFY(fromText && fromBytes && fromStream);
    for (const core::TransactionList& read : {fromText->transactions, fromBytes->transactions, streamed}) {
        QCOMPARE(read.size(), original.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            // A new identifier, and otherwise the same members in the same order.
            QCOMPARE(read[i].id().size(), 21);
            Transaction expected = original[i];
            // Ids are new on reading, so the expected record takes the read id before the whole
            // records are compared.
            expected.setId(read[i].id());
            QCOMPARE(members(read[i]), members(expected));
            for (const Field field :
                 {Field::Description, Field::Category, Field::Account, Field::AccountNumber, Field::Institution,
                  Field::Month, Field::Week, Field::TransactionId, Field::AccountDescription}) {
                QCOMPARE(read[i].text(field), expected.text(field));
            }
            QCOMPARE(read[i], expected);
        }
    }
}

// Only the export form's own heading line, exactly, is read by the plain CSV rules; a bank's file
// with nearly the same headings keeps the statement reader's.
void TestCsvStatementParser::onlyTheExactExportHeadingReadsExactly_data()
{
    // One row in the export column order, with doubled quotes and two blanks after a comma in the
    // description.
    const QString row = u"2024-01-15,\"Say \"\"cheese\"\",  now\",Food,-4.50,,,,,,,,2024-01-16"_s;
    const QString heading = import::exportCsvHeading();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    // The exact heading is read by plain CSV rules, so doubled quotes become one quote and the
    // blanks stay.
    QTest::newRow("the export form") << heading + u'\n' + row << u"Say \"cheese\",  now"_s;
    // A byte-order mark and CRLF line ends still count as the exact heading.
    QTest::newRow("with CRLF and a byte-order mark")
        << u"\uFEFF"_s + heading + u"\r\n"_s + row + u"\r\n"_s << u"Say \"cheese\",  now"_s;
    // Any other heading goes to the statement reader, which drops the quotes, as the expected "Say
    // cheese,  now" shows.
    QTest::newRow("headings in other case") << heading.toLower() + u'\n' + row << u"Say cheese,  now"_s;
    QTest::newRow("one more column") << heading + u",Extra\n"_s + row + u",x"_s << u"Say cheese,  now"_s;
    QTest::newRow("a title line above") << u"Export\n"_s + heading + u'\n' + row << u"Say cheese,  now"_s;
}

void TestCsvStatementParser::onlyTheExactExportHeadingReadsExactly()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    const auto result = parse(text);
    QCOMPARE(result.transactions.size(), 1);
    QCOMPARE(result.transactions.first().description(), description);
    QCOMPARE(result.transactions.first().amount(), -4.5);
}

void TestCsvStatementParser::readsExactCsvRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("records");
    // readExactCsvRecords returns one list of cells per record.
    QTest::newRow("doubled quotes are one") << u"\"a \"\"b\"\"\",c"_s << QList<QStringList>{{u"a \"b\""_s, u"c"_s}};
    QTest::newRow("quote inside a bare cell stays")
        << u"IOF de \"Leupay.Eu\",x"_s << QList<QStringList>{{u"IOF de \"Leupay.Eu\""_s, u"x"_s}};
    QTest::newRow("blanks are kept") << u" a ,\" b \""_s << QList<QStringList>{{u" a "_s, u" b "_s}};
    // A quote after a blank does not start a quoted cell, so the comma after b still splits.
    QTest::newRow("a quote after a blank opens nothing")
        << u"a, \"b, c\""_s << QList<QStringList>{{u"a"_s, u" \"b"_s, u" c\""_s}};
    QTest::newRow("line breaks inside quotes kept")
        << u"\"1\n2\r\n3\r4\",x\r\ny"_s << QList<QStringList>{{u"1\n2\r\n3\r4"_s, u"x"_s}, {u"y"_s}};
    // Blank lines give no record, but a line with a lone comma gives two empty cells and a quoted
    // empty cell gives one.
    QTest::newRow("blank lines skipped, empty cells kept")
        << u"a,\n\n\r\n,\n\"\"\n"_s << QList<QStringList>{{u"a"_s, QString()}, {QString(), QString()}, {QString()}};
    QTest::newRow("no line break at the end") << u"a\nb"_s << QList<QStringList>{{u"a"_s}, {u"b"_s}};
}

void TestCsvStatementParser::readsExactCsvRecords()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, records);
    const std::vector<QStringList> read = import::readExactCsvRecords(text);
    QCOMPARE(QList<QStringList>(read.begin(), read.end()), records);
}

void TestCsvStatementParser::readsBytesAsTheirDecodedText_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each input is well-formed or malformed UTF-8, with byte-order marks, unusual blanks,
    // cut-short or invalid sequences, or no content at all.
    QTest::newRow("plain") << QByteArray("Date,Description,Amount\n2024-01-05,Caf\xC3\xA9 Luna,-4.50\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "Date,Description,Amount\n2024-01-05,Shop,-1\n");
    QTest::newRow("two byte-order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                        "Date,Description,Amount\n2024-01-05,Shop,-1\n");
    QTest::newRow("no-break and ideographic spaces trimmed")
        << QByteArray("\xC2\xA0"
                      "Date,Description,Amount\r\n2024-01-05,\xE3\x80\x80Shop\xC2\xA0,-1\r\n\xE3\x80\x80");
    QTest::newRow("byte-order mark inside a cell")
        << QByteArray("Date,Description,Amount\n2024-01-05,\"Shop,\xEF\xBB\xBF"
                      "Annex\",-1\n2024-01-06,\xEF\xBB\xBF\xEF\xBB\xBF,-2\n");
    QTest::newRow("record of other white space only")
        << QByteArray("Date,Description,Amount\n\xE2\x80\xA8\xC2\xA0\n2024-01-05,Shop,-1");
    QTest::newRow("sequence cut short by a comma")
        << QByteArray("Date,Description,Amount\n2024-01-05,Shop\xE2\x82,-1\n2024-01-06,\xF0\x9F\x98,2");
    QTest::newRow("sequence cut short by a line break and a quote")
        << QByteArray("Date,Description,Amount\n2024-01-05,\"Sh\xE2\nop\xC3\",-1\n\xE2\x82");
    QTest::newRow("stray continuation and invalid bytes")
        << QByteArray("Date,Description,Amount\n2024-01-05,\x80\xBF\xFE\xFF\xC0\xAF,-1\n");
    QTest::newRow("surrogate and overlong encodings")
        << QByteArray("Date,Description,Amount\n2024-01-05,a\xED\xA0\x80\xE0\x80\xAF,-1\n");
    QTest::newRow("only malformed bytes") << QByteArray("\xC3\n\xE2\x82");
    QTest::newRow("empty") << QByteArray();
}

void TestCsvStatementParser::readsBytesAsTheirDecodedText()
{
    QFETCH(QByteArray, bytes);
    const core::FixedClock clock(kNow);
    const core::RandomBytes zeros = [](quint8* out, qsizetype count) { std::fill_n(out, count, 0); };
    // Reading the bytes must match decoding them with QString::fromUtf8 and reading that text,
    // including the error text on failure.
    const auto fromBytes = import::parseStatementCsv(QByteArrayView(bytes), clock, zeros);
    const auto fromText = import::parseStatementCsv(QString::fromUtf8(bytes), clock, zeros);
    QCOMPARE(fromBytes.ok(), fromText.ok());
    if (!fromText) {
        QCOMPARE(fromBytes.error(), fromText.error());
        return;
    }
    QCOMPARE(fromBytes->signFlipped, fromText->signFlipped);
    QCOMPARE(fromBytes->transactions.size(), fromText->transactions.size());
    for (qsizetype i = 0; i < fromText->transactions.size(); ++i) {
        QCOMPARE(fromBytes->transactions[i].description(), fromText->transactions[i].description());
        QVERIFY(fromBytes->transactions[i] == fromText->transactions[i]);
    }
}

// Inputs the fuzz target once failed on: both ways of reading them agree, and what they give reads
// back from the export form.
void TestCsvStatementParser::survivesFuzzFindings_data()
{
    QTest::addColumn<QString>("path");
    // One test row per file in the fuzz directory, sorted by name.
    const QDir dir(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/fuzz/csv"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
}

void TestCsvStatementParser::survivesFuzzFindings()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const core::FixedClock clock(kNow);
    const core::RandomBytes zeros = [](quint8* out, qsizetype count) { std::fill_n(out, count, 0); };
    const auto fromBytes = import::parseStatementCsv(QByteArrayView(bytes), clock, zeros);
    const auto fromText = import::parseStatementCsv(QString::fromUtf8(bytes), clock, zeros);
    QCOMPARE(fromBytes.ok(), fromText.ok());
    if (!fromText) {
        return;
    }
    // Byte and text reading must give equal records for every stored input.
    QVERIFY(fromBytes->transactions == fromText->transactions);
    // The records are exported and read again. An empty list exports only the heading, which is
    // refused, so success must match having records.
    const auto again = import::parseStatementCsv(import::exportTransactionsCsv(fromText->transactions), clock, zeros);
    QCOMPARE(again.ok(), !fromText->transactions.isEmpty());
    if (again) {
        QCOMPARE(again->transactions.size(), fromText->transactions.size());
    }
}

QTEST_APPLESS_MAIN(TestCsvStatementParser)
#include "TestCsvStatementParser.moc"
