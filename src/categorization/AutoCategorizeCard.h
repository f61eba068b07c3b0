#pragma once

#include "core/Transaction.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace categorization {

// What the Dashboard's auto-categorisation card says about the models.
struct ModelStatusInput
{
    // Set when the embedding classifier has a training moment: how long ago, as formatRelativeTime
    // writes it, and how many lines it was trained on.
    struct Classifier
    {
        QString age;
        int trainedOnCount = 0;
    };
    std::optional<Classifier> classifier;
    qint64 rulesExamples = 0; // the rules model's documents
};

struct AutoCategorizeCardTexts
{
    bool shown = false; // while some committed line is uncategorised
    QString status;     // "3 uncategorized · Using keyword model (40 examples)"
    QString warning;    // empty, or the stale-model warning
};

AutoCategorizeCardTexts autoCategorizeCard(const core::TransactionList& committed, const ModelStatusInput& models);
// The same from counts at hand: the committed lines and how many of them are uncategorised.
AutoCategorizeCardTexts autoCategorizeCard(qsizetype lines, qsizetype uncategorized, const ModelStatusInput& models);

// A classifier this many categorisations behind the list is worth retraining.
inline constexpr int kStaleModelLines = 20;

inline constexpr QStringView kRunButtonLabel = u"Run Auto-Categorization";
inline constexpr QStringView kRunningButtonLabel = u"Categorizing…";

} // namespace categorization
