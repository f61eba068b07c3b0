#pragma once

#include "core/Result.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace categorization {

// The rules model as it is written to rules files and backups. Every list keeps the model's order:
// the order of `categoryCounts` decides ties when predicting, so it must survive a round trip.
struct RulesModelExport
{
    struct TokenCount
    {
        std::string token; // UTF-8
        qint64 count = 0;
        bool operator==(const TokenCount&) const = default;
    };
    struct CategoryWords
    {
        QString category;
        std::vector<TokenCount> tokens; // in order of first count
        bool operator==(const CategoryWords&) const = default;
    };
    struct CategoryCount
    {
        QString category;
        qint64 count = 0;
        bool operator==(const CategoryCount&) const = default;
    };

    std::vector<CategoryWords> categoryWordCounts;
    std::vector<CategoryCount> categoryCounts;
    std::vector<std::string> vocabulary; // in order of first appearance
    qint64 totalDocuments = 0;
    QString exportedAt; // ISO 8601 UTC with milliseconds; not read on import
    QString version = QStringLiteral("1.0");

    bool operator==(const RulesModelExport&) const = default;
};

// The JSON object, members in the order categoryWordCounts, categoryCounts, vocabulary,
// totalDocuments, exportedAt, version.
nlohmann::ordered_json toJson(const RulesModelExport& record);

// Reads the members the model needs, in the object's own key order. `categoryWordCounts` and
// `categoryCounts` must be objects of whole counts of 0 or more; an absent or null `vocabulary` is
// empty and an absent or null `totalDocuments` is 0. `version`, `exportedAt` and unknown members are
// not read. Fails with a message naming the member that is wrong.
core::Result<RulesModelExport> rulesModelExportFromJson(const nlohmann::ordered_json& json);

} // namespace categorization
