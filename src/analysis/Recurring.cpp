#include "analysis/Recurring.h"

#include "analysis/Aggregation.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

constexpr qint64 kDayMs = 86'400'000;

constexpr std::array<QLatin1StringView, 9> kDroppedWords = {
    QLatin1StringView("inc"),  QLatin1StringView("llc"), QLatin1StringView("ltd"),
    QLatin1StringView("corp"), QLatin1StringView("co"),  QLatin1StringView("com"),
    QLatin1StringView("us"),   QLatin1StringView("usa"), QLatin1StringView("www"),
};

bool isDroppedWord(QStringView word)
{
    return std::any_of(kDroppedWords.begin(), kDroppedWords.end(),
                       [word](QLatin1StringView dropped) { return word == dropped; });
}

// Ends the word being built: keeps it unless it is empty or one of the dropped words.
void endWord(QString& key, qsizetype& wordStart)
{
    const QStringView word = QStringView(key).mid(wordStart);
    if (word.isEmpty() || isDroppedWord(word)) {
        key.truncate(wordStart > 0 ? wordStart - 1 : 0);
    }
    if (!key.isEmpty()) {
        key += u' ';
    }
    wordStart = key.size();
}

} // namespace

QString frequencyName(Frequency frequency)
{
    switch (frequency) {
    case Frequency::Weekly:
        return QStringLiteral("weekly");
    case Frequency::Biweekly:
        return QStringLiteral("biweekly");
    case Frequency::Monthly:
        return QStringLiteral("monthly");
    case Frequency::Annual:
        return QStringLiteral("annual");
    case Frequency::Irregular:
        break;
    }
    return QStringLiteral("irregular");
}

QString normalizeMerchant(const QString& description)
{
    // One pass does all the steps: digits vanish (so the letters around them join), every other
    // character but a-z ends a word, and words are kept with one space between them. Lower case is
    // taken as Unicode defines it, where only two characters outside ASCII become ASCII letters.
    QString key;
    key.reserve(description.size());
    qsizetype wordStart = 0;
    for (const QChar qc : description) {
        char16_t c = qc.unicode();
        if (c >= u'A' && c <= u'Z') {
            c = char16_t(c + 32);
        } else if (c == u'\u212A') { // KELVIN SIGN
            c = u'k';
        }
        if (c >= u'a' && c <= u'z') {
            key += QChar(c);
        } else if (c == u'\u0130') {
            // I with a dot above lowers to "i" and a combining dot, which is no letter.
            key += u'i';
            endWord(key, wordStart);
        } else if (c < u'0' || c > u'9') {
            endWord(key, wordStart);
        }
    }
    endWord(key, wordStart);
    if (key.endsWith(u' ')) {
        key.chop(1);
    }
    return key;
}

int medianIntervalDays(QList<qint64> dates)
{
    if (dates.size() < 2) {
        return 0;
    }
    std::sort(dates.begin(), dates.end());
    std::vector<qint64> gaps;
    gaps.reserve(static_cast<size_t>(dates.size() - 1));
    for (qsizetype i = 1; i < dates.size(); ++i) {
        // Whole days, a half up, so that an hour gained or lost to daylight saving vanishes.
        const qint64 ms = dates[i] - dates[i - 1];
        gaps.push_back((ms + kDayMs / 2) / kDayMs);
    }
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    return static_cast<int>(*middle);
}

FrequencyClass classifyFrequency(int medianDays)
{
    if (medianDays >= 5 && medianDays <= 9) {
        return {Frequency::Weekly, 7};
    }
    if (medianDays >= 12 && medianDays <= 16) {
        return {Frequency::Biweekly, 14};
    }
    if (medianDays >= 25 && medianDays <= 35) {
        return {Frequency::Monthly, 30};
    }
    if (medianDays >= 340 && medianDays <= 395) {
        return {Frequency::Annual, 365};
    }
    return {Frequency::Irregular, medianDays};
}

double projectAnnualCost(double amount, Frequency frequency, int intervalDays)
{
    switch (frequency) {
    case Frequency::Weekly:
        return amount * 52;
    case Frequency::Biweekly:
        return amount * 26;
    case Frequency::Monthly:
        return amount * 12;
    case Frequency::Annual:
        return amount;
    case Frequency::Irregular:
        break;
    }
    return intervalDays > 0 ? amount * 365 / intervalDays : 0;
}

namespace {

// A spending line as detection needs it: its date and spend copied out once, so that sorting a
// group by date reads one array instead of records scattered over the heap.
struct Line
{
    qint64 date;
    double spend;
    qsizetype index; // in the list the group's lines come from
};
struct Group
{
    QString key;
    std::vector<Line> lines; // in input order
};

QList<RecurringCharge> recordsOf(std::vector<Group>& groups, const core::TransactionList& transactions);

} // namespace

