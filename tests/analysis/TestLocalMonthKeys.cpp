// Runs in New York and in Tokyo (see CMakeLists.txt): the month a line counts in is the month of
// its local date, whether the clocks have changed since or the list spans decades in any order.
#include "analysis/Aggregation.h"
#include "core/Instant.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {
bool inTokyo()
{
    return qgetenv("TZ") == "Asia/Tokyo";
}

qint64 utc(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch();
}
} // namespace

class TestLocalMonthKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keysAroundClockChanges_data();
    void keysAroundClockChanges();
    void keysOfTwentyYearsInRandomOrder();
};

void TestLocalMonthKeys::initTestCase()
{
    const QByteArray zone = qgetenv("TZ");
    QVERIFY2(zone == "America/New_York" || zone == "Asia/Tokyo", zone.constData());
}

void TestLocalMonthKeys::keysAroundClockChanges_data()
{
    QTest::addColumn<QString>("instant");
    QTest::addColumn<QString>("key");
    if (inTokyo()) {
        QTest::newRow("last moment of January") << u"2024-01-31T14:59:59.999Z"_s << u"2024-01"_s;
        QTest::newRow("first moment of February") << u"2024-01-31T15:00:00.000Z"_s << u"2024-02"_s;
        // Tokyo kept summer time from 1948 to 1951: midnight came an hour earlier in UTC.
        QTest::newRow("summer time 1949, first of September") << u"1949-08-31T14:30:00.000Z"_s << u"1949-09"_s;
        QTest::newRow("standard time 1949, first of October") << u"1949-09-30T14:30:00.000Z"_s << u"1949-09"_s;
    } else {
        QTest::newRow("summer time, first of October") << u"2024-10-01T04:30:00.000Z"_s << u"2024-10"_s;
        QTest::newRow("winter, last of November") << u"2024-12-01T04:30:00.000Z"_s << u"2024-11"_s;
        QTest::newRow("hour before the clocks go forward") << u"2024-03-10T06:59:59.999Z"_s << u"2024-03"_s;
        QTest::newRow("repeated hour, second time") << u"2024-11-03T06:30:00.000Z"_s << u"2024-11"_s;
        QTest::newRow("summer 2035, last of June") << u"2035-07-01T03:59:59.000Z"_s << u"2035-06"_s;
        QTest::newRow("summer 2035, first of July") << u"2035-07-01T04:00:00.000Z"_s << u"2035-07"_s;
        QTest::newRow("after 2038, first of October") << u"2040-10-01T04:00:00.000Z"_s << u"2040-10"_s;
    }
}

void TestLocalMonthKeys::keysAroundClockChanges()
{
    QFETCH(QString, instant);
    QFETCH(QString, key);
    QCOMPARE(analysis::monthKey(utc(instant)), key);
}

// Every hour of twenty years, shuffled, against Qt's own reading of local time.
void TestLocalMonthKeys::keysOfTwentyYearsInRandomOrder()
{
    const qint64 from = utc(u"2006-01-01T00:00:00.000Z"_s);
    const qint64 to = utc(u"2026-01-01T00:00:00.000Z"_s);
    std::vector<qint64> instants;
    for (qint64 ms = from; ms < to; ms += 3'600'000 + 59'999) {
        instants.push_back(ms);
    }
    std::shuffle(instants.begin(), instants.end(), std::mt19937(3));
    for (const qint64 ms : instants) {
        const QString expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(u"yyyy-MM"_s);
        if (analysis::monthKey(ms) != expected) {
            QFAIL(
                qPrintable(u"%1 counts in %2, not %3"_s.arg(core::formatIsoUtc(ms), analysis::monthKey(ms), expected)));
        }
    }
}

QTEST_APPLESS_MAIN(TestLocalMonthKeys)
#include "TestLocalMonthKeys.moc"
