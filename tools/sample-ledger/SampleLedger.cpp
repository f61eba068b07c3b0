/*
 * Generates a reproducible household ledger from one seeded Mersenne Twister: weighted categories,
 * random merchants, days, hours, institutions and log-normally spread amounts for the spending
 * lines, then fixed salary, card payment and savings transfer lines for each month. Every line is
 * built by makeLine, kept beside its date, stable-sorted by date and moved into the returned list.
 */
#include "SampleLedger.h"

#include "core/LocalTime.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>

namespace sample {

namespace {

// One spending category: weight is its relative share for discrete_distribution, typical is the
// median size of an amount before its sign, and shops lists merchant names.
struct Category
{
    const char* name;
    double weight;     // how often it is bought
    double typical;    // its usual amount
    const char* shops; // '|'-separated
};

// The weights total 86; the last entry has an empty name, so its lines, about one in 43, carry no
// category.
const Category kCategories[] = {
    {"Groceries", 18, 64, "WHOLE FOODS #1042|TRADER JOES 552|Costco Wholesale|Farmers Market|SAFEWAY 1180"},
    {"Dining", 14, 32, "CORNER CAFE 12345|Thai Orchid|Pizza Place|SWEETGREEN 22|Blue Bottle Coffee"},
    {"Transport", 8, 28, "SHELL OIL 5521|CITY PARKING|Metro Card|UBER TRIP|Lyft Ride"},
    {"Shopping", 8, 72, "AMAZON MKTPLACE|Target 0042|BEST BUY 334|IKEA Seattle|Etsy Order"},
    {"Utilities", 3, 110, "CITY WATER|PUGET SOUND ENERGY|COMCAST INTERNET"},
    {"Subscriptions", 4, 14, "Streamflix|Music Box|Cloud Storage Plus|News Daily"},
    {"Health", 3, 55, "CVS PHARMACY|Walgreens 221|Dental Care Group"},
    {"Travel", 2, 340, "ALASKA AIR|Marriott Hotels|Airbnb Stay|Hertz Rental"},
    {"Entertainment", 4, 38, "AMC Theatres|Steam Games|Concert Tickets"},
    {"Home", 3, 95, "HOME DEPOT 4410|Lowe's 1123|Ace Hardware"},
    {"Kids", 3, 45, "Kids Gym|Toy Store|School Supplies"},
    {"Pets", 2, 40, "Petco 221|Vet Clinic"},
    {"Gifts", 1, 60, "Gift Shop|Flower Market"},
    {"Insurance", 1, 180, "STATE FARM INS|Geico Auto"},
    {"Education", 1, 120, "Online Course Co|Bookstore 88"},
    {"Fitness", 2, 35, "City Gym|Yoga Studio"},
    {"Personal Care", 2, 30, "Hair Salon|Barber Shop"},
    {"Coffee", 4, 6, "Starbucks 1123|Local Roasters"},
    {"Charity", 1, 50, "Red Cross|Food Bank"},
    {"", 2, 25, "SQ *UNKNOWN VENDOR|POS PURCHASE 8812|CHECKCARD 0412"},
};

const char* const kInstitutions[] = {"Chase", "American Express", "Wells Fargo"};

// Ids come from the running index, so they are unique but follow generation order, not date order;
// an empty category leaves the category unset rather than setting an empty one.
core::Transaction makeLine(int index, qint64 date, const QString& description, double amount, const QString& category,
                           const QString& institution)
{
    core::Transaction t;
    t.setId(QStringLiteral("sample-%1").arg(index)).setDate(date).setDescription(description).setAmount(amount);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    t.setInstitution(institution);
    return t;
}

} // namespace

core::TransactionList householdLedger(int lines, int months, unsigned seed)
{
    // Every draw comes from this one generator, so changing the order or number of draws changes
    // every later line for the same seed.
    std::mt19937 rng(seed);
    std::vector<double> weights;
    for (const Category& c : kCategories) {
        weights.push_back(c.weight);
    }
    std::discrete_distribution<int> pickCategory(weights.begin(), weights.end());
    // months has to be at least 1 for this range to be valid.
    std::uniform_int_distribution<int> pickMonth(0, months - 1);
    // Days stop at 28 so every month has each of them.
    std::uniform_int_distribution<int> pickDay(1, 28);
    std::uniform_int_distribution<int> pickHour(7, 21);
    std::uniform_int_distribution<int> pickInstitution(0, 2);
    std::lognormal_distribution<double> spread(0.0, 0.45);
    std::uniform_real_distribution<double> chance(0.0, 1.0);

    // The last month is November 2026; month 0 is the first of the range.
    const int lastYear = 2026;
    const int lastMonth = 11;
    // Maps a month index to a calendar month counted back from November 2026: with 24 months, m =
    // 0 gives total 24299, December 2024, and m = 23 gives 24322, November 2026.
    const auto monthStart = [&](int m, int& year, int& month) {
        const int fromEnd = months - 1 - m;
        const int total = lastYear * 12 + (lastMonth - 1) - fromEnd;
        year = total / 12;
        month = total % 12 + 1;
    };

    struct Dated
    {
        qint64 date;
        core::Transaction line;
    };
    std::vector<Dated> out;
    // Exactly enough: one entry per spending line plus four fixed entries per month.
    out.reserve(static_cast<size_t>(lines) + static_cast<size_t>(months) * 4);
    int index = 0;
    for (int i = 0; i < lines; ++i) {
        const Category& c = kCategories[pickCategory(rng)];
        const QStringList shops = QString::fromLatin1(c.shops).split(u'|');
        // The shop is picked uniformly among the category's names, apart from the category
        // weights.
        const QString shop = shops.at(std::uniform_int_distribution<int>(0, int(shops.size()) - 1)(rng));
        int year = 0;
        int month = 0;
        monthStart(pickMonth(rng), year, month);
        const qint64 date = core::fromLocal(year, month, pickDay(rng), pickHour(rng), 15);
        // Spending is negative: typical × spread is rounded to cents, so 64 × 1.2 = 76.80 becomes
        // −76.80; about one line in fifty is then flipped to positive.
        double amount = -std::round(c.typical * spread(rng) * 100) / 100;
        if (chance(rng) < 0.02) {
            amount = -amount; // a refund
        }
        out.push_back({date, makeLine(index++, date, shop, amount, QString::fromLatin1(c.name),
                                      QString::fromLatin1(kInstitutions[pickInstitution(rng)]))});
    }
    for (int m = 0; m < months; ++m) {
        int year = 0;
        int month = 0;
        monthStart(m, year, month);
        // Two salaries of 3850 a month, on the 1st and 15th at 9:00.
        for (int day : {1, 15}) {
            const qint64 date = core::fromLocal(year, month, day, 9);
            out.push_back({date, makeLine(index++, date, QStringLiteral("ACME CORP PAYROLL"), 3850,
                                          QStringLiteral("Income"), QStringLiteral("Wells Fargo"))});
        }
        const qint64 paid = core::fromLocal(year, month, 20, 10);
        out.push_back({paid, makeLine(index++, paid, QStringLiteral("PAYMENT THANK YOU"), 2400,
                                      QStringLiteral("Payment"), QStringLiteral("Chase"))});
        // Shares the payment's timestamp; the stable sort keeps the payment before it.
        out.push_back({paid, makeLine(index++, paid, QStringLiteral("ONLINE TRANSFER TO SAVINGS"), -500, QString(),
                                      QStringLiteral("Wells Fargo"))});
    }
    // Stable, so lines with the same timestamp stay in generation order.
    std::stable_sort(out.begin(), out.end(), [](const Dated& a, const Dated& b) { return a.date < b.date; });
    core::TransactionList result;
    result.reserve(qsizetype(out.size()));
    for (Dated& d : out) {
        result.append(std::move(d.line));
    }
    return result;
}

} // namespace sample
