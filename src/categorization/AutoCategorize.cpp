/*
 * Runs one rules-model pass over a list of lines. It counts the categorised lines, and with too
 * few it reports every other line as failed and returns without touching the model. Otherwise it
 * trains the model on the whole list, then for each line not categorised either sets the predicted
 * category on that line's copy in result.transactions or records a failure with the prediction and
 * its confidence.
 */
#include "categorization/AutoCategorize.h"

#include "categorization/CategoryNames.h"
#include "categorization/FixedText.h"
#include "categorization/NaiveBayesCategorizer.h"

namespace categorization {

QString lowConfidenceReason(double confidence)
{
    // A confidence of 0.425 reads "Confidence too low (42.5% < 60%)"; the "60%" is fixed text, not
    // read from kApplyThreshold.
    return QStringLiteral("Confidence too low (") + fixedText(confidence * 100, 1) + QStringLiteral("% < 60%)");
}

QString notEnoughTrainingReason(int categorizedCount)
{
    return QStringLiteral("Need at least 5 categorized transactions to train model (currently have ") +
           QString::number(categorizedCount) + u')';
}

AutoCategorizeResult autoCategorizeByRules(const core::TransactionList& transactions, NaiveBayesCategorizer& model)
{
    AutoCategorizeResult result;
    // The result starts as a full copy, so its positions match `transactions` and the loop below
    // can write by index i.
    result.transactions = transactions;
    int categorizedLines = 0;
    for (const core::Transaction& t : transactions) {
        if (isCategorized(t)) {
            ++categorizedLines;
        }
    }
    result.trainingDataCount = categorizedLines;

    // The early return leaves `categorized` at 0 and gives every uncategorised line the same
    // reason with no prediction; with 4 categorised lines each reads "currently have 4".
    if (categorizedLines < kMinTrainingLines) {
        const QString reason = notEnoughTrainingReason(categorizedLines);
        for (const core::Transaction& t : transactions) {
            if (!isCategorized(t)) {
                result.failed.append({t, reason, std::nullopt, std::nullopt});
            }
        }
        result.skipped = static_cast<int>(result.failed.size());
        return result;
    }

    // Training takes only the categorised lines; the others would be skipped anyway.
    model.train(transactions);
    for (qsizetype i = 0; i < transactions.size(); ++i) {
        const core::Transaction& t = transactions.at(i);
        if (isCategorized(t)) {
            continue;
        }
        const CategoryPrediction prediction = model.predict(t.description());
        // The comparison is strict, so a confidence exactly at the threshold goes to the failed
        // list.
        if (prediction.confidence > kApplyThreshold) {
            result.transactions[i].setCategory(prediction.category);
            ++result.categorized;
        } else {
            result.failed.append(
                {t, lowConfidenceReason(prediction.confidence), prediction.category, prediction.confidence});
        }
    }
    // `skipped` is just the number of failed entries, counted after both branches.
    result.skipped = static_cast<int>(result.failed.size());
    return result;
}

AutoCategorizeResult autoCategorizeByRules(const core::TransactionList& transactions)
{
    // This pass trains the model that getRulesModel returns, not a private copy.
    return autoCategorizeByRules(transactions, getRulesModel());
}

} // namespace categorization
