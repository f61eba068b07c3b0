#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace analysis {

// Why a new line was left out of an import.
enum class DuplicateReason {
    None,                     // kept
    SameReference,            // its reference id is that of a line already in the list
    SameDateDescriptionAmount // it has no reference id, and a line without one has its day, description and amount
};

// The verdict on one new line: kept, or left out because of `match`, the first line of the list
// (in list order) with the same duplicate key.
struct DuplicateVerdict
{
    DuplicateReason reason = DuplicateReason::None;
    qsizetype match = -1; // index into the committed list
    bool kept() const { return reason == DuplicateReason::None; }
};

// One verdict per line of `incoming`, in its order, with the same outcome as comparing duplicate
// keys (duplicateKey()). Lines of `incoming` are not compared with each other. Only the committed
// lines whose amount or reference id occurs among the new lines are looked at closely, so a few
// thousand new lines against a list of a million take a single quick pass over the list.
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

// The reason as the review table says it: "same reference id as the line of Mar 3", or "same date,
// description and amount as a line already in your list". The day is the matching line's; its year
// is added when it differs from the new line's.
QString reasonText(DuplicateReason reason, const core::Transaction& line, const core::Transaction& match);
QString reasonText(const LeftOutLine& left);

// The folded section's heading: "12 lines already in your list".
QString alreadyInListHeading(qsizetype count);

// The words of the reasons, for machines: "sameReferenceId", "sameDateDescriptionAmount", "kept".
QString reasonCode(DuplicateReason reason);

} // namespace analysis
