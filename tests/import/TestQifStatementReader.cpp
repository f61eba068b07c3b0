/*
 * Runs the QIF statement reader against fixture files, single date texts, amount spellings,
 * section types, skipped records and refused inputs, using Qt Test data rows. Every parse goes
 * through parse(), which pins the clock to kNow so results never depend on when the test runs.
 * Results are compared as flat strings. summaries() joins each line's local day, two-decimal
 * amount, description, category and account with '|', and days() keeps only the day. withDates()
 * builds a bank section with one record per date after an optional prefix such as an option line,
 * so the date-order cases need no fixture file.
 */
#include "core/LocalTime.h"
#include "import/QifStatementReader.h"

#include <QDate>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

QByteArray fixture(const QString& name)
{
    // TARNWICK_TEST_DATA_DIR is pasted next to a string literal inside QStringLiteral, so it must
    // itself expand to a string literal; the fixture name is appended at run time.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/qif/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // qFatal ends the whole test binary, not just the current data row, so a missing file
        // cannot be mistaken for a parse result.
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

core::Result<import::StatementResult> parse(const QByteArray& bytes)
{
    // The reader is handed a clock; fixing it at kNow keeps whatever the reader takes from it the
    // same on every run.
    const core::FixedClock clock(kNow);
    return import::parseQifStatement(bytes, clock);
}

// One line as "day|amount|description|category|account".
QStringList summaries(const import::StatementResult& result)
{
    QStringList lines;
    for (const auto& t : result.transactions) {
        // The 'f', 2 format writes -42.17 as "-42.17" and 2500 as "2500.00". An empty account
        // still leaves a trailing '|', so every summary has five fields.
        lines << QStringList{core::localIsoDay(t.date()), QString::number(t.amount(), 'f', 2), t.description(),
                             t.category(), t.account()}
                     .join(u'|');
    }
    return lines;
}

QStringList days(const import::StatementResult& result)
{
    QStringList out;
    for (const auto& t : result.transactions) {
        out << core::localIsoDay(t.date());
    }
    return out;
}

// A bank section with one record per date.
QByteArray withDates(const QStringList& dates, const QByteArray& before = {})
{
    QByteArray text = before + "!Type:Bank\n";
    for (const QString& d : dates) {
        // For example, dates {"02/03/2024"} give "!Type:Bank\nD02/03/2024\nT-1.00\nPShop\n^\n";
        // each record ends with the ^ terminator.
        text += "D" + d.toUtf8() + "\nT-1.00\nPShop\n^\n";
    }
    return text;
}

} // namespace

class TestQifStatementReader : public QObject
{
    Q_OBJECT
private slots:
    void readsFiles_data();
    void readsFiles();
    void readsDates_data();
    void readsDates();
    void decidesDateOrderAcrossTheFile_data();
    void decidesDateOrderAcrossTheFile();
    void readsAmounts_data();
    void readsAmounts();
    void readsAccountTypes_data();
    void readsAccountTypes();
    void skipsInvestmentSections();
    void skipsLinesWithoutDate();
    void refuses_data();
    void refuses();
};

void TestQifStatementReader::readsFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    // Lines are in the summaries() form. With no account in these files, each expected line ends
    // in '|'.
    QTest::newRow("Quicken years, Windows-1252, CRLF")
        << u"quicken-bank.qif"_s
        << QStringList{u"2024-01-05|-42.17|Café Müller|Dining|"_s, u"2024-01-15|2500.00|Payroll|Salary|"_s};
    QTest::newRow("day first, told by the second line")
        << u"day-first.qif"_s
        << QStringList{u"2024-02-05|-12.00|Bakery|Uncategorized|"_s, u"2024-02-13|-8.50|Newsagent|Uncategorized|"_s};
    // A transfer's category reads "Transfer: <other account>" and each side is filed under its own
    // account, so the same 200.00 appears once negative and once positive.
    QTest::newRow("accounts, splits and transfers")
        << u"accounts-splits.qif"_s
        << QStringList{u"2024-03-02|-120.00|Supermarket - Weekly shop|Groceries:Food|Everyday"_s,
                       u"2024-03-03|-20.00|Hardware store|Home:Repairs|Everyday"_s,
                       u"2024-03-04|-200.00|Move to holiday fund|Transfer: Holiday Fund|Everyday"_s,
                       u"2024-03-04|200.00|From everyday|Transfer: Everyday|Holiday Fund"_s};
}

void TestQifStatementReader::readsFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    const auto result = parse(fixture(file));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(summaries(*result), lines);
    // A clean file yields no notes, and none of these files states an institution, so
    // institutionStated stays false.
    QVERIFY(result->notes.isEmpty());
    QVERIFY(!result->institutionStated);
}

