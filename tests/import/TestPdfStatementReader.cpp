/*
 * Checks the PDF statement reader layer by layer. rebuildLines groups positioned text items into
 * text lines; inferStatementYear and detectInstitution scan those lines; readStatementLines,
 * called through readLines with a fixed clock, turns lines into records for a dated-category
 * layout and a sectioned layout; and parsePdfStatement runs the whole path on fixture PDFs. It
 * also covers damaged, encrypted, textless and fuzz-found inputs, where only the kind of failure,
 * or an empty result with a reason, is expected. Records are compared as pipe-joined summaries,
 * with each date given as its UTC instant.
 */
#include "core/Instant.h"
#include "import/PdfStatementReader.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using core::Transaction;
using import::PageText;
using import::TextItem;

namespace {

// Every record's dateAdded comes from this clock value, which fillsEveryFieldInOrder checks.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

import::StatementResult readLines(const QStringList& lines){const core::FixedClock clock(kNow);
// readStatementLines takes text lines that have already been rebuilt, so the layout tests never go
// through PDF extraction.
return import::readStatementLines(lines, clock);
} // namespace

// The fixture directory comes from a build-time macro, which must be a string literal; a missing
// file ends the whole run through qFatal.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TARNWICK_PDF_FIXTURE_DIR "/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", name);
    }
    return file.readAll();
}

// One line per record: "date|description|amount|transactionId|accountNumber", the date as its
// UTC instant.
QStringList summary(const core::TransactionList& transactions)
{
    QStringList out;
    for (const Transaction& t : transactions) {
        // QString::number drops trailing zeros, so 54.20 prints as -54.2 and 1250.00 as -1250;
        // fields with no value leave empty slots between the bars.
        out << core::formatIsoUtc(t.date()) + u'|' + t.description() + u'|' + QString::number(t.amount()) + u'|' +
                   t.transactionId() + u'|' + t.accountNumber();
    }
    return out;
}

} // namespace

using Pages = QList<PageText>;
// Registering the list type lets Pages serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Pages)

class TestPdfStatementReader : public QObject
{
    Q_OBJECT
private slots:
    void rebuildsLines_data();
    void rebuildsLines();
    void infersYear_data();
    void infersYear();
    void detectsInstitution_data();
    void detectsInstitution();
    void readsDatedCategoryLayout();
    void readsSectionedLayout_data();
    void readsSectionedLayout();
    void fillsEveryFieldInOrder();
    void readsStatementPdfs_data();
    void readsStatementPdfs();
    void keepsPlacementsOfOneLine();
    void failsOnUnreadableFiles_data();
    void failsOnUnreadableFiles();
    void readsTextlessPdfAsEmpty();
    void survivesFuzzFindings_data();
    void survivesFuzzFindings();
};

// Each item is {text, x, y}, and items with the same y rounded to a whole number form one line:
// 700.4 rounds to 700 and 700.6 to 701, so they stay apart, while 600.5 and 601.3 both round to
// 601 and join. Lines run from higher y to lower, and within a line items are ordered by x and
// joined with single spaces.
void TestPdfStatementReader::rebuildsLines_data()
{
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("700.4 and 700.6 are two lines, the higher first")
        << Pages{{{u"low"_s, 10, 700.4}, {u"high"_s, 10, 700.6}}} << QStringList{u"high"_s, u"low"_s};
    QTest::newRow("halves round upwards")
        << Pages{{{u"b"_s, 20, 600.5}, {u"a"_s, 10, 601.3}, {u"c"_s, 30, 600.49}}} << QStringList{u"a b"_s, u"c"_s};
    QTest::newRow("joined left to right")
        << Pages{{{u"$12.50"_s, 300, 500}, {u"COFFEE"_s, 120, 500}, {u"01/05"_s, 40, 500}}}
        << QStringList{u"01/05 COFFEE $12.50"_s};
    QTest::newRow("equal x keeps the extractor's order")
        << Pages{{{u"first"_s, 10, 500}, {u"second"_s, 10, 500}}} << QStringList{u"first second"_s};
    // The empty item still adds its separator between "a" and "b", which gives two spaces; the
    // line made only of an empty item is dropped.
    QTest::newRow("empty items take part, blank lines go")
        << Pages{{{u"a"_s, 10, 500}, {QString(), 20, 500}, {u"b"_s, 30, 500}, {QString(), 10, 400}}}
        << QStringList{u"a  b"_s};
    // Items outside a bound of 1e7 in either coordinate, or with NaN or infinite values, are
    // dropped; "edge" at exactly -1e7 stays while -1e7-1 goes, so the bound itself counts as on
    // the page.
    QTest::newRow("items off any page are left out")
        << Pages{{{u"far"_s, 10, 1e38},
                  {u"near"_s, 10, 700},
                  {u"wide"_s, 2e7, 700},
                  {u"below"_s, 10, -1e7 - 1},
                  {u"edge"_s, -1e7, -1e7},
                  {u"nan"_s, 10, std::nan("")},
                  {u"infinite"_s, -std::numeric_limits<double>::infinity(), 700}}}
        << QStringList{u"near"_s, u"edge"_s};
    // Pages are read one after the other, and each page runs from top to bottom on its own, so
    // page one's y of 100 still comes before page two's 700.
    QTest::newRow("pages follow each other")
        << Pages{{{u"one"_s, 10, 100}}, {{u"two top"_s, 10, 700}, {u"two bottom"_s, 10, 50}}}
        << QStringList{u"one"_s, u"two top"_s, u"two bottom"_s};
}

