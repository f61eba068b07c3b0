/*
 * Checks the analysis layer end to end: helper functions build transaction lists, which go either
 * straight through makeAnalyticsBase and computeAnalyticsFigures or through AnalyticsModel, and
 * each test compares the resulting figures, rows, recurring charges and insight cards with
 * hand-worked numbers. The model tests also follow its asynchronous cycle, where job() describes a
 * computation, runAnalyticsJob performs it and adopt() accepts the result only if the transactions
 * and filters still match. The helpers share one static counter, so every line built anywhere in
 * the run gets a distinct id. Order matters in the model tests: setTransactions comes first, then
 * the filter setters, then figures(), job() or adopt().
 */
#include "analysis/AnalyticsModel.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"

#include <QTest>

using namespace Qt::StringLiterals;
using analysis::AnalyticsFigures;
using analysis::AnalyticsFilters;
using analysis::AnalyticsModel;
using analysis::Frequency;
using analysis::Insight;
using analysis::InsightKind;
using analysis::InsightTone;

namespace {

// Noon by default, so that only tests passing an explicit late or early hour probe the edges of a
// local day or year.
qint64 local(int y, int m, int d, int h = 12)
{
    return core::fromLocal(y, m, d, h);
}

// An empty category or institution leaves that field unset, so passing QString() for the
// institution gives a line with none at all, while omitting the argument gives "Chase".
core::Transaction line(qint64 date, const QString& description, double amount, const QString& category = {},
                       const QString& institution = u"Chase"_s)
{
    // Never reset, so ids such as "t1", "t2" keep growing across tests and data rows; tests rely
    // only on their being distinct.
    static int next = 0;
    core::Transaction t;
    t.setId(u"t%1"_s.arg(++next)).setDate(date).setDescription(description).setAmount(amount);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    return t;
}

// Computes figures synchronously without the model, for tests that need neither its cache nor its
// job cycle.
AnalyticsFigures figuresOf(const core::TransactionList& list, const AnalyticsFilters& filters = {})
{
    return analysis::computeAnalyticsFigures(analysis::makeAnalyticsBase(list), filters);
}

// Returns the first card of that kind. The tests treat an empty result as "the page shows no such
// card".
std::optional<Insight> insight(const AnalyticsFigures& f, InsightKind kind)
{
    for (const Insight& card : f.insights) {
        if (card.kind == kind) {
            return card;
        }
    }
    return std::nullopt;
}

// One spending line per month total, on the 10th of consecutive months from January 2024.
core::TransactionList monthTotals(const QList<double>& totals)
{
    core::TransactionList list;
    for (int i = 0; i < totals.size(); ++i) {
        // Amounts are negated because spending lines are negative. Month 1 + i makes index 0
        // January and index 3 April.
        list.append(line(local(2024, 1 + i, 10), u"Shop %1"_s.arg(i), -totals[i], u"Shopping"_s));
    }
    return list;
}

// `count` charges of `amount` every `days` days from 2 January 2024.
void addCharges(core::TransactionList& list, const QString& description, double amount, int days, int count)
{
    for (int i = 0; i < count; ++i) {
        // qint64(i) comes first so the whole product is 64-bit; for example 1 * 365 * 86'400'000
        // is 31,536,000,000, which would overflow a 32-bit int.
        list.append(line(local(2024, 1, 2) + qint64(i) * days * 86'400'000, description, -amount, u"Subs"_s));
    }
}

} // namespace

// Each *_data slot fills a table whose rows QtTest feeds one at a time to the slot of the same
// name through QFETCH.
class TestAnalyticsModel : public QObject
{
    Q_OBJECT
private slots:
    void offersFiltersOnlyWithAChoice();
    void filtersByYearAndInstitution();
    void leavesPaymentsAndTransfersOut();
    void ranksMerchantsCategoriesAndInstitutions();
    void comparesAMonthWithThePreviousPresent();
    void weekdaysTieToTheEarlierDay();
    void yearOverYearKeepsAYearOfZeros();
    void largestLineIsTheFirstOfEqualSpends();
    void sumsRecurringProjections();
    void detectsChargesWithinTheFilters_data();
    void detectsChargesWithinTheFilters();
    void groupsAndLabelsSubscriptions();
    void sortsEachGroupOnItsOwn();
    void writesPriceRises();
    void comparesWithTheThreeMonthAverage_data();
    void comparesWithTheThreeMonthAverage();
    void findsTheBiggestCategoryChange();
    void findsABiggestDrop();
    void measuresMerchantConcentration_data();
    void measuresMerchantConcentration();
    void writesTheRemainingInsights();
    void emptyListHasNoInsights();
    void adoptsOnlyResultsOfTheCurrentInputs();
    void keepsTheFiguresOfRecentFilters();
};

