/*
 * Checks the CSV layout guesser and the reader driven by a layout. guessCsvLayout works out
 * delimiter, encoding, line end, header row, column positions, date order and decimal separator
 * from raw bytes, and readCsvWithLayout turns bytes plus a layout into dated, signed transactions.
 * describe flattens a layout into one string and summaries flattens what was read into
 * day|amount|description lines, so each case compares text. Other slots cover the JSON form of a
 * layout and readCsvOrGuess, which falls back to the guess.
 */
#include "core/LocalTime.h"
#include "import/CsvLayout.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Given to a FixedClock, so every transaction read with that clock has exactly this value as
// dateAdded.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

// A missing fixture aborts the whole run with qFatal rather than letting a case compare against
// empty bytes.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/layouts/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// The settings of a layout in one line: "delimiter|encoding|line end|header row|date,description,
// amount,debit,credit,type|date order|decimal comma".
QString describe(const import::CsvLayout& l)
{
    // Tab is spelled out; any other delimiter is its own character, which is why the pipe layout's
    // string starts with ||.
    const QString delimiter = l.delimiter == u'\t' ? u"tab"_s : QString(QChar(l.delimiter));
    // Any line end that is neither LF nor CRLF prints as CR.
    const QString lineEnd = l.lineEnd == import::CsvLayout::LineEnd::Lf     ? u"LF"_s
                            : l.lineEnd == import::CsvLayout::LineEnd::CrLf ? u"CRLF"_s
                                                                            : u"CR"_s;
    // Any date order that is neither month-first nor day-first prints as YMD.
    const QString order = l.dateOrder == import::CsvLayout::DateOrder::MonthFirst ? u"MDY"_s
                          : l.dateOrder == import::CsvLayout::DateOrder::DayFirst ? u"DMY"_s
                                                                                  : u"YMD"_s;
    QStringList columns;
    // Columns print in the fixed order date, description, amount, debit, credit, type, with -1
    // where the layout has no such column.
    for (const int c :
         {l.dateColumn, l.descriptionColumn, l.amountColumn, l.debitColumn, l.creditColumn, l.typeColumn}) {
        columns << QString::number(c);
    }
    // Category, account, institution, reference and the sign setting are not part of the string,
    // so guessesAndReads does not check them.
    return QStringList{
        delimiter, QString::fromLatin1(l.encoding),       lineEnd, QString::number(l.headerRow), columns.join(u','),
        order,     l.decimalComma ? u"comma"_s : u"dot"_s}
        .join(u'|');
}

// One line as "day|amount|description".
QStringList summaries(const import::StatementResult& result)
{
    // Dates print as the local calendar day and amounts with two decimals, so -7,5 in a file
    // compares as -7.50.
    QStringList lines;
    for (const auto& t : result.transactions) {
        lines << QStringList{core::localIsoDay(t.date()), QString::number(t.amount(), 'f', 2), t.description()}.join(
            u'|');
    }
    return lines;
}

} // namespace

class TestCsvLayout : public QObject
{
    Q_OBJECT
private slots:
    void guessesAndReads_data();
    void guessesAndReads();
    void keepsOptionalColumnsAndReversesSign();
    void readsDatesInTheOrderChosen_data();
    void readsDatesInTheOrderChosen();
    void guessesYearFirstOnlyWhenEveryDateIs();
    void roundTripsJson();
    void refusesBadJson_data();
    void refusesBadJson();
    void fallsBackOnlyWhenTheAutomaticReaderReadsNothing();
};

