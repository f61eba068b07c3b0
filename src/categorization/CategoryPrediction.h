#pragma once

#include "core/Transaction.h"

#include <QList>
#include <QString>

#include <optional>

namespace categorization {

// A model's best category for one description, with a confidence from 0 to 0.99.
struct CategoryPrediction
{
    QString category;
    double confidence = 0;
    bool operator==(const CategoryPrediction&) const = default;
};

// A line an automatic run left uncategorised, and why.
struct FailedCategorization
{
    core::Transaction transaction; // as it was
    QString reason;                // shown to the user
    // The best prediction; both absent when no prediction was made.
    std::optional<QString> suggestedCategory;
    std::optional<double> confidence;
};

struct AutoCategorizeResult
{
    // The whole input in its order; a line that received a category is a copy carrying it.
    core::TransactionList transactions;
    int categorized = 0;
    int skipped = 0; // always failed.size()
    QList<FailedCategorization> failed;
    int trainingDataCount = 0; // categorised lines of the input
};

// Both models apply a prediction only above this confidence, and cap confidences at 0.99.
inline constexpr double kApplyThreshold = 0.6;
inline constexpr double kMaxConfidence = 0.99;
// An automatic run needs this many categorised lines.
inline constexpr int kMinTrainingLines = 5;

} // namespace categorization
