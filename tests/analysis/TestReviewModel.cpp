/*
 * Checks the review helpers that weigh newly staged transactions against committed ones: month
 * keys and the subtitle, shifting month keys, per-category comparisons of a staged month with the
 * same month last year and with the three months before it, the flag for rises above 15 %, percent
 * text, the uncategorized count, newest-first order and category suggestions. Lines are built at
 * local times through QDateTime, with ids from one counter shared by every test. Comparison tests
 * pass committed and staged lists separately, so the list a line sits in decides whether it is
 * compared or counted as this month.
 */
#include "analysis/ReviewModel.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

using core::Transaction;

namespace {

// Noon local time on a day, so that the month is the same in every zone offset the tests run in.
qint64 local(int y, int m, int d, int h = 12, int min = 0)
{
    // A QDateTime built from a date and time alone is in local time; the result is the matching
    // UTC epoch milliseconds.
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// Shared by all tests and never reset, so ids L1, L2, … are unique in a run but depend on call
// order; tests therefore read ids back from the lines instead of spelling them out.
int s_next = 0;

Transaction line(qint64 date, const QString& category, double amount,
                 const QString& description = QStringLiteral("Shop"))
{
    Transaction t;
    t.setId(QStringLiteral("L%1").arg(++s_next))
        .setDate(date)
        .setDescription(description)
        .setCategory(category)
        .setAmount(amount);
    return t;
}

// Linear search by exact category name; null means the month has no row for it, which tests use to
// show a category was left out.
const analysis::ComparisonRow* row(const analysis::MonthComparison& month, const QString& category)
{
    for (const auto& r : month.rows) {
        if (r.category == category) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

class TestReviewModel : public QObject
{
    Q_OBJECT
private slots:
    void monthKeysAndSubtitle();
    void shiftsMonthKeys_data();
    void shiftsMonthKeys();
    void januaryComparesWithTheRightMonths();
    void flagsRisesAboveFifteenPercent_data();
    void flagsRisesAboveFifteenPercent();
    void keepsAndOrdersRows();
    void percentText_data();
    void percentText();
    void uncategorizedAndOrder();
    void suggestions();
};

void TestReviewModel::monthKeysAndSubtitle()
{
    // 23:30 local on 31 January belongs to January wherever the tests run.
    const core::TransactionList staged{line(local(2024, 3, 1), {}, -1), line(local(2024, 1, 31, 23, 30), {}, -1),
                                       line(local(2024, 3, 9), {}, -1)};
    // Keys come back sorted and without duplicates although the staged lines run March, January,
    // March.
    const QStringList keys = analysis::reviewMonthKeys(staged);
    QCOMPARE(keys, (QStringList{u"2024-01"_s, u"2024-03"_s}));
    QCOMPARE(analysis::reviewSubtitle(3, keys), QStringLiteral("3 new transactions · Jan 2024, Mar 2024"));
    // One transaction takes the singular noun.
    QCOMPARE(analysis::reviewSubtitle(1, {QStringLiteral("2024-03")}), QStringLiteral("1 new transaction · Mar 2024"));
}

void TestReviewModel::shiftsMonthKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("months");
    QTest::addColumn<QString>("expected");
    // −3 from January 2024 crosses the year end to October 2023.
    QTest::newRow("back across the year end") << "2024-01" << -3 << "2023-10";
    QTest::newRow("a year back") << "2024-01" << -12 << "2023-01";
    QTest::newRow("forward") << "2023-12" << 1 << "2024-01";
    // An impossible month or unparsable text yields an empty string rather than a key.
    QTest::newRow("no month") << "2024-13" << -1 << "";
    QTest::newRow("not a key") << "nonsense" << -1 << "";
}

void TestReviewModel::shiftsMonthKeys()
{
    QFETCH(QString, key);
    QFETCH(int, months);
    QFETCH(QString, expected);
    QCOMPARE(analysis::shiftMonthKey(key, months), expected);
}

void TestReviewModel::januaryComparesWithTheRightMonths()
{
    const core::TransactionList committed{
        line(local(2023, 1, 20), QStringLiteral("Food"), -200), // same month last year
        line(local(2023, 10, 5), QStringLiteral("Food"), -30),  // three months before
        line(local(2023, 11, 5), QStringLiteral("Food"), -60),  // two months before
        line(local(2023, 12, 5), QStringLiteral("Food"), -90),  // the month before
        line(local(2023, 9, 5), QStringLiteral("Food"), -1000), // too early
        line(local(2024, 1, 3), QStringLiteral("Food"), -5000), // same month, committed: not compared
        line(local(2022, 1, 3), QStringLiteral("Food"), -5000), // two years back
        line(local(2023, 12, 6), QStringLiteral("Food"), 400),  // income never counts
        line(local(2023, 12, 7), QStringLiteral("Food"), -999, QStringLiteral("Payment Thank You")),
    };
    const core::TransactionList staged{
        line(local(2024, 1, 31, 23, 30), QStringLiteral("Food"), -100),
        line(local(2024, 1, 10), QStringLiteral("Food"), -50, QStringLiteral("ONLINE TRANSFER TO SAVINGS"))};
    // Traced: this month is 100, as the transfer line is dropped; last year's January is 200; the
    // three months before average (30 + 60 + 90) / 3 = 60, leaving out the September line, the
    // income and the Payment Thank You line; committed lines from January 2024 and 2022 are not
    // used.
    const auto months = analysis::monthlyComparisons(committed, staged);
    QCOMPARE(months.size(), 1);
    QCOMPARE(months[0].monthKey, QStringLiteral("2024-01"));
    QCOMPARE(months[0].rows.size(), 1);
    const auto& r = months[0].rows[0];
    QCOMPARE(r.thisMonth, 100.0);
    QCOMPARE(r.lastYearSameMonth, 200.0);
    QCOMPARE(r.prev3MonthsAvg, 60.0);
    // (100 − 200) / 200 × 100 = −50.
    QCOMPARE(*r.vsLastYear, -50.0);
    // (100 − 60) / 60 × 100 = 66.666…, checked to three decimals as 66667.
    QCOMPARE(qRound(*r.vsPrev3Months * 1000), 66667);
    // Flagged on the three-month rise although spending fell against last year.
    QVERIFY(r.flagged);
}

void TestReviewModel::flagsRisesAboveFifteenPercent_data()
{
    QTest::addColumn<double>("now");
    QTest::addColumn<bool>("flagged");
    QTest::newRow("16 % rise") << 116.0 << true;
    // Exactly 15 % is not above the bar.
    QTest::newRow("15 % rise") << 115.0 << false;
    QTest::newRow("fall") << 80.0 << false;
}

void TestReviewModel::flagsRisesAboveFifteenPercent()
{
    QFETCH(double, now);
    QFETCH(bool, flagged);
    // Only last year's month has spending: the three-month comparison has no base.
    const core::TransactionList committed{line(local(2023, 5, 10), QStringLiteral("Fun"), -100)};
    const core::TransactionList staged{line(local(2024, 5, 10), QStringLiteral("Fun"), -now)};
    const auto months = analysis::monthlyComparisons(committed, staged);
    QCOMPARE(months[0].rows.size(), 1);
    QCOMPARE(months[0].rows[0].flagged, flagged);
    // With no spending in the three months before, the comparison is an empty optional, not 0.
    QVERIFY(!months[0].rows[0].vsPrev3Months);
    QCOMPARE(months[0].flaggedCount, flagged ? 1 : 0);
}

void TestReviewModel::keepsAndOrdersRows()
{
    const core::TransactionList committed{
        line(local(2023, 6, 2), QStringLiteral("Travel"), -300), // last year only: a row with 0 now
        line(local(2024, 5, 2), QStringLiteral("Hobby"), -70),   // previous months only: no row
        line(local(2023, 6, 3), QStringLiteral("Food"), -50),
    };
    const core::TransactionList staged{
        line(local(2024, 6, 1), QStringLiteral("Food"), -40),
        line(local(2024, 6, 2), {}, -40),
        line(local(2024, 6, 3), QStringLiteral("Rent"), -900),
        line(local(2024, 6, 4), QStringLiteral("Salary"), 2000),
    };
    const auto months = analysis::monthlyComparisons(committed, staged);
    QStringList order;
    for (const auto& r : months[0].rows) {
        order << r.category;
    }
    // Equal this-month values keep first-seen order; last year's categories follow the staged ones.
    QCOMPARE(order, (QStringList{u"Rent"_s, u"Food"_s, u"Uncategorized"_s, u"Travel"_s}));
    const auto* travel = row(months[0], QStringLiteral("Travel"));
    // Travel gets a row with 0 this month because it had spending in the same month last year.
    QCOMPARE(travel->thisMonth, 0.0);
    QCOMPARE(*travel->vsLastYear, -100.0);
    QVERIFY(!travel->flagged);
    QVERIFY(!row(months[0], QStringLiteral("Hobby")));
    QVERIFY(!row(months[0], QStringLiteral("Salary")));
    // The text drops the sign: −100 shows as 100.0%.
    QCOMPARE(analysis::percentText(*travel->vsLastYear), QStringLiteral("100.0%"));
}

void TestReviewModel::percentText_data()
{
    QTest::addColumn<double>("change");
    QTest::addColumn<QString>("text");
    QTest::newRow("rise") << 16.0 << "16.0%";
    // One decimal of the absolute value: −12.345 shows as 12.3%.
    QTest::newRow("fall") << -12.345 << "12.3%";
    QTest::newRow("rounding half") << 66.66666 << "66.7%";
    QTest::newRow("zero") << 0.0 << "0.0%";
}

void TestReviewModel::percentText()
{
    QFETCH(double, change);
    QFETCH(QString, text);
    QCOMPARE(analysis::percentText(change), text);
}

void TestReviewModel::uncategorizedAndOrder()
{
    const core::TransactionList lines{
        line(local(2024, 1, 5), {}, -1, QStringLiteral("a")),
        line(local(2024, 1, 9), QStringLiteral("UNCATEGORIZED"), -1, QStringLiteral("b")),
        line(local(2024, 1, 5), QStringLiteral("Food"), -1, QStringLiteral("c")),
        line(local(2024, 1, 7), QStringLiteral("Uncategorised"), -1, QStringLiteral("d")),
    };
    // The empty category and UNCATEGORIZED count, but the spelling Uncategorised does not, giving
    // 2.
    QCOMPARE(analysis::uncategorizedCount(lines), qsizetype(2));
    // Indices by date, newest first: 9 Jan (1), 7 Jan (3), then the two 5 Jan lines in input order
    // (0, 2).
    QCOMPARE(analysis::newestFirst(lines), (QList<qsizetype>{1, 3, 0, 2}));
}

void TestReviewModel::suggestions()
{
    const core::TransactionList lines{
        line(local(2024, 1, 5), {}, -1, QStringLiteral("exact")),
        line(local(2024, 1, 5), QStringLiteral("uncategorized"), -1, QStringLiteral("above")),
        line(local(2024, 1, 5), QStringLiteral("Food"), -1, QStringLiteral("above")),
        line(local(2024, 1, 5), {}, -1, QStringLiteral("low")),
    };
    const auto result = analysis::suggestCategories(lines, [](const QString& description) {
        if (description == QLatin1StringView("exact")) {
            return analysis::Prediction{QStringLiteral("Coffee"), 0.6};
        }
        if (description == QLatin1StringView("above")) {
            return analysis::Prediction{QStringLiteral("Coffee"), 0.6000001};
        }
        return analysis::Prediction{QStringLiteral("Coffee"), 0.1};
    });
    // Only the second line is returned: the first scores exactly 0.6 and the bar lies strictly
    // above it, the third already has a category, and the fourth scores 0.1.
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].id, lines[1].id());
    QCOMPARE(result[0].category, QStringLiteral("Coffee"));
}

QTEST_APPLESS_MAIN(TestReviewModel)
#include "TestReviewModel.moc"
