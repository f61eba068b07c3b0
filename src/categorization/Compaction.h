#pragma once

#include "categorization/CategorySummaries.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>

#include <optional>

namespace categorization {

// The merchant part of a description that ends in a store number, reference, masked card number or
// date: the text before the last word, trimmed, when that word is
//   [#][*] 3+ digits, then letters, digits or underscores   ("#0042", "*123456_AB")
//   letters, 3+ digits, then letters or digits                ("POS1234")
//   2+ X (any case), then digits                              ("XXXX1234", "xx")
//   2+ digits, - or /, 2+ digits, [- or /], digits            ("01/15", "866-555-0101")
// Letters are A-Z in either case. Nothing when the description has one word, ends in white space, or
// the last word has another form.
std::optional<QString> extractMerchantPrefix(const QString& description);

// A set of descriptions to be rewritten to one name.
struct CompactGroup
{
    // The detected prefix as first written, or "__manual__" and the creation time for a hand-made group.
    QString prefix;
    DescriptionCounts variants; // by count, descending
    QString canonicalName;
    bool selected = true;

    bool isManual() const { return prefix.startsWith(QLatin1StringView("__manual__")); }
    bool operator==(const CompactGroup&) const = default;
};

// Groups of two or more descriptions whose prefixes are equal ignoring letter case, largest group
// first (ties in order of first appearance); each proposes its first description's prefix as the name.
QList<CompactGroup> detectCompactGroups(const DescriptionCounts& descriptions);

// A group made by hand from the ticked descriptions (tick order), their counts taken from
// `descriptions` (0 when absent). Nothing unless at least two are ticked and the trimmed name is non-empty.
std::optional<CompactGroup> makeManualGroup(const QStringList& ticked, const QString& name,
                                            const DescriptionCounts& descriptions, qint64 nowMs);

// The groups a compaction rewrites: selected, with a canonical name that is not blank.
QList<CompactGroup> chosenGroups(const QList<CompactGroup>& groups);

struct CompactionResult
{
    core::TransactionList transactions; // for setTransactions
    int descriptionCount = 0;           // every variant of the chosen groups, changed or not
    int merchantCount = 0;              // chosen groups
    QString message;                    // "Compacted {d} descriptions into {g} merchant(s)"
};

// Rewrites, in the lines whose effective category is `category`, every description that equals a
// variant of a chosen group ignoring letter case to that group's trimmed name (a later group wins for
// the same text). Other categories are untouched. Nothing when no group is chosen.
std::optional<CompactionResult> compactDescriptions(const core::TransactionList& transactions, const QString& category,
                                                    const QList<CompactGroup>& groups);

QString compactionMessage(int descriptionCount, int merchantCount);

// Shown instead of the dialog when a category has nothing to group.
inline constexpr QLatin1StringView kNothingToCompact{"No descriptions to group in this category"};

} // namespace categorization
