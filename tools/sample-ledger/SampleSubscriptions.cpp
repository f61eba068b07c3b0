/*
 * Builds fixed recurring charges for the same month range as householdLedger: each Plan is
 * expanded either once a month on its day or on a fixed step of days from the start of the range,
 * and a monthly power bill with a seasonal amount is added after. All lines share one id counter
 * and are stable-sorted by date at the end.
 */
#include "SampleSubscriptions.h"

#include "core/LocalTime.h"

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

struct Plan
{
    const char* description;
    const char* category;
    const char* institution;
    int everyDays; // 0: monthly on `day`
    int day;       // day of the month, or the first day's offset for a fixed step
    double amount;
    double raisedTo; // from the middle of the range on; 0: never raised
};

// With the default 24 months the yearly plan starts 40 days after December 1, 2024, on January 10,
// 2025, and recurs only once more, on January 10, 2026.
const Plan kPlans[] = {
    {"STREAMFLIX PREMIUM 866-579-7172", "Entertainment", "Chase", 0, 3, 15.49, 17.99},
    {"Música Libre Family", "Subscriptions", "American Express", 0, 12, 16.99, 0},
    {"Adobe Creative Cloud", "Software", "Chase", 0, 21, 54.99, 59.99},
    {"iCloud+ Storage", "Subscriptions", "American Express", 0, 8, 2.99, 0},
    {"Joe's Gym & Spa", "Fitness", "Wells Fargo", 14, 2, 22.00, 0},
    {"Le Petit Café Weekly Box", "Dining", "Chase", 7, 4, 12.50, 0},
    {"Barnes & Noble Membership", "Books", "American Express", 365, 40, 39.99, 0},
    {"Quarterly Water & Sewer", "Utilities", "Wells Fargo", 91, 20, 118.40, 0},
};

} // namespace

core::TransactionList subscriptionLines(int months)
{
    core::TransactionList out;
    const int lastYear = 2026;
    const int lastMonth = 11;
    // Index of the first month: 24 months give 24299, December 2024, as in householdLedger.
    const int first = lastYear * 12 + (lastMonth - 1) - (months - 1);
    const qint64 start = core::fromLocal(first / 12, first % 12 + 1, 1, 9);
    // Fixed-step charges stop after the last hour of November 30, 2026.
    const qint64 end = core::fromLocal(lastYear, lastMonth, 30, 23);
    // The milliseconds in one day; steps add whole days to start.
    const qint64 day = 86'400'000;
    int index = 0;
    const auto add = [&](const Plan& p, qint64 date, double amount) {
        core::Transaction t;
        t.setId(QStringLiteral("sub-%1").arg(index++))
            .setDate(date)
            .setDescription(QString::fromUtf8(p.description))
            .setCategory(QString::fromUtf8(p.category))
            .setAmount(-amount)
            .setInstitution(QString::fromUtf8(p.institution));
        out.append(t);
    };
    for (const Plan& p : kPlans) {
        if (p.everyDays == 0) {
            for (int m = 0; m < months; ++m) {
                const int at = first + m;
                // With 24 months, m = 12 onward, from December 2025, uses the raised price, so
                // 15.49 becomes 17.99.
                const double amount = p.raisedTo > 0 && m >= months / 2 ? p.raisedTo : p.amount;
                add(p, core::fromLocal(at / 12, at % 12 + 1, p.day, 6), amount);
            }
            continue;
        }
        // The first charge falls day days after the range start: the gym's offset 2 and step 14
        // give December 3, 2024, then every 14 days.
        for (qint64 date = start + p.day * day; date <= end; date += p.everyDays * day) {
            add(p, date, p.amount);
        }
    }
    // The utility bill: monthly, with the season in its amount.
    for (int m = 0; m < months; ++m) {
        const int at = first + m;
        const int month = at % 12 + 1;
        // Peaks in December and January at 70 + 12 × 5.5 = 136 and bottoms in June and July at 76,
        // plus up to 2.74 from the three-month cycle, before rounding to cents.
        const double amount = 70 + 12 * std::abs(6.5 - month) + (m % 3) * 1.37;
        core::Transaction t;
        t.setId(QStringLiteral("sub-%1").arg(index++))
            .setDate(core::fromLocal(at / 12, month, 17, 7))
            .setDescription(QStringLiteral("SUNRUN SOLAR & POWER CO."))
            .setCategory(QStringLiteral("Utilities"))
            .setAmount(-std::round(amount * 100) / 100)
            .setInstitution(QStringLiteral("Wells Fargo"));
        out.append(t);
    }
    // Stable, so charges with equal timestamps keep plan order; ids were assigned before sorting.
    std::stable_sort(out.begin(), out.end(),
                     [](const core::Transaction& a, const core::Transaction& b) { return a.date() < b.date(); });
    return out;
}

} // namespace sample
