#pragma once

#include "categorization/RulesModelExport.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "core/Result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace categorization {

// The file that carries both learning models, "categorization-rules.json".
inline constexpr auto kRulesFileVersion = "2.0";
inline constexpr QLatin1StringView kRulesFileName{"categorization-rules.json"};

// The file's JSON text with two-space indentation, members in the order version, exportedAt,
// naiveBayes, embeddingModel; the last only when there is a classifier record.
std::string writeRulesFile(const RulesModelExport& rules, const std::optional<nlohmann::ordered_json>& embeddingModel,
                           qint64 exportedAtMs);

// What an imported file holds, every part read and checked: each can be loaded as it is.
struct RulesFileContents
{
    // The rules record: the `naiveBayes` member of a "2.0" file, else the whole object (the form of
    // the rules backups).
    RulesModelExport rules;
    // The classifier record of the `embeddingModel` member, when it is an object that has
    // `centroids`.
    std::optional<embedding::EmbeddingModelExport> embeddingModel;
};

// Reads the text of a rules file and checks all of it, so that an import can load every part or
// none. Fails with the JSON parser's own message when the text is not JSON, else with the reason
// the rules record, or the classifier record, cannot be loaded.
core::Result<RulesFileContents> readRulesFile(std::string_view text);

} // namespace categorization
