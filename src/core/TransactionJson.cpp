#include "core/TransactionJson.h"

#include "core/Instant.h"
#include "core/NumberText.h"

#include "core/JsonScanner.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace core {

namespace {
constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char16_t unit)
{
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

QString stringFromView(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Columns such as the category or the institution repeat across thousands of lines; sharing
// one QString per distinct text saves both the conversions and the memory.
class TextPool
{
public:
    QString get(std::string_view raw)
    {
        if (auto it = m_texts.find(raw); it != m_texts.end()) {
            return it->second;
        }
        QString text = JsonScanner::unescape(raw);
        if (m_texts.size() < kMaxEntries) {
            m_texts.emplace(raw, text);
        }
        return text;
    }

private:
    static constexpr size_t kMaxEntries = 8192;
    // Keys point into the text being read, which outlives the pool.
    std::unordered_map<std::string_view, QString> m_texts;
};

bool pooled(Field field)
{
    switch (field) {
    case Field::Category:
    case Field::Account:
    case Field::AccountNumber:
    case Field::Institution:
    case Field::Month:
    case Field::Week:
    case Field::AccountDescription:
        return true;
    default:
        return false;
    }
}

using Kind = JsonScanner::Kind;

// Reads the elements of the stored array; a syntax error anywhere fails the whole text.
struct ElementReader
{
    JsonScanner& json;
    qint64 loadTimeMs;
    TextPool pool;
    bool complete = true;

    std::optional<qint64> readInstant(bool emptyTextIsMissing = false)
    {
        switch (json.peek()) {
        case Kind::String: {
            const auto raw = json.rawString();
            if (!raw) {
                return std::nullopt;
            }
            const std::string_view body = raw->substr(1, raw->size() - 2);
            if (body.empty() && emptyTextIsMissing) {
                return std::nullopt;
            }
            std::optional<qint64> ms;
            if (body.find('\\') == std::string_view::npos) {
                ms = parseIsoInstant(body);
            } else {
                ms = parseIsoInstant(JsonScanner::unescape(*raw).toStdString());
            }
            complete = complete && ms.has_value();
            return ms;
        }
        case Kind::Number: {
            const auto ms = json.number();
            if (ms && std::isfinite(*ms) && std::abs(*ms) <= static_cast<double>(kMaxInstantMs)) {
                return static_cast<qint64>(std::trunc(*ms));
            }
            complete = false;
            return std::nullopt;
        }
        case Kind::Null:
            json.skipValue();
            return std::nullopt;
        default:
            complete = false;
            json.skipValue();
            return std::nullopt;
        }
    }

    double readAmount()
    {
        switch (json.peek()) {
        case Kind::Number:
            return json.number().value_or(0);
        case Kind::String: {
            const auto raw = json.rawString();
            const std::string_view text = raw ? raw->substr(1, raw->size() - 2) : std::string_view();
            double amount = 0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), amount);
            if (raw && res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(amount)) {
                return amount;
            }
            complete = false;
            return 0;
        }
        default:
            complete = false;
            json.skipValue();
            return 0;
        }
    }

    QString readText(Field field)
    {
        switch (json.peek()) {
        case Kind::String: {
            const auto raw = json.rawString();
            if (!raw) {
                return {};
            }
            return pooled(field) ? pool.get(*raw) : JsonScanner::unescape(*raw);
        }
        case Kind::Null:
            json.skipValue();
            return {};
        default: {
            // A number or flag where text belongs: keep its JSON text.
            const auto raw = json.skipValue();
            return raw ? stringFromView(*raw) : QString();
        }
        }
    }

    std::optional<Transaction> read()
    {
        Transaction t;
        bool first = true;
        while (json.nextMember(first)) {
            const auto rawKey = json.rawString();
            if (!rawKey || !json.consume(':')) {
                return std::nullopt;
            }
            const std::string_view keyBody = rawKey->substr(1, rawKey->size() - 2);
            const bool plainKey = keyBody.find('\\') == std::string_view::npos;
            const std::optional<Field> field = plainKey ? fieldFromName(keyBody) : std::nullopt;
            if (!field) {
                const auto raw = json.skipValue();
                if (!raw) {
                    return std::nullopt;
                }
                t.setExtra(JsonScanner::unescape(*rawKey), QByteArray(raw->data(), static_cast<qsizetype>(raw->size())));
                continue;
            }
            switch (*field) {
            case Field::Date:
                // null reads as the epoch, as does text that names no instant.
                t.setDate(readInstant().value_or(0));
                break;
            case Field::DateAdded:
                // Missing, empty or null: the line was added now, as far as anyone knows.
                t.setDateAdded(readInstant(true).value_or(loadTimeMs));
                break;
            case Field::Amount:
                t.setAmount(readAmount());
                break;
            default:
                t.setText(*field, readText(*field));
                break;
            }
            if (json.failed()) {
                return std::nullopt;
            }
        }
        if (json.failed()) {
            return std::nullopt;
        }
        if (!t.has(Field::Date)) {
            t.setDate(0);
        }
        if (!t.has(Field::DateAdded)) {
            t.setDateAdded(loadTimeMs);
        }
        return t;
    }
};
} // namespace

