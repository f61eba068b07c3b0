/*
 * Finds descriptions within one category that share a merchant name and rewrites them to a single
 * name. extractMerchantPrefix splits off the last word and keeps the text before it when that word
 * matches one of four number-like shapes. detectCompactGroups groups the distinct descriptions by
 * that prefix, ignoring case, and makeManualGroup builds a group from hand-picked descriptions.
 * compactDescriptions takes the groups that chosenGroups lets through, maps each variant's
 * lower-cased text to its group's name, and applies the map to a copy of the transaction list.
 */
#include "categorization/Compaction.h"

#include "categorization/CategoryNames.h"
#include "categorization/JsText.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace categorization {

namespace {
bool isDigit(QChar c)
{
    // ASCII digits only: QChar::isDigit would also accept decimal digits from other scripts.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    // Used only to reject a head that spans more than one line.
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// Length of the run of characters satisfying `pred` from `from`.
template <typename Pred> qsizetype runLength(QStringView s, qsizetype from, Pred pred)
{
    qsizetype i = from;
    while (i < s.size() && pred(s.at(i))) {
        ++i;
    }
    // Zero when `from` is at or past the end.
    return i - from;
}

template <typename Pred> bool allFrom(QStringView s, qsizetype from, Pred pred)
{
    // True when nothing remains from `from`, so a shape may end on an optional part: allFrom("12",
    // 2, …) is true.
    return runLength(s, from, pred) == s.size() - from;
}

// "#?\*?\d{3,}\w*"
bool isStoreNumber(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && t.at(i) == u'#') {
        ++i;
    }
    if (i < t.size() && t.at(i) == u'*') {
        ++i;
    }
    const auto isWord = [](QChar c) { return isLetter(c) || isDigit(c) || c == u'_'; };
    // "#0042": the '#' is skipped, there are 4 digits, and the rest "0042" is all word characters,
    // so it matches; "#12a" has only 2 digits and fails.
    return runLength(t, i, isDigit) >= 3 && allFrom(t, i, isWord);
}

// "[A-Z]*\d{3,}[A-Z\d]*"
bool isCodedNumber(QStringView t)
{
    const auto isAlnum = [](QChar c) { return isLetter(c) || isDigit(c); };
    // The letter run is greedy, and the digit count starts where it ends: "POS1234" has 3 letters
    // then 4 digits and matches; "AB12C345" has only 2 digits after its letters and fails.
    return allFrom(t, 0, isAlnum) && runLength(t, runLength(t, 0, isLetter), isDigit) >= 3;
}

// "X{2,}\d*"
bool isMaskedNumber(QStringView t)
{
    const qsizetype xs = runLength(t, 0, [](QChar c) { return c == u'x' || c == u'X'; });
    // "xx" matches because the digit part may be empty; "XX12" matches; "X123" has one X and
    // fails.
    return xs >= 2 && allFrom(t, xs, isDigit);
}

// "\d{2,}[-/]\d{2,}[-/]?\d*"
bool isDateOrPhone(QStringView t)
{
    const auto isSeparator = [](QChar c) { return c == u'-' || c == u'/'; };
    const qsizetype first = runLength(t, 0, isDigit);
    // `first >= t.size()` covers an all-digit word, which has no separator to test.
    if (first < 2 || first >= t.size() || !isSeparator(t.at(first))) {
        return false;
    }
    const qsizetype secondStart = first + 1;
    const qsizetype second = runLength(t, secondStart, isDigit);
    if (second < 2) {
        return false;
    }
    qsizetype i = secondStart + second;
    if (i < t.size() && isSeparator(t.at(i))) {
        ++i;
    }
    // The second separator is optional, and so are the digits after it: "01/15" and "01/15/" both
    // match.
    return allFrom(t, i, isDigit);
}

bool isMerchantSuffix(QStringView t)
{
    return isStoreNumber(t) || isCodedNumber(t) || isMaskedNumber(t) || isDateOrPhone(t);
}
} // namespace

std::optional<QString> extractMerchantPrefix(const QString& description)
{
    const QStringView d(description);
    const auto ws = [](QChar c) { return isJsWhiteSpace(c.unicode()); };
    qsizetype tailStart = d.size();
    // Walks back over the last word; tailStart ends at its first character.
    while (tailStart > 0 && !ws(d.at(tailStart - 1))) {
        --tailStart;
    }
    if (tailStart == d.size()) {
        return std::nullopt; // empty, or ends in white space
    }
    qsizetype gapStart = tailStart;
    // Walks back over the white space before that word, so gapStart is where the head ends.
    while (gapStart > 0 && ws(d.at(gapStart - 1))) {
        --gapStart;
    }
    // The head is the shortest non-empty text followed by white space and the last word: it ends
    // where that white space begins, or takes one white-space character when the text starts with
    // the white space. It cannot cross a line break.
    const qsizetype headEnd = std::max<qsizetype>(gapStart, 1);
    // For " 1234", tailStart is 1 and headEnd is raised to 1, which fails here; for "  1234" the
    // head is one space, and the check on the trimmed prefix below rejects it.
    if (headEnd >= tailStart) {
        return std::nullopt; // a single word, or no white space left between head and word
    }
    const QStringView head = d.first(headEnd);
    // Only the head is checked: "Shop\n1234" still gives "Shop", because the line feed sits in the
    // gap.
    if (std::any_of(head.begin(), head.end(), isLineTerminator)) {
        return std::nullopt;
    }
    if (!isMerchantSuffix(d.sliced(tailStart))) {
        return std::nullopt;
    }
    // "  Coffee Shop  #0042" gives the head "  Coffee Shop", trimmed to "Coffee Shop".
    QString prefix = jsTrimmed(head);
    if (prefix.isEmpty()) {
        return std::nullopt;
    }
    return prefix;
}

