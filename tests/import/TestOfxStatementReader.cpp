/*
 * Checks the OFX statement reader from bytes to records: parse runs import::parseOfxStatement
 * under a FixedClock, and readOfxDay, readOfxAmount and describeLine are also called directly.
 * Input comes either from fixture files in the test data directory or from sgmlStatement, which
 * wraps STMTTRN text in a minimal SGML bank statement. Every parsed record is turned into one
 * pipe-joined line by summary, so a single QCOMPARE checks both the order of the records and each
 * of their fields. Each slot with a _data partner runs once per row, and the row's columns are
 * read back with QFETCH.
 */
#include "core/LocalTime.h"
#include "import/OfxStatementReader.h"

#include <QDate>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fed to every FixedClock here, so each record's dateAdded equals this value, as
// buildsRecordsInFieldOrder checks.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

// Reads a whole fixture by file name; qFatal ends the entire test run rather than failing a single
// row, so a missing file cannot pass unnoticed.
QByteArray fixture(const QString& name)
{
    // The build must define the directory macro as a string literal, because it is joined to the
    // path suffix by literal concatenation.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/ofx/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// A fixed clock makes dateAdded, and anything else the reader takes from the clock, the same on
// every run.
core::Result<import::StatementResult> parse(const QByteArray& bytes)
{
    const core::FixedClock clock(kNow);
    return import::parseOfxStatement(bytes, clock);
}

// One line as "day|amount|description|account number|institution|FITID".
QString summary(const core::Transaction& t)
{
    // The amount is printed with two decimals, so an amount of 1250 shows as -1250.00 or 1250.00;
    // an empty field still leaves its bars, as in "1234||INT-APR" for a line with no institution.
    return QStringList{core::localIsoDay(t.date()),
                       QString::number(t.amount(), 'f', 2),
                       t.description(),
                       t.accountNumber(),
                       t.institution(),
                       t.transactionId()}
        .join(u'|');
}

// Keeps the reader's record order, so the expected lists also check that order.
QStringList summaries(const import::StatementResult& result)
{
    QStringList lines;
    for (const auto& t : result.transactions) {
        lines << summary(t);
    }
    return lines;
}

// A bank statement around the given STMTTRN aggregates, in SGML with a 1252 header.
QByteArray sgmlStatement(const QByteArray& lines)
{
    // Leaf elements are left unclosed in SGML style, the sign-on STATUS code is 0, and the account
    // number is 9; the given lines go in verbatim between the BANKTRANLIST tags, so an empty
    // argument gives a statement with no lines.
    return "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nENCODING:USASCII\nCHARSET:1252\n\n<OFX><SIGNONMSGSRSV1><SONRS>"
           "<STATUS><CODE>0<SEVERITY>INFO</STATUS></SONRS></SIGNONMSGSRSV1><BANKMSGSRSV1><STMTTRNRS><STMTRS>"
           "<BANKACCTFROM><ACCTID>9</BANKACCTFROM><BANKTRANLIST>" +
           lines + "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestOfxStatementReader : public QObject
{
    Q_OBJECT
private slots:
    void readsDialects_data();
    void readsDialects();
    void keepsTheDayDtpostedWrites();
    void readsDays_data();
    void readsDays();
    void readsAmounts_data();
    void readsAmounts();
    void describesLines_data();
    void describesLines();
    void describesLinesWithoutName_data();
    void describesLinesWithoutName();
    void decodesText_data();
    void decodesText();
    void leavesOutTradesOfInvestmentStatements();
    void refuses_data();
    void refuses();
    void reportsAnEmptyStatement();
    void buildsRecordsInFieldOrder();
};

// Each row names a fixture and its expected lines in file order; the institution column is empty
// where the file names no FI organisation.
void TestOfxStatementReader::readsDialects_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("SGML 1.02, unclosed leaves, CRLF")
        << u"sgml-102.ofx"_s
        << QStringList{u"2024-01-05|-42.17|Café Müller & Söhne|6789|Harbour Credit Union|HCU-0001"_s,
                       u"2024-01-09|-1250.00|WESTFIELD PROPERTY MANAGEMENT CORP RENT JAN|6789|Harbour Credit Union|"
                       u"HCU-0002"_s,
                       u"2024-01-15|2500.00|PAYROLL ACME INC|6789|Harbour Credit Union|HCU-0003"_s};
    // The expected 2024-02-29 line comes before the 2024-02-20 one, so records keep the order of
    // the file and are not sorted by date.
    QTest::newRow("XML 2.1.1 credit card, comment and entities")
        << u"xml-211-card.qfx"_s
        << QStringList{u"2024-02-29|-18.40|Bäckerei & Café Straße|9876|Northgate Card Services|2024022900001"_s,
                       u"2024-02-20|300.00|PAYMENT - THANK YOU|9876|Northgate Card Services|2024022000002"_s};
    QTest::newRow("no header") << u"no-header.qfx"_s << QStringList{u"2024-04-10|3.21|Interest paid|1234||INT-APR"_s};
    QTest::newRow("one line, header included")
        << u"one-line.ofx"_s
        << QStringList{u"2024-05-02|-7.25|CORNER DELI|1122|Lakeview Bank|LV1"_s,
                       u"2024-05-03|-60.00|ATM WITHDRAWAL - MAIN ST BRANCH|1122|Lakeview Bank|LV2"_s};
    // Each line takes its account number from the account aggregate it sits in: 4444, 6666 and
    // 1234.
    QTest::newRow("two bank accounts and a card")
        << u"several-accounts.ofx"_s
        << QStringList{
               u"2024-05-03|-55.00|GAS COMPANY|4444||C-1"_s, u"2024-05-04|-200.00|TRANSFER TO SAVINGS|4444||C-2"_s,
               u"2024-05-04|200.00|TRANSFER FROM CHECKING|6666||S-1"_s, u"2024-05-07|-23.99|BOOKSHOP|1234||K-1"_s};
    QTest::newRow("QFX with vendor tags")
        << u"intu-tags.qfx"_s << QStringList{u"2024-05-02|-9.99|STREAMING SERVICE|1234|B1|Q1"_s};
    QTest::newRow("SGML leaves closed, bare ampersand, payee aggregate")
        << u"leaf-end-tags.ofx"_s
        << QStringList{u"2024-05-20|-30.00|AT&T WIRELESS - BILL PAY|5926||M1"_s,
                       u"2024-05-21|-4.50|TEA ROOM|5926||M2"_s};
    // A comma as the decimal mark and a leading plus both read as ordinary amounts, -12.50 and
    // 1500.00.
    QTest::newRow("decimal comma and leading plus")
        << u"decimal-comma.ofx"_s
        << QStringList{u"2024-03-04|-12.50|Supermarkt|3000||E1"_s, u"2024-03-05|1500.00|Gehalt|3000||E2"_s};
    // Only the cash lines of this investment statement appear;
    // leavesOutTradesOfInvestmentStatements checks the note about the trade.
    QTest::newRow("investment cash lines") << u"investment-cash.ofx"_s
                                           << QStringList{u"2024-06-01|1000.00|ELECTRONIC DEPOSIT|8877||B-1"_s,
                                                          u"2024-06-28|-15.00|ACCOUNT FEE|8877||B-2"_s};
}

// first() requires every fixture in the table to yield at least one record.
void TestOfxStatementReader::readsDialects()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    const auto result = parse(fixture(file));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(summaries(*result), lines);
    // No OFX dialect in the table sets signFlipped.
    QVERIFY(!result->signFlipped);
    // Only a file that names its FI organisation spares the user the institution question.
    QCOMPARE(result->institutionStated, !result->transactions.first().institution().isEmpty());
}

