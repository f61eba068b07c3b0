/*
 * Tests the analysis layer's chart shaping and table sorting. The checks cover cent rounding half
 * up, the monthly stacked chart (payments left out, six largest categories, rounding per segment),
 * area points, year-over-year series with gaps, donut shares and labels, a monotone curve that
 * stays within its data, nice axis ticks whose money labels read back exactly, how a header press
 * changes the sort, and a stable sort that keeps ties in order both ways. Most tests build
 * spending lines with spend and compare the shaped result field by field.
 */
#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"

#include <QTest>

using analysis::TableSort;
using core::Transaction;
using namespace Qt::StringLiterals;

namespace {
// Takes spending as a positive number and stores it negated, dated the 10th at noon; without a
// description it uses the category plus " shop".
Transaction spend(const QString& category, double amount, int year, int month, const QString& description = {})
{
    Transaction t;
    t.setDescription(description.isEmpty() ? category + u" shop"_s : description)
        .setAmount(-amount)
        .setCategory(category)
        .setDate(core::fromLocal(year, month, 10, 12));
    return t;
}

// Rows whose comparison is on one number; equal numbers show whether the sort keeps their order.
struct Rows
{
    QList<double> values;
    // Three-way comparison on the stored value; equal values return 0 so the sort's tie handling
    // shows.
    int compare(int a, int b) const { return values[a] < values[b] ? -1 : values[a] > values[b] ? 1 : 0; }
};
} // namespace

class TestChartData : public QObject
{
    Q_OBJECT
private slots:
    void roundsCentsHalfUp_data();
    void roundsCentsHalfUp();
    void stackedChartLeavesPaymentsOut();
    void stackedChartKeepsSixLargestCategories();
    void stackedChartRoundsEachSegment();
    void areaChartDrawsOnlyMonthsGiven();
    void yoyFillsMissingYearsWithZero();
    void donutSharesAreOfAllCategories();
    void monotoneCurveDoesNotOvershoot();
    void niceTicksCoverTheMaximum_data();
    void niceTicksCoverTheMaximum();
    void axisLabelsReadExactly();
    void headerPresses_data();
    void headerPresses();
    void sortIsStableAndReversible();
};

void TestChartData::roundsCentsHalfUp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // 2.125 is stored just below the half, yet scaling by 100 lands on 212.5.
    QTest::newRow("half cent up") << 2.125 << 2.13;
    QTest::newRow("below half") << 2.124 << 2.12;
    // Half-up is judged on the scaled value, so a value scaled to just under a half rounds down.
    QTest::newRow("1.005 stays, as scaling gives 100.49999") << 1.005 << 1.0;
    QTest::newRow("whole") << 7.0 << 7.0;
    // This value is just under 0.005, so it stays 0 rather than becoming a cent.
    QTest::newRow("just under a half of a unit") << 0.0049999999999999994 << 0.0;
    QTest::newRow("large") << 123456.785 << 123456.79;
}

void TestChartData::roundsCentsHalfUp()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(analysis::roundCentsHalfUp(value), expected);
}

void TestChartData::stackedChartLeavesPaymentsOut()
{
    const core::TransactionList onlyPayments = {spend(u"Uncategorized"_s, 500, 2024, 1, u"PAYMENT THANK YOU"_s),
                                                spend(u"Transfer"_s, 80, 2024, 2, u"Online Transfer to Savings"_s)};
    // One line is a card payment by description and one a transfer, so nothing is left to chart
    // and the result is empty.
    QVERIFY(analysis::shapeMonthlyStacked(onlyPayments).isEmpty());

    core::TransactionList mixed = onlyPayments;
    mixed.append(spend(u"Food"_s, 12, 2024, 3));
    const auto data = analysis::shapeMonthlyStacked(mixed);
    QCOMPARE(data.categories, QStringList{u"Food"_s});
    QCOMPARE(data.months.size(), 1);
    // Months are keyed "yyyy-MM" with a short display label.
    QCOMPARE(data.months[0].month, u"2024-03"_s);
    QCOMPARE(data.months[0].label, u"Mar 2024"_s);
}

