#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace analysis {

// How often a repeating charge comes, judged from the typical gap between its charges.
enum class Frequency { Weekly, Biweekly, Monthly, Annual, Irregular };

// "weekly", "biweekly", "monthly", "annual", "irregular"
QString frequencyName(Frequency frequency);

// One merchant whose charges repeat.
struct RecurringCharge
{
    QString merchant;           // the description of the group's first line in the order given
    QString normalizedMerchant; // the merchant key; unique among the records
    double amount = 0;          // spend of the latest charge
    double firstAmount = 0;     // spend of the earliest charge
    Frequency frequency = Frequency::Irregular;
    int intervalDays = 0;   // 7, 14, 30 or 365; the median gap itself when irregular
    double confidence = 0;  // 0.25 to 1
    qint64 lastCharged = 0; // instant of the latest charge
    std::optional<qint64> nextExpected;
    double projectedAnnualCost = 0;
    double totalRealSpend = 0;          // spend of all the charges
    core::TransactionList transactions; // oldest first
    bool priceIncreased = false;        // the latest charge is more than 5 % above the first
};

// The key charges of one merchant share: lower case, digits dropped, anything but a-z a word break,
// legal-form and web words (inc, llc, ltd, corp, co, com, us, usa, www) dropped, words joined by one
// space. Empty for a description of digits and punctuation only.
QString normalizeMerchant(const QString& description);

// The typical gap between the instants in whole days: the gaps between neighbours in time, each
// rounded to whole days (a half up), sorted, and the one at position count / 2 (for an even count
// the larger middle one). 0 for fewer than two instants.
int medianIntervalDays(QList<qint64> dates);

struct FrequencyClass
{
    Frequency frequency;
    int intervalDays;
    bool operator==(const FrequencyClass&) const = default;
};

// Weekly for 5 to 9 days, bi-weekly for 12 to 16, monthly for 25 to 35, annual for 340 to 395
// (bounds included); any other gap is irregular with that gap as its interval.
FrequencyClass classifyFrequency(int medianDays);

// The yearly cost of a charge of `amount` at the frequency.
double projectAnnualCost(double amount, Frequency frequency, int intervalDays);

// The repeating charges among the spending lines, grouped by merchant key; groups whose gaps,
// amounts or number of charges give too little confidence are left out. Largest projected yearly
// cost first; equal costs in the order the merchants first appear.
QList<RecurringCharge> detectRecurringCharges(const core::TransactionList& transactions);

// The merchant keys of a list's distinct descriptions, worked out once so that detection over many
// subsets of the list hashes no text: `keys` in first-seen order, and for each description the
// position of its key, or -1 when it has none.
struct MerchantKeys
{
    QStringList keys;
    std::vector<int> keyOf;
};
MerchantKeys merchantKeysOf(const QStringList& descriptions);

// The same records for the lines of `lines` at `positions` (in that order), line i having the
// description numbered descriptionOf[i] in the list `keys` was made from.
QList<RecurringCharge> detectRecurringCharges(const core::TransactionList& lines, const std::vector<int>& descriptionOf,
                                              const MerchantKeys& keys, const std::vector<qsizetype>& positions);

} // namespace analysis