void TestPdfStatementReader::rebuildsLines()
{
    QFETCH(Pages, pages);
    QFETCH(QStringList, lines);
    QCOMPARE(import::rebuildLines(pages), lines);
}

// Month 0 means no line decided the year, and the year is then the fallback passed to
// inferStatementYear.
void TestPdfStatementReader::infersYear_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");

    QTest::newRow("statement date") << QStringList{u"Account 1234"_s, u"Statement Date: 01/05/2025"_s} << 2025 << 1;
    // With a closing date before a range, the first date of the range, 12/15/2023, decides; a
    // range on its own uses its second date, so 01/14/2024 gives 2024 and month 1.
    QTest::newRow("closing date before a range takes the earlier year")
        << QStringList{u"Opening/Closing Date 12/15/2023 - 01/14/2024"_s} << 2023 << 12;
    QTest::newRow("range alone takes its second date")
        << QStringList{u"Billing period 12/15/2023 – 01/14/2024"_s} << 2024 << 1;
    QTest::newRow("month name and year, any case") << QStringList{u"your AUGUST 2022 statement"_s} << 2022 << 8;
    // The first line that decides wins, even if a later line carries a full statement date.
    QTest::newRow("first deciding line wins")
        << QStringList{u"March 2021"_s, u"Statement date 01/05/2025"_s} << 2021 << 3;
    QTest::newRow("nothing: the current year") << QStringList{u"no dates here"_s} << 1999 << 0;
}

void TestPdfStatementReader::infersYear()
{
    QFETCH(QStringList, lines);
    QFETCH(int, year);
    QFETCH(int, month);
    // 1999 is the fallback year, returned when no line decides.
    const auto inferred = import::inferStatementYear(lines, 1999);
    QCOMPARE(inferred.year, year);
    QCOMPARE(inferred.month, month);
}

// Matching follows a fixed priority regardless of where a name appears: Elan comes before Chase,
// and Chase before Discover. "Citizens" matches nothing while "Citibank" gives Citi.
void TestPdfStatementReader::detectsInstitution_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("institution");

    QTest::newRow("discover anywhere") << QStringList{u"Cardmember services"_s, u"Discover it Card"_s} << u"Discover"_s;
    QTest::newRow("chase before discover") << QStringList{u"discover"_s, u"CHASE"_s} << u"Chase"_s;
    QTest::newRow("elan before all") << QStringList{u"Chase"_s, u"Elan Financial Services"_s} << u"Elan Financial"_s;
    QTest::newRow("citi as a word only") << QStringList{u"Citizens Bank"_s} << QString();
    QTest::newRow("citibank") << QStringList{u"Citibank N.A."_s} << u"Citi"_s;
    QTest::newRow("amex") << QStringList{u"AMEX Gold"_s} << u"American Express"_s;
    QTest::newRow("u.s. bank") << QStringList{u"U.S. Bank Visa"_s} << u"US Bank"_s;
    QTest::newRow("wells fargo") << QStringList{u"Wells Fargo Active Cash"_s} << u"Wells Fargo"_s;
    // Forty filler lines push "Chase" to the 41st line, which the scan no longer reaches.
    QStringList late(40, u"filler"_s);
    late << u"Chase"_s;
    QTest::newRow("only the first 40 lines count") << late << QString();
}