void appendJsonString(std::string& out, const QString& text)
{
    out += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    appendUnicodeEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (*p++ - 0xDC00);
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUnicodeEscape(out, c); // a lone surrogate stays representable
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out += '"';
}

std::string serializeTransactions(const TransactionList& transactions)
{
    std::string out;
    out.reserve(static_cast<size_t>(transactions.size()) * 320 + 2);
    out += '[';
    bool firstRecord = true;
    for (const Transaction& t : transactions) {
        if (!firstRecord) {
            out += ',';
        }
        firstRecord = false;
        out += '{';
        for (int i = 0; i < t.memberCount(); ++i) {
            if (i > 0) {
                out += ',';
            }
            const Transaction::Member m = t.member(i);
            if (!m.field) {
                const Transaction::Extra& extra = t.extras()[m.extraIndex];
                appendJsonString(out, extra.name);
                out += ':';
                out.append(extra.json.constData(), static_cast<size_t>(extra.json.size()));
                continue;
            }
            out += '"';
            const QLatin1StringView name = fieldName(*m.field);
            out.append(name.data(), static_cast<size_t>(name.size()));
            out += "\":";
            switch (*m.field) {
            case Field::Date:
            case Field::DateAdded:
                out += '"';
                appendIsoUtc(out, *m.field == Field::Date ? t.date() : t.dateAdded());
                out += '"';
                break;
            case Field::Amount:
                if (std::isfinite(t.amount())) {
                    appendJsNumber(out, t.amount());
                } else {
                    out += "null";
                }
                break;
            default:
                appendJsonString(out, t.text(*m.field));
            }
        }
        out += '}';
    }
    out += ']';
    return out;
}

Result<StoredTransactions> parseStoredTransactions(const QByteArray& text, qint64 loadTimeMs)
{
    using R = Result<StoredTransactions>;
    JsonScanner json(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (json.peek() != Kind::Array) {
        return R::failure(QStringLiteral("the stored text is not a JSON array"));
    }
    json.consume('[');
    StoredTransactions result;
    ElementReader reader{json, loadTimeMs, {}, true};
    bool first = true;
    while (json.nextElement(first)) {
        if (json.peek() != Kind::Object) {
            // Not a record: leave it out, and let the caller keep the original text.
            reader.complete = false;
            if (!json.skipValue()) {
                break;
            }
            continue;
        }
        json.consume('{');
        std::optional<Transaction> t = reader.read();
        if (!t) {
            break;
        }
        result.transactions.append(std::move(*t));
    }
    if (json.failed() || !json.atEnd()) {
        return R::failure(QStringLiteral("the stored text is not valid JSON"));
    }
    result.complete = reader.complete;
    return result;
}

} // namespace core
