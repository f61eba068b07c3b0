/*
 * Tests for import::CsvMapping, which guesses a CSV layout from raw bytes, lets the caller change
 * it, and rebuilds its preview, problems and header key after each change. Most tests build a
 * mapping from bytes, copy layout(), change one field, pass the copy back through setLayout(), and
 * then check preview(), isUsable(), problems() or readAll(). Header keys from csvHeaderKey,
 * compared by matchCsvLayout, let a layout saved for one file be fitted to another file with the
 * same headings. A FixedClock at kNow pins the current time wherever a test compares dates.
 */
#include "core/LocalTime.h"
#include "import/CsvMapping.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Passed to core::FixedClock, so any time the mapping takes from its clock is the same on every
// run.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

// A German export: title lines, semicolons, day-first dates, decimal commas, Latin-1 text.
QByteArray germanStatement()
{
    // Encoded to Latin-1, so each umlaut becomes one byte that is not valid UTF-8. The two title
    // lines put the headings at zero-based row 2. The first data row's 13.01 can only be read day
    // first, and its -12,50 needs the decimal comma.
    return QStringLiteral("Umsätze Girokonto;;;\r\n"
                          "Zeitraum: 01.01.2024 - 31.01.2024;;;\r\n"
                          "Buchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                          "13.01.2024;15.01.2024;Bäckerei Müller & Söhne;-12,50\r\n"
                          "02.01.2024;03.01.2024;Gehalt Dezember;1.234,56\r\n")
        .toLatin1();
}

// The first line of the preview as "day|amount|description", or "-" when there is none.
QString firstLine(const import::CsvMapping& mapping)
{
    // An empty preview gives "-", which previewFollowsEachSetting also reads as "the layout is not
    // usable".
    if (mapping.preview().isEmpty()) {
        return u"-"_s;
    }
    const auto& t = mapping.preview().first();
    // The amount is printed with two decimals, so -12.5 reads "-12.50". Joining the three parts
    // with '|' lets one QCOMPARE check date, amount and description together.
    return QStringList{core::localIsoDay(t.date()), QString::number(t.amount(), 'f', 2), t.description()}.join(u'|');
}

using Change = std::function<void(import::CsvLayout&)>;

} // namespace

class TestCsvMapping : public QObject
{
    Q_OBJECT
private slots:
    void startsFromTheGuess();
    void previewFollowsEachSetting_data();
    void previewFollowsEachSetting();
    void saysWhatKeepsALayoutFromUse_data();
    void saysWhatKeepsALayoutFromUse();
    void previewsTwentyRowsAndReadsThemAll();
    void headerKeysIgnoreTheFormOfTheHeadings_data();
    void headerKeysIgnoreTheFormOfTheHeadings();
    void savedLayoutFitsAnotherFileOfTheSameBank_data();
    void savedLayoutFitsAnotherFileOfTheSameBank();
};

// The guess must find the semicolon, header row 2 after the two title lines, day-first dates and
// the decimal comma. Column names prefix each heading with its 1-based column number.
void TestCsvMapping::startsFromTheGuess()
{
    const import::CsvMapping mapping(germanStatement());
    const auto& l = mapping.layout();
    QCOMPARE(l.delimiter, u';');
    QCOMPARE(l.headerRow, 2);
    QCOMPARE(l.dateOrder, import::CsvLayout::DateOrder::DayFirst);
    QVERIFY(l.decimalComma);
    QCOMPARE(mapping.columnNames(),
             (QStringList{u"1: Buchungstag"_s, u"2: Valuta"_s, u"3: Verwendungszweck"_s, u"4: Betrag"_s}));
    QVERIFY(mapping.isUsable());
    QCOMPARE(firstLine(mapping), u"2024-01-13|-12.50|Bäckerei Müller & Söhne"_s);
    // The key is the headings lowercased and joined by the U+001F unit separator, so cell
    // boundaries stay visible in the key.
    QCOMPARE(mapping.headerKey(), u"buchungstag\x1fvaluta\x1fverwendungszweck\x1f"
                                  "betrag"_s);
}