void TestPdfStatementReader::detectsInstitution()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, institution);
    QCOMPARE(import::detectInstitution(lines), institution);
}

// Each line holds two dates, a description, a dollar amount and a category. The first date is
// used, and the two-digit year 24 is read as 2024. Amounts are negated, so charges become money
// out and the negative payment becomes 20, and signFlipped reports this. The institution is taken
// from the "Fidelity Rewards" line.
void TestPdfStatementReader::readsDatedCategoryLayout()
{
    const QStringList lines = {
        u"Fidelity Rewards"_s,
        u"01/20/24 01/21/24 GROCERY OUTLET $ 54.20 Groceries"_s,
        u"01/22/24 01/23/24 CITY PARKING $1,250.00 Travel"_s,
        u"01/32/24 02/02/24 ONLINE PAYMENT $ -20.00 Payment"_s, // day 32 runs into February
        u"not a transaction"_s,
    };
    const auto result = readLines(lines);
    QVERIFY(result.signFlipped);
    QCOMPARE(summary(result.transactions), (QStringList{u"2024-01-20T05:00:00.000Z|GROCERY OUTLET|-54.2||"_s,
                                                        u"2024-01-22T05:00:00.000Z|CITY PARKING|-1250||"_s,
                                                        u"2024-02-01T05:00:00.000Z|ONLINE PAYMENT|20||"_s}));
    QCOMPARE(result.transactions[0].category(), u"Groceries"_s);
    QCOMPARE(result.transactions[0].institution(), u"Fidelity"_s);

    // Two such lines are not enough: the sectioned layout reads them, and they fit none of its forms.
    const auto two = readLines(lines.mid(0, 3) + QStringList{u"Purchases and debits:"_s});
    QVERIFY(!two.signFlipped);
    QVERIFY(two.transactions.isEmpty());
}

