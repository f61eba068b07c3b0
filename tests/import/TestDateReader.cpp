/*
 * Data-driven Qt tests for import::readDate and import::readAmount. Each _data slot fills a table
 * of rows, and the slot paired with it fetches each row and checks the reader against it. Dates
 * are rendered with core::formatIsoUtc and compared as UTC text, so every expected instant assumes
 * the New York zone for text without its own zone. Amounts are compared as doubles, or as raw bit
 * patterns against std::strtod and against the same text with " USD" appended. This pins down
 * rounding and the sign of zero.
 */
#include "core/Instant.h"
#include "import/DateReader.h"
#include "import/NumberReader.h"

#include <QTest>

#include <bit>
#include <cstdlib>

// Runs with TZ=America/New_York: local midnight in winter is 05:00Z, in summer 04:00Z.
class TestDateReader : public QObject
{
    Q_OBJECT
private slots:
    void readsDates_data();
    void readsDates();
    void refusesNonDates_data();
    void refusesNonDates();
    void readsAmounts_data();
    void readsAmounts();
    void readsAmountsToTheNearestDouble_data();
    void readsAmountsToTheNearestDouble();
    void readsAmountsAlikeBeforeACurrencyCode_data();
    void readsAmountsAlikeBeforeACurrencyCode();
};

void TestDateReader::readsDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("instant");

    QTest::newRow("iso date is local midnight") << "2024-01-15"
                                                << "2024-01-15T05:00:00.000Z";
    QTest::newRow("iso date in summer time") << "2024-04-02"
                                             << "2024-04-02T04:00:00.000Z";
    QTest::newRow("iso with z") << "2024-01-15T10:30:00Z"
                                << "2024-01-15T10:30:00.000Z";
    QTest::newRow("iso with offset") << "2024-01-15T10:30:00+02:00"
                                     << "2024-01-15T08:30:00.000Z";
    // A compact offset of -0130 is 90 minutes behind UTC, so 10:30 local plus 1:30 gives 12:00Z.
    QTest::newRow("iso with compact offset") << "2024-01-15T10:30-0130"
                                             << "2024-01-15T12:00:00.000Z";
    // Without a zone the time is New York wall time: 10:30 in January at UTC-5 is 15:30Z.
    QTest::newRow("iso without zone is local") << "2024-01-15T10:30"
                                               << "2024-01-15T15:30:00.000Z";
    QTest::newRow("iso fraction in summer") << "2024-07-15T10:30:00.25"
                                            << "2024-07-15T14:30:00.250Z";
    // An impossible day is rolled over rather than refused: 2024 is a leap year, so 30 February is
    // one day past the 29th and becomes 1 March.
    QTest::newRow("iso day rolls over") << "2024-02-30"
                                        << "2024-03-01T05:00:00.000Z";

    QTest::newRow("m/d/yyyy local midnight") << "1/15/2024"
                                             << "2024-01-15T05:00:00.000Z";
    QTest::newRow("mm/dd/yy") << "01/15/24"
                              << "2024-01-15T05:00:00.000Z";
    // Two-digit years pivot between 49 and 50: by these two rows 49 becomes 2049 and 50 becomes
    // 1950.
    QTest::newRow("two-digit year 49") << "06/01/49"
                                       << "2049-06-01T04:00:00.000Z";
    QTest::newRow("two-digit year 50") << "06/01/50"
                                       << "1950-06-01T04:00:00.000Z";
    QTest::newRow("with time pm") << "7/4/2024 3:05 PM"
                                  << "2024-07-04T19:05:00.000Z";
    QTest::newRow("with 24h time") << "7/4/2024 15:05:30"
                                   << "2024-07-04T19:05:30.000Z";
    // 12 AM maps to hour 0, so July midnight at UTC-4 is 04:00Z.
    QTest::newRow("12 am is midnight") << "7/4/2024 12:00 am"
                                       << "2024-07-04T04:00:00.000Z";
    QTest::newRow("day rolls into next month") << "2/30/2024"
                                               << "2024-03-01T05:00:00.000Z";
    QTest::newRow("surrounding blanks") << "  1/15/2024\t"
                                        << "2024-01-15T05:00:00.000Z";
    QTest::newRow("year first") << "2024/01/15"
                                << "2024-01-15T05:00:00.000Z";

    QTest::newRow("short month name") << "Jan 15, 2024"
                                      << "2024-01-15T05:00:00.000Z";
    QTest::newRow("day before month") << "15 January 2024"
                                      << "2024-01-15T05:00:00.000Z";
    QTest::newRow("weekday and commas") << "Monday, January 15, 2024"
                                        << "2024-01-15T05:00:00.000Z";
    QTest::newRow("upper case") << "JAN 15 2024"
                                << "2024-01-15T05:00:00.000Z";
    QTest::newRow("hyphenated") << "15-Jan-2024"
                                << "2024-01-15T05:00:00.000Z";
    // 2023 is not a leap year, so 31 February is three days past the 28th and lands on 3 March.
    QTest::newRow("name rolls over") << "Feb 31, 2023"
                                     << "2023-03-03T05:00:00.000Z";
    QTest::newRow("name with time") << "Jan 15, 2024 10:00 AM"
                                    << "2024-01-15T15:00:00.000Z";
    QTest::newRow("name with utc") << "Jan 15, 2024 10:00 UTC"
                                   << "2024-01-15T10:00:00.000Z";
    QTest::newRow("name with numeric offset") << "15 Jan 2024 10:00:00 +0100"
                                              << "2024-01-15T09:00:00.000Z";
    // The numeric GMT offset fixes the instant here: midnight at -0500 is 05:00Z, and in the next
    // row 10:00 at +0200 is 08:00Z.
    QTest::newRow("long form of backups") << "Mon Jan 15 2024 00:00:00 GMT-0500 (Eastern Standard Time)"
                                          << "2024-01-15T05:00:00.000Z";
    QTest::newRow("long form, other zone") << "Mon Jul 15 2024 10:00:00 GMT+0200 (Central European Summer Time)"
                                           << "2024-07-15T08:00:00.000Z";

    // Clocks go forward at 02:00 on 10 March 2024 and back at 02:00 on 3 November 2024.
    QTest::newRow("skipped hour moves forward") << "3/10/2024 2:30 AM"
                                                << "2024-03-10T07:30:00.000Z";
    // After the 02:00 jump New York runs at UTC-4, so 10:00 is 14:00Z.
    QTest::newRow("after the skip") << "3/10/2024 10:00"
                                    << "2024-03-10T14:00:00.000Z";
    // 1:30 AM happens twice on 3 November; the expected 05:30Z is the earlier reading, still at
    // UTC-4.
    QTest::newRow("repeated hour takes the first") << "11/3/2024 1:30 AM"
                                                   << "2024-11-03T05:30:00.000Z";
    // By 10:00 the clocks are back at UTC-5, which gives 15:00Z.
    QTest::newRow("after the repeat") << "11/3/2024 10:00"
                                      << "2024-11-03T15:00:00.000Z";
}