void TestAnalyticsModel::offersFiltersOnlyWithAChoice()
{
    // The third line is a payment, so 2023 never reaches the base. The second line has no
    // institution and so offers no option, which leaves one year and one institution and hence
    // nothing to choose.
    AnalyticsModel model;
    // Two years, but one of them only in a payment line: the base list leaves payments out.
    model.setTransactions({
        line(local(2024, 3, 1), u"Corner Café"_s, -12, u"Dining"_s),
        line(local(2024, 5, 1), u"Corner Café"_s, -14, u"Dining"_s, QString()),
        line(local(2023, 5, 1), u"PAYMENT THANK YOU"_s, 500, QString(), u"Amex"_s),
    });
    QCOMPARE(model.yearOptions(), QStringList{u"2024"_s});
    QCOMPARE(model.institutionOptions(), QStringList{u"Chase"_s});
    QVERIFY(!model.showsFilterRow());

    model.setTransactions({
        line(local(2023, 3, 1), u"Corner Café"_s, -12, u"Dining"_s, u"Wells Fargo"_s),
        line(local(2024, 5, 1), u"Corner Café"_s, -14, u"Dining"_s, u"American Express"_s),
        line(local(2025, 5, 1), u"Corner Café"_s, -14, u"Dining"_s, u"American Express"_s),
    });
    // Years are offered newest first and institutions alphabetically; the three-way choice now
    // shows both filters.
    QCOMPARE(model.yearOptions(), (QStringList{u"2025"_s, u"2024"_s, u"2023"_s}));
    QCOMPARE(model.institutionOptions(), (QStringList{u"American Express"_s, u"Wells Fargo"_s}));
    QVERIFY(model.showsYearFilter());
    QVERIFY(model.showsInstitutionFilter());
    QVERIFY(!model.showsClearFilters());
    // The setters and clearFilters report whether anything changed, so a second clearFilters
    // returns false.
    QVERIFY(model.setInstitution(u"Wells Fargo"_s));
    QVERIFY(model.showsClearFilters());
    QVERIFY(model.clearFilters());
    QVERIFY(!model.showsClearFilters());
    QVERIFY(!model.clearFilters());
}

void TestAnalyticsModel::filtersByYearAndInstitution()
{
    // 23:00 on New Year's Eve and 01:00 on New Year's Day check that the year is taken from local
    // time.
    const core::TransactionList list{
        line(local(2023, 12, 31, 23), u"Late Dinner"_s, -40, u"Dining"_s, u"Chase"_s),
        line(local(2024, 1, 1, 1), u"Early Coffee"_s, -4, u"Coffee"_s, u"Chase"_s),
        line(local(2024, 2, 1), u"Hardware"_s, -60, u"Home"_s, u"Amex"_s),
        line(local(2024, 2, 2), u"Refund"_s, 10, u"Home"_s, QString()),
    };
    AnalyticsModel model;
    model.setTransactions(list);
    model.setYear(u"2024"_s);
    // The refund is income yet still a filtered line, so 2024 gives three lines. The Chase filter
    // below then drops the Amex line and the refund, which has no institution.
    QCOMPARE(model.figures().filtered.size(), 3);
    model.setInstitution(u"Chase"_s);
    QCOMPARE(model.figures().filtered.size(), 1);
    QCOMPARE(model.figures().filtered.front().description(), u"Early Coffee"_s);
    model.setYear(u"2023"_s);
    QCOMPARE(model.figures().filtered.front().description(), u"Late Dinner"_s);
    // A year that is no year's text, or an institution nobody has, lets nothing through.
    model.setInstitution(analysis::kAllFilter);
    // The year filter compares text, so "02024" matches no year even though it reads as the number
    // 2024.
    model.setYear(u"02024"_s);
    QVERIFY(model.figures().filtered.isEmpty());
    model.setYear(analysis::kAllFilter);
    model.setInstitution(u"Nobody"_s);
    QVERIFY(model.figures().filtered.isEmpty());
}

void TestAnalyticsModel::leavesPaymentsAndTransfersOut()
{
    // The transfer is dropped by its description and the card payment by its category, so only the
    // 50 at the grocer counts.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 1, 5), u"ONLINE TRANSFER TO SAVINGS"_s, -500),
        line(local(2024, 1, 6), u"Grocer"_s, -50, u"Groceries"_s),
        line(local(2024, 1, 7), u"Bank"_s, -70, u"Credit Card Payment"_s),
    });
    QCOMPARE(f.filtered.size(), 1);
    QCOMPARE(f.totalSpend, 50.0);
    QCOMPARE(f.largestLine->description(), u"Grocer"_s);
}

