/*
 * Builds compact JSON text for model results by appending members in a fixed order, with strings
 * escaped by core::appendJsonString and numbers written by appendJsNumber. Lines go through the
 * transaction-list serialiser, so they match its stored form, and the batch result reuses
 * failedCategorizationJson, so a failure reads the same whether it is written alone or inside
 * "failed".
 */
#include "categorization/ResultJson.h"

#include "core/NumberText.h"
#include "core/TransactionJson.h"

namespace categorization {

namespace {
void appendTransaction(std::string& out, const core::Transaction& t)
{
    const std::string array = core::serializeTransactions(core::TransactionList{t});
    // Serialising a one-line list and dropping its first and last character leaves just that
    // line's object.
    out.append(array, 1, array.size() - 2); // the one object inside "[…]"
}
} // namespace

std::string predictionJson(const QString& description, const CategoryPrediction& prediction)
{
    std::string out = "{\"description\":";
    core::appendJsonString(out, description);
    out += ",\"category\":";
    core::appendJsonString(out, prediction.category);
    out += ",\"confidence\":";
    core::appendJsNumber(out, prediction.confidence);
    out += '}';
    return out;
}

std::string failedCategorizationJson(const FailedCategorization& failure)
{
    std::string out = "{\"transaction\":";
    appendTransaction(out, failure.transaction);
    out += ",\"reason\":";
    core::appendJsonString(out, failure.reason);
    // Both optional members are left out when unset, not written as null.
    if (failure.suggestedCategory) {
        out += ",\"suggestedCategory\":";
        core::appendJsonString(out, *failure.suggestedCategory);
    }
    if (failure.confidence) {
        out += ",\"confidence\":";
        core::appendJsNumber(out, *failure.confidence);
    }
    out += '}';
    return out;
}

std::string autoCategorizeResultJson(const AutoCategorizeResult& result)
{
    std::string out = "{\"transactions\":";
    out += core::serializeTransactions(result.transactions);
    out += ",\"categorized\":" + std::to_string(result.categorized);
    out += ",\"skipped\":" + std::to_string(result.skipped);
    out += ",\"failed\":[";
    // The flag puts a comma before every entry but the first.
    bool first = true;
    for (const FailedCategorization& failure : result.failed) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += failedCategorizationJson(failure);
    }
    out += "],\"trainingDataCount\":" + std::to_string(result.trainingDataCount) + '}';
    return out;
}

} // namespace categorization
