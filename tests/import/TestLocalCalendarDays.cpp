// Runs once in New York and once in Tokyo (see CMakeLists.txt): a statement's calendar day is a
// day where the user lives, whether it is read, exported, read back or compared.
#include "analysis/ImportStaging.h"
#include "core/Instant.h"
#include "core/LocalTime.h"
#include "import/CsvStatementParser.h"
#include "import/DateReader.h"

#include <QTest>

using namespace Qt::StringLiterals;
using core::Transaction;

namespace {

// Each parse here receives this instant through core::FixedClock, so results do not vary with the
// time of the run.
constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

bool inTokyo()
{
    // This chooses which set of expected instants the data rows use; initTestCase has already
    // stopped the run for any zone other than these two.
    return qgetenv("TZ") == "Asia/Tokyo";
}

// Id and category are fixed, so exported rows differ only in date, description, amount and date
// added.
Transaction line(qint64 date, const QString& description, double amount, qint64 dateAdded)
{
    Transaction t;
    t.setId(u"id"_s).setDate(date).setDescription(description).setCategory(u"Food"_s).setAmount(amount);
    t.setDateAdded(dateAdded);
    return t;
}

} // namespace

class TestLocalCalendarDays : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsBareIsoDatesAsLocalMidnight_data();
    void readsBareIsoDatesAsLocalMidnight();
    void readsIsoDatesOfAStatementOnTheirDay();
    void exportsLocalCalendarDays();
    void reimportOfAnExportFindsEveryLine();
};

void TestLocalCalendarDays::initTestCase()
{
    // Every expected value below is worked out for one of these two zones, so any other TZ fails
    // the whole run at the start.
    const QByteArray zone = qgetenv("TZ");
    QVERIFY2(zone == "America/New_York" || zone == "Asia/Tokyo", zone.constData());
}

void TestLocalCalendarDays::readsBareIsoDatesAsLocalMidnight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("instant");
    const bool tokyo = inTokyo();
    // Tokyo is UTC+9 with no summer time, so local midnight on 2 April is 15:00Z the day before.
    // New York is at UTC-4 in April, giving 04:00Z.
    QTest::newRow("bare date in summer time")
        << u"2024-04-02"_s << (tokyo ? u"2024-04-01T15:00:00.000Z"_s : u"2024-04-02T04:00:00.000Z"_s);
    QTest::newRow("bare date in winter") << u"2024-01-05"_s
                                         << (tokyo ? u"2024-01-04T15:00:00.000Z"_s : u"2024-01-05T05:00:00.000Z"_s);
    QTest::newRow("29 February 2000") << u"2000-02-29"_s
                                      << (tokyo ? u"2000-02-28T15:00:00.000Z"_s : u"2000-02-29T05:00:00.000Z"_s);
    // Instants with a zone keep their meaning everywhere; a time without one is local as before.
    QTest::newRow("with Z") << u"2024-04-02T10:30:00Z"_s << u"2024-04-02T10:30:00.000Z"_s;
    // Midnight at +02:00 is 22:00Z on the previous day in both runs.
    QTest::newRow("with an offset") << u"2024-04-02T00:00:00+02:00"_s << u"2024-04-01T22:00:00.000Z"_s;
    QTest::newRow("local time") << u"2024-04-02T00:30"_s
                                << (tokyo ? u"2024-04-01T15:30:00.000Z"_s : u"2024-04-02T04:30:00.000Z"_s);
}

void TestLocalCalendarDays::readsBareIsoDatesAsLocalMidnight()
{
    QFETCH(QString, text);
    QFETCH(QString, instant);
    const auto read = import::readDate(text);
    QVERIFY(read);
    QCOMPARE(core::formatIsoUtc(*read), instant);
}

