/*
 * Tests the category detail page's helpers. They decode a route segment into a category name and
 * build a location that decodes back to the same name. They check analysis::categoryDetail, which
 * picks the lines of one exactly named category and derives totals, averages, month rows, top
 * merchants and a header. They also check that the row orders precomputed in its sortKeys match
 * what sortedRowOrder gives with a per-column comparison built here. The helpers below make
 * transactions at local noon, plus a list full of ties that a sort could otherwise break either
 * way.
 */
#include "SampleLedger.h"
#include "analysis/CategoryDetailModel.h"
#include "analysis/DashboardModel.h"
#include "core/LocalTime.h"

#include <QTest>

#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Chains the setters on one transaction; the institution is set only when one is given, so lines
// without it keep the field's default.
core::Transaction line(const QString& id, qint64 date, const QString& description, double amount,
                       const QString& category, const QString& institution = {})
{
    core::Transaction t;
    t.setId(id).setDate(date).setDescription(description).setAmount(amount).setCategory(category);
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    return t;
}

qint64 local(int y, int m, int d)
{
    // Hour 12 of the local calendar day, so each line falls on the day given and the New York
    // calendar (or any other local one) keeps it there.
    return core::fromLocal(y, m, d, 12);
}

int compareNumbers(double a, double b)
{
    // Three-way result from two less-than tests, so 0 and -0 compare equal, since neither is less
    // than the other.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// How the table compares two lines by a column, one pair at a time; empty: the column does not sort.
std::function<int(int, int)> lineComparison(const core::TransactionList& lines, const QString& column)
{
    // Each lambda captures the list by reference, so the list must outlive the returned function;
    // the test passes d.lines, which lives through the sortedRowOrder call.
    if (column == u"date"_s) {
        return [&lines](int a, int b) { return compareNumbers(double(lines[a].date()), double(lines[b].date())); };
    }
    if (column == u"description"_s) {
        return [&lines](int a, int b) { return analysis::compareText(lines[a].description(), lines[b].description()); };
    }
    if (column == u"amount"_s) {
        return [&lines](int a, int b) { return compareNumbers(lines[a].amount(), lines[b].amount()); };
    }
    // An empty function makes sortedRowOrder keep the given order, as TestChartData checks with a
    // three-row call.
    return {};
}

// Ties everywhere: equal date-times, equal amounts (0 and -0 among them), descriptions equal but
// for case, accents or their Unicode form, digits that sort as text; in no particular order.
core::TransactionList tiedLines()
{
    const qint64 noon = local(2024, 3, 5);
    // Dates are in milliseconds: 6 * 3600 * 1000 = 21,600,000, six hours after noon on the same
    // day.
    const qint64 evening = noon + 6 * 3600 * 1000;
    const QString composed = u"Caf\u00e9 Crème"_s;
    // Same visible text as composed: a precomposed é there, and e followed by a combining acute
    // accent here.
    const QString decomposed = u"Cafe\u0301 Crème"_s;
    const struct
    {
        qint64 date;
        const char16_t* description;
        double amount;
    } rows[] = {
        {evening, u"apple", -12.5}, {noon, u"Apple", -12.5},   {noon, u"\u00c4pple", 3},
        {evening, u"banana", 0},    {noon, u"10 Store", -0.0}, {evening, u"9 Store", -40},
        {noon, u"apple", -12.5},    {evening, u"", -1},        {noon - 86400000, u"Lowe's", -40},
        {evening, u"Apple", 3},     {noon, u"banana", -7.25},  {noon, u"Lowe's", -12.5},
    };
    core::TransactionList list;
    int i = 0;
    for (const auto& r : rows) {
        // Ids run t0 to t11; every line gets the one category, so the detail keeps them all.
        list.append(line(u"t%1"_s.arg(i++), r.date, QString::fromUtf16(r.description), r.amount, u"Food & Drink"_s));
    }
    // c1 and c3 share text and date-time but differ in amount; c1 and c2 share an amount but
    // differ in Unicode form and time.
    list.append(line(u"c1"_s, noon, composed, -5, u"Food & Drink"_s));
    list.append(line(u"c2"_s, evening, decomposed, -5, u"Food & Drink"_s));
    list.append(line(u"c3"_s, noon, composed, -9, u"Food & Drink"_s));
    return list;
}

} // namespace