void TestDateReader::readsDates()
{
    QFETCH(QString, text);
    QFETCH(QString, instant);
    const auto ms = import::readDate(text);
    // readDate returns an optional, and it is checked before it is dereferenced. qPrintable puts
    // the input text in the failure message, so a failing row names its own input.
    QVERIFY2(ms.has_value(), qPrintable(text));
    QCOMPARE(core::formatIsoUtc(*ms), instant);
}

void TestDateReader::refusesNonDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("words") << "not a date";
    // Slash dates are read month first, so 13 here is an impossible month and not the 13th of
    // January.
    QTest::newRow("month 13") << "13/01/2024";
    QTest::newRow("month 0") << "0/10/2024";
    QTest::newRow("day 32") << "1/32/2024";
    QTest::newRow("day 0") << "1/0/2024";
    QTest::newRow("iso month 13") << "2024-13-01";
    QTest::newRow("iso day 32") << "2024-01-32";
    QTest::newRow("hour 25") << "1/15/2024 25:00";
    QTest::newRow("unknown month") << "Foo 15, 2024";
    QTest::newRow("month name without year") << "Jan 15";
    // Slash dates accept two-digit years, but a date with a month name is refused when its year
    // has only two digits.
    QTest::newRow("two-digit year with month name") << "Jan 15, 24";
    // Text after a valid date makes the whole string unreadable; it is not ignored.
    QTest::newRow("trailing junk") << "2024-01-15 junk";
    // A 12-hour marker requires an hour of 1 to 12, so 13 PM is refused even though 13:00 alone is
    // a valid hour.
    QTest::newRow("13 pm") << "1/15/2024 13:00 PM";
}

void TestDateReader::refusesNonDates()
{
    QFETCH(QString, text);
    // Comparing with std::nullopt checks that nothing was read, and on failure it shows the value
    // that was read.
    QCOMPARE(import::readDate(text), std::nullopt);
}

