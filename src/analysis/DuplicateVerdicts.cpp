#include "analysis/DuplicateVerdicts.h"

#include "analysis/Formats.h"
#include "core/Instant.h"
#include "core/LocalTime.h"

#include <QHash>

#include <bit>
#include <cstring>
#include <vector>

namespace analysis {

namespace {
constexpr qint64 kDayMs = 86'400'000;

// The local calendar day of an instant, as a day count: the day duplicateKey() writes out.
qint64 localDay(qint64 utcMs)
{
    return core::floorDiv(utcMs + core::localOffsetMs(utcMs), kDayMs);
}

// The amount as its shortest text would compare: -0 and 0 are one amount.
quint64 amountBits(double amount)
{
    return std::bit_cast<quint64>(amount == 0 ? 0.0 : amount);
}

struct Fingerprint
{
    qint64 day;
    quint64 amount;
    QString description;
    bool operator==(const Fingerprint&) const = default;
};

size_t qHash(const Fingerprint& f, size_t seed = 0)
{
    return qHashMulti(seed, f.day, f.amount, f.description);
}

quint64 mix(quint64 x)
{
    // splitmix64's finaliser: spreads nearby amounts and days over the whole word.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// A set of 64-bit words for the quick tests of the scan: open addressing, linear probing. It is
// asked about every line of the list, so it stays small and flat.
class WordSet
{
public:
    explicit WordSet(qsizetype expected)
    {
        size_t capacity = 16;
        while (capacity < static_cast<size_t>(expected) * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, kEmpty);
        m_mask = capacity - 1;
    }
    void insert(quint64 word)
    {
        if (word == kEmpty) {
            m_hasEmpty = true;
            return;
        }
        for (size_t i = mix(word) & m_mask;; i = (i + 1) & m_mask) {
            if (m_slots[i] == word) {
                return;
            }
            if (m_slots[i] == kEmpty) {
                m_slots[i] = word;
                return;
            }
        }
    }
    bool contains(quint64 word) const
    {
        if (word == kEmpty) {
            return m_hasEmpty;
        }
        for (size_t i = mix(word) & m_mask;; i = (i + 1) & m_mask) {
            if (m_slots[i] == word) {
                return true;
            }
            if (m_slots[i] == kEmpty) {
                return false;
            }
        }
    }

private:
    static constexpr quint64 kEmpty = ~quint64(0);
    std::vector<quint64> m_slots;
    size_t m_mask = 0;
    bool m_hasEmpty = false;
};

// A line is one pointer to its shared record, and nearly all the time of a pass over a long list
// goes to waiting for records that are not in the cache. Asking for the record a few lines ahead
// lets those waits overlap.
static_assert(sizeof(core::Transaction) == sizeof(void*), "a line holds only the pointer to its record");
constexpr qsizetype kAhead = 8;
void prefetchRecord(const core::Transaction& line)
{
    const void* record = nullptr;
    std::memcpy(&record, static_cast<const void*>(&line), sizeof record);
    __builtin_prefetch(record);
}

quint64 dayAndAmount(qint64 day, quint64 amount)
{
    return mix(static_cast<quint64>(day)) ^ amount;
}
} // namespace

std::vector<DuplicateVerdict> duplicateVerdicts(const core::TransactionList& committed,
                                                const core::TransactionList& incoming)
{
    std::vector<DuplicateVerdict> verdicts(static_cast<size_t>(incoming.size()));
    // The new lines by key; each key's lines share one verdict.
    QHash<QString, QList<qsizetype>> byReference;
    QHash<Fingerprint, QList<qsizetype>> byFingerprint;
    // Most lines of the list differ from every new line in amount, or else in day: two flat sets
    // rule them out before a description is read.
    WordSet amounts(incoming.size());
    WordSet daysAndAmounts(incoming.size());
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const core::Transaction& t = incoming[i];
        if (!t.transactionId().isEmpty()) {
            byReference[t.transactionId()].append(i);
        } else {
            const qint64 day = localDay(t.date());
            const quint64 amount = amountBits(t.amount());
            byFingerprint[Fingerprint{day, amount, t.description()}].append(i);
            amounts.insert(amount);
            daysAndAmounts.insert(dayAndAmount(day, amount));
        }
    }
    const auto decide = [&verdicts](QList<qsizetype>& lines, DuplicateReason reason, qsizetype match) {
        for (const qsizetype i : lines) {
            verdicts[static_cast<size_t>(i)] = {reason, match};
        }
        lines.clear(); // the first line of the list with the key is the match
    };
    qsizetype open = incoming.size();
    for (qsizetype c = 0; c < committed.size() && open > 0; ++c) {
        if (c + kAhead < committed.size()) {
            prefetchRecord(committed[c + kAhead]);
        }
        const core::Transaction& t = committed[c];
        if (!t.transactionId().isEmpty()) {
            if (byReference.isEmpty()) {
                continue;
            }
            const auto it = byReference.find(t.transactionId());
            if (it != byReference.end() && !it->isEmpty()) {
                open -= it->size();
                decide(*it, DuplicateReason::SameReference, c);
            }
            continue;
        }
        const quint64 amount = amountBits(t.amount());
        if (!amounts.contains(amount)) {
            continue;
        }
        const qint64 day = localDay(t.date());
        if (!daysAndAmounts.contains(dayAndAmount(day, amount))) {
            continue;
        }
        const auto it = byFingerprint.find(Fingerprint{day, amount, t.description()});
        if (it != byFingerprint.end() && !it->isEmpty()) {
            open -= it->size();
            decide(*it, DuplicateReason::SameDateDescriptionAmount, c);
        }
    }
    return verdicts;
}

SortedLines sortNewLines(const core::TransactionList& committed, const core::TransactionList& lines,
                         const QStringList& fileNames, const QList<qsizetype>& lineCounts)
{
    const std::vector<DuplicateVerdict> verdicts = duplicateVerdicts(committed, lines);
    SortedLines sorted;
    qsizetype file = 0;
    qsizetype leftInFile = lineCounts.value(0, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        while (leftInFile == 0 && file + 1 < lineCounts.size()) {
            leftInFile = lineCounts[++file];
        }
        --leftInFile;
        const DuplicateVerdict& v = verdicts[static_cast<size_t>(i)];
        if (v.kept()) {
            sorted.kept.append(lines[i]);
        } else {
            sorted.leftOut.append({lines[i], v.reason, committed[v.match], fileNames.value(file)});
        }
    }
    return sorted;
}

QString reasonText(DuplicateReason reason, const core::Transaction& line, const core::Transaction& match)
{
    switch (reason) {
    case DuplicateReason::SameReference: {
        const core::LocalDateTime day = core::toLocal(match.date());
        QString when = shortMonthName(day.month) + QLatin1Char(' ') + QString::number(day.day);
        if (day.year != core::toLocal(line.date()).year) {
            when += QStringLiteral(", ") + QString::number(day.year);
        }
        return QStringLiteral("same reference id as the line of ") + when;
    }
    case DuplicateReason::SameDateDescriptionAmount:
        return QStringLiteral("same date, description and amount as a line already in your list");
    case DuplicateReason::None:
        break;
    }
    return {};
}

QString reasonText(const LeftOutLine& left)
{
    return reasonText(left.reason, left.line, left.match);
}

QString alreadyInListHeading(qsizetype count)
{
    return QStringLiteral("%1 line%2 already in your list").arg(count).arg(pluralS(count));
}

QString reasonCode(DuplicateReason reason)
{
    switch (reason) {
    case DuplicateReason::SameReference:
        return QStringLiteral("sameReferenceId");
    case DuplicateReason::SameDateDescriptionAmount:
        return QStringLiteral("sameDateDescriptionAmount");
    case DuplicateReason::None:
        break;
    }
    return QStringLiteral("kept");
}

} // namespace analysis
