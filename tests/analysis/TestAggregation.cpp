/*
 * Qt Test cases for the spending analysis and its text formats. A helper builds transactions with
 * a description, an amount and a local date, and data tables drive the payment detection and
 * formatter cases. The cases check which lines count as payments or transfers. They check how
 * totals by category and by month treat income, ties and local month edges. They also check the
 * exact strings for currency, dates, axis ticks and relative times. A German default locale and a
 * fixed clock keep the expected strings the same on any machine.
 */
#include "analysis/Aggregation.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"

#include <QLocale>
#include <QTest>

using core::Transaction;

namespace {
// Defaults to noon on 15 March 2024, local time, away from any month edge. A null category leaves
// the line without one, and aggregation then files it under "Uncategorized".
Transaction line(const QString& description, double amount, const QString& category = QString(),
                 qint64 date = core::fromLocal(2024, 3, 15, 12))
{
    Transaction t;
    t.setDescription(description).setAmount(amount).setDate(date);
    if (!category.isNull()) {
        t.setCategory(category);
    }
    return t;
}
} // namespace

class TestAggregation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void recognisesPaymentsAndTransfers_data();
    void recognisesPaymentsAndTransfers();
    void emptyListHasNoRows();
    void incomeOnlyListCountsLinesAtZero();
    void totalsByCategoryKeepFirstSeenOrderOnTies();
    void totalsByMonthInLocalMonths();
    void leavesPaymentsOutUnlessAskedNotTo();
    void formatsCurrency_data();
    void formatsCurrency();
    void formatsDatesAndMonths();
    void formatsAxisTicks_data();
    void formatsAxisTicks();
    void formatsRelativeTime_data();
    void formatsRelativeTime();
};

void TestAggregation::initTestCase()
{
    // The texts are fixed English whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestAggregation::recognisesPaymentsAndTransfers_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("thank-you line") << "PAYMENT THANK YOU" << "Uncategorized" << true;
    QTest::newRow("online transfer") << "Online Transfer to Savings" << "" << true;
    QTest::newRow("ATM withdrawal") << "ATM WITHDRAWAL" << "Cash" << true;
    QTest::newRow("autopay") << "Autopay" << "" << true;
    QTest::newRow("inside a word") << "Prepayment fee" << "Fees" << true;
    QTest::newRow("xfer") << "ZELLE XFER" << "" << true;
    QTest::newRow("category credit card payment") << "CHASE" << "Credit Card Payment" << true;
    QTest::newRow("category plural") << "Bank" << "Transfers" << true;
    QTest::newRow("groceries") << "TRADER JOE'S" << "Groceries" << false;
    QTest::newRow("pay alone is not payment") << "PAYPAL *STEAM" << "Games" << false;
}

void TestAggregation::recognisesPaymentsAndTransfers()
{
    QFETCH(QString, description);
    QFETCH(QString, category);
    QFETCH(bool, excluded);
    // Every row spends 5, so only the description and the category decide. The table covers
    // keyword lines, a match inside a longer word, category names, and two look-alikes that must
    // stay in.
    QCOMPARE(analysis::isPaymentOrTransfer(line(description, -5, category)), excluded);
}

void TestAggregation::emptyListHasNoRows()
{
    QVERIFY(analysis::totalsByCategory({}).isEmpty());
    QVERIFY(analysis::totalsByMonth({}).isEmpty());
    QCOMPARE(analysis::totalSpending({}), 0.0);
    QVERIFY(!analysis::dateRange({}));
}