void TestAnalyticsModel::ranksMerchantsCategoriesAndInstitutions()
{
    core::TransactionList list;
    // Seventeen merchants; "Shop 16" and "Shop 15" tie with others; case and spaces make new merchants.
    for (int i = 0; i < 17; ++i) {
        // Shops 0 to 14 spend 100 down to 86, and shops 15 and 16 spend 90, tying with shop 10.
        // Categories cycle through twelve, so Cat 0 to Cat 4 get two lines each. Odd shops are
        // Amex and even ones have no institution.
        list.append(line(local(2024, 2, 1 + i), u"Shop %1"_s.arg(i), -(i < 15 ? 100.0 - i : 90.0),
                         u"Cat %1"_s.arg(i % 12), i % 2 ? u"Amex"_s : QString()));
    }
    list.append(line(local(2024, 2, 20), u"shop 0"_s, -1, QString(), u"Other"_s));
    list.append(line(local(2024, 2, 21), u"Shop 0 "_s, -1, QString(), u"Amex"_s));
    // This income line carries the default Chase, yet no Chase row appears below, so institution
    // rows come only from spending.
    list.append(line(local(2024, 2, 22), u"Shop 0"_s, 500, u"Cat 0"_s)); // income adds nothing
    const AnalyticsFigures f = figuresOf(list);

    // The 100..91 of shops 0..9, the three 90s, then 89 and 88 make fifteen; the two spends of 1
    // and shops 13 and 14 do not fit.
    QCOMPARE(f.merchantTotals.size(), 15);
    QCOMPARE(f.merchantTotals.front().merchant, u"Shop 0"_s);
    QCOMPARE(f.merchantTotals.front().total, 100.0);
    // 90.0 is spent at shops 10, 15 and 16, which keep the order they were first seen in; shops 13
    // and 14 fall off the end.
    QStringList merchants;
    for (const auto& m : f.merchantTotals) {
        merchants << m.merchant;
    }
    QCOMPARE(merchants.mid(9),
             (QStringList{u"Shop 9"_s, u"Shop 10"_s, u"Shop 15"_s, u"Shop 16"_s, u"Shop 11"_s, u"Shop 12"_s}));

    // Averages: Cat 5 has one line of 95; Cat 0 (100 and 88) ties with Cat 6 (94) and was seen first.
    QCOMPARE(f.categoryAverages.size(), 10);
    QCOMPARE(f.categoryAverages.at(0).category, u"Cat 5"_s);
    QCOMPARE(f.categoryAverages.at(0).avg, 95.0);
    QCOMPARE(f.categoryAverages.at(1).category, u"Cat 0"_s);
    QCOMPARE(f.categoryAverages.at(1).avg, 94.0);
    QCOMPARE(f.categoryAverages.at(1).count, 2);
    QCOMPARE(f.categoryAverages.at(2).category, u"Cat 6"_s);
    QCOMPARE(f.categoryAverages.at(3).category, u"Cat 3"_s);
    QCOMPARE(f.categoryAverages.at(3).avg, 93.5);
    QCOMPARE(f.categoryAverages.back().category, u"Cat 9"_s); // Cat 10 (90) is the eleventh

    // Lines without an institution count as "Other", together with an institution named so.
    QCOMPARE(f.institutionRows.size(), 2);
    QCOMPARE(f.institutionRows.at(0).institution, u"Other"_s);
    QCOMPARE(f.institutionRows.at(1).institution, u"Amex"_s);
    // Starts at 1 for the "shop 0" line at the institution literally named "Other", then adds each
    // even shop, since those have no institution.
    double other = 1;
    for (int i = 0; i < 17; i += 2) {
        other += i < 15 ? 100.0 - i : 90.0;
    }
    QCOMPARE(f.institutionRows.at(0).total, other);
}

void TestAnalyticsModel::comparesAMonthWithThePreviousPresent()
{
    // The lines arrive out of date order, yet the rows come out by month. March holds only a
    // refund, so April is compared with February: 300 against 200 gives +50%, and February against
    // January gives +100%.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 4, 3), u"April"_s, -300), line(local(2024, 1, 3), u"January"_s, -100),
        line(local(2024, 2, 3), u"February"_s, -200),
        line(local(2024, 3, 3), u"March refund"_s, 40), // no spending line: no row
    });
    QCOMPARE(f.monthRows.size(), 3);
    QCOMPARE(f.monthRows.at(0).month, u"2024-01"_s);
    QCOMPARE(f.monthRows.at(0).change, 0.0);
    QCOMPARE(f.monthRows.at(1).change, 100.0);
    QCOMPARE(f.monthRows.at(2).monthName, u"Apr 2024"_s);
    QCOMPARE(f.monthRows.at(2).change, 50.0);
    // The text rounds to one decimal with an arrow for the direction (-12.34 becomes "↓ 12.3%"); a
    // zero change gives empty text.
    QCOMPARE(analysis::monthChangeText(50.0), u"↑ 50.0% vs prev month"_s);
    QCOMPARE(analysis::monthChangeText(-12.34), u"↓ 12.3% vs prev month"_s);
    QCOMPARE(analysis::monthChangeText(0), QString());
}

void TestAnalyticsModel::weekdaysTieToTheEarlierDay()
{
    // 3 March 2024 is a Sunday, 6 March a Wednesday; late on Saturday evening stays Saturday locally.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 3, 6), u"Wednesday shop"_s, -30),
        line(local(2024, 3, 3), u"Sunday shop"_s, -10),
        line(local(2024, 3, 3), u"Sunday shop"_s, -20),
        line(local(2024, 3, 9, 23), u"Saturday night"_s, -5),
        line(local(2024, 3, 4), u"Monday refund"_s, 25),
    });
    // All seven days always appear. Monday has only a refund and so shows 0 total and 0 average.
    QCOMPARE(f.weekdayRows.size(), 7);
    QCOMPARE(f.weekdayRows.at(0).day, u"Sunday"_s);
    QCOMPARE(f.weekdayRows.at(0).total, 30.0);
    QCOMPARE(f.weekdayRows.at(0).avg, 15.0);
    QCOMPARE(f.weekdayRows.at(1).total, 0.0);
    QCOMPARE(f.weekdayRows.at(1).avg, 0.0);
    QCOMPARE(f.weekdayRows.at(3).day, u"Wednesday"_s);
    QCOMPARE(f.weekdayRows.at(3).avg, 30.0);
    QCOMPARE(f.weekdayRows.at(6).total, 5.0);
    const auto peak = insight(f, InsightKind::PeakDay);
    QVERIFY(peak);
    QCOMPARE(peak->value, u"Sunday"_s);
    QCOMPARE(peak->detail, u"$30.00 total · $15.00 avg/transaction"_s);
    QCOMPARE(peak->note,
             u"You spend the most on Sundays. Good to know if you're trying to reduce impulse purchases."_s);
}