class TestCategoryDetailModel : public QObject
{
    Q_OBJECT
private slots:
    void decodesTheRouteSegment_data();
    void decodesTheRouteSegment();
    void buildsLocationsThatDecodeBack();
    void sumsAPurchaseAndARefund();
    void matchesTheNameExactly();
    void leavesPaymentCategoriesEmpty();
    void keepsTheTenLargestMerchants();
    void sortsTheTableAsItsComparisonsDo_data();
    void sortsTheTableAsItsComparisonsDo();
};

void TestCategoryDetailModel::decodesTheRouteSegment_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("name");
    // Each row pairs a route segment with the name it should decode to; the last two rows expect a
    // stray percent sign or escapes that do not form UTF-8 to come back unchanged.
    QTest::newRow("plain") << u"Groceries"_s << u"Groceries"_s;
    QTest::newRow("space") << u"Dining%20Out"_s << u"Dining Out"_s;
    QTest::newRow("slash") << u"Food%2FDrink"_s << u"Food/Drink"_s;
    QTest::newRow("ampersand and apostrophe") << u"Kids%20%26%20Family%27s"_s << u"Kids & Family's"_s;
    QTest::newRow("accent") << u"Caf%C3%A9s"_s << u"Cafés"_s;
    QTest::newRow("already decoded accent") << u"Cafés"_s << u"Cafés"_s;
    QTest::newRow("a lone percent sign") << u"100% Juice"_s << u"100% Juice"_s;
    QTest::newRow("escapes that are no UTF-8") << u"Bad%FF"_s << u"Bad%FF"_s;
}

void TestCategoryDetailModel::decodesTheRouteSegment()
{
    QFETCH(QString, segment);
    QFETCH(QString, name);
    QCOMPARE(analysis::categoryNameFromRoute(segment), name);
}

void TestCategoryDetailModel::buildsLocationsThatDecodeBack()
{
    // The slash, spaces and ampersand are all escaped, so the name stays a single path segment.
    QCOMPARE(analysis::categoryLocation(u"Food/Drink & Co"_s), u"/category/Food%2FDrink%20%26%20Co"_s);
    for (const QString& name : {u"Food/Drink & Co"_s, u"Café Crème"_s, u"100% Juice"_s, u"Lowe's"_s}) {
        // Drops the "/category/" prefix to get the bare segment that the route would hand over.
        const QString segment = analysis::categoryLocation(name).mid(QStringLiteral("/category/").size());
        QCOMPARE(analysis::categoryNameFromRoute(segment), name);
    }
}

void TestCategoryDetailModel::sumsAPurchaseAndARefund()
{
    // Only the two Dining Out lines count. The -30 purchase makes totalSpent 30 and
    // averageTransaction 30 over its one spending line. Over March and April, averagePerMonth is
    // 30 / 2 = 15. The +10 refund counts toward the 2 lines and 2 months but not toward the amount
    // spent.
    const analysis::CategoryDetail d = analysis::categoryDetail(
        {
            line(u"a"_s, local(2024, 3, 5), u"Bistro"_s, -30, u"Dining Out"_s, u"Chase"_s),
            line(u"b"_s, local(2024, 4, 5), u"Bistro refund"_s, 10, u"Dining Out"_s),
            line(u"c"_s, local(2024, 4, 6), u"Grocer"_s, -99, u"Groceries"_s),
        },
        u"Dining Out"_s);
    QVERIFY(d.found());
    QCOMPARE(d.lines.size(), 2);
    QCOMPARE(d.monthRows.size(), 2);
    QCOMPARE(d.totalSpent, 30.0);
    QCOMPARE(d.averagePerMonth, 15.0);
    QCOMPARE(d.averageTransaction, 30.0);
    QCOMPARE(d.headerText(), u"2 transactions · $30.00 total"_s);
    QCOMPARE(d.topMerchants.size(), 1);
    QCOMPARE(d.merchantChartHeight(), 200);
}

void TestCategoryDetailModel::matchesTheNameExactly()
{
    // The names differ only in case, and only the exact match "b" is kept.
    const core::TransactionList list{
        line(u"a"_s, local(2024, 3, 5), u"Bistro"_s, -30, u"dining out"_s),
        line(u"b"_s, local(2024, 3, 6), u"Diner"_s, -20, u"Dining Out"_s),
    };
    const analysis::CategoryDetail d = analysis::categoryDetail(list, u"Dining Out"_s);
    QCOMPARE(d.lines.size(), 1);
    QCOMPARE(d.lines.front().id(), u"b"_s);
    // Only income: found, with nothing spent.
    const analysis::CategoryDetail income =
        analysis::categoryDetail({line(u"s"_s, local(2024, 3, 1), u"Salary"_s, 3000, u"Income"_s)}, u"Income"_s);
    QVERIFY(income.found());
    QCOMPARE(income.totalSpent, 0.0);
    QCOMPARE(income.averageTransaction, 0.0);
    QCOMPARE(income.averagePerMonth, 0.0);
    QVERIFY(income.topMerchants.isEmpty());
    QCOMPARE(income.headerText(), u"1 transactions · $0.00 total"_s);
    // An empty name finds nothing even though lines exist.
    QVERIFY(!analysis::categoryDetail(list, QString()).found());
}

