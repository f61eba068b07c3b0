/*
 * Builds the texts of the dashboard card that offers automatic categorisation. The list overload
 * counts the uncategorised committed lines and hands the counts to the second overload, which
 * writes the status line and, when a classifier is trained, may add a retraining warning.
 */
#include "categorization/AutoCategorizeCard.h"

#include "categorization/CategoryNames.h"

namespace categorization {

AutoCategorizeCardTexts autoCategorizeCard(const core::TransactionList& committed, const ModelStatusInput& models)
{
    qsizetype open = 0;
    for (const core::Transaction& t : committed) {
        if (isUncategorized(t)) {
            ++open;
        }
    }
    return autoCategorizeCard(committed.size(), open, models);
}

AutoCategorizeCardTexts autoCategorizeCard(qsizetype lines, qsizetype open, const ModelStatusInput& models)
{
    AutoCategorizeCardTexts texts;
    // The card shows only while at least one committed line is open.
    texts.shown = open > 0;
    texts.status = QStringLiteral("%1 uncategorized").arg(open);
    if (models.classifier) {
        texts.status += QStringLiteral(" · AI model trained %1 on %2 transactions")
                            .arg(models.classifier->age)
                            .arg(models.classifier->trainedOnCount);
        // These are the lines neither open nor in the classifier's training count: 100 lines, 10
        // open and 70 trained gives 20, which meets kStaleModelLines and warns. A list that shrank
        // can make this negative, which never warns.
        const qsizetype fresh = lines - open - models.classifier->trainedOnCount;
        if (fresh >= kStaleModelLines) {
            texts.warning =
                QStringLiteral("⚠ %1 new categorizations since last retrain — consider retraining the AI model")
                    .arg(fresh);
        }
    } else {
        texts.status += QStringLiteral(" · Using keyword model (%1 examples)").arg(models.rulesExamples);
    }
    return texts;
}

} // namespace categorization
