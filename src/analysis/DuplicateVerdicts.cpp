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

// What two lines' account fields say about whether they come from one account.
enum class SameAccount { No, Yes, Unknown };

QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

// Account numbers come whole from some files and as their last four digits, or masked
// ("****1234"), from others: with four digits or more on both sides, one number is the other when
// its digits end the other's.
bool sameAccountNumber(QStringView a, QStringView b)
{
    const QString da = digitsOf(a);
    const QString db = digitsOf(b);
    if (da.size() >= 4 && db.size() >= 4) {
        return da.size() >= db.size() ? da.endsWith(db) : db.endsWith(da);
    }
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// A field both lines give, and in which they differ, tells two accounts apart; a field one of them
// lacks says nothing. Only the account number names the account: one bank holds several accounts
// of a user, and their names ("Checking") repeat from bank to bank. The names are the user's too
// (the institution is confirmed, or typed, at each import): where the numbers agree and only a
// name differs, the account is left open rather than a statement read again taken for new lines.
SameAccount sameAccount(const core::Transaction& a, const core::Transaction& b)
{
    const auto differ = [](const QString& x, const QString& y) {
        const QStringView tx = QStringView(x).trimmed();
        const QStringView ty = QStringView(y).trimmed();
        return !tx.isEmpty() && !ty.isEmpty() && tx.compare(ty, Qt::CaseInsensitive) != 0;
    };
    const bool namesDiffer = differ(a.institution(), b.institution()) || differ(a.account(), b.account());
    const QStringView na = QStringView(a.accountNumber()).trimmed();
    const QStringView nb = QStringView(b.accountNumber()).trimmed();
    if (na.isEmpty() || nb.isEmpty()) {
        return namesDiffer ? SameAccount::No : SameAccount::Unknown;
    }
    if (!sameAccountNumber(na, nb)) {
        return SameAccount::No;
    }
    return namesDiffer ? SameAccount::Unknown : SameAccount::Yes;
}
} // namespace

// A bank promises a reference id unique within one account only, and small banks count 1, 2, 3…,
// so the same id from two accounts names two lines. Within one account it names one line whatever
// else the bank has corrected since (day, description, even amount). When the lines' fields leave
// the account open (only one of the two lines names its account, or the names and the numbers
// disagree) the id alone is too weak a sign: the amount must agree as well, which a statement read again always does
// and two accounts' lines that happen to share a small number seldom do. Stored lines are compared as they are; nothing
// about them is rewritten.
DuplicateReason referenceVerdict(const core::Transaction& known, const core::Transaction& line)
{
    if (known.transactionId().isEmpty() || known.transactionId() != line.transactionId()) {
        return DuplicateReason::None;
    }
    // Neither line names an account (a statement that gives none, read twice): nothing tells two
    // accounts apart, and the id names the line, as the bank meant it to.
    const auto namesNoAccount = [](const core::Transaction& t) {
        return QStringView(t.institution()).trimmed().isEmpty() && QStringView(t.account()).trimmed().isEmpty() &&
               QStringView(t.accountNumber()).trimmed().isEmpty();
    };
    if (namesNoAccount(known) && namesNoAccount(line)) {
        return DuplicateReason::SameReference;
    }
    switch (sameAccount(known, line)) {
    case SameAccount::Yes:
        return DuplicateReason::SameReference;
    case SameAccount::Unknown:
        return amountBits(known.amount()) == amountBits(line.amount()) ? DuplicateReason::SameReferenceAndAmount
                                                                       : DuplicateReason::None;
    case SameAccount::No:
        break;
    }
    return DuplicateReason::None;
}

std::vector<DuplicateVerdict> duplicateVerdicts(const core::TransactionList& committed,
                                                const core::TransactionList& incoming)
{
    std::vector<DuplicateVerdict> verdicts(static_cast<size_t>(incoming.size()));
    // The new lines by key, those still waiting for a verdict. Lines with one fingerprint share
    // their verdict; lines with one reference id each have their own.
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
            if (it == byReference.end()) {
                continue;
            }
            // The id alone does not decide: each new line with it is weighed on its own, and those
            // from another account wait for a later line of the list.
            QList<qsizetype>& waiting = *it;
            for (qsizetype k = 0; k < waiting.size();) {
                const qsizetype i = waiting[k];
                const DuplicateReason reason = referenceVerdict(t, incoming[i]);
                if (reason == DuplicateReason::None) {
                    ++k;
                    continue;
                }
                verdicts[static_cast<size_t>(i)] = {reason, c};
                waiting.remove(k);
                --open;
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
    case DuplicateReason::SameReference:
    case DuplicateReason::SameReferenceAndAmount: {
        const core::LocalDateTime day = core::toLocal(match.date());
        QString when = shortMonthName(day.month) + QLatin1Char(' ') + QString::number(day.day);
        if (day.year != core::toLocal(line.date()).year) {
            when += QStringLiteral(", ") + QString::number(day.year);
        }
        return (reason == DuplicateReason::SameReference
                    ? QStringLiteral("same reference id as the line of ")
                    : QStringLiteral("same reference id and amount as the line of ")) +
               when;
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
    case DuplicateReason::SameReferenceAndAmount:
        return QStringLiteral("sameReferenceIdAndAmount");
    case DuplicateReason::SameDateDescriptionAmount:
        return QStringLiteral("sameDateDescriptionAmount");
    case DuplicateReason::None:
        break;
    }
    return QStringLiteral("kept");
}

} // namespace analysis
