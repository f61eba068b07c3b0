/*
 * Checks the recurring-charge analysis, from merchant keys up to whole records. Helpers build
 * spending lines at day offsets from one fixed local time on 10 January 2024. Each data-driven
 * test fills a table in its _data slot, and the paired slot fetches one row, calls one analysis
 * function and compares the result. The later tests feed whole transaction lists to
 * detectRecurringCharges and check grouping by merchant key, the order of charges inside a record,
 * which lines are left out and how records are ordered.
 */
#include "analysis/Recurring.h"
#include "core/LocalTime.h"

#include <QTest>

using namespace Qt::StringLiterals;
using analysis::Frequency;
using analysis::FrequencyClass;
using analysis::RecurringCharge;

namespace {

// Fixed 24-hour span in milliseconds; offsets built from it are exact multiples of it, not
// calendar days, so day(30) is always 30 × kDay after day(0).
constexpr qint64 kDay = 86'400'000;

qint64 day(double offset)
{
    return core::fromLocal(2024, 1, 10, 12) + qint64(offset * kDay);
}

// Without an explicit id the id is description@offset, e.g. "Music Box@30", so two lines share an
// id only when both description and offset repeat. The amount keeps its sign, so a negative amount
// is spending.
core::Transaction charge(const QString& description, double offsetDays, double amount, const QString& id = {})
{
    core::Transaction t;
    t.setId(id.isEmpty() ? u"%1@%2"_s.arg(description).arg(offsetDays) : id)
        .setDate(day(offsetDays))
        .setDescription(description)
        .setAmount(amount);
    return t;
}

// One merchant's charges: day offsets and spends.
struct Charges
{
    // Day offsets passed to day(), one per charge.
    QList<double> days;
    // Positive spends, matched by index with days.
    QList<double> spends;
};

// Turns each (day, spend) pair into a spending line with a negative amount and id c0, c1, … in
// list order, all under one description so they form one merchant group. spends must have at least
// as many entries as days.
core::TransactionList chargesOf(const Charges& c, const QString& description = u"Streamflix"_s)
{
    core::TransactionList list;
    for (qsizetype i = 0; i < c.days.size(); ++i) {
        list.append(charge(description, c.days[i], -c.spends[i], u"c%1"_s.arg(i)));
    }
    return list;
}

// Collects ids in list order so a record's transaction order can be compared as one string list.
QStringList idsOf(const core::TransactionList& list)
{
    QStringList ids;
    for (const auto& t : list) {
        ids << t.id();
    }
    return ids;
}

} // namespace

// Registration lets QTest columns and QFETCH hold these types.
Q_DECLARE_METATYPE(Charges)
Q_DECLARE_METATYPE(Frequency)
Q_DECLARE_METATYPE(QList<qint64>)

class TestRecurring : public QObject
{
    Q_OBJECT
private slots:
    void normalizesMerchants_data();
    void normalizesMerchants();
    void takesTheMedianGap_data();
    void takesTheMedianGap();
    void classifiesWithInclusiveBounds_data();
    void classifiesWithInclusiveBounds();
    void projectsYearlyCost_data();
    void projectsYearlyCost();
    void detectsOneMerchant_data();
    void detectsOneMerchant();
    void fillsTheRecord();
    void groupsByMerchantKeyAndNamesTheFirstLine();
    void ignoresIncomeAndKeylessLines();
    void ordersByProjectedCostThenFirstSeen();
};

