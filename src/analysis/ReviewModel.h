#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace analysis {

// One category of one staged month, against the committed spending of the same month a year
// earlier and of the three calendar months before.
struct ComparisonRow
{
    QString category;
    double thisMonth = 0;
    double lastYearSameMonth = 0;
    double prev3MonthsAvg = 0; // always the three months' sum divided by 3
    std::optional<double> vsLastYear;
    std::optional<double> vsPrev3Months;
    bool flagged = false;
};

// A rise above this many percent is flagged.
inline constexpr double kFlagThresholdPercent = 15;

// The distinct local month keys of the lines, ascending.
QStringList reviewMonthKeys(const core::TransactionList& staged);

// "2024-01" moved by a number of months ("2023-12" for -1); empty for a text that is no month key.
QString shiftMonthKey(const QString& key, int months);

struct MonthComparison
{
    QString monthKey;
    // Categories with spending in the staged lines of the month or in the committed lines of the same
    // month a year earlier, largest this-month spending first. Payments and transfers count nowhere.
    QList<ComparisonRow> rows;
    qsizetype flaggedCount = 0;
};

// One comparison per month key of the staged lines, ascending.
QList<MonthComparison> monthlyComparisons(const core::TransactionList& committed, const core::TransactionList& staged);

bool isUncategorizedLine(const core::Transaction& t);
qsizetype uncategorizedCount(const core::TransactionList& lines);

// Indexes of the lines, newest date first; lines of the same date keep their order.
QList<qsizetype> newestFirst(const core::TransactionList& lines);

// "Feb 2024, Mar 2024" and the like, and the subtitle "3 new transactions · Feb 2024".
QString reviewSubtitle(qsizetype count, const QStringList& monthKeys);
// The import page's way back to a review left open: "Continue reviewing 3 new transactions".
QString continueReviewingText(qsizetype count);

// "12.5%" from a change of 12.5 or -12.5.
QString percentText(double change);

// What a suggestion pass changes: each uncategorised line whose prediction is confident enough.
struct Prediction
{
    QString category;
    double confidence = 0;
};
struct Suggestion
{
    QString id;
    QString category;
};
// Applied only when the confidence is strictly above this.
inline constexpr double kSuggestionThreshold = 0.6;
QList<Suggestion> suggestCategories(const core::TransactionList& staged,
                                    const std::function<Prediction(const QString& description)>& predict);

} // namespace analysis