// A bank's export with ISO dates: each line shows on the day it is dated, the 1st in its own month.
void TestLocalCalendarDays::readsIsoDatesOfAStatementOnTheirDay()
{
    // Both date columns hold bare ISO days. Each line must land on local midnight of its own day,
    // so a line dated the 1st is not pushed into the previous month by the UTC offset.
    const auto parsed = import::parseStatementCsv(u"Transaction Date,Post Date,Description,Debit,Credit\n"
                                                  "2024-04-01,2024-04-02,GROCER,54.20,\n"
                                                  "2024-03-31,2024-04-01,PAYROLL,,1500.00\n"_s,
                                                  core::FixedClock(kNow));
    QVERIFY(parsed);
    QCOMPARE(parsed->transactions.size(), 2);
    const core::LocalDateTime first = core::toLocal(parsed->transactions[0].date());
    QCOMPARE(first.month, 4);
    QCOMPARE(first.day, 1);
    QCOMPARE(first.hour, 0);
    // The asserts show that the Post Date column ends up in dateAdded, also at local midnight.
    const core::LocalDateTime added = core::toLocal(parsed->transactions[0].dateAdded());
    QCOMPARE(added.day, 2);
    QCOMPARE(added.hour, 0);
    const core::LocalDateTime second = core::toLocal(parsed->transactions[1].date());
    QCOMPARE(second.month, 3);
    QCOMPARE(second.day, 31);
}

void TestLocalCalendarDays::exportsLocalCalendarDays()
{
    // Local midnight of 5 January is the day before in UTC east of Greenwich; 23:30 is the day
    // after west of it.
    const core::TransactionList lines{
        line(core::fromLocal(2024, 1, 5), u"MIDNIGHT"_s, -1, core::fromLocal(2024, 1, 6)),
        line(core::fromLocal(2024, 1, 5, 23, 30), u"LATE"_s, -2, core::fromLocal(2024, 1, 6, 23, 30)),
    };
    // Splitting on newlines yields the header plus two rows, so the export carries no trailing
    // newline.
    const QStringList rows = import::exportTransactionsCsv(lines).split(u'\n');
    QCOMPARE(rows.size(), 3);
    // Dates are written as the local calendar day, not the UTC day. In Tokyo, midnight on 5
    // January is still the 4th in UTC, and in New York 23:30 is already the 6th in UTC.
    QCOMPARE(rows[1], u"2024-01-05,\"MIDNIGHT\",Food,-1.00,,,,,,,,2024-01-06"_s);
    QCOMPARE(rows[2], u"2024-01-05,\"LATE\",Food,-2.00,,,,,,,,2024-01-06"_s);
}

void TestLocalCalendarDays::reimportOfAnExportFindsEveryLine()
{
    core::TransactionList committed;
    // The days cover a leap day, the New York clock changes and month and year ends. Each day gets
    // midnight, noon and 23:30, which makes 21 lines.
    const int days[][2] = {{1, 1}, {2, 29}, {3, 10}, {3, 31}, {6, 30}, {11, 3}, {12, 31}};
    int n = 0;
    for (const auto& [month, day] : days) {
        for (const auto& [hour, minute] : {std::pair{0, 0}, std::pair{12, 0}, std::pair{23, 30}}) {
            const qint64 at = core::fromLocal(2024, month, day, hour, minute);
            ++n;
            // Distinct descriptions and amounts make every line unique, so a line that fails to
            // round-trip cannot be matched by another one.
            committed.append(line(at, u"SHOP %1"_s.arg(n), -1.25 * n, at));
        }
    }
    const auto parsed = import::parseStatementCsv(import::exportTransactionsCsv(committed), core::FixedClock(kNow));
    QVERIFY(parsed);
    QCOMPARE(parsed->transactions.size(), committed.size());
    // The export and reimport round trip must produce no line that analysis::newLines reports as
    // new.
    QCOMPARE(analysis::newLines(committed, parsed->transactions).size(), 0);
    for (qsizetype i = 0; i < committed.size(); ++i) {
        // Lines are compared by index, which requires export and import to keep their order.
        QCOMPARE(core::localIsoDay(parsed->transactions[i].date()), core::localIsoDay(committed[i].date()));
    }
}

QTEST_APPLESS_MAIN(TestLocalCalendarDays)
#include "TestLocalCalendarDays.moc"