// Each row gives raw bytes, the describe string the guess must match, and the lines the guessed
// layout must read.
void TestCsvLayout::guessesAndReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("German: semicolons, title lines, decimal commas, day-first, Latin-1")
        << fixture(u"german-latin1.csv"_s) << u";|windows-1252|LF|3|0,2,4,-1,-1,-1|DMY|comma"_s
        << QStringList{u"2024-01-13|-3.45|Bäckerei Müller"_s, u"2024-01-02|1234.56|Arbeitgeber GmbH"_s};
    // The amounts are written unsigned, so the sign must come from the type column at index 5;
    // dates without separators still read year first.
    QTest::newRow("Dutch: Af Bij type column, unsigned amounts, dates without separators")
        << fixture(u"dutch-af-bij.csv"_s) << u",|UTF-8|LF|0|0,1,6,-1,-1,5|YMD|comma"_s
        << QStringList{u"2024-01-05|-12.34|Albert Heijn 1234"_s, u"2024-01-25|2500.00|Werkgever BV"_s};
    QTest::newRow("withdrawal and deposit pair")
        << fixture(u"withdrawal-deposit.csv"_s) << u",|UTF-8|LF|0|0,1,-1,2,3,-1|MDY|dot"_s
        << QStringList{u"2024-01-15|-4.50|Coffee Shop"_s, u"2024-01-20|2000.00|Payroll"_s};
    QTest::newRow("Spanish: Cargo/Abono type column, day-first")
        << fixture(u"type-column.csv"_s) << u",|UTF-8|LF|0|0,1,2,-1,-1,3|DMY|dot"_s
        << QStringList{u"2024-01-05|-23.10|Mercadona"_s, u"2024-01-28|1500.00|Nomina"_s};
    QTest::newRow("title lines before the header, year-first")
        << fixture(u"title-lines.csv"_s) << u",|UTF-8|LF|2|0,1,2,-1,-1,-1|YMD|dot"_s
        << QStringList{u"2024-01-03|-20.00|Grocer"_s, u"2024-01-09|5.25|Refund"_s};
    // The delimiter is |, so the string opens with the delimiter followed by the joining |.
    QTest::newRow("CR alone ends lines, pipes")
        << fixture(u"cr-only.csv"_s) << u"||UTF-8|CR|0|0,1,2,-1,-1,-1|MDY|dot"_s
        << QStringList{u"2024-01-31|-15.00|Hardware Store"_s, u"2024-02-01|-2.50|Bakery"_s};
    QTest::newRow("UTF-16 with its byte-order mark, tabs, CRLF")
        << fixture(u"utf16-bom.csv"_s) << u"tab|UTF-16LE|CRLF|0|0,1,2,-1,-1,-1|DMY|dot"_s
        << QStringList{u"2024-01-13|-3.50|Café Crème"_s, u"2024-01-25|1200.00|Salary"_s};
    QTest::newRow("\"as of\" suffix on the date")
        << fixture(u"as-of-suffix.csv"_s) << u",|UTF-8|LF|0|0,1,2,-1,-1,-1|MDY|dot"_s
        << QStringList{u"2024-03-01|12.34|DIVIDEND RECEIVED"_s, u"2024-03-15|-40.00|DEBIT CARD PURCHASE"_s};
    // A day over 12 in the last row decides for the whole column.
    QTest::newRow("French, day-first decided by the last row")
        << "Date opération;Libellé;Montant\n01/02/2024;CARTE SUPERMARCHE;-10,00\n02/03/2024;VIR SALAIRE;"
           "2000,00\n25/03/2024;PHARMACIE;-7,5\n"_ba
        << u";|UTF-8|LF|0|0,1,2,-1,-1,-1|DMY|comma"_s
        << QStringList{u"2024-02-01|-10.00|CARTE SUPERMARCHE"_s, u"2024-03-02|2000.00|VIR SALAIRE"_s,
                       u"2024-03-25|-7.50|PHARMACIE"_s};
    // Header row -1 means no header line, so both lines are records and columns are placed from
    // their values alone.
    QTest::newRow("no header: columns from their values")
        << "2024-01-05,AMAZON MKTPLACE,-19.99\n2024-01-06,REFUND,4.00\n"_ba << u",|UTF-8|LF|-1|0,1,2,-1,-1,-1|YMD|dot"_s
        << QStringList{u"2024-01-05|-19.99|AMAZON MKTPLACE"_s, u"2024-01-06|4.00|REFUND"_s};
    // With no amount column (-1), the debit at index 2 reads negative and the credit at index 3
    // positive: 30.00 under Debit Amount becomes -30.00, and 0.12 under Credit Amount stays 0.12.
    QTest::newRow("English variants: Posting Date, Transaction, Debit Amount, Credit Amount")
        << "Posting Date,Transaction,Debit Amount,Credit Amount\n12/30/2023,GAS STATION,30.00,\n"
           "12/31/2023,INTEREST,,0.12\n"_ba
        << u",|UTF-8|LF|0|0,1,-1,2,3,-1|MDY|dot"_s
        << QStringList{u"2023-12-30|-30.00|GAS STATION"_s, u"2023-12-31|0.12|INTEREST"_s};
}