void TestCategoryDetailModel::leavesPaymentCategoriesEmpty()
{
    // Both lines are in this category, one positive and one negative, yet the detail still reports
    // not found.
    const core::TransactionList list{
        line(u"p1"_s, local(2024, 3, 20), u"CHASE AUTOPAY"_s, 800, u"Credit Card Payment"_s),
        line(u"p2"_s, local(2024, 4, 20), u"Card bill"_s, -800, u"Credit Card Payment"_s),
    };
    QVERIFY(!analysis::categoryDetail(list, u"Credit Card Payment"_s).found());
}

void TestCategoryDetailModel::keepsTheTenLargestMerchants()
{
    core::TransactionList list;
    // Shop i spends 10 + i, from Shop 0 at 10 up to Shop 10 at 20.
    for (int i = 0; i < 11; ++i) {
        list.append(line(u"m%1"_s.arg(i), local(2024, 1, 1 + i), u"Shop %1"_s.arg(i), -(10.0 + i), u"Home"_s));
    }
    list.append(line(u"x"_s, local(2024, 2, 1), u"Shop 0"_s, -15, u"Home"_s)); // Shop 0 now 25
    list.append(line(u"y"_s, local(2024, 2, 2), u"Shop 9"_s, -6, u"Home"_s));  // Shop 9 ties with it
    const analysis::CategoryDetail d = analysis::categoryDetail(list, u"Home"_s);
    // The totals are Shop 0 and Shop 9 at 25, Shop 10 at 20, then Shops 8 down to 2; eleven
    // merchants leave one out.
    QCOMPARE(d.topMerchants.size(), 10);
    QCOMPARE(d.topMerchants.at(0).merchant, u"Shop 0"_s);
    QCOMPARE(d.topMerchants.at(1).merchant, u"Shop 9"_s);
    QCOMPARE(d.topMerchants.at(1).total, 25.0);
    QCOMPARE(d.topMerchants.back().merchant, u"Shop 2"_s); // Shop 1 (11.00) is the eleventh
    QCOMPARE(d.merchantChartHeight(), 360);
    // 11 + 2 = 13 spending lines, all in Home.
    QCOMPARE(d.spendingCount, 13);
}

void TestCategoryDetailModel::sortsTheTableAsItsComparisonsDo_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("dir");
    // Three columns times two directions give six rows; the institution row checks a column with
    // no comparison.
    for (const QString& column : {u"date"_s, u"description"_s, u"amount"_s}) {
        for (const QString& dir : {u"asc"_s, u"desc"_s}) {
            QTest::addRow("%s %s", qPrintable(column), qPrintable(dir)) << column << dir;
        }
    }
    QTest::newRow("a column without a sort") << u"institution"_s << u"desc"_s;
}

void TestCategoryDetailModel::sortsTheTableAsItsComparisonsDo()
{
    QFETCH(QString, column);
    QFETCH(QString, dir);
    // A year of a household's lines in random order: many lines share a date-time, an amount or a
    // description.
    core::TransactionList generated = sample::householdLedger(3000, 12);
    // A fixed seed, so the shuffled order is the same on every run.
    std::shuffle(generated.begin(), generated.end(), std::mt19937(5));
    // Each pass checks one list against its own category: the hand-built ties under Food & Drink,
    // then the generated ledger under Groceries.
    for (const auto& [list, name] : {std::pair{tiedLines(), u"Food & Drink"_s}, std::pair{generated, u"Groceries"_s}}) {
        const analysis::CategoryDetail d = analysis::categoryDetail(list, name);
        // More than ten lines, so the order has enough rows to show a difference.
        QVERIFY(d.lines.size() > 10);
        // The reference order, built on the fly from the comparisons above, which sortKeys must
        // reproduce for the same column and direction.
        const QList<int> expected = analysis::sortedRowOrder(int(d.lines.size()), lineComparison(d.lines, column), dir);
        QCOMPARE(d.sortKeys.order(column, dir), expected);
    }
}

QTEST_APPLESS_MAIN(TestCategoryDetailModel)
#include "TestCategoryDetailModel.moc"