// Each row changes one layout field and gives the first preview line that change should produce.
void TestCsvMapping::previewFollowsEachSetting_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("first");
    // Column 1 is Valuta, so the first row's date becomes 15.01.
    QTest::newRow("the posted date instead")
        << Change([](auto& l) { l.dateColumn = 1; }) << u"2024-01-15|-12.50|Bäckerei Müller & Söhne"_s;
    // 13.01 read month first has no month 13; 02.01 is then February 1.
    QTest::newRow("month first") << Change([](auto& l) { l.dateOrder = import::CsvLayout::DateOrder::MonthFirst; })
                                 << u"2024-02-01|1234.56|Gehalt Dezember"_s;
    // Without the decimal comma, -12,50 no longer reads as twelve and a half and comes out as
    // -1250.00.
    QTest::newRow("decimal dot") << Change([](auto& l) { l.decimalComma = false; })
                                 << u"2024-01-13|-1250.00|Bäckerei Müller & Söhne"_s;
    QTest::newRow("sign reversed") << Change([](auto& l) { l.reverseSign = true; })
                                   << u"2024-01-13|12.50|Bäckerei Müller & Söhne"_s;
    // Read as UTF-8, the Latin-1 letters cannot be what the file meant.
    QTest::newRow("read as UTF-8") << Change([](auto& l) { l.encoding = "UTF-8"; })
                                   << u"2024-01-13|-12.50|B\uFFFDckerei M\uFFFDller & S\uFFFDhne"_s;
    // Without a header row, the title and heading lines have no readable date and are dropped, so
    // the first line is unchanged.
    QTest::newRow("no header row: the headings are a row without a date")
        << Change([](auto& l) { l.headerRow = -1; }) << u"2024-01-13|-12.50|Bäckerei Müller & Söhne"_s;
    // Split at commas, each line breaks only at its decimal comma. The date column then no longer
    // holds a bare date, no row survives, and the preview is empty.
    QTest::newRow("a comma splits the amounts") << Change([](auto& l) { l.delimiter = u','; }) << u"-"_s;
}

void TestCsvMapping::previewFollowsEachSetting()
{
    QFETCH(Change, change);
    QFETCH(QString, first);
    const core::FixedClock clock(kNow);
    import::CsvMapping mapping(germanStatement(), clock);
    // Checking the guessed first line before the change shows that the change alone moves the
    // expected line.
    QCOMPARE(firstLine(mapping), u"2024-01-13|-12.50|Bäckerei Müller & Söhne"_s);
    auto layout = mapping.layout();
    change(layout);
    mapping.setLayout(layout);
    QCOMPARE(firstLine(mapping), first);
    // Usability follows the preview: a changed layout is usable exactly when it still yields a
    // first line.
    QCOMPARE(mapping.isUsable(), first != u"-"_s);
}

// Each row breaks the guessed layout in one way and gives the exact problem text that must be
// reported.
void TestCsvMapping::saysWhatKeepsALayoutFromUse_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no date") << Change([](auto& l) { l.dateColumn = -1; })
                             << u"Choose the column that holds the date."_s;
    QTest::newRow("no description") << Change([](auto& l) { l.descriptionColumn = -1; })
                                    << u"Choose the column that holds the description."_s;
    // A debit column needs a credit column when no amount column is chosen.
    QTest::newRow("a debit column without its credit column") << Change([](auto& l) {
        l.amountColumn = -1;
        l.debitColumn = 3;
    }) << u"Choose the amount column, or both a debit and a credit column."_s;
    QTest::newRow("one column for two fields") << Change([](auto& l) { l.categoryColumn = 2; })
                                               << u"Column 3 is chosen for both the description and the category."_s;
    // The debit/credit pair is complete here, yet a type column still requires the amount column.
    QTest::newRow("a type column without an amount column") << Change([](auto& l) {
        l.amountColumn = -1;
        l.debitColumn = 3;
        l.creditColumn = 1;
        l.typeColumn = 0;
    }) << u"A debit/credit type column needs the amount column it applies to."_s;
    QTest::newRow("a charset nobody knows") << Change([](auto& l) { l.encoding = "x-no-such-charset"; })
                                            << u"The text encoding \"x-no-such-charset\" is not known."_s;
    // The file has five lines, indexes 0 to 4. The message names the row 1-based, so index 7 is
    // "row 8".
    QTest::newRow("a header row past the end")
        << Change([](auto& l) { l.headerRow = 7; }) << u"The file has no row 8 to take the headings from."_s;
    // Column index 6 lies past the four columns, so no row has a description and every row is
    // dropped.
    QTest::newRow("every row dropped") << Change([](auto& l) { l.descriptionColumn = 6; })
                                       << u"No row can be read with these settings: check the header row, the date "
                                          "column and its order."_s;
}