// Expected keys show the rules: lower case, digits removed so the letters around them join, any
// other non-letter splitting words, the words in the "every dropped word" row removed only as
// whole words, and an empty key when nothing is left. é and ü split words, while the Kelvin sign
// ends up as k.
void TestRecurring::normalizesMerchants_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("key");
    QTest::newRow("phone number and domain") << u"NETFLIX.COM 866-579-7172"_s << u"netflix"_s;
    QTest::newRow("domain") << u"Netflix.com"_s << u"netflix"_s;
    QTest::newRow("legal words") << u"Spotify USA Inc"_s << u"spotify"_s;
    // Traced: US is dropped, * splits, and 2K3LM1 loses its digits to become klm.
    QTest::newRow("digits vanish, letters join") << u"AMZN Mktp US*2K3LM1"_s << u"amzn mktp klm"_s;
    QTest::newRow("digits inside a word") << u"abc123def"_s << u"abcdef"_s;
    // c0o loses its digit, becomes co and is then dropped, so digits go before the word list is
    // applied.
    QTest::newRow("joined by dropped digits into a dropped word") << u"Acme c0o"_s << u"acme"_s;
    QTest::newRow("co inside a word stays") << u"COSTCO WHOLESALE CORP"_s << u"costco wholesale"_s;
    QTest::newRow("us inside a word stays") << u"Usable Goods LLC"_s << u"usable goods"_s;
    QTest::newRow("every dropped word") << u"www inc llc ltd corp co com us usa Shop"_s << u"shop"_s;
    QTest::newRow("apostrophe and ampersand") << u"Trader Joe's & Sons"_s << u"trader joe s sons"_s;
    QTest::newRow("accents break words") << u"Café Müller"_s << u"caf m ller"_s;
    QTest::newRow("white space runs and ends") << u"  Blue\t\tBottle  \n"_s << u"blue bottle"_s;
    QTest::newRow("no-break space") << u"Blue\u00A0Bottle"_s << u"blue bottle"_s;
    QTest::newRow("dotted capital I") << u"\u0130STANBUL KEBAP"_s << u"i stanbul kebap"_s;
    QTest::newRow("kelvin sign") << u"\u212Aiosk"_s << u"kiosk"_s;
    QTest::newRow("other digits are no digits") << u"Caf\u0663e"_s << u"caf e"_s;
    // Nothing letter-like survives, so the key is empty.
    QTest::newRow("digits and punctuation only") << u"12-34 #56"_s << QString();
    QTest::newRow("only dropped words") << u"WWW.CO.US"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestRecurring::normalizesMerchants()
{
    QFETCH(QString, description);
    QFETCH(QString, key);
    QCOMPARE(analysis::normalizeMerchant(description), key);
}

// Rows show gaps are taken between dates sorted ascending and rounded to whole days with halves
// up, and fewer than two dates give 0.
void TestRecurring::takesTheMedianGap_data()
{
    QTest::addColumn<QList<qint64>>("dates");
    QTest::addColumn<int>("median");
    const qint64 t0 = day(0);
    const qint64 hour = 3'600'000;
    QTest::newRow("no dates") << QList<qint64>{} << 0;
    QTest::newRow("one date") << QList<qint64>{t0} << 0;
    // A one-hour gap rounds to 0 days.
    QTest::newRow("same day twice") << QList<qint64>{t0, t0 + hour} << 0;
    QTest::newRow("days 0, 1 and 31") << QList<qint64>{t0, t0 + kDay, t0 + 31 * kDay} << 30;
    QTest::newRow("out of order") << QList<qint64>{t0 + 31 * kDay, t0, t0 + kDay} << 30;
    QTest::newRow("gaps 7, 30, 30") << QList<qint64>{t0, t0 + 7 * kDay, t0 + 37 * kDay, t0 + 67 * kDay} << 30;
    // Sorted gaps are 7, 7, 30, 30; of the middle pair 7 and 30 the result is 30.
    QTest::newRow("even count takes the larger middle gap")
        << QList<qint64>{t0, t0 + 7 * kDay, t0 + 14 * kDay, t0 + 44 * kDay, t0 + 74 * kDay} << 30;
    QTest::newRow("an hour short of 30 days") << QList<qint64>{t0, t0 + 30 * kDay - hour} << 30;
    QTest::newRow("an hour past 30 days") << QList<qint64>{t0, t0 + 30 * kDay + hour} << 30;
    // 30.5 days rounds up to 31; one millisecond less in the next row gives 30.
    QTest::newRow("half a day rounds up") << QList<qint64>{t0, t0 + 30 * kDay + 12 * hour} << 31;
    QTest::newRow("just under half a day rounds down") << QList<qint64>{t0, t0 + 30 * kDay + 12 * hour - 1} << 30;
}