void TestAnalyticsModel::yearOverYearKeepsAYearOfZeros()
{
    // 2023 appears in the year list through an income line alone, and each of the twelve month
    // rows then holds a zero for it ahead of 2024.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 2, 10), u"Grocer"_s, -80, u"Groceries"_s),
        line(local(2023, 6, 1), u"Salary"_s, 3000, u"Income"_s),
        line(local(2024, 2, 11), u"Grocer"_s, -20, u"Groceries"_s),
        line(local(2024, 12, 31, 22), u"Party"_s, -50, u"Fun"_s),
    });
    QCOMPARE(f.yearList, (QList<int>{2023, 2024}));
    QCOMPARE(f.yearOverYear.size(), 12);
    QCOMPARE(f.yearOverYear.at(0).month, u"Jan"_s);
    QCOMPARE(f.yearOverYear.at(1).value(u"2024"_s), 100.0);
    // 22:00 on 31 December still counts toward December.
    QCOMPARE(f.yearOverYear.at(11).value(u"2024"_s), 50.0);
    for (const analysis::YoYRow& row : f.yearOverYear) {
        QCOMPARE(row.values.size(), 2);
        QCOMPARE(row.values.front().first, u"2023"_s);
        QCOMPARE(row.values.front().second, 0.0);
    }
}

void TestAnalyticsModel::largestLineIsTheFirstOfEqualSpends()
{
    // The two 250 lines tie. The winner is the one met first in the list, although its date is
    // later.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 1, 3), u"Small"_s, -5),
        line(local(2024, 1, 4), u"First big"_s, -250),
        line(local(2024, 1, 2), u"Second big"_s, -250),
        line(local(2024, 1, 5), u"Salary"_s, 4000),
    });
    QCOMPARE(f.largestLine->description(), u"First big"_s);
    const auto card = insight(f, InsightKind::LargestTransaction);
    QCOMPARE(card->value, u"$250.00"_s);
    QCOMPARE(card->detail, u"First big"_s);
    // Without a category the note reads "Uncategorized". The card's tone is Muted.
    QCOMPARE(card->note, u"Jan 4, 2024 · Uncategorized"_s);
    QCOMPARE(card->tone, InsightTone::Muted);
}

void TestAnalyticsModel::sumsRecurringProjections()
{
    core::TransactionList list;
    // Monthly, fortnightly, weekly and annual charges, three or two of each.
    addCharges(list, u"Music Box"_s, 10.00, 30, 3);
    addCharges(list, u"City Gym"_s, 5.00, 14, 3);
    addCharges(list, u"Coffee Club"_s, 3.00, 7, 3);
    addCharges(list, u"Cloud Storage"_s, 99.00, 365, 2); // annual: adds nothing to the month
    const AnalyticsFigures f = figuresOf(list);
    const analysis::RecurringSummary& s = f.recurringSummary;
    QCOMPARE(s.count, 4);
    QCOMPARE(analysis::formatCurrency(s.projectedMonthly), u"$32.99"_s);
    // The annual projection scales each amount by 12, 26, 52 and 1 charges a year: 120 + 130 + 156
    // + 99 = 505.
    QCOMPARE(s.projectedAnnual, 10.0 * 12 + 5.0 * 26 + 3.0 * 52 + 99.0);
    // Real spend adds every charge actually seen, 252 in all.
    QCOMPARE(s.totalRealSpend, 30.0 + 15.0 + 9.0 + 198.0);
}

void TestAnalyticsModel::detectsChargesWithinTheFilters_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("institution");
    // kAllFilter stands for no restriction on that field.
    QTest::newRow("all") << analysis::kAllFilter << analysis::kAllFilter;
    QTest::newRow("one year") << u"2024"_s << analysis::kAllFilter;
    QTest::newRow("one institution") << analysis::kAllFilter << u"Amex"_s;
    QTest::newRow("both") << u"2023"_s << u"Chase"_s;
}