void TestCsvMapping::saysWhatKeepsALayoutFromUse()
{
    QFETCH(Change, change);
    QFETCH(QString, problem);
    import::CsvMapping mapping(germanStatement());
    auto layout = mapping.layout();
    change(layout);
    mapping.setLayout(layout);
    QVERIFY(!mapping.isUsable());
    // On a miss, QVERIFY2 prints every reported problem, so a changed wording shows what was said
    // instead.
    QVERIFY2(mapping.problems().contains(problem), qPrintable(mapping.problems().join(u" / "_s)));
    // An unusable layout gives an empty preview, and readAll() returns no value rather than a
    // partial result.
    QVERIFY(mapping.preview().isEmpty());
    QVERIFY(!mapping.readAll());
}

// Twenty-five dated rows and a closing total row with no date. The '|' delimiter must be guessed,
// and the preview stops after twenty rows.
void TestCsvMapping::previewsTwentyRowsAndReadsThemAll()
{
    QByteArray bytes = "When|What|How much\n";
    for (int day = 1; day <= 25; ++day) {
        bytes +=
            QStringLiteral("2024-03-%1|Line %2|-%3.00\n").arg(day, 2, 10, QLatin1Char('0')).arg(day).arg(day).toUtf8();
    }
    bytes += "not a date|Total|-325.00\n";
    import::CsvMapping mapping(bytes);
    QCOMPARE(mapping.layout().delimiter, u'|');
    QCOMPARE(mapping.preview().size(), 20);
    QCOMPARE(mapping.preview().last().description(), u"Line 20"_s);
    QVERIFY(mapping.previewNotes().isEmpty()); // the total line is past the preview
    const auto all = mapping.readAll();
    QVERIFY(all);
    QCOMPARE(all->transactions.size(), 25);
    // The total row is dropped only by readAll, and the note counts such rows.
    QCOMPARE(all->notes, QStringList{u"Skipped 1 rows without a readable date"_s});
}

// Pairs of heading lists and whether their keys must be equal. Case, blanks, quotes, a leading
// byte-order mark and a trailing empty heading are ignored, while order and cell boundaries count.
void TestCsvMapping::headerKeysIgnoreTheFormOfTheHeadings_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");
    const QStringList plain{u"Date"_s, u"Posting Date"_s, u"Amount"_s};
    QTest::newRow("letter case") << plain << QStringList{u"DATE"_s, u"posting date"_s, u"AMOUNT"_s} << true;
    // A no-break space and a tab inside a heading count the same as one plain space.
    QTest::newRow("spaces around and within")
        << plain << QStringList{u" Date "_s, u"Posting\u00a0 \tDate"_s, u"Amount"_s} << true;
    QTest::newRow("quotes kept in the cell")
        << plain << QStringList{u"\"Date\""_s, u"'Posting Date'"_s, u"Amount"_s} << true;
    QTest::newRow("a byte-order mark on the first heading")
        << plain << QStringList{u"\ufeffDate"_s, u"Posting Date"_s, u"Amount"_s} << true;
    QTest::newRow("a trailing delimiter")
        << plain << QStringList{u"Date"_s, u"Posting Date"_s, u"Amount"_s, u""_s} << true;
    QTest::newRow("another order") << plain << QStringList{u"Posting Date"_s, u"Date"_s, u"Amount"_s} << false;
    QTest::newRow("another column") << plain << QStringList{u"Date"_s, u"Posting Date"_s, u"Amount"_s, u"Memo"_s}
                                    << false;
    // Joined with spaces, both lists would spell "Date Posting Date Amount", so the key must keep
    // where each cell ends.
    QTest::newRow("a space is not a cell break")
        << plain << QStringList{u"Date Posting"_s, u"Date"_s, u"Amount"_s} << false;
    // An empty heading between others counts as a cell, unlike the trailing empty heading above.
    QTest::newRow("an empty heading within counts")
        << QStringList{u"Date"_s, u""_s, u"Amount"_s} << QStringList{u"Date"_s, u"Amount"_s} << false;
}