void TestRecurring::takesTheMedianGap()
{
    QFETCH(QList<qint64>, dates);
    QFETCH(int, median);
    QCOMPARE(analysis::medianIntervalDays(dates), median);
}

// Each band is inclusive at both ends: 5–9 days is weekly (7), 12–16 biweekly (14), 25–35 monthly
// (30) and 340–395 annual (365); anything else is irregular and keeps the measured days as its
// interval.
void TestRecurring::classifiesWithInclusiveBounds_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<Frequency>("frequency");
    QTest::addColumn<int>("interval");
    const struct
    {
        int days;
        Frequency frequency;
        int interval;
    } cases[] = {
        {1, Frequency::Irregular, 1},   {4, Frequency::Irregular, 4},     {5, Frequency::Weekly, 7},
        {9, Frequency::Weekly, 7},      {10, Frequency::Irregular, 10},   {11, Frequency::Irregular, 11},
        {12, Frequency::Biweekly, 14},  {16, Frequency::Biweekly, 14},    {17, Frequency::Irregular, 17},
        {24, Frequency::Irregular, 24}, {25, Frequency::Monthly, 30},     {35, Frequency::Monthly, 30},
        {36, Frequency::Irregular, 36}, {339, Frequency::Irregular, 339}, {340, Frequency::Annual, 365},
        {395, Frequency::Annual, 365},  {396, Frequency::Irregular, 396},
    };
    for (const auto& c : cases) {
        // Row names come from the day count, e.g. "25 days".
        QTest::addRow("%d days", c.days) << c.days << c.frequency << c.interval;
    }
}

void TestRecurring::classifiesWithInclusiveBounds()
{
    QFETCH(int, days);
    QFETCH(Frequency, frequency);
    QFETCH(int, interval);
    QCOMPARE(analysis::classifyFrequency(days), (FrequencyClass{frequency, interval}));
}

// Yearly factors read off the rows: weekly × 52 (3 × 52 = 156), biweekly × 26 (5 × 26 = 130),
// monthly × 12, annual × 1, and irregular amount × 365 ÷ interval, with 0 expected for a zero
// interval.
void TestRecurring::projectsYearlyCost_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<Frequency>("frequency");
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("cost");
    QTest::newRow("weekly") << 3.0 << Frequency::Weekly << 7 << 156.0;
    QTest::newRow("bi-weekly") << 5.0 << Frequency::Biweekly << 14 << 130.0;
    QTest::newRow("monthly") << 9.99 << Frequency::Monthly << 30 << 9.99 * 12;
    QTest::newRow("annual") << 99.0 << Frequency::Annual << 365 << 99.0;
    QTest::newRow("irregular") << 12.0 << Frequency::Irregular << 60 << 12.0 * 365 / 60;
    QTest::newRow("irregular without interval") << 12.0 << Frequency::Irregular << 0 << 0.0;
}

void TestRecurring::projectsYearlyCost()
{
    QFETCH(double, amount);
    QFETCH(Frequency, frequency);
    QFETCH(int, interval);
    QFETCH(double, cost);
    // QCOMPARE on doubles is a fuzzy comparison, so 9.99 × 12 need not match bit for bit.
    QCOMPARE(analysis::projectAnnualCost(amount, frequency, interval), cost);
}