// The page finds charges through numbers worked out once per list; it must find exactly what the
// detection finds in the filtered lines themselves.
void TestAnalyticsModel::detectsChargesWithinTheFilters()
{
    QFETCH(QString, year);
    QFETCH(QString, institution);
    core::TransactionList list;
    for (int i = 0; i < 24; ++i) {
        const qint64 day = local(2023, 1, 5) + qint64(i) * 30 * 86'400'000;
        // Two spellings of one merchant, alternating between the cards, with a price rise.
        list.append(line(day, i % 2 ? u"NETFLIX.COM 8841"_s : u"Netflix.com"_s, i < 12 ? -9.99 : -12.49, u"Subs"_s,
                         i % 3 ? u"Chase"_s : u"Amex"_s));
        // The café amount cycles 4.5, 5.5, 6.5, 7.5.
        list.append(line(day + 86'400'000, u"Caf\u00e9 & Bar #12"_s, -4.5 - i % 4, u"Dining"_s, u"Amex"_s));
        list.append(line(day + 2 * 86'400'000, u"12345"_s, -30, {}, u"Chase"_s)); // no merchant key
        // A positive refund mentions the merchant but must not join its series.
        list.append(line(day + 3 * 86'400'000, u"Refund Netflix.com"_s, 9.99, {}, u"Chase"_s));
        if (i % 6 == 0) {
            // A pair seven days apart every sixth month, with no institution, so the Amex and
            // Chase filters drop it.
            list.append(line(day + 4 * 86'400'000, u"Weekly Box"_s, -20, u"Food"_s, {}));
            list.append(line(day + 11 * 86'400'000, u"Weekly Box"_s, -20, u"Food"_s, {}));
        }
    }
    // Reversing the list checks that neither path depends on the lines arriving in date order.
    std::reverse(list.begin(), list.end());
    // The braces build the filter from the year and institution in that order.
    const AnalyticsFigures f = figuresOf(list, {year, institution});
    const QList<analysis::RecurringCharge> expected = analysis::detectRecurringCharges(f.filtered);
    // Makes sure each data row has something to compare, so an empty pair of lists cannot pass
    // unnoticed.
    QVERIFY(!expected.isEmpty());
    // Every field and the ids of the grouped lines go into one string per charge, so any
    // difference in grouping, values or order fails the comparison.
    const auto describe = [](const QList<analysis::RecurringCharge>& records) {
        QStringList out;
        for (const analysis::RecurringCharge& r : records) {
            QStringList ids;
            for (const core::Transaction& t : r.transactions) {
                ids << t.id();
            }
            out << u"%1|%2|%3|%4|%5|%6|%7|%8|%9"_s.arg(r.merchant, r.normalizedMerchant)
                       .arg(r.amount)
                       .arg(r.firstAmount)
                       .arg(int(r.frequency))
                       .arg(r.confidence)
                       .arg(r.totalRealSpend)
                       .arg(r.priceIncreased)
                       .arg(ids.join(u','));
        }
        return out;
    };
    QCOMPARE(describe(f.recurring), describe(expected));
}

void TestAnalyticsModel::groupsAndLabelsSubscriptions()
{
    core::TransactionList list;
    // A 60-day gap lands in the Irregular group, which the list below shows last, although it is
    // added first.
    addCharges(list, u"Irregular Co-op"_s, 20.00, 60, 5);
    addCharges(list, u"Cloud Storage"_s, 99.00, 365, 2);
    addCharges(list, u"Coffee Club"_s, 3.00, 7, 3);
    addCharges(list, u"Music Box"_s, 10.00, 30, 3);
    const AnalyticsFigures f = figuresOf(list);
    const QList<analysis::SubscriptionGroup> groups = analysis::subscriptionGroups(f.recurring);
    QStringList titles;
    QStringList headers;
    for (const auto& g : groups) {
        titles << g.title;
        headers << g.projectionHeader;
    }
    // Groups come out in a fixed order of frequency rather than in the order the charges were
    // added.
    QCOMPARE(titles, (QStringList{u"Monthly"_s, u"Annual"_s, u"Weekly"_s, u"Irregular"_s}));
    QCOMPARE(headers, (QStringList{u"Proj. Monthly"_s, u"Proj. Annual"_s, u"Proj. Weekly"_s, u"Proj. Annual"_s}));
    // Groups hold indices into f.recurring, not copies of the charges.
    const analysis::RecurringCharge& annual = f.recurring.at(groups.at(1).records.front());
    QCOMPARE(analysis::projectionCell(annual), 99.0);
    const analysis::RecurringCharge& irregular = f.recurring.at(groups.at(3).records.front());
    QCOMPARE(irregular.merchant, u"Irregular Co-op"_s);
    // An irregular charge is projected per year from its gap: 20 every 60 days gives 20 × 365 /
    // 60, about 121.67.
    QCOMPARE(analysis::projectionCell(irregular), 20.0 * 365 / 60);
    const analysis::RecurringCharge& weekly = f.recurring.at(groups.at(2).records.front());
    QCOMPARE(analysis::projectionCell(weekly), 3.0);
}