QList<RecurringCharge> detectRecurringCharges(const core::TransactionList& transactions)
{
    // Groups by merchant key in first-seen order, each holding its lines in input order. Descriptions
    // repeat a great deal, so each distinct one is turned into a key once.
    std::vector<Group> groups;
    QHash<QString, qsizetype> groupOfDescription; // -1: the description has no key
    QHash<QString, qsizetype> groupOfKey;
    for (qsizetype i = 0; i < transactions.size(); ++i) {
        const core::Transaction& t = transactions[i];
        if (!(t.amount() < 0)) {
            continue;
        }
        auto known = groupOfDescription.constFind(t.description());
        if (known == groupOfDescription.constEnd()) {
            const QString key = normalizeMerchant(t.description());
            qsizetype group = -1;
            if (!key.isEmpty()) {
                auto it = groupOfKey.constFind(key);
                if (it == groupOfKey.constEnd()) {
                    it = groupOfKey.insert(key, qsizetype(groups.size()));
                    groups.push_back({key, {}});
                }
                group = *it;
            }
            known = groupOfDescription.insert(t.description(), group);
        }
        if (*known >= 0) {
            groups[static_cast<size_t>(*known)].lines.push_back({t.date(), -t.amount(), i});
        }
    }
    return recordsOf(groups, transactions);
}

MerchantKeys merchantKeysOf(const QStringList& descriptions)
{
    MerchantKeys out;
    out.keyOf.reserve(size_t(descriptions.size()));
    QHash<QString, int> numberOfKey;
    for (const QString& description : descriptions) {
        const QString key = normalizeMerchant(description);
        if (key.isEmpty()) {
            out.keyOf.push_back(-1);
            continue;
        }
        auto it = numberOfKey.constFind(key);
        if (it == numberOfKey.constEnd()) {
            it = numberOfKey.insert(key, int(out.keys.size()));
            out.keys.append(key);
        }
        out.keyOf.push_back(*it);
    }
    return out;
}

QList<RecurringCharge> detectRecurringCharges(const core::TransactionList& lines, const std::vector<int>& descriptionOf,
                                              const MerchantKeys& keys, const std::vector<qsizetype>& positions)
{
    // The same groups as above, found through numbers instead of texts.
    std::vector<Group> groups;
    std::vector<int> groupOfKey(size_t(keys.keys.size()), -1);
    for (const qsizetype i : positions) {
        const core::Transaction& t = lines[i];
        if (!(t.amount() < 0)) {
            continue;
        }
        const int key = keys.keyOf[size_t(descriptionOf[size_t(i)])];
        if (key < 0) {
            continue;
        }
        int& group = groupOfKey[size_t(key)];
        if (group < 0) {
            group = int(groups.size());
            groups.push_back({keys.keys.at(key), {}});
        }
        groups[size_t(group)].lines.push_back({t.date(), -t.amount(), i});
    }
    return recordsOf(groups, lines);
}

namespace {

QList<RecurringCharge> recordsOf(std::vector<Group>& groups, const core::TransactionList& transactions)
{
    QList<RecurringCharge> records;
    for (Group& group : groups) {
        std::vector<Line>& lines = group.lines;
        if (lines.size() < 2) {
            continue;
        }
        const qsizetype firstInInput = lines.front().index;
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.date < b.date; });
        QList<qint64> dates;
        dates.reserve(qsizetype(lines.size()));
        std::vector<double> amounts;
        amounts.reserve(lines.size());
        for (const Line& line : lines) {
            dates.append(line.date);
            amounts.push_back(line.spend);
        }
        const int median = medianIntervalDays(dates);
        if (median == 0) {
            continue;
        }
        const FrequencyClass frequency = classifyFrequency(median);
        const bool irregular = frequency.frequency == Frequency::Irregular;
        if (irregular && lines.size() < 3) {
            continue;
        }
        std::vector<double> sortedAmounts = amounts;
        std::sort(sortedAmounts.begin(), sortedAmounts.end());
        const double medianAmount = sortedAmounts[sortedAmounts.size() / 2];
        const bool consistent = std::all_of(amounts.begin(), amounts.end(), [medianAmount](double a) {
            return std::abs(a - medianAmount) / medianAmount < 0.2;
        });
        const double count = double(lines.size());
        const double confidence = std::min(count / 6, 1.0) * (consistent ? 1 : 0.5) * (irregular ? 0.4 : 1);
        if (confidence < 0.25) {
            continue;
        }

        RecurringCharge record;
        record.merchant = transactions[firstInInput].description();
        record.normalizedMerchant = group.key;
        record.amount = amounts.back();
        record.firstAmount = amounts.front();
        record.frequency = frequency.frequency;
        record.intervalDays = frequency.intervalDays;
        record.confidence = confidence;
        record.priceIncreased = record.amount > record.firstAmount * 1.05;
        record.lastCharged = dates.back();
        if (record.intervalDays > 0) {
            record.nextExpected = record.lastCharged + qint64(record.intervalDays) * kDayMs;
        }
        for (double a : amounts) {
            record.totalRealSpend += a;
        }
        record.projectedAnnualCost = projectAnnualCost(record.amount, record.frequency, record.intervalDays);
        record.transactions.reserve(qsizetype(lines.size()));
        for (const Line& line : lines) {
            record.transactions.append(transactions[line.index]);
        }
        records.append(std::move(record));
    }
    std::stable_sort(records.begin(), records.end(), [](const RecurringCharge& a, const RecurringCharge& b) {
        return a.projectedAnnualCost > b.projectedAnnualCost;
    });
    return records;
}

} // namespace

} // namespace analysis
