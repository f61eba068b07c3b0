#pragma once

#include "categorization/CategoryPrediction.h"

#include <QString>

#include <string>

namespace categorization {

// Compact JSON forms of the model results, for tools that print them. Lines are in their stored form,
// numbers as JavaScript writes them.

// {"description":D,"category":C,"confidence":X}
std::string predictionJson(const QString& description, const CategoryPrediction& prediction);

// {"transactions":[…],"categorized":n,"skipped":n,"failed":[…],"trainingDataCount":n}; each failed
// entry is {"transaction":{…},"reason":R} followed by "suggestedCategory" and "confidence" when a
// prediction was made.
std::string autoCategorizeResultJson(const AutoCategorizeResult& result);
// One entry of "failed", for output written as it is produced.
std::string failedCategorizationJson(const FailedCategorization& failure);

} // namespace categorization