// Expected confidences fit this rule: the charge count over 6, capped at 1; times 0.4 when
// irregular; halved when any spend lies 20 % or more from the median spend; and no record below
// 0.25. Traced: 10, 10, 12 gives 3/6 halved to 0.25, kept; 10, 13 gives 2/6 halved, dropped; three
// charges every 60 days give 0.4 × 3/6 = 0.2, dropped. With two spends the row names measure from
// the larger one.
void TestRecurring::detectsOneMerchant_data()
{
    QTest::addColumn<Charges>("charges");
    QTest::addColumn<bool>("found");
    QTest::addColumn<Frequency>("frequency");
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<bool>("priceIncreased");

    // Builds charges 30 days apart starting at day 0, one per spend.
    const auto monthly = [](QList<double> spends) {
        Charges c{{}, spends};
        for (qsizetype i = 0; i < spends.size(); ++i) {
            c.days.append(30.0 * double(i));
        }
        return c;
    };
    QTest::newRow("two 9.99 a month apart")
        << monthly({9.99, 9.99}) << true << Frequency::Monthly << 30 << 1.0 / 3 << false;
    QTest::newRow("10 then 13: 23 % off the median")
        << monthly({10, 13}) << false << Frequency::Monthly << 0 << 0.0 << false;
    QTest::newRow("10 then 12: 17 % off the median")
        << monthly({10, 12}) << true << Frequency::Monthly << 30 << 1.0 / 3 << true;
    QTest::newRow("exactly 20 % above the median is not consistent")
        << monthly({10, 10, 12}) << true << Frequency::Monthly << 30 << 0.25 << true;
    QTest::newRow("exactly 20 % below the median is not consistent")
        << monthly({10, 8, 10}) << true << Frequency::Monthly << 30 << 0.25 << false;
    QTest::newRow("just under 20 % is consistent")
        << monthly({10, 10, 11.99}) << true << Frequency::Monthly << 30 << 0.5 << true;
    QTest::newRow("days 0, 1 and 31") << Charges{{0, 1, 31}, {5, 5, 5}} << true << Frequency::Monthly << 30 << 0.5
                                      << false;
    QTest::newRow("a year apart") << Charges{{0, 365}, {99, 99}} << true << Frequency::Annual << 365 << 1.0 / 3
                                  << false;
    QTest::newRow("weekly") << Charges{{0, 7, 14}, {3, 3, 3}} << true << Frequency::Weekly << 7 << 0.5 << false;
    QTest::newRow("bi-weekly") << Charges{{0, 14, 28, 42}, {5, 5, 5, 5}} << true << Frequency::Biweekly << 14 << 4.0 / 6
                               << false;
    QTest::newRow("five charges") << monthly({7, 7, 7, 7, 7}) << true << Frequency::Monthly << 30 << 5.0 / 6 << false;
    QTest::newRow("six charges reach full confidence")
        << monthly({7, 7, 7, 7, 7, 7}) << true << Frequency::Monthly << 30 << 1.0 << false;
    QTest::newRow("confidence stops at 1")
        << monthly({7, 7, 7, 7, 7, 7, 7, 7}) << true << Frequency::Monthly << 30 << 1.0 << false;
    QTest::newRow("four consistent every 60 days")
        << Charges{{0, 60, 120, 180}, {12, 12, 12, 12}} << true << Frequency::Irregular << 60 << 0.4 * 4 / 6 << false;
    QTest::newRow("three consistent every 60 days")
        << Charges{{0, 60, 120}, {12, 12, 12}} << false << Frequency::Irregular << 0 << 0.0 << false;
    QTest::newRow("four inconsistent every 60 days")
        << Charges{{0, 60, 120, 180}, {12, 12, 12, 30}} << false << Frequency::Irregular << 0 << 0.0 << false;
    QTest::newRow("five consistent every 60 days") << Charges{{0, 60, 120, 180, 240}, {12, 12, 12, 12, 12}} << true
                                                   << Frequency::Irregular << 60 << 0.4 * 5 / 6 << false;
    QTest::newRow("two irregular charges")
        << Charges{{0, 60}, {12, 12}} << false << Frequency::Irregular << 0 << 0.0 << false;
    // A rise needs more than 5 %: 10.60 after 10 counts, 10.50 does not, and a fall never does.
    QTest::newRow("10, 10, 10.60: price up")
        << monthly({10, 10, 10.60}) << true << Frequency::Monthly << 30 << 0.5 << true;
    QTest::newRow("10, 10, 10.50: exactly 5 % is no rise")
        << monthly({10, 10, 10.50}) << true << Frequency::Monthly << 30 << 0.5 << false;
    QTest::newRow("10, 20, 40: exactly 0.25 survives")
        << monthly({10, 20, 40}) << true << Frequency::Monthly << 30 << 0.25 << true;
    QTest::newRow("15 after 10 and 10") << monthly({10, 10, 15}) << true << Frequency::Monthly << 30 << 0.25 << true;
    // The 0.1-day gap rounds to 0 days, and the pair is not reported.
    QTest::newRow("two on one day") << Charges{{0, 0.1}, {9.99, 9.99}} << false << Frequency::Irregular << 0 << 0.0
                                    << false;
    QTest::newRow("a price drop is no rise")
        << monthly({11, 10, 10}) << true << Frequency::Monthly << 30 << 0.5 << false;
}