// Guesses, compares the guess with the expected string, then reads with it. Reading with the fixed
// clock makes each dateAdded equal kNow, and every id must be 21 characters long.
void TestCsvLayout::guessesAndReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, layout);
    QFETCH(QStringList, lines);

    const import::CsvLayout guessed = import::guessCsvLayout(bytes);
    QCOMPARE(describe(guessed), layout);
    const core::FixedClock clock(kNow);
    const auto result = import::readCsvWithLayout(bytes, guessed, clock);
    QVERIFY2(result, qPrintable(result.error()));
    QCOMPARE(summaries(*result), lines);
    for (const auto& t : result->transactions) {
        QCOMPARE(t.id().size(), 21);
        QCOMPARE(t.dateAdded(), kNow);
    }
}

// Dutch headers fill the category, account, institution and reference columns at indexes 3 to 6.
// Once reverseSign is set, the file's 4,20 reads as -4.2 and signFlipped is true. The empty
// category cell becomes Uncategorized and the reference fills transactionId.
void TestCsvLayout::keepsOptionalColumnsAndReversesSign()
{
    const QByteArray bytes = "Datum;Omschrijving;Bedrag;Categorie;Rekening;Bank;Referentie\n"
                             "31-01-2024;Bakker;4,20;;NL01;ING;abc-1\n"_ba;
    import::CsvLayout layout = import::guessCsvLayout(bytes);
    QCOMPARE(layout.categoryColumn, 3);
    QCOMPARE(layout.accountColumn, 4);
    QCOMPARE(layout.institutionColumn, 5);
    QCOMPARE(layout.referenceColumn, 6);
    layout.reverseSign = true;
    const auto result = import::readCsvWithLayout(bytes, layout);
    QVERIFY(result);
    QVERIFY(result->signFlipped);
    QCOMPARE(result->transactions.size(), 1);
    const core::Transaction& t = result->transactions.first();
    QCOMPARE(core::localIsoDay(t.date()), u"2024-01-31"_s);
    QCOMPARE(t.amount(), -4.2);
    QCOMPARE(t.category(), u"Uncategorized"_s);
    QCOMPARE(t.account(), u"NL01"_s);
    QCOMPARE(t.institution(), u"ING"_s);
    QCOMPARE(t.transactionId(), u"abc-1"_s);
}