void TestAnalyticsModel::sortsEachGroupOnItsOwn()
{
    core::TransactionList list;
    // Monthly real spends are 36, 40 and 36; the weekly ones are 9 for Coffee and 12 for Tea.
    addCharges(list, u"Zeta Stream"_s, 12.00, 30, 3); // real spend 36
    addCharges(list, u"alpha radio"_s, 8.00, 30, 5);  // 40
    addCharges(list, u"Éclair Box"_s, 18.00, 30, 2);  // 36
    addCharges(list, u"Coffee Club"_s, 3.00, 7, 3);
    addCharges(list, u"Tea Club"_s, 4.00, 7, 3);
    AnalyticsModel model;
    model.setTransactions(list);
    const QList<analysis::SubscriptionGroup> groups = analysis::subscriptionGroups(model.figures().recurring);
    const auto merchants = [&model](const analysis::SubscriptionGroup& g) {
        QStringList out;
        for (int i : model.sortedGroupRows(g)) {
            out << model.figures().recurring.at(i).merchant;
        }
        return out;
    };
    const analysis::SubscriptionGroup& monthly = groups.at(0);
    QCOMPARE(monthly.frequency, Frequency::Monthly);
    // Real Spend descending; 36 and 36 keep the detection order (Éclair's 216 a year before Zeta's 144).
    QCOMPARE(merchants(monthly), (QStringList{u"alpha radio"_s, u"Éclair Box"_s, u"Zeta Stream"_s}));
    QCOMPARE(model.groupSort(Frequency::Monthly), (analysis::TableSort{u"realSpend"_s, u"desc"_s}));

    // Pressing the current column flips its direction. The two 36s stay in the same order either
    // way.
    model.pressGroupHeader(Frequency::Monthly, u"realSpend"_s);
    QCOMPARE(model.groupSort(Frequency::Monthly).dir, u"asc"_s);
    QCOMPARE(merchants(monthly), (QStringList{u"Éclair Box"_s, u"Zeta Stream"_s, u"alpha radio"_s}));

    // Another column starts descending; names compare as a reader expects, case and accents aside.
    model.pressGroupHeader(Frequency::Monthly, u"merchant"_s);
    QCOMPARE(model.groupSort(Frequency::Monthly), (analysis::TableSort{u"merchant"_s, u"desc"_s}));
    // Descending by name puts "Zeta" before "Éclair" before "alpha", so É sorts as E and the
    // lowercase "a" as A.
    QCOMPARE(merchants(monthly), (QStringList{u"Zeta Stream"_s, u"Éclair Box"_s, u"alpha radio"_s}));
    model.pressGroupHeader(Frequency::Monthly, u"occurrences"_s);
    // Occurrences are 5, 3 and 2, and amounts are 18, 12 and 8 below.
    QCOMPARE(merchants(monthly), (QStringList{u"alpha radio"_s, u"Zeta Stream"_s, u"Éclair Box"_s}));
    model.pressGroupHeader(Frequency::Monthly, u"amount"_s);
    QCOMPARE(merchants(monthly), (QStringList{u"Éclair Box"_s, u"Zeta Stream"_s, u"alpha radio"_s}));
    // "Next Expected" does not sort.
    model.pressGroupHeader(Frequency::Monthly, u"nextExpected"_s);
    QCOMPARE(model.groupSort(Frequency::Monthly).key, u"amount"_s);

    // The weekly table kept its own sort.
    QCOMPARE(model.groupSort(Frequency::Weekly), (analysis::TableSort{u"realSpend"_s, u"desc"_s}));
    // Tea's 12 outranks Coffee's 9 under the default descending real spend.
    QCOMPARE(merchants(groups.at(1)), (QStringList{u"Tea Club"_s, u"Coffee Club"_s}));
}

void TestAnalyticsModel::writesPriceRises()
{
    analysis::RecurringCharge r;
    r.firstAmount = 9.99;
    r.amount = 12.49;
    // The percentage works out as (12.49 − 9.99) / 9.99, about 25.03%, shown as +25.0%.
    QCOMPARE(analysis::priceRiseText(r), u"Was $9.99 → now $12.49"_s);
    QCOMPARE(analysis::priceRisePercentText(r), u"+25.0% increase"_s);
    r.firstAmount = 0;
    // A first amount of zero yields +0.0% rather than a division by zero.
    QCOMPARE(analysis::priceRisePercentText(r), u"+0.0% increase"_s);

    core::TransactionList list;
    addCharges(list, u"Streamflix"_s, 10.00, 30, 2);
    // Charges on 2 January and 1 February, then a higher one on 2 March, 30 days later, so each
    // series is still monthly.
    list.append(line(local(2024, 3, 2), u"Streamflix"_s, -10.60, u"Subs"_s));
    addCharges(list, u"Music Box"_s, 10.00, 30, 2);
    list.append(line(local(2024, 3, 2), u"Music Box"_s, -11.00, u"Subs"_s));
    addCharges(list, u"Steady Co"_s, 5.00, 30, 3);
    const auto card = insight(figuresOf(list), InsightKind::PriceIncreases);
    QVERIFY(card);
    QCOMPARE(card->value, u"2 subscriptions"_s);
    // Rises of 0.60 and 1.00 add to 1.60. Steady Co has no rise and is left out of the count.
    QCOMPARE(card->detail, u"+$1.60/period extra vs original price"_s);
    QCOMPARE(card->note, u"Music Box, Streamflix — check if still worth it at the new price."_s);
    QCOMPARE(card->tone, InsightTone::Destructive);
}

void TestAnalyticsModel::comparesWithTheThreeMonthAverage_data()
{
    QTest::addColumn<QList<double>>("totals");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("red");
    // The average is taken over the three months before the last. 106 against 100 reads as above
    // average, and the tone is red.
    QTest::newRow("+6.0 %") << QList<double>{100, 100, 100, 106} << true << u"+6.0%"_s
                            << u"Apr 2024: $106.00 vs avg $100.00"_s
                            << u"Spending is running above your recent average — worth reviewing what drove it."_s
                            << true;
    // +4% reads as in line, but any rise still turns the tone red.
    QTest::newRow("+4.0 %") << QList<double>{100, 100, 100, 104} << true << u"+4.0%"_s
                            << u"Apr 2024: $104.00 vs avg $100.00"_s
                            << u"Spending is in line with your recent average."_s << true;
    QTest::newRow("-5.0 % is still in line")
        << QList<double>{100, 100, 100, 95} << true << u"-5.0%"_s << u"Apr 2024: $95.00 vs avg $100.00"_s
        << u"Spending is in line with your recent average."_s << false;
    // The first month's 500 lies outside the three months before May, so the average stays 100 and
    // 80 is −20%.
    QTest::newRow("-20.0 %") << QList<double>{500, 100, 100, 100, 80} << true << u"-20.0%"_s
                             << u"May 2024: $80.00 vs avg $100.00"_s
                             << u"Spending is down from your recent average. Good work."_s << false;
    // Three months give no full three-month history before the last, so no card is shown.
    QTest::newRow("three months are too few")
        << QList<double>{100, 100, 106} << false << QString() << QString() << QString() << false;
}