void TestRecurring::detectsOneMerchant()
{
    QFETCH(Charges, charges);
    QFETCH(bool, found);
    QFETCH(Frequency, frequency);
    QFETCH(int, interval);
    QFETCH(double, confidence);
    QFETCH(bool, priceIncreased);

    // Spends are negated into amounts, yet amount and firstAmount must equal the positive spends
    // of the last and first charge, so records report spending as positive values.
    const QList<RecurringCharge> records = analysis::detectRecurringCharges(chargesOf(charges));
    QCOMPARE(records.size(), found ? 1 : 0);
    if (!found) {
        return;
    }
    const RecurringCharge& r = records.front();
    QCOMPARE(r.frequency, frequency);
    QCOMPARE(r.intervalDays, interval);
    QCOMPARE(r.confidence, confidence);
    QCOMPARE(r.priceIncreased, priceIncreased);
    QCOMPARE(r.amount, charges.spends.back());
    QCOMPARE(r.firstAmount, charges.spends.front());
    // The record's projection must agree with projectAnnualCost on its own last amount, frequency
    // and interval.
    QCOMPARE(r.projectedAnnualCost, analysis::projectAnnualCost(r.amount, frequency, interval));
}

void TestRecurring::fillsTheRecord()
{
    // Given newest first, with a refund between the charges and two charges on the last day: the
    // record reads the charges oldest first, and of two on one day the later in the list is the last.
    const core::TransactionList list{
        charge(u"STREAMFLIX 4410"_s, 60, -11.99, u"c-late-a"_s),
        charge(u"STREAMFLIX 4410"_s, 60, -12.49, u"c-late-b"_s),
        charge(u"Streamflix refund"_s, 40, 9.99, u"r"_s),
        charge(u"Streamflix.com"_s, 30, -9.99, u"c-mid"_s),
        charge(u"STREAMFLIX 4410"_s, 0, -9.99, u"c-first"_s),
    };
    // STREAMFLIX 4410 and Streamflix.com both reduce to the key streamflix; the positive refund
    // line is not among the record's transactions.
    const QList<RecurringCharge> records = analysis::detectRecurringCharges(list);
    QCOMPARE(records.size(), 1);
    const RecurringCharge& r = records.front();
    // The merchant name is the description of the first grouped line in the input, not of the
    // oldest charge.
    QCOMPARE(r.merchant, u"STREAMFLIX 4410"_s);
    QCOMPARE(r.normalizedMerchant, u"streamflix"_s);
    QCOMPARE(idsOf(r.transactions), (QStringList{u"c-first"_s, u"c-mid"_s, u"c-late-a"_s, u"c-late-b"_s}));
    // Gaps 30, 30 and 0: the middle one of the sorted gaps is 30.
    QCOMPARE(r.frequency, Frequency::Monthly);
    // amount is the last charge in date order, which of the two on day 60 is the later one in the
    // list.
    QCOMPARE(r.amount, 12.49);
    QCOMPARE(r.firstAmount, 9.99);
    QVERIFY(r.priceIncreased);
    QCOMPARE(r.lastCharged, day(60));
    // The next expected charge is the last charge plus the 30-day interval.
    QCOMPARE(r.nextExpected, std::optional<qint64>(day(60) + 30 * kDay));
    // The total covers the four charges only; the refund is not subtracted.
    QCOMPARE(r.totalRealSpend, 9.99 + 9.99 + 11.99 + 12.49);
    // The projection uses the latest amount, 12.49 × 12, not an average.
    QCOMPARE(r.projectedAnnualCost, 12.49 * 12);
    // Spends 9.99, 9.99, 11.99 and 12.49 around the median 11.99: all within a fifth of it.
    QCOMPARE(r.confidence, 4.0 / 6);
}