void TestOfxStatementReader::keepsTheDayDtpostedWrites()
{
    // Late evening in a zone west of the user's, midnight in one east of it: each stays on the
    // day it was written with, and a line without DTPOSTED is counted, not dated.
    const auto result = parse(fixture(u"date-zones.ofx"_s));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QStringList days;
    for (const auto& t : result->transactions) {
        days << core::localIsoDay(t.date());
    }
    QCOMPARE(days, (QStringList{u"2024-01-10"_s, u"2024-01-11"_s, u"2024-01-12"_s, u"2024-01-13"_s, u"2024-01-14"_s,
                                u"2024-01-15"_s}));
    // Local midnight, as every date without a time of day: a moment earlier is the day before.
    for (const auto& t : result->transactions) {
        // Stepping one unit back from a start-of-day value has to land on the previous day; any
        // date later in the day would stay on the same day.
        QVERIFY(core::localIsoDay(t.date() - 1) != core::localIsoDay(t.date()));
    }
    QCOMPARE(result->notes, QStringList{u"Skipped 1 line without a posting date or amount"_s});
}

// Leap years follow the Gregorian rule: 2000 is divisible by 400 and has a 29 February, while 2100
// is divisible by 100 but not by 400 and is refused.
void TestOfxStatementReader::readsDays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("day"); // empty: refused
    QTest::newRow("date only") << u"20240229"_s << u"2024-02-29"_s;
    QTest::newRow("29 February 2000") << u"20000229120000"_s << u"2000-02-29"_s;
    // Neither the time nor the bracketed zone moves the day: 23:59:59 at -12 would fall on 1
    // January in UTC, yet 2024-12-31 is kept.
    QTest::newRow("fraction and zone") << u"20241231235959.999[-12:IDLW]"_s << u"2024-12-31"_s;
    QTest::newRow("zone without hours") << u"20240105[-:EST]"_s << u"2024-01-05"_s;
    QTest::newRow("no 29 February in 2100") << u"21000229"_s << QString();
    QTest::newRow("month 13") << u"20241301"_s << QString();
    QTest::newRow("day 0") << u"20240100"_s << QString();
    // These two rows show that only eight plain digits form a date: seven digits are refused, and
    // so are digits with dashes between them.
    QTest::newRow("seven digits") << u"2024011"_s << QString();
    QTest::newRow("dashes") << u"2024-01-15"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestOfxStatementReader::readsDays()
{
    QFETCH(QString, text);
    QFETCH(QString, day);
    // The optional holds days since 1970-01-01, which QDate turns back into text; for example,
    // 20240229 gives 19782 days, and 1970-01-01 plus 19782 days is 2024-02-29.
    const auto days = import::readOfxDay(text);
    QCOMPARE(days.has_value(), !day.isEmpty());
    if (days) {
        QCOMPARE(QDate(1970, 1, 1).addDays(*days).toString(Qt::ISODate), day);
    }
}