void TestAnalyticsModel::comparesWithTheThreeMonthAverage()
{
    QFETCH(QList<double>, totals);
    QFETCH(bool, shown);
    QFETCH(QString, value);
    QFETCH(QString, detail);
    QFETCH(QString, note);
    QFETCH(bool, red);
    const auto card = insight(figuresOf(monthTotals(totals)), InsightKind::VsAverage);
    QCOMPARE(bool(card), shown);
    if (!shown) {
        return;
    }
    QCOMPARE(card->label, u"vs 3-month avg"_s);
    QCOMPARE(card->value, value);
    QCOMPARE(card->detail, detail);
    QCOMPARE(card->note, note);
    QCOMPARE(card->tone, red ? InsightTone::Red : InsightTone::Green);
}

void TestAnalyticsModel::findsTheBiggestCategoryChange()
{
    // March to April: Travel is new (+100 %), Books vanished (-100 %), Groceries did not move. The
    // new one is considered first and a tie does not replace it.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 3, 2), u"Grocer"_s, -50, u"Groceries"_s),
        line(local(2024, 3, 9), u"Book Nook"_s, -30, u"Books"_s),
        line(local(2024, 4, 2), u"Grocer"_s, -50, u"Groceries"_s),
        line(local(2024, 4, 12), u"Airline"_s, -45, u"Travel & Leisure"_s),
        line(local(2024, 4, 13), u"Book refund"_s, 30, u"Books"_s),
    });
    const auto card = insight(f, InsightKind::CategoryChange);
    QVERIFY(card);
    QCOMPARE(card->label, u"Biggest spike last month"_s);
    QCOMPARE(card->value, u"Travel & Leisure"_s);
    QCOMPARE(card->detail, u"+100.0% \u00A0$0.00 → $45.00"_s);
    QCOMPARE(card->note, u"Travel & Leisure jumped significantly — one-off or a habit change?"_s);
    QCOMPARE(card->tone, InsightTone::Amber);
}

void TestAnalyticsModel::findsABiggestDrop()
{
    // The two months compared are the last two present (January and April); February has none.
    const AnalyticsFigures f = figuresOf({
        line(local(2024, 1, 2), u"Grocer"_s, -100, u"Groceries"_s),
        line(local(2024, 1, 3), u"Cafe"_s, -40, u"Dining"_s),
        line(local(2024, 4, 2), u"Grocer"_s, -85, u"Groceries"_s),
        line(local(2024, 4, 3), u"Cafe"_s, -36, u"Dining"_s),
    });
    const auto card = insight(f, InsightKind::CategoryChange);
    QVERIFY(card);
    QCOMPARE(card->label, u"Biggest drop last month"_s);
    QCOMPARE(card->value, u"Groceries"_s);
    QCOMPARE(card->detail, u"-15.0% \u00A0$100.00 → $85.00"_s);
    QCOMPARE(card->note, u"Groceries had the largest relative change last month."_s);
    QCOMPARE(card->tone, InsightTone::Green);
    // One month alone has nothing to compare with.
    QVERIFY(
        !insight(figuresOf({line(local(2024, 1, 2), u"Grocer"_s, -100, u"Groceries"_s)}), InsightKind::CategoryChange));
}

void TestAnalyticsModel::measuresMerchantConcentration_data()
{
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("last");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("note");
    // The top merchant and six of 14 make 99 or 99.1; the last line brings the total to 100.
    QTest::newRow("exactly 15 %") << 15.0 << 1.0 << u"15.0% of total · $15.00"_s
                                  << u"Spending is reasonably distributed across merchants."_s;
    QTest::newRow("15.1 %") << 15.1 << 0.9 << u"15.1% of total · $15.10"_s
                            << u"High concentration — a single merchant is driving a large share of spend."_s;
}

void TestAnalyticsModel::measuresMerchantConcentration()
{
    QFETCH(double, top);
    QFETCH(double, last);
    QFETCH(QString, detail);
    QFETCH(QString, note);
    core::TransactionList list{line(local(2024, 5, 1), u"Lowe's Home & Garden"_s, -top)};
    for (int i = 0; i < 6; ++i) {
        list.append(line(local(2024, 5, 2 + i), u"Shop %1"_s.arg(i), -14));
    }
    list.append(line(local(2024, 5, 20), u"Kiosk"_s, -last));
    const auto card = insight(figuresOf(list), InsightKind::TopMerchant);
    QVERIFY(card);
    QCOMPARE(card->label, u"Top merchant"_s);
    QCOMPARE(card->value, u"Lowe's Home & Garden"_s);
    QCOMPARE(card->detail, detail);
    QCOMPARE(card->note, note);
}

void TestAnalyticsModel::writesTheRemainingInsights()
{
    // Every card in the page's order, for a list that has each of them.
    core::TransactionList list = monthTotals({100, 100, 100, 106});
    list.append(line(local(2024, 4, 20), u"Streamflix"_s, -10.60, u"Subs"_s));
    list.append(line(local(2024, 3, 21), u"Streamflix"_s, -10.00, u"Subs"_s));
    list.append(line(local(2024, 2, 20), u"Streamflix"_s, -10.00, u"Subs"_s));
    const AnalyticsFigures f = figuresOf(list);
    QStringList kinds;
    for (const Insight& card : f.insights) {
        kinds << analysis::insightKindName(card.kind);
    }
    QCOMPARE(kinds, (QStringList{u"vsAverage"_s, u"categoryChange"_s, u"topMerchant"_s, u"peakDay"_s,
                                 u"priceIncreases"_s, u"largestTransaction"_s}));
    // The peak-day card's tone is PrimarySoft and the top-merchant card's is Primary.
    QCOMPARE(f.insights.at(3).tone, InsightTone::PrimarySoft);
    QCOMPARE(f.insights.at(2).tone, InsightTone::Primary);
}