void TestChartData::stackedChartKeepsSixLargestCategories()
{
    core::TransactionList list;
    // Seven categories, the smallest ("Gifts") in a month of its own, so that month stays with an
    // empty bar.
    const QStringList names = {u"Rent"_s, u"Food"_s, u"Travel"_s, u"Fuel"_s, u"Books"_s, u"Music"_s};
    for (int i = 0; i < names.size(); ++i) {
        // Amounts 100, 90, 80, 70, 60 and 50; even i falls in January and odd i in February.
        list.append(spend(names[i], 100 - i * 10, 2024, 1 + i % 2));
    }
    list.append(spend(u"Gifts"_s, 5, 2024, 4));
    const auto data = analysis::shapeMonthlyStacked(list);
    QCOMPARE(data.categories, names);
    // January, February and April; March has no line and gets no entry.
    QCOMPARE(data.months.size(), 3);
    QCOMPARE(data.months[2].month, u"2024-04"_s);
    // April held only Gifts, which is dropped as the seventh category, so all six values are zero.
    QCOMPARE(data.months[2].values, QList<double>(6, 0.0));
    // A category without spend in a month gives 0 there.
    QCOMPARE(data.months[0].values, (QList<double>{100, 0, 80, 0, 60, 0}));
    QCOMPARE(data.months[1].values, (QList<double>{0, 90, 0, 70, 0, 50}));
}

void TestChartData::stackedChartRoundsEachSegment()
{
    // Food sums to 1 + 1.125 = 2.125 and rounds to 2.13; Fuel's 2.124 rounds to 2.12, so rounding
    // happens on each category's monthly sum.
    const core::TransactionList list = {spend(u"Food"_s, 1, 2024, 5), spend(u"Food"_s, 1.125, 2024, 5),
                                        spend(u"Fuel"_s, 2.124, 2024, 5)};
    const auto data = analysis::shapeMonthlyStacked(list);
    QCOMPARE(data.categories, (QStringList{u"Food"_s, u"Fuel"_s}));
    QCOMPARE(data.months[0].values, (QList<double>{2.13, 2.12}));
}

void TestChartData::areaChartDrawsOnlyMonthsGiven()
{
    // January is followed directly by April, with no points made up for the months between.
    const auto points = analysis::shapeAreaPoints({{u"2024-01"_s, 40}, {u"2024-04"_s, 25.5}});
    QCOMPARE(points.size(), 2);
    QCOMPARE(points[0].label, u"Jan 2024"_s);
    QCOMPARE(points[1].label, u"Apr 2024"_s);
    QCOMPARE(points[1].total, 25.5);
    QVERIFY(analysis::shapeAreaPoints({}).isEmpty());
}

void TestChartData::yoyFillsMissingYearsWithZero()
{
    QList<analysis::YoYRow> rows;
    for (int m = 1; m <= 12; ++m) {
        // Each month has 2024 at ten times its number, and February alone also has 7 for 2023.
        analysis::YoYRow row{u"M%1"_s.arg(m), {{u"2024"_s, m * 10.0}}};
        if (m == 2) {
            row.values.append({u"2023"_s, 7});
        }
        rows.append(row);
    }
    const auto data = analysis::shapeYoY(rows, {2023, 2024});
    QCOMPARE(data.years, (QStringList{u"2023"_s, u"2024"_s}));
    // The series follow the years given, so index 0 is 2023. January has no 2023 value and reads
    // 0, February reads 7, and December 2024 reads 120.
    QCOMPARE(data.valuesByYear[0].value(0), 0.0);
    QCOMPARE(data.valuesByYear[0].value(1), 7.0);
    QCOMPARE(data.valuesByYear[1].value(11), 120.0);
    // An empty list of years or of rows gives an empty result.
    QVERIFY(analysis::shapeYoY(rows, {}).isEmpty());
    QVERIFY(analysis::shapeYoY({}, {2024}).isEmpty());
}