void TestQifStatementReader::readsDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dayFirst");
    QTest::addColumn<QString>("day"); // empty: refused
    QTest::newRow("apostrophe year") << u"1/5'24"_s << false << u"2024-01-05"_s;
    // An apostrophe before the year marks a year in the 2000s, and blanks inside the date are
    // padding, so 1/ 5' 4 reads as 2004-01-05.
    QTest::newRow("apostrophe and blank") << u"1/ 5' 4"_s << false << u"2004-01-05"_s;
    QTest::newRow("blank padded") << u" 1/ 5/24"_s << false << u"2024-01-05"_s;
    QTest::newRow("four-digit year") << u"01/05/2024"_s << false << u"2024-01-05"_s;
    QTest::newRow("day first") << u"01/05/2024"_s << true << u"2024-05-01"_s;
    QTest::newRow("ISO") << u"2024-01-05"_s << true << u"2024-01-05"_s;
    QTest::newRow("dotted day first") << u"29.02.2000"_s << true << u"2000-02-29"_s;
    // A two-digit year after a slash falls in the 1900s (99 gives 1999), while the same digits
    // after an apostrophe give 2099.
    QTest::newRow("two-digit year of the last century") << u"12/31/99"_s << false << u"1999-12-31"_s;
    QTest::newRow("apostrophe keeps 2000s") << u"12/31'99"_s << false << u"2099-12-31"_s;
    // 2100 is not a leap year, so February 29 is refused rather than rolled over into March.
    QTest::newRow("no 29 February 2100") << u"2/29/2100"_s << false << QString();
    QTest::newRow("month 13") << u"13/01/2024"_s << false << QString();
    QTest::newRow("two parts") << u"1/5"_s << false << QString();
    QTest::newRow("words") << u"Jan 5 2024"_s << false << QString();
}

void TestQifStatementReader::readsDates()
{
    QFETCH(QString, text);
    QFETCH(bool, dayFirst);
    QFETCH(QString, day);
    // readQifDay returns a day count from 1970-01-01, or nothing when it refuses the text; the
    // row's empty day stands for that refusal.
    const auto days = import::readQifDay(text, dayFirst);
    QCOMPARE(days.has_value(), !day.isEmpty());
    if (days) {
        // Adding the count to the epoch date turns it back into ISO text, e.g. 19727 days gives
        // 2024-01-05.
        QCOMPARE(QDate(1970, 1, 1).addDays(*days).toString(Qt::ISODate), day);
    }
}

void TestQifStatementReader::decidesDateOrderAcrossTheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("days");
    // One order is settled for the whole file. 25/03 can only be day-first, so the earlier 02/03
    // and 04/03 are read as March 2 and March 4 too.
    QTest::newRow("a later day above 12 makes the first lines day-first")
        << withDates({u"02/03/2024"_s, u"04/03/2024"_s, u"25/03/2024"_s})
        << QStringList{u"2024-03-02"_s, u"2024-03-04"_s, u"2024-03-25"_s};
    // Here the 25 sits in second place, which only month-first allows, so the file stays
    // month-first and 02/03 is February 3.
    QTest::newRow("a later day above 12 in second place keeps month-first")
        << withDates({u"02/03/2024"_s, u"04/25/2024"_s}) << QStringList{u"2024-02-03"_s, u"2024-04-25"_s};
    QTest::newRow("all ambiguous: month-first") << withDates({u"02/03/2024"_s}) << QStringList{u"2024-02-03"_s};
    QTest::newRow("all ambiguous with !Option:DMY")
        << withDates({u"02/03/2024"_s}, "!Option:DMY\n") << QStringList{u"2024-03-02"_s};
    // Once a date settles the order, it wins over a !Option:DMY header that says otherwise.
    QTest::newRow("the values outweigh the option") << withDates({u"02/03/2024"_s, u"04/25/2024"_s}, "!Option:DMY\n")
                                                    << QStringList{u"2024-02-03"_s, u"2024-04-25"_s};
}

void TestQifStatementReader::decidesDateOrderAcrossTheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, days);
    const auto result = parse(bytes);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    // The leading :: reaches the helper in the anonymous namespace, because the fetched local
    // variable named days hides it.
    QCOMPARE(::days(*result), days);
}

