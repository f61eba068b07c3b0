#pragma once

#include "categorization/CategoryPrediction.h"
#include "core/Transaction.h"

namespace categorization {

class NaiveBayesCategorizer;

// Trains `model` on the categorised lines of `transactions` and gives every uncategorised line whose
// prediction is confident enough (above 0.6) the predicted category. With fewer than 5 categorised
// lines nothing is categorised and the model is left as it was.
AutoCategorizeResult autoCategorizeByRules(const core::TransactionList& transactions, NaiveBayesCategorizer& model);
// The same on the shared rules model.
AutoCategorizeResult autoCategorizeByRules(const core::TransactionList& transactions);

// "Confidence too low (42.5% < 60%)"
QString lowConfidenceReason(double confidence);
// "Need at least 5 categorized transactions to train model (currently have 4)"
QString notEnoughTrainingReason(int categorizedCount);

} // namespace categorization