// When both a point and a comma appear, the last one is the decimal mark: "-1,234.56" gives
// -1234.56 and "1.234,56" gives 1234.56; blanks at either end are ignored, while a second sign,
// text after the number or an empty string are refused.
void TestOfxStatementReader::readsAmounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("ok");
    QTest::newRow("point") << u"-42.17"_s << -42.17 << true;
    QTest::newRow("comma") << u"-12,50"_s << -12.5 << true;
    QTest::newRow("plus") << u"+100.00"_s << 100.0 << true;
    QTest::newRow("plus and comma") << u"+1500,00"_s << 1500.0 << true;
    QTest::newRow("grouped, point last") << u"-1,234.56"_s << -1234.56 << true;
    QTest::newRow("grouped, comma last") << u"1.234,56"_s << 1234.56 << true;
    QTest::newRow("blanks around") << u"  -7.25 "_s << -7.25 << true;
    QTest::newRow("whole number") << u"-60"_s << -60.0 << true;
    QTest::newRow("two commas") << u"1,2,3"_s << 0.0 << false;
    QTest::newRow("plus minus") << u"+-5"_s << 0.0 << false;
    QTest::newRow("currency code") << u"12.50 USD"_s << 0.0 << false;
    QTest::newRow("empty") << QString() << 0.0 << false;
}

void TestOfxStatementReader::readsAmounts()
{
    QFETCH(QString, text);
    QFETCH(double, amount);
    QFETCH(bool, ok);
    const auto value = import::readOfxAmount(text);
    QCOMPARE(value.has_value(), ok);
    if (ok) {
        // QCOMPARE on doubles uses a fuzzy comparison, so the parsed -42.17 matches the literal
        // even if the two differ in the last bits.
        QCOMPARE(*value, amount);
    }
}

// Rows for merging NAME and MEMO: a memo equal to the name apart from case and trailing blanks is
// dropped, a memo that starts with a cut-short name replaces it, a name that already holds the
// memo stays as it is, any other memo is appended after " - ", and a missing name leaves just the
// memo.
void TestOfxStatementReader::describesLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("description");
    QTest::newRow("no memo") << u"COFFEE"_s << QString() << u"COFFEE"_s;
    QTest::newRow("memo repeats name") << u"COFFEE"_s << u"coffee "_s << u"COFFEE"_s;
    QTest::newRow("name cut short") << u"WESTFIELD PROPERTY MANAGEMENT CO"_s
                                    << u"WESTFIELD PROPERTY MANAGEMENT CORP RENT JAN"_s
                                    << u"WESTFIELD PROPERTY MANAGEMENT CORP RENT JAN"_s;
    QTest::newRow("name holds memo") << u"POS 1234 BAKERY"_s << u"BAKERY"_s << u"POS 1234 BAKERY"_s;
    QTest::newRow("memo adds") << u"ATM WITHDRAWAL"_s << u"MAIN ST"_s << u"ATM WITHDRAWAL - MAIN ST"_s;
    QTest::newRow("memo only") << QString() << u"Card purchase"_s << u"Card purchase"_s;
}