// Rows for the sectioned layout, where section headings decide the sign: debit, fee and interest
// sections give money out, and credits give money in. A heading line holds one or two dates, a
// reference and a dollar amount, with the description either inline or on the next line. When
// there are two dates, the second one dates the record, so 01/05 01/06 gives 2024-01-06.
void TestPdfStatementReader::readsSectionedLayout_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("records");

    const QString debits = u"Purchases and Other Debits:"_s;
    const QString credits = u"Payments and Other Credits:"_s;
    const QString fees = u"Fees Charged:"_s;
    const QString year = u"Statement Date: 02/10/2024"_s;

    QTest::newRow("heading, then its description")
        << QStringList{year, debits, u"01/05 01/06 123 $12.50"_s, u"CORNER CAFE"_s}
        << QStringList{u"2024-01-06T05:00:00.000Z|CORNER CAFE|-12.5|123|"_s};
    // A trailing CR turns a debit into money in, +12.5.
    QTest::newRow("CR makes it money in") << QStringList{year, debits, u"01/05 01/06 123 $12.50 CR"_s, u"CORNER CAFE"_s}
                                          << QStringList{u"2024-01-06T05:00:00.000Z|CORNER CAFE|12.5|123|"_s};
    QTest::newRow("inline description, credits stay positive")
        << QStringList{year, credits, u"01/07 01/07 55 PAYMENT THANK YOU $1,500.00"_s}
        << QStringList{u"2024-01-07T05:00:00.000Z|PAYMENT THANK YOU|1500|55|"_s};
    // The first heading never gets a description, because the next line is another heading, so
    // only BOOKSHOP comes out.
    QTest::newRow("heading followed by a heading")
        << QStringList{year, debits, u"01/05 01/06 123 $12.50"_s, u"01/08 01/08 124 BOOKSHOP $9.00"_s}
        << QStringList{u"2024-01-08T05:00:00.000Z|BOOKSHOP|-9|124|"_s};
    // A description is taken only from the line right after a heading; when noise or a section
    // heading follows, both headings are dropped, and so is the later merchant line.
    QTest::newRow("heading followed by noise or a section") << QStringList{year,
                                                                           debits,
                                                                           u"01/05 01/06 123 $12.50"_s,
                                                                           u"Page 2 of 3"_s,
                                                                           u"LOST MERCHANT"_s,
                                                                           u"01/05 01/06 124 $12.50"_s,
                                                                           fees,
                                                                           u"LOST TOO"_s}
                                                            << QStringList{};
    // A heading with a single date takes a reference word in place of a number.
    QTest::newRow("short heading form takes a reference word")
        << QStringList{year, debits, u"01/09 REF99 $8.00"_s, u"PARKING GARAGE"_s}
        << QStringList{u"2024-01-09T05:00:00.000Z|PARKING GARAGE|-8|REF99|"_s};
    // Lines without a dollar sign get their sign from the section alone: every printed -4.50
    // becomes -4.5 in debits and fees but +4.5 in credits.
    QTest::newRow("generic lines by section")
        << QStringList{year,
                       debits,
                       u"1/5 MERCHANT ONE -4.50"_s,
                       credits,
                       u"1/6 1/7 REFUND TWO -4.50"_s,
                       fees,
                       u"01/08 LATE FEE -4.50"_s}
        << QStringList{u"2024-01-05T05:00:00.000Z|MERCHANT ONE|-4.5||"_s,
                       u"2024-01-07T05:00:00.000Z|REFUND TWO|4.5||"_s, u"2024-01-08T05:00:00.000Z|LATE FEE|-4.5||"_s};
    QTest::newRow("interest section negates headings")
        << QStringList{year, u"Interest Charged"_s, u"01/10 01/10 0000 INTEREST ON PURCHASES $5.12"_s}
        << QStringList{u"2024-01-10T05:00:00.000Z|INTEREST ON PURCHASES|-5.12|0000|"_s};
    // Lines before the first section heading are not read at all.
    QTest::newRow("nothing before the first section")
        << QStringList{year, u"01/05 01/06 123 COFFEE $12.50"_s, u"1/5 MERCHANT -4.50"_s} << QStringList{};
    // The account digits follow a hyphen or an en dash in the heading and apply to every line of
    // that section.
    QTest::newRow("account digits from the section heading")
        << QStringList{year, u"Purchases and Other Debits - 4421:"_s, u"01/05 01/06 1 A SHOP $1.00"_s,
                       u"Payments and Other Credits – 9876:"_s, u"01/07 01/07 2 PAYMENT $2.00"_s}
        << QStringList{u"2024-01-06T05:00:00.000Z|A SHOP|-1|1|4421"_s, u"2024-01-07T05:00:00.000Z|PAYMENT|2|2|9876"_s};
    // Month 13 and day 0 are dropped instead of rolling over, while later lines in the same
    // section still come through.
    QTest::newRow("impossible dates are dropped")
        << QStringList{year, debits, u"13/05 MERCHANT -4.50"_s, u"01/00 01/00 1 SHOP $1.00"_s,
                       u"01/31 SURVIVOR -1.00"_s}
        << QStringList{u"2024-01-31T05:00:00.000Z|SURVIVOR|-1||"_s};
    // For a statement closing in January, December lines go to the year before; the second date,
    // 12/27, dates the record.
    QTest::newRow("statement closing in January dates December in the year before")
        << QStringList{u"Statement Date: 01/05/2025"_s, debits, u"12/28 12/27 1 GIFT SHOP $45.99"_s,
                       u"01/02 01/02 2 CAFE $3.00"_s}
        << QStringList{u"2024-12-27T05:00:00.000Z|GIFT SHOP|-45.99|1|"_s, u"2025-01-02T05:00:00.000Z|CAFE|-3|2|"_s};
    // For a closing date in December 2023, January lines go to 2024.
    QTest::newRow("closing date in December dates January in the year after")
        << QStringList{u"Opening/Closing Date 12/15/2023 - 01/14/2024"_s, debits, u"12/20 12/20 1 GIFT SHOP $45.99"_s,
                       u"01/10 01/10 2 CAFE $3.00"_s}
        << QStringList{u"2023-12-20T05:00:00.000Z|GIFT SHOP|-45.99|1|"_s, u"2024-01-10T05:00:00.000Z|CAFE|-3|2|"_s};
    // With no statement date, the clock's year, 2024 from kNow, is used for every line, without
    // any rollover between December and January.
    QTest::newRow("no dated line: the current year for all")
        << QStringList{debits, u"12/20 12/20 1 GIFT SHOP $45.99"_s, u"01/10 01/10 2 CAFE $3.00"_s}
        << QStringList{u"2024-12-20T05:00:00.000Z|GIFT SHOP|-45.99|1|"_s, u"2024-01-10T05:00:00.000Z|CAFE|-3|2|"_s};
}

