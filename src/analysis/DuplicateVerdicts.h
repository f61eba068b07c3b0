#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace analysis {

// Why a new line was left out of an import.
enum class DuplicateReason {
    None,                      // kept
    SameReference,             // a line of the same account already has its reference id
    SameReferenceAndAmount,    // a line whose account cannot be told apart has its reference id and amount
    SameDateDescriptionAmount, // it has no reference id, and a line without one has its day, description and amount
};

// The verdict on one new line: kept, or left out because of `match`, the first line of the list
// (in list order) that it repeats.
struct DuplicateVerdict
{
    DuplicateReason reason = DuplicateReason::None;
    qsizetype match = -1; // index into the committed list
    bool kept() const { return reason == DuplicateReason::None; }
};

// Whether `line` repeats `known` by its reference id, which names a line within one account only:
// SameReference when both carry the id and their account fields name one account, or neither names
// any; SameReferenceAndAmount when both carry the id and the amount and their fields leave the
// account open; None otherwise (always for lines of two accounts).
DuplicateReason referenceVerdict(const core::Transaction& known, const core::Transaction& line);

// One verdict per line of `incoming`, in its order: a line with a reference id is left out when
// referenceVerdict() finds it among the committed lines, a line without one when a committed line
// without one has its duplicate key (duplicateKey()). Lines of `incoming` are not compared with
// each other. Only the committed lines whose amount or reference id occurs among the new lines are
// looked at closely, so a few thousand new lines against a list of a million take a single quick
// pass over the list.
std::vector<DuplicateVerdict> duplicateVerdicts(const core::TransactionList& committed,
                                                const core::TransactionList& incoming);

// A line left out of an import, with the line of the list it matched.
struct LeftOutLine
{
    core::Transaction line;
    DuplicateReason reason = DuplicateReason::None;
    core::Transaction match;
    QString file; // the name of the file it came from
    bool operator==(const LeftOutLine&) const = default;
};

// The lines of an import sorted by their verdicts: those kept in their order, and those left out
// with their reasons and the names of their files (`fileNames` and `lineCounts` say how many of
// the lines, in order, each file gave).
struct SortedLines
{
    core::TransactionList kept;
    QList<LeftOutLine> leftOut;
};
SortedLines sortNewLines(const core::TransactionList& committed, const core::TransactionList& lines,
                         const QStringList& fileNames = {}, const QList<qsizetype>& lineCounts = {});

// The reason as the review table says it: "same reference id as the line of Mar 3", "same reference
// id and amount as the line of Mar 3", or "same date, description and amount as a line already in
// your list". The day is the matching line's; its year
// is added when it differs from the new line's.
QString reasonText(DuplicateReason reason, const core::Transaction& line, const core::Transaction& match);
QString reasonText(const LeftOutLine& left);

// The folded section's heading: "12 lines already in your list".
QString alreadyInListHeading(qsizetype count);

// The words of the reasons, for machines: "sameReferenceId", "sameReferenceIdAndAmount",
// "sameDateDescriptionAmount", "kept".
QString reasonCode(DuplicateReason reason);

} // namespace analysis