void TestAnalyticsModel::emptyListHasNoInsights()
{
    AnalyticsModel model;
    // A payment-only list leaves an empty base, yet the weekday rows still hold all seven days.
    model.setTransactions({line(local(2024, 5, 1), u"PAYMENT THANK YOU"_s, 300)});
    const AnalyticsFigures& f = model.figures();
    QVERIFY(f.filtered.isEmpty());
    QVERIFY(f.insights.isEmpty());
    QVERIFY(f.monthRows.isEmpty());
    QVERIFY(f.merchantTotals.isEmpty());
    QVERIFY(f.yearList.isEmpty());
    QVERIFY(!f.largestLine);
    QCOMPARE(f.weekdayRows.size(), 7);
    QCOMPARE(f.recurringSummary.count, 0);
    QVERIFY(!model.showsFilterRow());

    // Income alone gives lines but no spend: only the cards that need no spend could show, and none do.
    const AnalyticsFigures income = figuresOf({line(local(2024, 5, 1), u"Salary"_s, 3000, u"Income"_s)});
    QCOMPARE(income.filtered.size(), 1);
    QVERIFY(income.insights.isEmpty());
}

void TestAnalyticsModel::adoptsOnlyResultsOfTheCurrentInputs()
{
    const core::TransactionList list = monthTotals({100, 120, 90, 130});
    AnalyticsModel model;
    model.setTransactions(list);
    // setTransactions alone does not make the model ready; a result must be adopted first.
    QVERIFY(!model.isReady());

    // A job for "all", then the filter changes before its result arrives: the base is kept, the
    // figures are not.
    const analysis::AnalyticsJob first = model.job();
    // The first job carries no base, so running it builds one, and that base is kept even though
    // its figures come too late.
    QVERIFY(!first.base);
    model.setYear(u"2024"_s);
    const analysis::AnalyticsResult stale = analysis::runAnalyticsJob(first);
    QVERIFY(!model.adopt(stale));
    QVERIFY(!model.isReady());
    const analysis::AnalyticsJob second = model.job();
    // The second job already carries the base built by the stale run, so it is not rebuilt.
    QVERIFY(second.base == stale.base);
    QVERIFY(model.adopt(analysis::runAnalyticsJob(second)));
    QCOMPARE(model.figures().filters.year, u"2024"_s);
    QCOMPARE(model.figures().monthRows.size(), 4);

    // Setting the same list again keeps everything; a new list drops results made for the old one.
    QVERIFY(!model.setTransactions(list));
    QVERIFY(model.isReady());
    const analysis::AnalyticsJob third = model.job();
    QVERIFY(model.setTransactions(monthTotals({5})));
    QVERIFY(!model.adopt(analysis::runAnalyticsJob(third)));
    // The model is not ready for the new list, yet figures() still answers for the current
    // transactions.
    QCOMPARE(model.figures().monthRows.size(), 1);
}

void TestAnalyticsModel::keepsTheFiguresOfRecentFilters()
{
    core::TransactionList list = monthTotals({100, 120, 90, 130});
    list.append(line(local(2023, 6, 1), u"Older"_s, -40, u"Shopping"_s, u"Amex"_s));
    AnalyticsModel model;
    model.setTransactions(list);
    // The four 2024 months sum to 480 under Chase, and the 2023 Amex line adds 40 of its own, so
    // Chase with 2023 gives 0.
    QCOMPARE(model.figures().totalSpend, 480.0);
    model.setYear(u"2023"_s);
    QCOMPARE(model.figures().totalSpend, 40.0);
    model.setInstitution(u"Chase"_s);
    QCOMPARE(model.figures().totalSpend, 0.0);

    // Back to filters seen before: their figures are at hand at once, and still theirs.
    model.setInstitution(analysis::kAllFilter);
    // Filters met before are ready at once from the model's cache, each with its own total.
    QVERIFY(model.isReady());
    QCOMPARE(model.figures().totalSpend, 40.0);
    model.clearFilters();
    QVERIFY(model.isReady());
    QCOMPARE(model.figures().totalSpend, 480.0);

    // A changed list is worked out again under every filter.
    list.append(line(local(2023, 7, 1), u"Newer"_s, -10, u"Shopping"_s, u"Amex"_s));
    model.setTransactions(list);
    // A changed list empties that cache, so the figures reflect the new 10 (490, then 50 for 2023)
    // but nothing is ready.
    QVERIFY(!model.isReady());
    QCOMPARE(model.figures().totalSpend, 490.0);
    model.setYear(u"2023"_s);
    QVERIFY(!model.isReady());
    QCOMPARE(model.figures().totalSpend, 50.0);
}

// No QApplication is created, which suffices because these tests need no event loop.
QTEST_APPLESS_MAIN(TestAnalyticsModel)
#include "TestAnalyticsModel.moc"