void TestChartData::donutSharesAreOfAllCategories()
{
    QList<analysis::CategoryTotal> rows;
    // Ten categories: 40 for the first, 10 for each other (sum 130); the share of the first is
    // 30.769…%, of all ten and not of the eight shown.
    rows.append({u"Groceries"_s, 40, 3, 0});
    for (int i = 1; i < 10; ++i) {
        rows.append({u"C%1"_s.arg(i), 10, 1, 0});
    }
    const auto slices = analysis::shapeDonut(rows);
    // The donut shows eight slices: Groceries and C1 to C7.
    QCOMPARE(slices.size(), 8);
    QCOMPARE(slices[0].label, u"Groceries (30.8%)"_s);
    // Each other share is 10 / 130 = 7.69…%, written as 7.7%.
    QCOMPARE(slices[1].label, u"C1 (7.7%)"_s);
    QCOMPARE(slices[7].category, u"C7"_s);
    // An exact half of a tenth goes up, as the rest of the interface writes it.
    const auto half = analysis::shapeDonut({{u"A"_s, 12.25, 1, 0}, {u"B"_s, 87.75, 1, 0}});
    QCOMPARE(half[0].label, u"A (12.3%)"_s);
    QCOMPARE(half[1].label, u"B (87.8%)"_s);
    QVERIFY(analysis::shapeDonut({}).isEmpty());
}

void TestChartData::monotoneCurveDoesNotOvershoot()
{
    // A flat stretch after a jump: a plain spline would bulge above 100 and below 0 here.
    const QList<QPointF> points = {{0, 0}, {1, 100}, {2, 100}, {3, 0}, {4, 0}};
    // Eight samples per segment over four segments gives 33 points, with each input point landing
    // at every eighth index.
    const QList<QPointF> curve = analysis::monotoneCurve(points, 8);
    QCOMPARE(curve.size(), 4 * 8 + 1);
    for (qsizetype i = 0; i < points.size(); ++i) {
        QCOMPARE(curve[i * 8], points[i]);
    }
    for (const QPointF& p : curve) {
        QVERIFY2(p.y() >= 0 && p.y() <= 100, qPrintable(u"%1 at %2"_s.arg(p.y()).arg(p.x())));
    }
    // Indices 8 to 16 span x = 1 to x = 2, where both ends are 100, so the whole stretch must stay
    // flat.
    for (qsizetype i = 8; i <= 16; ++i) {
        QCOMPARE(curve[i].y(), 100.0);
    }
}

void TestChartData::niceTicksCoverTheMaximum_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<QList<double>>("ticks");
    // Past $1k the labels are whole thousands: 500-steps would write 1,500 as "$2k".
    QTest::newRow("past a thousand") << 1234.0 << QList<double>{0, 1000, 2000};
    QTest::newRow("up to a thousand") << 1000.0 << QList<double>{0, 200, 400, 600, 800, 1000};
    QTest::newRow("exact top") << 400.0 << QList<double>{0, 100, 200, 300, 400};
    // No 2,500-steps, whose ticks "$3k" and "$8k" would be wrong.
    QTest::newRow("no quarter steps") << 9500.0 << QList<double>{0, 2000, 4000, 6000, 8000, 10000};
    // A small maximum still gets whole steps of 2, with the top tick 10 above it.
    QTest::newRow("small") << 9.0 << QList<double>{0, 2, 4, 6, 8, 10};
    QTest::newRow("tenths are exact") << 0.3 << QList<double>{0, 0.1, 0.2, 0.3};
    // With nothing spent the axis still runs from 0 to 1 instead of collapsing to a single tick.
    QTest::newRow("nothing spent") << 0.0 << QList<double>{0, 1};
}

void TestChartData::niceTicksCoverTheMaximum()
{
    QFETCH(double, max);
    QFETCH(QList<double>, ticks);
    QCOMPARE(analysis::niceTicks(max), ticks);
}