void TestAggregation::incomeOnlyListCountsLinesAtZero()
{
    // Positive amounts add nothing to the totals but still count as lines. So Income shows two
    // lines at a total of 0 and a percentage of 0, with no division by zero. The refund with a
    // null category becomes the second row.
    const core::TransactionList list{line(QStringLiteral("Salary"), 3000, QStringLiteral("Income")),
                                     line(QStringLiteral("Salary"), 3000, QStringLiteral("Income")),
                                     line(QStringLiteral("Refund"), 0, QString())};
    const auto byCategory = analysis::totalsByCategory(list);
    QCOMPARE(byCategory.size(), 2);
    QCOMPARE(byCategory[0].category, QStringLiteral("Income"));
    QCOMPARE(byCategory[0].count, 2);
    QCOMPARE(byCategory[0].total, 0.0);
    QCOMPARE(byCategory[0].percentage, 0.0);
    QCOMPARE(byCategory[1].category, QStringLiteral("Uncategorized"));
    const auto byMonth = analysis::totalsByMonth(list);
    QCOMPARE(byMonth.size(), 1);
    QCOMPARE(byMonth[0].total, 0.0);
    QCOMPARE(byMonth[0].categories.size(), 2);
    QCOMPARE(byMonth[0].categoryAmount(QStringLiteral("Income")), 0.0);
    QCOMPARE(analysis::totalSpending(list), 0.0);
}

void TestAggregation::totalsByCategoryKeepFirstSeenOrderOnTies()
{
    // Spending is Big 30, Zoo 10 and Alpha 10, for a total of 50. The +5 Zoo line adds a count but
    // no spending. Big has 60% and Zoo 20%, and on the tie Zoo stays ahead of Alpha because it was
    // seen first.
    const core::TransactionList list{line(QStringLiteral("a"), -10, QStringLiteral("Zoo")),
                                     line(QStringLiteral("b"), -30, QStringLiteral("Big")),
                                     line(QStringLiteral("c"), -10, QStringLiteral("Alpha")),
                                     line(QStringLiteral("d"), 5, QStringLiteral("Zoo"))};
    const auto rows = analysis::totalsByCategory(list);
    QStringList order;
    for (const auto& row : rows) {
        order << row.category;
    }
    QCOMPARE(order, (QStringList{QStringLiteral("Big"), QStringLiteral("Zoo"), QStringLiteral("Alpha")}));
    QCOMPARE(rows[1].count, 2);
    QCOMPARE(rows[0].percentage, 60.0);
    QCOMPARE(rows[1].percentage, 20.0);
}

void TestAggregation::totalsByMonthInLocalMonths()
{
    // 23:30 on 31 January, local time, belongs to January in every zone.
    const qint64 lateJanuary = core::fromLocal(2024, 1, 31, 23, 30);
    QCOMPARE(analysis::monthKey(lateJanuary), QStringLiteral("2024-01"));
    QCOMPARE(analysis::monthKey(core::fromLocal(2024, 2, 1, 0, 0)), QStringLiteral("2024-02"));
    // The list starts with March, yet the rows come out in month order. January totals 2 + 3 = 5
    // and lists B, met first, ahead of the larger A.
    const core::TransactionList list{line(QStringLiteral("March"), -1, QStringLiteral("A"), core::fromLocal(2024, 3, 1)),
                                     line(QStringLiteral("Jan"), -2, QStringLiteral("B"), lateJanuary),
                                     line(QStringLiteral("Jan"), -3, QStringLiteral("A"), lateJanuary)};
    const auto rows = analysis::totalsByMonth(list);
    QCOMPARE(rows.size(), 2); // no row for the empty February
    QCOMPARE(rows[0].month, QStringLiteral("2024-01"));
    QCOMPARE(rows[0].total, 5.0);
    QCOMPARE(rows[0].categories[0].category, QStringLiteral("B"));
    QCOMPARE(rows[1].month, QStringLiteral("2024-03"));
    // The range spans the earliest and the latest date, whatever the list order.
    const auto range = analysis::dateRange(list);
    QCOMPARE(range->start, lateJanuary);
    QCOMPARE(range->end, core::fromLocal(2024, 3, 1));
}

void TestAggregation::leavesPaymentsOutUnlessAskedNotTo()
{
    // The AUTOPAY line is left out by default, giving spending of 4 and one category. Passing true
    // brings it back, giving 504 and two categories.
    const core::TransactionList list{line(QStringLiteral("Coffee"), -4, QStringLiteral("Dining")),
                                     line(QStringLiteral("AUTOPAY"), -500, QStringLiteral("Bills"))};
    QCOMPARE(analysis::totalSpending(list), 4.0);
    QCOMPARE(analysis::totalSpending(list, true), 504.0);
    QCOMPARE(analysis::totalsByCategory(list).size(), 1);
    QCOMPARE(analysis::totalsByCategory(list, true).size(), 2);
    QCOMPARE(analysis::totalsByMonth(list)[0].total, 4.0);
    QCOMPARE(analysis::excludePaymentsAndTransfers(list).size(), 1);
}