void TestPdfStatementReader::readsSectionedLayout()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, records);
    const auto result = readLines(lines);
    // The sectioned layout never sets signFlipped.
    QVERIFY(!result.signFlipped);
    QCOMPARE(summary(result.transactions), records);
}

void TestPdfStatementReader::fillsEveryFieldInOrder()
{
    // The "Chase" line supplies the institution, and the heading supplies account 4421.
    const auto result = readLines({u"Chase"_s, u"Purchases and Other Debits - 4421:"_s, u"01/05 01/06 1 SHOP $1.00"_s});
    QCOMPARE(result.transactions.size(), 1);
    const Transaction& t = result.transactions.first();
    QCOMPARE(t.memberCount(), core::kFieldCount);
    for (int i = 0; i < core::kFieldCount; ++i) {
        // Member i has to hold field i for every field index, so the records follow the order of
        // the Field enumeration.
        QCOMPARE(*t.member(i).field, static_cast<core::Field>(i));
    }
    QCOMPARE(t.id().size(), 21);
    QCOMPARE(t.category(), u"Uncategorized"_s);
    QCOMPARE(t.institution(), u"Chase"_s);
    QCOMPARE(t.dateAdded(), kNow);
}

void TestPdfStatementReader::readsStatementPdfs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<bool>("signFlipped");

    // These dates run from December 2024 into January 2025, so the expected rows also check the
    // year inference based on the 01/05/2025 statement date.
    const QStringList sectioned = {
        u"2024-12-20T05:00:00.000Z|PAYMENT THANK YOU|500|3301|4421"_s,
        u"2024-12-27T05:00:00.000Z|AMAZON MKTPLACE|-45.99|4521|4421"_s,
        u"2024-12-29T05:00:00.000Z|NETFLIX.COM|-12.5|7781|4421"_s,
        u"2025-01-01T05:00:00.000Z|SHELL OIL 5744|-1240|9912|4421"_s,
        u"2025-01-03T05:00:00.000Z|WHOLE FOODS #123|-3.75|8891|4421"_s,
        u"2025-01-04T05:00:00.000Z|LATE FEE|-29||4421"_s,
        u"2025-01-05T05:00:00.000Z|INTEREST CHARGE ON PURCHASES|-5.12|0000|4421"_s,
    };
    QTest::newRow("sectioned, two pages") << u"sectioned.pdf"_s << sectioned << false;
    // The truncated file must be repaired well enough to give exactly the records of the complete
    // one.
    QTest::newRow("repaired after truncation") << u"truncated.pdf"_s << sectioned << false;
    QTest::newRow("dated-category, two pages") << u"dated-category.pdf"_s
                                               << QStringList{u"2024-01-20T05:00:00.000Z|GROCERY OUTLET|-54.2||"_s,
                                                              u"2024-01-22T05:00:00.000Z|CITY PARKING|-1250||"_s,
                                                              u"2024-01-25T05:00:00.000Z|ONLINE PAYMENT|20||"_s,
                                                              u"2024-02-01T05:00:00.000Z|HARDWARE STORE|-18.75||"_s}
                                               << true;
}