void TestCsvMapping::headerKeysIgnoreTheFormOfTheHeadings()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    QCOMPARE(import::csvHeaderKey(a) == import::csvHeaderKey(b), same);
}

// The saved layout comes from germanStatement. Each row gives another file, the header row the
// fitted layout should use (-1 for no fit), and its expected first line.
void TestCsvMapping::savedLayoutFitsAnotherFileOfTheSameBank_data()
{
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<int>("headerRow"); // -1: the layout does not fit
    QTest::addColumn<QString>("first"); // the first line read with the fitted layout
    // The UTF-8 ä is replaced by its single Latin-1 byte, so this file is encoded like the saved
    // one.
    QTest::newRow("same form, other lines")
        << QByteArray("Umsätze Girokonto;;;\r\nZeitraum: 01.02.2024 - 29.02.2024;;;\r\n"
                      "Buchungstag;Valuta;Verwendungszweck;Betrag\r\n29.02.2024;01.03.2024;Miete;-850,00\r\n")
               .replace("ä", "\xe4")
        << 2 << u"2024-02-29|-850.00|Miete"_s;
    // The headings match once case and quotes are ignored, at row 0. The expected "Café Größe"
    // shows the fitted layout reads this file as UTF-8, not as the saved Latin-1.
    QTest::newRow("no title lines, LF, quoted, UTF-8")
        << QByteArray("\"BUCHUNGSTAG\";\"Valuta\";\"Verwendungszweck\";\"Betrag\"\n"
                      "\"05.03.2024\";\"05.03.2024\";\"Café Größe\";\"-4,20\"\n")
        << 0 << u"2024-03-05|-4.20|Café Größe"_s;
    // The same headings with a comma delimiter get no fit.
    QTest::newRow("a comma file with the same headings")
        << QByteArray("Buchungstag,Valuta,Verwendungszweck,Betrag\n05.03.2024,05.03.2024,Tee,\"-4,20\"\n") << -1
        << QString();
    // Three headings instead of four give a different key, so there is no fit.
    QTest::newRow("another header") << QByteArray("Buchungstag;Verwendungszweck;Betrag\n05.03.2024;Tee;-4,20\n") << -1
                                    << QString();
}

void TestCsvMapping::savedLayoutFitsAnotherFileOfTheSameBank()
{
    QFETCH(QByteArray, other);
    QFETCH(int, headerRow);
    QFETCH(QString, first);
    const import::CsvMapping mapping(germanStatement());
    // Matching uses the other file's bytes, the saved header key and the saved layout, and returns
    // a layout adjusted to that file.
    const auto fitted = import::matchCsvLayout(other, mapping.headerKey(), mapping.layout());
    QCOMPARE(fitted.has_value(), headerRow >= 0);
    if (!fitted) {
        return;
    }
    QCOMPARE(fitted->headerRow, headerRow);
    // Reading the other file with the fitted layout must give its own first line.
    const import::CsvMapping again(other, *fitted);
    QCOMPARE(firstLine(again), first);
}

QTEST_GUILESS_MAIN(TestCsvMapping)
#include "TestCsvMapping.moc"
