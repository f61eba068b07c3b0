#include "core/Instant.h"
#include "core/LocalTime.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

// Runs with TZ=America/New_York: clocks go forward at 02:00 on 10 March 2024 and back at 02:00
// on 3 November 2024.
class TestLocalTime : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithQtAcrossTheYear();
    void agreesWithTheSystemOverCenturies();
    void readsSkippedAndRepeatedTimes_data();
    void readsSkippedAndRepeatedTimes();
};

void TestLocalTime::agreesWithQtAcrossTheYear()
{
    for (qint64 ms = 1704067200000; ms < 1735689600000; ms += 3'600'000 * 7 + 61'001) {
        const QDateTime qt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const core::LocalDateTime local = core::toLocal(ms);
        QCOMPARE(local.year, qt.date().year());
        QCOMPARE(local.month, qt.date().month());
        QCOMPARE(local.day, qt.date().day());
        QCOMPARE(local.hour, qt.time().hour());
        QCOMPARE(local.minute, qt.time().minute());
        QCOMPARE(local.dayOfWeek, qt.date().dayOfWeek() % 7);
        QCOMPARE(core::fromLocal(local.year, local.month, local.day, local.hour, local.minute, local.second,
                                 local.millisecond) <= ms,
                 true);
    }
}

// The zone is read once and remembered per day; every instant from before 1900 to after 2200, and
// both sides of each change of offset, must read as the C library reads the zone of the test.
void TestLocalTime::agreesWithTheSystemOverCenturies()
{
    const auto check = [](qint64 ms) {
        const auto seconds = static_cast<std::time_t>(core::floorDiv(ms, 1000));
        std::tm system{};
        if (!localtime_r(&seconds, &system)) {
            return false;
        }
        if (core::localOffsetMs(ms) != qint64(system.tm_gmtoff) * 1000 ||
            core::isDaylightTime(ms) != (system.tm_isdst > 0)) {
            qWarning("differs at %s", qPrintable(core::formatIsoUtc(ms)));
            return false;
        }
        return true;
    };
    const qint64 from = QDateTime(QDate(1890, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2210, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // A step of a day and 67 minutes meets every hour of the day, in random order of days.
    std::vector<qint64> instants;
    for (qint64 ms = from; ms < to; ms += 86'400'000 + 67 * 60'000) {
        instants.push_back(ms);
    }
    std::shuffle(instants.begin(), instants.end(), std::mt19937(5));
    for (const qint64 ms : instants) {
        QVERIFY(check(ms));
    }
    // Qt lists the changes the zone file holds (up to 2037): the last second before each and the
    // change itself.
    const auto changes = QTimeZone::systemTimeZone().transitions(QDateTime::fromMSecsSinceEpoch(from, QTimeZone::utc()),
                                                                 QDateTime::fromMSecsSinceEpoch(to, QTimeZone::utc()));
    for (const QTimeZone::OffsetData& change : changes) {
        const qint64 at = change.atUtc.toMSecsSinceEpoch();
        QVERIFY(check(at - 1000));
        QVERIFY(check(at));
    }
    if (qgetenv("TZ") == "America/New_York") {
        QVERIFY(changes.size() > 200);
    }
}

void TestLocalTime::readsSkippedAndRepeatedTimes_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("utc");
    QTest::newRow("winter midnight") << 1 << 15 << 0 << 0 << "2024-01-15T05:00:00.000Z";
    QTest::newRow("summer midnight") << 7 << 1 << 0 << 0 << "2024-07-01T04:00:00.000Z";
    QTest::newRow("skipped half hour reads with the old offset") << 3 << 10 << 2 << 30 << "2024-03-10T07:30:00.000Z";
    QTest::newRow("repeated half hour takes the first") << 11 << 3 << 1 << 30 << "2024-11-03T05:30:00.000Z";
    QTest::newRow("day 32 rolls over") << 1 << 32 << 12 << 0 << "2024-02-01T17:00:00.000Z";
}

void TestLocalTime::readsSkippedAndRepeatedTimes()
{
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, utc);
    QCOMPARE(core::formatIsoUtc(core::fromLocal(2024, month, day, hour, minute)), utc);
}

QTEST_APPLESS_MAIN(TestLocalTime)
#include "TestLocalTime.moc"