void TestChartData::axisLabelsReadExactly()
{
    // Every tick of every maximum from a cent to ten million, as the money axes write it, reads back
    // as the tick itself.
    for (double max = 0.01; max < 1e7; max *= 1.037) {
        const QList<double> ticks = analysis::niceTicks(max);
        QVERIFY2(ticks.back() >= max, qPrintable(QString::number(max)));
        for (double tick : ticks) {
            QString label = analysis::formatAxisDollars(tick);
            QVERIFY(label.startsWith(u'$'));
            label.remove(0, 1);
            const bool thousands = label.endsWith(u'k');
            if (thousands) {
                label.chop(1);
            }
            bool ok = false;
            // Strips "$" and a trailing "k" (times 1000) and requires the parsed number to equal
            // the tick exactly.
            const double read = label.toDouble(&ok) * (thousands ? 1000 : 1);
            QVERIFY2(ok && read == tick, qPrintable(u"max %1: tick %2 labelled %3"_s.arg(max).arg(tick).arg(
                                             analysis::formatAxisDollars(tick))));
        }
    }
}

void TestChartData::headerPresses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("sortable");
    QTest::addColumn<bool>("hasComparator");
    QTest::addColumn<bool>("selfDriven");
    QTest::addColumn<QString>("expected"); // "key dir", or empty when the press is ignored

    // Pressing the current column flips its direction; pressing another column or pressing with no
    // column starts ascending.
    QTest::newRow("same column desc -> asc") << "date"
                                             << "desc"
                                             << "date" << true << true << true << "date asc";
    QTest::newRow("same column asc -> desc") << "date"
                                             << "asc"
                                             << "date" << true << true << true << "date desc";
    QTest::newRow("other column -> asc") << "date"
                                         << "desc"
                                         << "amount" << true << true << true << "amount asc";
    QTest::newRow("other column while asc -> asc") << "date"
                                                   << "asc"
                                                   << "amount" << true << true << true << "amount asc";
    QTest::newRow("no current column") << ""
                                       << "asc"
                                       << "amount" << true << true << true << "amount asc";
    // A column that cannot sort is ignored, and so is a column with no comparison when the table
    // sorts itself.
    QTest::newRow("not sortable") << "date"
                                  << "desc"
                                  << "category" << false << true << true << "";
    QTest::newRow("self-driven without comparator") << "date"
                                                    << "desc"
                                                    << "notes" << true << false << true << "";
    // The page sorts by itself, so a column without a comparison still reports.
    QTest::newRow("page-driven without comparator") << "date"
                                                    << "asc"
                                                    << "date" << true << false << false << "date desc";
    QTest::newRow("page-driven not sortable") << "date"
                                              << "asc"
                                              << "category" << false << false << false << "";
}

void TestChartData::headerPresses()
{
    QFETCH(QString, key);
    QFETCH(QString, dir);
    QFETCH(QString, column);
    QFETCH(bool, sortable);
    QFETCH(bool, hasComparator);
    QFETCH(bool, selfDriven);
    QFETCH(QString, expected);
    // An empty result means the press is ignored; otherwise the new key and direction are joined
    // with a space for comparison.
    const auto next = analysis::pressHeader(TableSort{key, dir}, column, {sortable, hasComparator}, selfDriven);
    QCOMPARE(next ? next->key + u' ' + next->dir : QString(), expected);
}

void TestChartData::sortIsStableAndReversible()
{
    // Values by index are 3, 1, 2, 1, 3.
    const Rows rows{{3, 1, 2, 1, 3}};
    const auto compare = [&rows](int a, int b) { return rows.compare(a, b); };
    // Equal values keep their given order in both directions.
    QCOMPARE(analysis::sortedRowOrder(5, compare, u"asc"_s), (QList<int>{1, 3, 2, 0, 4}));
    QCOMPARE(analysis::sortedRowOrder(5, compare, u"desc"_s), (QList<int>{0, 4, 2, 1, 3}));
    // Without a comparison the order stays as given, even for desc.
    QCOMPARE(analysis::sortedRowOrder(3, {}, u"desc"_s), (QList<int>{0, 1, 2}));
    // Zero rows give an empty order.
    QVERIFY(analysis::sortedRowOrder(0, compare, u"asc"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TestChartData)
#include "TestChartData.moc"
