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
    const std::optional<TopLevel> top = scanTopLevel(text);
    if (!top) {
        return core::Result<RulesFileContents>::failure(notJsonMessage(text));
    }
    RulesFileContents contents;
    std::string_view recordText = text;
    if (isVersion2(top->version)) {
        if (!top->naiveBayes) {
            contents.rules =
                core::Result<RulesModelExport>::failure(QStringLiteral("Invalid rules model: naiveBayes is missing"));
            return contents;
        }
        recordText = *top->naiveBayes;
    }
    // The text was checked above, so the record reader always gets JSON.
    if (auto record = readRulesModelExport(recordText)) {
        contents.rules = std::move(*record);
    } else {
        contents.rules = core::Result<RulesModelExport>::failure(notJsonMessage(recordText));
    }
    if (top->embeddingModel && top->embeddingModel->starts_with('{')) {
        Json model = Json::parse(*top->embeddingModel, nullptr, false);
        if (model.is_object() && model.contains("centroids") && !model["centroids"].is_null()) {
            contents.embeddingModel = std::move(model);
        }
    }
    return contents;
}

} // namespace categorization