void TestQifStatementReader::readsAmounts_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QList<double>>("amounts");
    QTest::newRow("thousands with commas")
        << QByteArray("T-1,234.56\n^\nT12,345\n^\n") << QList<double>{-1234.56, 12345};
    // Within one file a comma either groups thousands or marks decimals. 1.234,56 and 12,50 make
    // it a decimal comma, so 1.500 is then read as 1500, not 1.5.
    QTest::newRow("decimal comma across the file")
        << QByteArray("T-1.234,56\n^\nT-12,50\n^\nT1.500\n^\n") << QList<double>{-1234.56, -12.5, 1500};
    // The U amount is read only when a record has no T field.
    QTest::newRow("U when T is missing") << QByteArray("U-9.99\n^\n") << QList<double>{-9.99};
    // With neither T nor U, the amount is the sum of the split $ lines: -1.25 + -2.50 = -3.75.
    QTest::newRow("split total from its parts") << QByteArray("S A\n$-1.25\nSB\n$-2.50\n^\n") << QList<double>{-3.75};
    QTest::newRow("Swiss apostrophes, plus sign") << QByteArray("T+1'000.05\n^\n") << QList<double>{1000.05};
}

void TestQifStatementReader::readsAmounts()
{
    QFETCH(QByteArray, fields);
    QFETCH(QList<double>, amounts);
    QByteArray text = "!Type:Bank\n";
    // Each '^'-separated chunk is wrapped in a full dated record with a payee, so only the amount
    // fields differ between rows. Blank chunks, such as the one after the final '^', are dropped.
    for (const QByteArray& record : fields.split('^')) {
        if (!record.trimmed().isEmpty()) {
            text += "D1/2/2024\nPShop\n" + record.trimmed() + "\n^\n";
        }
    }
    const auto result = parse(text);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QList<double> read;
    for (const auto& t : result->transactions) {
        read << t.amount();
    }
    QCOMPARE(read, amounts);
}

void TestQifStatementReader::readsAccountTypes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("lines");
    // "bank " checks that case and a trailing blank in the type name are tolerated; each of these
    // section types yields its one record.
    for (const char* type : {"Bank", "CCard", "Cash", "Oth A", "Oth L", "bank "}) {
        QTest::newRow(type) << QByteArray(type) << 1;
    }
    // Category lists and memorised entries are not account sections, so the same record yields no
    // line, yet the parse still succeeds.
    QTest::newRow("category list") << QByteArray("Cat") << 0;
    QTest::newRow("memorised") << QByteArray("Memorized") << 0;
}

void TestQifStatementReader::readsAccountTypes()
{
    QFETCH(QByteArray, type);
    QFETCH(int, lines);
    // Only the !Type text varies between rows; the record is a whole-number amount on a fixed
    // date.
    const auto result = parse("!Type:" + type + "\nD1/2/2024\nT-3\nPShop\n^\n");
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(result->transactions.size(), lines);
}

void TestQifStatementReader::skipsInvestmentSections()
{
    const auto result = parse(fixture(u"investment.qif"_s));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    // Only the non-investment record survives, and the skipped section is reported in notes
    // instead of failing the parse.
    QCOMPARE(summaries(*result), QStringList{u"2024-03-02|-4.00|Coffee|Uncategorized|Wallet"_s});
    QCOMPARE(result->notes,
             QStringList{u"Skipped 1 investment section: only bank, card, cash and asset accounts are read"_s});
}

void TestQifStatementReader::skipsLinesWithoutDate()
{
    // The last record has no closing "^" and is read all the same.
    const auto result = parse("!Type:Bank\nT-1\nPNo date\n^\nD1/2/2024\nT-2\nPDated");
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(summaries(*result), QStringList{u"2024-01-02|-2.00|Dated|Uncategorized|"_s});
    // The undated first record is counted in a note rather than refused. The account stays empty
    // because the section names none.
    QCOMPARE(result->notes, QStringList{u"Skipped 1 line without a readable date or amount"_s});
}

void TestQifStatementReader::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("a CSV file") << QByteArray("Date,Description,Amount\n2024-01-02,Coffee,-3\n")
                                << u"not a QIF file: there is no !Type line"_s;
    QTest::newRow("empty") << QByteArray() << u"not a QIF file: there is no !Type line"_s;
    // The size 20 is passed explicitly because the literal holds NUL bytes, and without a size the
    // QByteArray would end at the first one. The !Type text inside still must not let the bytes
    // pass as QIF.
    QTest::newRow("a ZIP archive") << QByteArray("PK\x03\x04\x14\0\0\0\x08\0!Type:Bank", 20)
                                   << u"not a QIF file: the file is not text"_s;
    // A file made only of investment sections is refused outright, whereas a mixed file is read
    // with a note, as skipsInvestmentSections shows.
    QTest::newRow("investment only")
        << QByteArray("!Type:Invst\nD1/2/2024\nNBuy\nT10\n^\n")
        << u"the file holds investment accounts only, which are not read: only bank, credit card, cash and asset "
           "or liability accounts are"_s;
}

void TestQifStatementReader::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const auto result = parse(bytes);
    // A refusal carries its reason as the error text, compared word for word.
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), message);
}

QTEST_GUILESS_MAIN(TestQifStatementReader)
#include "TestQifStatementReader.moc"