// readAmount returns a plain double and never reports an error. Any unreadable text comes back as
// 0.0, so these rows cannot tell a failure from a real zero.
void TestDateReader::readsAmounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");
    QTest::newRow("plain") << "12.50" << 12.5;
    // Brackets mean negative, and the dollar sign and thousands commas are skipped, so ($1,234.50)
    // becomes -1234.5.
    QTest::newRow("parentheses with dollar") << "($1,234.50)" << -1234.5;
    // Brackets around a number that is already negative do not flip it back to positive.
    QTest::newRow("parentheses around a negative") << "(-5)" << -5.0;
    QTest::newRow("minus with thousands") << "-1,234.50" << -1234.5;
    QTest::newRow("currency code after") << "12.50 USD" << 12.5;
    // Only a leading minus counts; a trailing one is dropped and the value stays positive.
    QTest::newRow("trailing minus ignored") << "12.50-" << 12.5;
    // Only the dollar sign is accepted as a currency symbol; any other symbol makes the text
    // unreadable, hence 0.
    QTest::newRow("other currency sign") << "€12.50" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("words") << "n/a" << 0.0;
    // An opening bracket without its closing partner does not negate.
    QTest::newRow("one bracket only") << "(12.50" << 12.5;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    // An exponent marker with no digits after it is dropped, which leaves 2.
    QTest::newRow("dangling exponent") << "2e" << 2.0;
    QTest::newRow("dollar then blank") << "$ 12" << 12.0;
    // The minus sign must touch the digits: "- 12" reads as nothing, while "$ 12" above reads as
    // 12.
    QTest::newRow("sign apart from digits") << "- 12" << 0.0;
    // Overflow counts as unreadable and gives 0, and underflow rounds to 0, so both rows expect
    // 0.0.
    QTest::newRow("too large is unreadable") << "1e999" << 0.0;
    QTest::newRow("too small is zero") << "1e-999" << 0.0;
}

void TestDateReader::readsAmounts()
{
    QFETCH(QString, text);
    QFETCH(double, amount);
    QCOMPARE(import::readAmount(text), amount);
}

// Amounts must come out as the nearest double, bit for bit, whichever way they are converted.
void TestDateReader::readsAmountsToTheNearestDouble_data()
{
    // The texts include fractions with no exact binary form (0.1, 4.35, 2.675), 2^53+1 where
    // rounding must break a tie, integers longer than double precision, and negative zero.
    QTest::addColumn<QString>("text");
    for (const char* text : {"0.1", "4.35", "1.005", "2.675", "-0.00", "-123.45", "999999999999999",
                             "0.000000000000001", "123456789012.345", "1234567890123.4567", "9007199254740993",
                             "0.30000000000000004", "12345678901234567890"}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
}

void TestDateReader::readsAmountsToTheNearestDouble()
{
    QFETCH(QString, text);
    // std::strtod applied to the same Latin-1 text serves as the reference nearest double.
    const double expected = std::strtod(text.toLatin1().constData(), nullptr);
    const double actual = import::readAmount(text);
    // Comparing bit patterns catches a difference of one unit in the last place and tells -0.0
    // from 0.0, which == would treat as equal.
    QCOMPARE(std::bit_cast<quint64>(actual), std::bit_cast<quint64>(expected));
}

// Common amounts are read by a shortcut that takes only digits, a point, a leading minus, "$", ","
// and brackets; a currency code after them sends the same amount the general way, which must
// agree bit for bit, the sign of zero included.
void TestDateReader::readsAmountsAlikeBeforeACurrencyCode_data()
{
    // Alongside well-formed amounts, these rows hold malformed ones: repeated points, a doubled
    // minus, stray brackets and lone symbols. Only agreement between the two routes is required,
    // whatever value they produce.
    QTest::addColumn<QString>("text");
    for (const char* text : {"1234.56",
                             "-1234.56",
                             "($1,234.56)",
                             "(-$1,234.00)",
                             "$-5",
                             "-$5",
                             "1,2.3,4",
                             "1.",
                             "-.5",
                             ".5",
                             "-0",
                             "(0)",
                             "007.50",
                             "999999999999999",
                             "9999999999999999",
                             "0.000000000000001",
                             "-99999999999999.9",
                             "12.345.6",
                             "--5",
                             "5-",
                             "-5-",
                             ")5(",
                             "(5",
                             "$",
                             ".",
                             "-",
                             "-.",
                             "$,()",
                             "4.35",
                             "1.005",
                             "2.675"}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
}

void TestDateReader::readsAmountsAlikeBeforeACurrencyCode()
{
    QFETCH(QString, text);
    const double shortcut = import::readAmount(text);
    const QString withCode = text + QStringLiteral(" USD");
    const double general = import::readAmount(withCode);
    // Rows such as "-0" and "(0)" would pass a value comparison but can fail this bit comparison.
    QCOMPARE(std::bit_cast<quint64>(shortcut), std::bit_cast<quint64>(general));
}

// QTEST_APPLESS_MAIN runs the slots without an application object. The .moc include supplies the
// meta-object for a Q_OBJECT class that is declared in this .cpp.
QTEST_APPLESS_MAIN(TestDateReader)
#include "TestDateReader.moc"
