/*
 * Converts the rules model record to and from nlohmann ordered_json, whose objects keep insertion
 * order, so category and token order survive a round trip. The reader checks that the two required
 * objects are present and then that they are objects. It copies entries in the file's key order
 * and rejects any count that is not a whole number from 0 to 2^53 - 1. vocabulary and
 * totalDocuments are optional. Every failure message starts with "Invalid rules model: ".
 */
#include "categorization/RulesModelExport.h"

#include <cmath>
#include <optional>

namespace categorization {

namespace {
using Json = nlohmann::ordered_json;

// Counts beyond this cannot be told apart as doubles, which the score arithmetic uses.
constexpr qint64 kMaxCount = 9007199254740991; // 2^53 - 1

// The library stores a parsed number as unsigned, signed or float, so each kind is checked. For
// example, 3.0 gives 3, while 3.5, -1, NaN, a string or 2^53 gives nullopt.
std::optional<qint64> readCount(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(kMaxCount) ? std::optional<qint64>(static_cast<qint64>(n))
                                                          : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= 0 && n <= kMaxCount ? std::optional<qint64>(n) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The range is checked before the cast, so the conversion never sees a value outside
        // qint64, and floor(d) == d rejects fractions.
        if (std::isfinite(d) && d >= 0 && d <= static_cast<double>(kMaxCount) && std::floor(d) == d) {
            return static_cast<qint64>(d);
        }
    }
    return std::nullopt;
}

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

core::Result<RulesModelExport> invalid(const QString& what)
{
    return core::Result<RulesModelExport>::failure(QStringLiteral("Invalid rules model: ") + what);
}

// The member `key`, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}
} // namespace

nlohmann::ordered_json toJson(const RulesModelExport& record)
{
    Json json = Json::object();
    Json wordCounts = Json::object();
    for (const auto& entry : record.categoryWordCounts) {
        Json tokens = Json::object();
        for (const auto& token : entry.tokens) {
            // Assigning to a key already present keeps its first position and takes the later
            // count.
            tokens[token.token] = token.count;
        }
        wordCounts[entry.category.toStdString()] = std::move(tokens);
    }
    json["categoryWordCounts"] = std::move(wordCounts);
    Json counts = Json::object();
    for (const auto& entry : record.categoryCounts) {
        counts[entry.category.toStdString()] = entry.count;
    }
    json["categoryCounts"] = std::move(counts);
    Json vocabulary = Json::array();
    for (const auto& token : record.vocabulary) {
        vocabulary.push_back(token);
    }
    json["vocabulary"] = std::move(vocabulary);
    json["totalDocuments"] = record.totalDocuments;
    json["exportedAt"] = record.exportedAt.toStdString();
    json["version"] = record.version.toStdString();
    return json;
}

core::Result<RulesModelExport> rulesModelExportFromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) {
        return invalid(QStringLiteral("not a JSON object"));
    }
    // Absence is checked for both members before either one's type, so a missing member is
    // reported ahead of a wrongly typed one.
    const Json* wordCounts = member(json, "categoryWordCounts");
    if (!wordCounts) {
        return invalid(QStringLiteral("categoryWordCounts is missing"));
    }
    const Json* counts = member(json, "categoryCounts");
    if (!counts) {
        return invalid(QStringLiteral("categoryCounts is missing"));
    }
    if (!wordCounts->is_object()) {
        return invalid(QStringLiteral("categoryWordCounts is not an object"));
    }
    if (!counts->is_object()) {
        return invalid(QStringLiteral("categoryCounts is not an object"));
    }

    RulesModelExport record;
    // This reader never takes exportedAt or version from the JSON, so both are emptied rather than
    // left at whatever the record type starts them with.
    record.exportedAt.clear();
    record.version.clear();
    record.categoryWordCounts.reserve(wordCounts->size());
    // items() walks keys in file order, which the model later uses to break equal scores.
    for (const auto& [category, tokens] : wordCounts->items()) {
        const QString name = fromUtf8(category);
        if (!tokens.is_object()) {
            return invalid(QStringLiteral("categoryWordCounts of \"%1\" is not an object").arg(name));
        }
        RulesModelExport::CategoryWords entry;
        entry.category = name;
        entry.tokens.reserve(tokens.size());
        for (const auto& [token, count] : tokens.items()) {
            const auto n = readCount(count);
            if (!n) {
                return invalid(QStringLiteral("count of \"%1\" in category \"%2\" is not a whole number of 0 or more")
                                   .arg(fromUtf8(token), name));
            }
            // The token name stays as its raw UTF-8 std::string, and only names used in messages
            // are converted to QString.
            entry.tokens.push_back({token, *n});
        }
        record.categoryWordCounts.push_back(std::move(entry));
    }
    record.categoryCounts.reserve(counts->size());
    for (const auto& [category, count] : counts->items()) {
        const auto n = readCount(count);
        if (!n) {
            return invalid(
                QStringLiteral("categoryCounts of \"%1\" is not a whole number of 0 or more").arg(fromUtf8(category)));
        }
        record.categoryCounts.push_back({fromUtf8(category), *n});
    }
    if (const Json* vocabulary = member(json, "vocabulary")) {
        if (!vocabulary->is_array()) {
            return invalid(QStringLiteral("vocabulary is not an array"));
        }
        record.vocabulary.reserve(vocabulary->size());
        for (const Json& token : *vocabulary) {
            if (!token.is_string()) {
                return invalid(QStringLiteral("vocabulary holds something other than text"));
            }
            record.vocabulary.push_back(token.get<std::string>());
        }
    }
    // When absent or null, totalDocuments keeps the value the record type gives it, and is not
    // derived from the category counts.
    if (const Json* total = member(json, "totalDocuments")) {
        const auto n = readCount(*total);
        if (!n) {
            return invalid(QStringLiteral("totalDocuments is not a whole number of 0 or more"));
        }
        record.totalDocuments = *n;
    }
    return record;
}

} // namespace categorization