QList<CompactGroup> detectCompactGroups(const DescriptionCounts& descriptions)
{
    QList<CompactGroup> groups;
    // Maps each lower-cased prefix to its group's position in `groups`. It is valid only until the
    // removeIf below shifts those positions.
    QHash<QString, qsizetype> byKey;
    for (const DescriptionCount& entry : descriptions) {
        const auto prefix = extractMerchantPrefix(entry.description);
        if (!prefix) {
            continue;
        }
        const QString key = prefix->toLower();
        auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            it = byKey.insert(key, groups.size());
            // The prefix and the proposed name both come from the first description seen with this
            // key, as written. Later spellings only add variants.
            groups.append({*prefix, {}, *prefix, true});
        }
        groups[it.value()].variants.append(entry);
    }
    // Groups with one variant are dropped only after every description has been seen, so a prefix
    // can still collect a second variant late in the list.
    groups.removeIf([](const CompactGroup& g) { return g.variants.size() < 2; });
    for (CompactGroup& group : groups) {
        group.variants = sortedByCount(std::move(group.variants));
    }
    // A stable sort, so groups of equal size keep the order in which their prefixes first
    // appeared.
    std::stable_sort(groups.begin(), groups.end(), [](const CompactGroup& a, const CompactGroup& b) {
        return a.variants.size() > b.variants.size();
    });
    return groups;
}

std::optional<CompactGroup> makeManualGroup(const QStringList& ticked, const QString& name,
                                            const DescriptionCounts& descriptions, qint64 nowMs)
{
    const QString canonical = jsTrimmed(name);
    if (ticked.size() < 2 || canonical.isEmpty()) {
        return std::nullopt;
    }
    CompactGroup group;
    // isManual() recognises this marker; the time part only tells hand-made groups apart.
    group.prefix = QStringLiteral("__manual__") + QString::number(nowMs);
    for (const QString& description : ticked) {
        // Linear search for each ticked text by exact match; a text absent from `descriptions`
        // gets count 0.
        const auto it = std::find_if(descriptions.begin(), descriptions.end(),
                                     [&](const DescriptionCount& d) { return d.description == description; });
        group.variants.append({description, it != descriptions.end() ? it->count : 0});
    }
    group.variants = sortedByCount(std::move(group.variants));
    group.canonicalName = canonical;
    group.selected = true;
    return group;
}

QList<CompactGroup> chosenGroups(const QList<CompactGroup>& groups)
{
    QList<CompactGroup> chosen;
    for (const CompactGroup& group : groups) {
        // The name is tested after trimming, so a name of only spaces leaves the group out even
        // when it is selected.
        if (group.selected && !jsTrimmed(group.canonicalName).isEmpty()) {
            chosen.append(group);
        }
    }
    return chosen;
}

QString compactionMessage(int descriptionCount, int merchantCount)
{
    // Only the merchant word changes with the count; groups built here have at least two variants
    // each, so the description count is at least 2.
    return QStringLiteral("Compacted %1 descriptions into %2 %3")
        .arg(descriptionCount)
        .arg(merchantCount)
        .arg(merchantCount == 1 ? QStringLiteral("merchant") : QStringLiteral("merchants"));
}

std::optional<CompactionResult> compactDescriptions(const core::TransactionList& transactions, const QString& category,
                                                    const QList<CompactGroup>& groups)
{
    const QList<CompactGroup> chosen = chosenGroups(groups);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    CompactionResult result;
    QHash<QString, QString> rename;
    for (const CompactGroup& group : chosen) {
        const QString name = jsTrimmed(group.canonicalName);
        for (const DescriptionCount& variant : group.variants) {
            // Keys are lower-cased, and QHash::insert replaces an existing key, so a variant
            // shared by two groups takes the later group's name.
            rename.insert(variant.description.toLower(), name);
        }
        // Counts every variant of the group, including those whose lines already carry the name or
        // lie in other categories.
        result.descriptionCount += static_cast<int>(group.variants.size());
    }
    result.merchantCount = static_cast<int>(chosen.size());
    // The whole list is copied; only lines of `category` are edited below.
    result.transactions = transactions;
    for (core::Transaction& t : result.transactions) {
        if (effectiveCategory(t) != category) {
            continue;
        }
        const auto it = rename.constFind(t.description().toLower());
        // Lines that already hold exactly the name are left alone; a line that differs only in
        // case is rewritten to the name's spelling.
        if (it != rename.constEnd() && t.description() != it.value()) {
            t.setDescription(it.value());
        }
    }
    result.message = compactionMessage(result.descriptionCount, result.merchantCount);
    return result;
}

} // namespace categorization