// Each row is one date cell and the day read under month-first, day-first and year-first, with -
// when that order reads no date. A cell that starts with the year reads the same under every
// order. 1900 is not a leap year because it divides by 100 but not by 400, while 2000 divides by
// 400, so only 2000-02-29 exists.
void TestCsvLayout::readsDatesInTheOrderChosen_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("monthFirst"); // the local day read, or "-" for none
    QTest::addColumn<QString>("dayFirst");
    QTest::addColumn<QString>("yearFirst");
    QTest::newRow("day over 12, dotted") << u"13.01.2024"_s << u"-"_s << u"2024-01-13"_s << u"-"_s;
    QTest::newRow("both fields 12 or less") << u"12.01.2024"_s << u"2024-12-01"_s << u"2024-01-12"_s << u"-"_s;
    QTest::newRow("slashes") << u"01/02/2024"_s << u"2024-01-02"_s << u"2024-02-01"_s << u"-"_s;
    // The two-digit year 24 reads as 2024.
    QTest::newRow("two-digit year last") << u"05-01-24"_s << u"2024-05-01"_s << u"2024-01-05"_s << u"-"_s;
    QTest::newRow("year first, in any order")
        << u"2024-01-05"_s << u"2024-01-05"_s << u"2024-01-05"_s << u"2024-01-05"_s;
    QTest::newRow("year first, dotted") << u"2024.12.31"_s << u"2024-12-31"_s << u"2024-12-31"_s << u"2024-12-31"_s;
    QTest::newRow("year first, no separators")
        << u"20240229"_s << u"2024-02-29"_s << u"2024-02-29"_s << u"2024-02-29"_s;
    QTest::newRow("29 February 2000") << u"2000-02-29"_s << u"2000-02-29"_s << u"2000-02-29"_s << u"2000-02-29"_s;
    QTest::newRow("29 February 1900 is none") << u"1900-02-29"_s << u"-"_s << u"-"_s << u"-"_s;
    QTest::newRow("31 April is none") << u"2024-04-31"_s << u"-"_s << u"-"_s << u"-"_s;
    QTest::newRow("year first, then a suffix")
        << u"2024-03-01 as of 2024-03-02"_s << u"2024-03-01"_s << u"2024-03-01"_s << u"2024-03-01"_s;
    // The leading phrase is skipped, and 03/02 is settled by the chosen order alone: 2 March
    // month-first, 3 February day-first.
    QTest::newRow("a prefix") << u"as of 03/02/2024"_s << u"2024-03-02"_s << u"2024-02-03"_s << u"-"_s;
}

void TestCsvLayout::readsDatesInTheOrderChosen()
{
    QFETCH(QString, cell);
    QFETCH(QString, monthFirst);
    QFETCH(QString, dayFirst);
    QFETCH(QString, yearFirst);
    // The cell is wrapped in a one-row statement with a header, so a date that cannot be read
    // leaves the list empty while the read itself still succeeds.
    const QByteArray bytes = "Date;Description;Amount\n" + cell.toUtf8() + ";Bakery;-4.20\n";
    import::CsvLayout layout;
    layout.delimiter = u';';
    layout.dateColumn = 0;
    layout.descriptionColumn = 1;
    layout.amountColumn = 2;
    // The same bytes are read three times with only dateOrder changed, so any difference comes
    // from the order.
    const std::pair<import::CsvLayout::DateOrder, QString> orders[] = {
        {import::CsvLayout::DateOrder::MonthFirst, monthFirst},
        {import::CsvLayout::DateOrder::DayFirst, dayFirst},
        {import::CsvLayout::DateOrder::YearFirst, yearFirst}};
    for (const auto& [order, expected] : orders) {
        layout.dateOrder = order;
        const auto result = import::readCsvWithLayout(bytes, layout);
        QVERIFY(result);
        const QStringList days = summaries(*result);
        // section(u'|', 0, 0) keeps just the day part of the summary line.
        QCOMPARE(days.isEmpty() ? u"-"_s : days.first().section(u'|', 0, 0), expected);
    }
}

// A column of dates written year first and otherwise is not guessed year first, which would drop
// the others.
void TestCsvLayout::guessesYearFirstOnlyWhenEveryDateIs()
{
    const QByteArray mixed = "Date;Description;Amount\n2024-01-05;Bakery;-4,20\n02/01/2024;Rent;-850,00\n";
    // Both rows must read, and 02/01/2024 as 1 February shows the mixed column was guessed
    // day-first.
    const auto read = import::readCsvWithLayout(mixed, import::guessCsvLayout(mixed));
    QVERIFY(read);
    QCOMPARE(summaries(*read), (QStringList{u"2024-01-05|-4.20|Bakery"_s, u"2024-02-01|-850.00|Rent"_s}));
    const QByteArray iso = "Date;Description;Amount\n2024-01-05;Bakery;-4,20\n2024-02-01;Rent;-850,00\n";
    // Once every date leads with the year, YearFirst is guessed.
    QCOMPARE(import::guessCsvLayout(iso).dateOrder, import::CsvLayout::DateOrder::YearFirst);
}