// Each row gives a line without NAME and shows one fallback: the NAME inside PAYEE, "Check" with
// the CHECKNUM, the bare TRNTYPE, or "(no payee)" when nothing is given.
void TestOfxStatementReader::describesLinesWithoutName_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("description");
    QTest::newRow("payee aggregate") << QByteArray("<PAYEE><NAME>Tea room<ADDR1>1 High St</PAYEE>") << u"Tea room"_s;
    QTest::newRow("check number") << QByteArray("<TRNTYPE>CHECK<CHECKNUM>1042") << u"Check 1042"_s;
    QTest::newRow("type alone") << QByteArray("<TRNTYPE>FEE") << u"FEE"_s;
    QTest::newRow("nothing at all") << QByteArray() << u"(no payee)"_s;
}

void TestOfxStatementReader::describesLinesWithoutName()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, description);
    // The fields start with '<', so they end the TRNAMT value and every line keeps an amount of
    // -1; DTPOSTED and TRNAMT are always present, so the line is never skipped.
    const auto result = parse(sgmlStatement("<STMTTRN><DTPOSTED>20240102<TRNAMT>-1" + fields + "</STMTTRN>"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(result->transactions.size(), 1);
    QCOMPARE(result->transactions.first().description(), description);
}

void TestOfxStatementReader::describesLines()
{
    QFETCH(QString, name);
    QFETCH(QString, memo);
    QFETCH(QString, description);
    // This calls the merge rule directly, without any OFX parsing.
    QCOMPARE(import::describeLine(name, memo), description);
}

// Each row holds one statement line whose NAME bytes are in a particular encoding, together with
// the text the reader has to decode them to.
void TestOfxStatementReader::decodesText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("description");
    // %1 marks where each row puts its NAME bytes; line is const, so each row replaces the marker
    // in its own QByteArray copy.
    const QByteArray line = "<STMTTRN><DTPOSTED>20240102<TRNAMT>-1<NAME>%1</STMTTRN>";
    QTest::newRow("header says 1252") << sgmlStatement(QByteArray(line).replace("%1", "Cr\xe8me br\xfbl\xe9\x80"))
                                      << u"Crème brûlé€"_s;
    // The bytes are valid UTF-8 and are read as UTF-8 even though the header declares 1252.
    QTest::newRow("header says 1252, bytes are UTF-8")
        << sgmlStatement(QByteArray(line).replace("%1", "Cr\xc3\xa8me")) << u"Crème"_s;
    QTest::newRow("no charset, Latin-1 detected")
        << fixture(u"latin1-detected.ofx"_s) << u"Boulangerie de l'Église - Prélèvement carte débit à Liège"_s;
    // The data starts with the FF FE byte-order mark, followed by the statement's UTF-16 code
    // units.
    QByteArray utf16("\xff\xfe");
    // The statement is built with an ASCII placeholder, and the QString copy swaps in the real
    // text, so the byte template never holds non-ASCII bytes.
    const QString text = QString::fromLatin1(sgmlStatement(QByteArray(line).replace("%1", "Gr%C3%BC%C3%9Fe")));
    const QString decoded = QString(text).replace(u"Gr%C3%BC%C3%9Fe"_s, u"Grüße"_s);
    // Two bytes are copied for each UTF-16 code unit, straight from QString's buffer.
    utf16.append(reinterpret_cast<const char*>(decoded.utf16()), decoded.size() * 2);
    QTest::newRow("UTF-16 with byte-order mark") << utf16 << u"Grüße"_s;
    // There is no OFX header charset here; only the XML declaration names the encoding of the NAME
    // byte.
    QTest::newRow("XML declares windows-1252")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><?OFX OFXHEADER=\"200\"?><OFX><BANKMSGSRSV1>"
                      "<STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20240102</DTPOSTED><TRNAMT>-1</TRNAMT>"
                      "<NAME>Caf\xe9</NAME></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>")
        << u"Café"_s;
}

