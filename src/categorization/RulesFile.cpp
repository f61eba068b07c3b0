#include "categorization/RulesFile.h"

#include "categorization/RulesModelReader.h"
#include "core/Instant.h"
#include "core/JsonScanner.h"

namespace categorization {

namespace {
using Json = nlohmann::ordered_json;

// The members of the top-level object this reader looks at, as raw JSON text. A name given twice
// counts with its last value, as JSON.parse reads it.
struct TopLevel
{
    bool isObject = false;
    std::optional<std::string_view> version;
    std::optional<std::string_view> naiveBayes;
    std::optional<std::string_view> embeddingModel;
};

std::optional<TopLevel> scanTopLevel(std::string_view text)
{
    core::JsonScanner json(text);
    TopLevel top;
    if (json.peek() != core::JsonScanner::Kind::Object) {
        if (!json.skipValue() || !json.atEnd()) {
            return std::nullopt;
        }
        return top;
    }
    top.isObject = true;
    json.consume('{');
    bool first = true;
    while (json.nextMember(first)) {
        const auto rawKey = json.rawString();
        if (!rawKey || !json.consume(':')) {
            return std::nullopt;
        }
        const auto value = json.skipValue();
        if (!value) {
            return std::nullopt;
        }
        const QString key = core::JsonScanner::unescape(*rawKey);
        if (key == QLatin1StringView("version")) {
            top.version = value;
        } else if (key == QLatin1StringView("naiveBayes")) {
            top.naiveBayes = value;
        } else if (key == QLatin1StringView("embeddingModel")) {
            top.embeddingModel = value;
        }
    }
    if (json.failed() || !json.atEnd()) {
        return std::nullopt;
    }
    return top;
}

// The parser's own account of why `text` is not JSON, without the library's error code.
QString notJsonMessage(std::string_view text)
{
    try {
        [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        std::string_view message = e.what();
        if (message.starts_with('[')) {
            if (const size_t close = message.find("] "); close != std::string_view::npos) {
                message.remove_prefix(close + 2);
            }
        }
        return QString::fromUtf8(message.data(), qsizetype(message.size()));
    }
    return QStringLiteral("the file is not valid JSON");
}

bool isVersion2(std::optional<std::string_view> raw)
{
    return raw && raw->starts_with('"') && core::JsonScanner::unescape(*raw) == QLatin1StringView(kRulesFileVersion);
}
} // namespace

std::string writeRulesFile(const RulesModelExport& rules, const std::optional<Json>& embeddingModel,
                           qint64 exportedAtMs)
{
    Json file = Json::object();
    file["version"] = kRulesFileVersion;
    file["exportedAt"] = core::formatIsoUtc(exportedAtMs).toStdString();
    file["naiveBayes"] = toJson(rules);
    if (embeddingModel) {
        file["embeddingModel"] = *embeddingModel;
    }
    return file.dump(2, ' ', false, Json::error_handler_t::replace);
}

core::Result<RulesFileContents> readRulesFile(std::string_view text)
{
    using R = core::Result<RulesFileContents>;
    const std::optional<TopLevel> top = scanTopLevel(text);
    if (!top) {
        return R::failure(notJsonMessage(text));
    }
    std::string_view recordText = text;
    if (isVersion2(top->version)) {
        if (!top->naiveBayes) {
            return R::failure(QStringLiteral("Invalid rules model: naiveBayes is missing"));
        }
        recordText = *top->naiveBayes;
    }
    // The text was checked above, so the record reader always gets JSON.
    auto record = readRulesModelExport(recordText);
    if (!record) {
        return R::failure(notJsonMessage(recordText));
    }
    if (!*record) {
        return R::failure(record->error());
    }
    RulesFileContents contents;
    contents.rules = std::move(record->value());
    // A classifier part that is there but damaged fails the whole file: loading the rules alone
    // would leave the user with half of what they chose, under a message that says nothing was.
    if (top->embeddingModel && top->embeddingModel->starts_with('{')) {
        const Json model = Json::parse(*top->embeddingModel, nullptr, false);
        if (model.is_object() && model.contains("centroids") && !model.at("centroids").is_null()) {
            auto classifier = embedding::embeddingModelExportFromJson(model);
            if (!classifier) {
                return R::failure(classifier.error());
            }
            contents.embeddingModel = std::move(classifier.value());
        }
    }
    return contents;
}

} // namespace categorization