void TestPdfStatementReader::readsStatementPdfs()
{
    QFETCH(QString, file);
    QFETCH(QStringList, records);
    QFETCH(bool, signFlipped);
    const core::FixedClock clock(kNow);
    // fixture takes a char pointer, so the ASCII file name is converted to Latin-1 first.
    const auto result = import::parsePdfStatement(fixture(file.toLatin1().constData()), clock);
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QCOMPARE(summary(result->transactions), records);
    QCOMPARE(result->signFlipped, signFlipped);
}

void TestPdfStatementReader::keepsPlacementsOfOneLine()
{
    // Extraction and line rebuilding run alone here, with no layout parsing, so only the placement
    // of the text is checked.
    const auto pages = import::extractPdfText(fixture("sectioned.pdf"));
    QVERIFY2(pages.ok(), qPrintable(pages.error()));
    const QStringList lines = import::rebuildLines(*pages);
    // Baselines 700.6 and 700.4 stay apart, the higher first; 600.52 and 601.48 meet; runs drawn
    // right to left in three fonts read left to right.
    const auto at = [&lines](const QString& line) { return lines.indexOf(line); };
    QVERIFY(at(u"Statement Date: 01/05/2025"_s) >= 0);
    QCOMPARE(at(u"Account ending 4421"_s), at(u"Statement Date: 01/05/2025"_s) + 1);
    QVERIFY(at(u"12/30 12/29 7781 $12.50"_s) >= 0);
    QVERIFY(at(u"01/02 01/01 9912 SHELL OIL 5744 $1,240.00"_s) >= 0);
    QCOMPARE(lines.last(), u"Page 2 of 2"_s);
}

// Only two messages exist: a password-protected file gets its own message, and every other
// failure, including empty input and non-PDF text, counts as damaged.
void TestPdfStatementReader::failsOnUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QString damaged = u"this PDF is damaged and cannot be read"_s;
    QTest::newRow("locked with a password") << fixture("encrypted.pdf") << u"this PDF is protected by a password"_s;
    QTest::newRow("damaged beyond repair") << fixture("damaged.pdf") << damaged;
    QTest::newRow("cut off before its pages") << fixture("no-pages.pdf") << damaged;
    QTest::newRow("empty") << QByteArray() << damaged;
    QTest::newRow("not a PDF") << QByteArray("Date,Description,Amount\n1/1/2024,x,1\n") << damaged;
}

void TestPdfStatementReader::failsOnUnreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const auto result = import::parsePdfStatement(bytes);
    QVERIFY(!result.ok());
    QCOMPARE(result.error(), message);
}

void TestPdfStatementReader::readsTextlessPdfAsEmpty()
{
    // A PDF with no text at all is not an error: the result is ok, with no records and a reason
    // instead.
    const auto result = import::parsePdfStatement(fixture("textless.pdf"));
    QVERIFY2(result.ok(), qPrintable(result.error()));
    QVERIFY(result->transactions.isEmpty());
    QCOMPARE(result->noLinesReason, u"no text on any page (a scanned statement?)"_s);
    // The reason counts the lines that fit no layout, here 2.
    const auto unfit = import::readStatementLines({u"Dear customer,"_s, u"thank you."_s});
    QCOMPARE(unfit.noLinesReason, u"none of its 2 lines of text fits a known statement layout"_s);
}

// Inputs the fuzz target once failed on (under the sanitizers): each is read to an end, whatever
// that end is.
void TestPdfStatementReader::survivesFuzzFindings_data()
{
    // Each file in the directory becomes a row named after it, in name order; an empty directory
    // gives no rows.
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/fuzz/pdf"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
}

// A successful read passes with any records; a failure passes only with one of the two known
// messages, and a crash or hang fails the run.
void TestPdfStatementReader::survivesFuzzFindings()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto result = import::parsePdfStatement(file.readAll(), core::FixedClock(kNow));
    if (!result) {
        QVERIFY2(result.error() == u"this PDF is damaged and cannot be read"_s ||
                     result.error() == u"this PDF is protected by a password"_s,
                 qPrintable(result.error()));
    }
}

// No QCoreApplication is created for these tests, unlike the OFX suite, which uses
// QTEST_GUILESS_MAIN.
QTEST_APPLESS_MAIN(TestPdfStatementReader)
#include "TestPdfStatementReader.moc"