// A guessed layout with reverseSign set must come back equal under operator== after
// csvLayoutToJson and csvLayoutFromJson.
void TestCsvLayout::roundTripsJson()
{
    import::CsvLayout layout = import::guessCsvLayout(fixture(u"dutch-af-bij.csv"_s));
    layout.reverseSign = true;
    const std::string json = import::csvLayoutToJson(layout);
    // Members keep their order, so that a saved layout reads as the guess printed it.
    QVERIFY(json.find("\"delimiter\"") < json.find("\"encoding\""));
    QVERIFY(json.find("\"columns\"") < json.find("\"sign\""));
    const auto back = import::csvLayoutFromJson(QByteArray::fromStdString(json));
    QVERIFY2(back, qPrintable(back.error()));
    QVERIFY(*back == layout);
}

// Each row breaks one member of a valid layout and names the text the error must contain; the good
// row must parse. The broken values are a colon delimiter, line end LFCR, date column -2, no
// amount column, date order dmy and a semicolon decimal separator.
void TestCsvLayout::refusesBadJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("member");
    const QByteArray good = R"({"delimiter":";","encoding":"UTF-8","lineEnd":"LF","headerRow":0,)"
                            R"("columns":{"date":0,"description":1,"amount":2},"dateOrder":"day-first",)"
                            R"("decimalSeparator":",","sign":"as-in-file"})";
    QTest::newRow("not JSON") << "{"_ba << u"JSON object"_s;
    // The quoted semicolon occurs only as the delimiter's value in good, so this changes that
    // member alone.
    QTest::newRow("delimiter") << QByteArray(good).replace(R"(";")", R"(":")") << u"delimiter"_s;
    QTest::newRow("line end") << QByteArray(good).replace("\"LF\"", "\"LFCR\"") << u"lineEnd"_s;
    QTest::newRow("negative column") << QByteArray(good).replace("\"date\":0", "\"date\":-2") << u"date"_s;
    // Removing the amount entry leaves the columns object without amount, and the error must name
    // it by the path columns.amount.
    QTest::newRow("no amount") << QByteArray(good).replace(",\"amount\":2", "") << u"columns.amount"_s;
    QTest::newRow("date order") << QByteArray(good).replace("day-first", "dmy") << u"dateOrder"_s;
    // The pattern ":"," occurs only at the decimal separator's value, which becomes a semicolon.
    QTest::newRow("decimal") << QByteArray(good).replace(R"(":",")", R"(":";")") << u"decimalSeparator"_s;
    QTest::newRow("good") << good << QString();
}

void TestCsvLayout::refusesBadJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, member);
    const auto layout = import::csvLayoutFromJson(json);
    if (member.isEmpty()) {
        QVERIFY2(layout, qPrintable(layout.error()));
        return;
    }
    QVERIFY(!layout);
    // Only the member name is checked, so the rest of the message may be worded freely.
    QVERIFY2(layout.error().contains(member), qPrintable(layout.error()));
}

void TestCsvLayout::fallsBackOnlyWhenTheAutomaticReaderReadsNothing()
{
    const core::FixedClock clock(kNow);
    // Read by the automatic reader: its month-first reading stands.
    const QByteArray plain = "Date,Description,Amount\n01/02/2024,Shop,-1.00\n"_ba;
    // 01/02/2024 must come out as 2024-01-02, month-first, showing the guess was not used for this
    // file.
    auto result = import::readCsvOrGuess(plain, clock);
    QVERIFY(result);
    QCOMPARE(summaries(*result), QStringList{u"2024-01-02|-1.00|Shop"_s});
    // Not read by it: the guess reads the file.
    result = import::readCsvOrGuess(fixture(u"german-latin1.csv"_s), clock);
    QVERIFY(result);
    QCOMPARE(result->transactions.size(), 2);
    // Nothing to guess either: the automatic reader's failure stands.
    result = import::readCsvOrGuess("just one line"_ba, clock);
    QVERIFY(!result);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough because no widgets are used.
QTEST_GUILESS_MAIN(TestCsvLayout)
#include "TestCsvLayout.moc"