void TestAggregation::formatsCurrency_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Two decimals, comma grouping, and the minus before the dollar sign. 0.125 rounds up to 0.13,
    // and 999.995 carries into the thousands.
    QTest::newRow("thousands") << 1234.5 << "$1,234.50";
    QTest::newRow("negative") << -12.3 << "-$12.30";
    QTest::newRow("zero") << 0.0 << "$0.00";
    QTest::newRow("millions") << 1234567.891 << "$1,234,567.89";
    QTest::newRow("negative half") << -0.5 << "-$0.50";
    QTest::newRow("exact half cent") << 0.125 << "$0.13";
    QTest::newRow("just below a thousand") << 999.995 << "$1,000.00";
}

void TestAggregation::formatsCurrency()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(analysis::formatCurrency(value), text);
}

void TestAggregation::formatsDatesAndMonths()
{
    QCOMPARE(analysis::formatDate(core::fromLocal(2024, 1, 5, 0, 0)), QStringLiteral("Jan 5, 2024"));
    QCOMPARE(analysis::formatDate(core::fromLocal(2024, 12, 31, 23, 59)), QStringLiteral("Dec 31, 2024"));
    QCOMPARE(analysis::formatMonthKey(QStringLiteral("2024-03")), QStringLiteral("Mar 2024"));
    QCOMPARE(analysis::formatMonthKey(QStringLiteral("2023-12")), QStringLiteral("Dec 2023"));
    // A month key that does not parse gives a fixed text rather than an empty string.
    QCOMPARE(analysis::formatMonthKey(QStringLiteral("nonsense")), QStringLiteral("Invalid Date"));
}

void TestAggregation::formatsAxisTicks_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Below 1000 the value is shown as it is, and 12.5 keeps its decimal. From 1000 up it is
    // rounded to whole thousands, so 1499 gives 1k and 1500 gives 2k.
    QTest::newRow("999") << 999.0 << "$999";
    QTest::newRow("1000") << 1000.0 << "$1k";
    QTest::newRow("1499") << 1499.0 << "$1k";
    QTest::newRow("1500") << 1500.0 << "$2k";
    QTest::newRow("12345") << 12345.0 << "$12k";
    QTest::newRow("0") << 0.0 << "$0";
    QTest::newRow("250") << 250.0 << "$250";
    QTest::newRow("12.5") << 12.5 << "$12.5";
}

void TestAggregation::formatsAxisTicks()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(analysis::formatAxisDollars(value), text);
}

void TestAggregation::formatsRelativeTime_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    // Every unit is floored: 59 seconds is still "just now", 23 h 59 min is "23h" and 47 hours is
    // "1d". A time in the future also reads "just now".
    QTest::newRow("59 seconds") << qint64(59'000) << "just now";
    QTest::newRow("in the future") << qint64(-120'000) << "just now";
    QTest::newRow("60 seconds") << qint64(60'000) << "1m ago";
    QTest::newRow("59 minutes") << qint64(59 * 60'000) << "59m ago";
    QTest::newRow("60 minutes") << qint64(60 * 60'000) << "1h ago";
    QTest::newRow("23h59m") << qint64((23 * 60 + 59) * 60'000) << "23h ago";
    QTest::newRow("24 hours") << qint64(24 * 3'600'000) << "1d ago";
    QTest::newRow("47 hours") << qint64(47 * 3'600'000) << "1d ago";
    QTest::newRow("3 days") << qint64(72 * 3'600'000) << "3d ago";
}

void TestAggregation::formatsRelativeTime()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    // A fixed now makes each elapsed time exact, so the edges are tested without clock drift.
    const core::FixedClock clock(1'700'000'000'000);
    QCOMPARE(analysis::formatRelativeTime(clock.nowMs() - elapsedMs, clock), text);
}

// Runs the cases without creating an application object.
QTEST_APPLESS_MAIN(TestAggregation)
#include "TestAggregation.moc"