void TestRecurring::groupsByMerchantKeyAndNamesTheFirstLine()
{
    // The later charge comes first in the list, and its description names the record.
    const core::TransactionList list{
        charge(u"Netflix.com 12345"_s, 30, -15.49),
        charge(u"NETFLIX.COM"_s, 0, -15.49),
    };
    // Both descriptions reduce to netflix, so the two lines form one record named after the first
    // line in the list, while its transactions run oldest first.
    const QList<RecurringCharge> records = analysis::detectRecurringCharges(list);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.front().merchant, u"Netflix.com 12345"_s);
    QCOMPARE(records.front().normalizedMerchant, u"netflix"_s);
    QCOMPARE(records.front().transactions.size(), 2);
    QCOMPARE(records.front().transactions.front().description(), u"NETFLIX.COM"_s);
}

void TestRecurring::ignoresIncomeAndKeylessLines()
{
    core::TransactionList list{
        charge(u"Gym & Spa"_s, 0, -40), charge(u"Gym & Spa"_s, 15, 40), // a refund would make the gaps 15 and 15
        charge(u"Gym & Spa"_s, 30, -40), charge(u"Gym & Spa"_s, 45, 0), // no spend either
    };
    // Descriptions of digits and punctuation only are never grouped.
    for (int i = 0; i < 8; ++i) {
        list.append(charge(u"#4411-22"_s, 30.0 * i, -5));
    }
    // With the refund and the zero-amount line left out, only days 0 and 30 remain, one 30-day
    // gap; the eight #4411-22 lines have an empty key and form no record despite their steady
    // monthly pattern.
    const QList<RecurringCharge> records = analysis::detectRecurringCharges(list);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.front().normalizedMerchant, u"gym spa"_s);
    QCOMPARE(records.front().frequency, Frequency::Monthly);
    QCOMPARE(records.front().transactions.size(), 2);
    // 80 is the two charges of 40; the refund of 40 is not netted against them.
    QCOMPARE(records.front().totalRealSpend, 80.0);
}

void TestRecurring::ordersByProjectedCostThenFirstSeen()
{
    // Yearly: music 10 × 12 = 120, news 120 (annual), video 10 × 12 = 120, coffee 3 × 52 = 156.
    core::TransactionList list;
    // Music Box charges on days 0, 30 and 60, Video Hub one day after each, Local Roasters on days
    // 0, 7 and 14.
    for (int i = 0; i < 3; ++i) {
        list.append(charge(u"Music Box"_s, 30.0 * i, -10));
        list.append(charge(u"Video Hub"_s, 30.0 * i + 1, -10));
        list.append(charge(u"Local Roasters"_s, 7.0 * i, -3));
    }
    // Days 5 and 370 are 365 apart: an annual record costing 120 a year.
    list.append(charge(u"News Daily"_s, 5, -120));
    list.append(charge(u"News Daily"_s, 370, -120));
    QStringList merchants;
    for (const RecurringCharge& r : analysis::detectRecurringCharges(list)) {
        merchants << r.merchant;
    }
    // Roasters lead at 156; the three at 120 follow as Music Box, Video Hub, News Daily, which is
    // both their order of first appearance in the list and of first charge date.
    QCOMPARE(merchants, (QStringList{u"Local Roasters"_s, u"Music Box"_s, u"Video Hub"_s, u"News Daily"_s}));
}

QTEST_APPLESS_MAIN(TestRecurring)
#include "TestRecurring.moc"