void TestOfxStatementReader::decodesText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, description);
    const auto result = parse(bytes);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    // Each row builds or loads a statement with exactly one line.
    QCOMPARE(result->transactions.size(), 1);
    QCOMPARE(result->transactions.first().description(), description);
}

void TestOfxStatementReader::leavesOutTradesOfInvestmentStatements()
{
    // This is the same fixture as the "investment cash lines" row of readsDialects; here only the
    // note on the trade that was dropped is checked.
    const auto result = parse(fixture(u"investment-cash.ofx"_s));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(result->notes, QStringList{u"Left out 1 investment trade: only cash lines are read"_s});
}

// Each row pairs input bytes with the exact error text. A sign-on refusal quotes the status code
// and message, a missing statement after an error status quotes the code, and a file that starts
// with "<OFXHEADER>" still counts as having no <OFX> element.
void TestOfxStatementReader::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("sign-on refused") << fixture(u"signon-error.ofx"_s)
                                     << u"the bank refused the sign-on (code 15500: Invalid user ID or password)"_s;
    QTest::newRow("statement request refused")
        << fixture(u"empty-response.ofx"_s) << u"the bank answered with an error and sent no statement (code 2000)"_s;
    // The sign-on succeeded with code 0, but no statement follows it.
    QTest::newRow("nothing in the response")
        << QByteArray("<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</STATUS></SONRS></SIGNONMSGSRSV1></OFX>")
        << u"the file holds no statement: the bank's response is empty"_s;
    QTest::newRow("trades only") << fixture(u"investment-trades-only.ofx"_s)
                                 << u"an investment statement without cash lines: trades and holdings are not read, "
                                    "only bank, credit card and cash lines"_s;
    QTest::newRow("a CSV file") << QByteArray("Date,Description,Amount\n2024-01-02,Coffee,-3\n")
                                << u"not an OFX statement: there is no <OFX> element"_s;
    QTest::newRow("a header without a body")
        << QByteArray("OFXHEADER:100\nDATA:OFXSGML\n") << u"not an OFX statement: there is no <OFX> element"_s;
    QTest::newRow("<OFXHEADER> is not <OFX>")
        << QByteArray("<OFXHEADER>100") << u"not an OFX statement: there is no <OFX> element"_s;
    // The length of 21 keeps the bytes after the embedded zero bytes; although "<OFX>" appears in
    // the data, the file is refused as not text, so that check comes before the search for the
    // element.
    QTest::newRow("a PNG picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR<OFX>", 21)
                                   << u"not an OFX statement: the file is not text"_s;
    // An empty file gets the "no <OFX> element" message, not the "not text" one.
    QTest::newRow("empty file") << QByteArray() << u"not an OFX statement: there is no <OFX> element"_s;
}

void TestOfxStatementReader::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const auto result = parse(bytes);
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), message);
}

void TestOfxStatementReader::reportsAnEmptyStatement()
{
    // A statement the bank sent for a period without lines: nothing to read, and the reason.
    const auto result = parse(sgmlStatement(QByteArray()));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QVERIFY(result->transactions.isEmpty());
    // A statement with no lines still parses successfully; noLinesReason says why no records came
    // out.
    QCOMPARE(result->noLinesReason, u"the statement lists no transactions"_s);
}

// Reads back the members by index to check the order of the fields, and checks the values the
// reader fills in itself: the default category, dateAdded from the clock, and a 21-character id.
void TestOfxStatementReader::buildsRecordsInFieldOrder()
{
    const auto result = parse(fixture(u"one-line.ofx"_s));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    const core::Transaction& t = result->transactions.first();
    QStringList names;
    for (int i = 0; i < t.memberCount(); ++i) {
        names << core::fieldName(*t.member(i).field);
    }
    QCOMPARE(names, (QStringList{u"id"_s, u"date"_s, u"description"_s, u"category"_s, u"amount"_s, u"accountNumber"_s,
                                 u"institution"_s, u"transactionId"_s, u"dateAdded"_s}));
    QCOMPARE(t.category(), u"Uncategorized"_s);
    QCOMPARE(t.dateAdded(), kNow);
    QCOMPARE(t.id().size(), 21);
}

QTEST_GUILESS_MAIN(TestOfxStatementReader)
#include "TestOfxStatementReader.moc"
