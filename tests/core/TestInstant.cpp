/*
 * Checks core's ISO 8601 instants, counted in milliseconds since the Unix epoch. formatIsoUtc and
 * parseIsoInstant must round-trip UTC text, including six-digit signed years outside 0000–9999.
 * parseIsoInstant reads a bare date or year-month as UTC and a date-time without offset as local
 * time, and it rejects impossible dates, skipped local times and trailing text. civilFromDays and
 * daysFromCivil must round-trip day counts, and local readings must agree with QDateTime over
 * 2010–2029.
 */
#include "core/Instant.h"

#include <QDateTime>
#include <QTest>

class TestInstant : public QObject
{
    Q_OBJECT
private slots:
    void formatsIsoUtc_data();
    void formatsIsoUtc();
    void parsesIsoForms_data();
    void parsesIsoForms();
    void civilDaysRoundTrip();
    void readsLocalTimesAsQtDoes();
};

void TestInstant::formatsIsoUtc_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("milliseconds") << qint64(1705294800123) << "2024-01-15T05:00:00.123Z";
    QTest::newRow("before the epoch") << qint64(-1) << "1969-12-31T23:59:59.999Z";
    QTest::newRow("leap day") << qint64(1709164800000) << "2024-02-29T00:00:00.000Z";
    QTest::newRow("year beyond 9999") << qint64(253402300800000) << "+010000-01-01T00:00:00.000Z";
    QTest::newRow("negative year") << qint64(-62198755200000) << "-000001-01-01T00:00:00.000Z";
}

void TestInstant::formatsIsoUtc()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(core::formatIsoUtc(ms), text);
    // Parsing the formatted text must give back the same count of milliseconds.
    QCOMPARE(core::parseIsoInstant(text.toStdString()), std::optional<qint64>(ms));
}

void TestInstant::parsesIsoForms_data()
{
    // The tests run with TZ=America/New_York, so local forms are five hours behind UTC in winter.
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("valid");
    QTest::newRow("date alone is UTC") << "2024-01-15" << qint64(1705276800000) << true;
    QTest::newRow("year and month") << "2024-01" << qint64(1704067200000) << true;
    // Local midnight is 1705294800000, which is 18,000,000 ms (five hours) after the UTC midnight
    // of the row above.
    QTest::newRow("date-time without offset is local") << "2024-01-15T00:00:00" << qint64(1705294800000) << true;
    // 12:00 in summer time is 16:00 UTC, four hours behind.
    QTest::newRow("local summer time") << "2024-07-15T12:00:00" << qint64(1721059200000) << true;
    QTest::newRow("local time the clocks skip") << "2024-03-10T02:30:00" << qint64(0) << false;
    // 01:30 occurs twice that night. The expected count is 06:30 UTC, the reading after the clocks
    // go back.
    QTest::newRow("local time shown twice is the second") << "2024-11-03T01:30:00" << qint64(1730615400000) << true;
    // 24:00 on 9 March is midnight on 10 March, still in winter time, which is 05:00 UTC.
    QTest::newRow("local 24:00 is the next midnight") << "2024-03-09T24:00" << qint64(1710046800000) << true;
    // Midnight at +01:00 is 23:00 UTC on the 14th, 3,600,000 ms before the date-alone row.
    QTest::newRow("offset") << "2024-01-15T00:00:00+01:00" << qint64(1705273200000) << true;
    QTest::newRow("minutes only") << "2024-01-15T10:30Z" << qint64(1705314600000) << true;
    QTest::newRow("microseconds are cut to ms") << "2024-01-15T00:00:00.123456Z" << qint64(1705276800123) << true;
    QTest::newRow("29 February of a 400th year") << "2000-02-29T00:00:00.000Z" << qint64(951782400000) << true;
    QTest::newRow("29 February of a 100th year") << "1900-02-29T00:00:00.000Z" << qint64(0) << false;
    QTest::newRow("February 30") << "2024-02-30" << qint64(0) << false;
    QTest::newRow("month 13") << "2024-13-01" << qint64(0) << false;
    QTest::newRow("hour 25") << "2024-01-15T25:00:00Z" << qint64(0) << false;
    QTest::newRow("trailing text") << "2024-01-15T00:00:00Zx" << qint64(0) << false;
    QTest::newRow("words") << "yesterday" << qint64(0) << false;
    QTest::newRow("empty") << "" << qint64(0) << false;
}

void TestInstant::parsesIsoForms()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QFETCH(bool, valid);
    const auto parsed = core::parseIsoInstant(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(*parsed, ms);
    }
}

void TestInstant::civilDaysRoundTrip()
{
    // Steps of 37 days cover about 2190 years on each side of the epoch in roughly 43,000 checks.
    for (qint64 days = -800000; days <= 800000; days += 37) {
        const core::CivilDate c = core::civilFromDays(days);
        QCOMPARE(core::daysFromCivil(c.year, c.month, c.day), days);
    }
    // An out-of-range month or day rolls over into the next valid date rather than failing.
    QCOMPARE(core::daysFromCivil(2024, 13, 1), core::daysFromCivil(2025, 1, 1));
    QCOMPARE(core::daysFromCivil(2024, 2, 30), core::daysFromCivil(2024, 3, 1));
}

void TestInstant::readsLocalTimesAsQtDoes()
{
    // Local times are read through the process's zone table; they must name the instants Qt's own
    // reading of local time names, over twenty years of changes, skipped and repeated times included.
    for (QDate date(2010, 1, 1); date.year() < 2030; date = date.addDays(1)) {
        for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
            // Seconds of 15.500 make every case carry a fraction, so parsing of milliseconds is
            // checked too.
            const QTime time(minutes / 60, minutes % 60, 15, 500);
            const QDateTime local(date, time, Qt::LocalTime);
            // QDateTime marks local times the clocks skip as invalid; the parser must then return
            // nothing, which shows as "none".
            const QString expected =
                local.isValid() ? QString::number(local.toMSecsSinceEpoch()) : QStringLiteral("none");
            const QString text = date.toString(Qt::ISODate) + u'T' + time.toString(u"HH:mm:ss.zzz");
            const auto parsed = core::parseIsoInstant(text.toStdString());
            const QString got = parsed ? QString::number(*parsed) : QStringLiteral("none");
            // Stops at the first disagreement and names the text with both readings, because
            // QVERIFY over about 350,000 cases would give no usable context.
            if (got != expected) {
                QFAIL(qPrintable(text + QStringLiteral(": %1, Qt %2").arg(got, expected)));
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestInstant)
#include "TestInstant.moc"
