#include "core/TransactionJson.h"

#include "core/Instant.h"
#include "core/JsonScanner.h"
#include "core/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace core {

namespace {
constexpr char kHex[] = "0123456789abcdef";

QString stringFromView(std::string_view view)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Columns such as the category or the institution repeat across thousands of lines, and so do
// most descriptions (the same shops month after month); sharing one QString per distinct text
// saves both the conversions and the memory, which for a list of a million lines is most of the
// time it takes to read.
class TextPool
{
public:
    QString get(std::string_view raw)
    {
        if (m_looking) {
            if (auto it = m_texts.find(raw); it != m_texts.end()) {
                ++m_hits;
                return it->second;
            }
        }
        QString text = JsonScanner::unescape(raw);
        if (m_texts.size() < kMaxEntries) {
            m_texts.emplace(raw, text);
        } else if (m_looking && ++m_missesWhenFull == kMaxEntries) {
            // As many misses again after filling up, against few hits in all: a field whose values
            // hardly repeat would only pay for the lookups.
            m_looking = m_hits * 8 >= m_missesWhenFull;
        }
        return text;
    }

private:
    static constexpr size_t kMaxEntries = 8192;
    // Keys point into the text being read, which outlives the pool.
    std::unordered_map<std::string_view, QString> m_texts;
    bool m_looking = true;
    size_t m_hits = 0;
    size_t m_missesWhenFull = 0;
};

// Whether a field's values are worth pooling while a list is read.
bool isPooledField(Field field)
{
    return field == Field::Description || isRepeatingField(field);
}

using Kind = JsonScanner::Kind;

// Reads the elements of the stored array; a syntax error anywhere fails the whole text.
struct ElementReader
{
    JsonScanner& json;
    qint64 loadTimeMs;
    std::array<TextPool, kFieldCount> pools{};
    bool complete = true;
    bool dateAddedFilledIn = false;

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
        case Kind::Number: {
            // A number too large for a double reads as infinity; it keeps 0, as unreadable text does.
            const double amount = json.number().value_or(0);
            if (std::isfinite(amount)) {
                return amount;
            }
            complete = false;
            return 0;
        }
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
            return isPooledField(field) ? pools[static_cast<size_t>(field)].get(*raw) : JsonScanner::unescape(*raw);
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
            const std::optional<Field> field =
                plainKey ? fieldFromName(keyBody) : fieldFromName(JsonScanner::unescape(*rawKey).toStdString());
            if (!field) {
                // A member the record does not define (a damaged name such as "dateAdded#x") is kept
                // as it stands, but the record has not been read in full: the field it stood for
                // may be missing.
                const auto raw = json.skipValue();
                if (!raw) {
                    return std::nullopt;
                }
                complete = false;
                t.setExtra(JsonScanner::unescape(*rawKey),
                           QByteArray(raw->data(), static_cast<qsizetype>(raw->size())));
                continue;
            }
            switch (*field) {
            case Field::Date:
                // null reads as the epoch, as does text that names no instant.
                t.setDate(readInstant().value_or(0));
                break;
            case Field::DateAdded:
                // Missing, empty or null: the line was added now, as far as anyone knows.
                if (const auto added = readInstant(true)) {
                    t.setDateAdded(*added);
                } else {
                    t.setDateAdded(loadTimeMs);
                    dateAddedFilledIn = true;
                }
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
            dateAddedFilledIn = true;
        }
        return t;
    }
};

// Writes `text` as a JSON string literal at `p`, which has room for six bytes per UTF-16 unit
// plus two, as JavaScript's JSON.stringify escapes it; returns the end of what was written.
char* writeJsonString(char* p, const QString& text)
{
    *p++ = '"';
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = s + text.size();
    while (s < end) {
        const char16_t c = *s++;
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *p++ = static_cast<char>(c);
        } else if (c < 0x80) {
            *p++ = '\\';
            switch (c) {
            case '"':
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[(c >> 4) & 0xF];
                *p++ = kHex[c & 0xF];
            }
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (*s++ - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate stays representable as an escape.
            *p++ = '\\';
            *p++ = 'u';
            *p++ = kHex[(c >> 12) & 0xF];
            *p++ = kHex[(c >> 8) & 0xF];
            *p++ = kHex[(c >> 4) & 0xF];
            *p++ = kHex[c & 0xF];
        } else {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *p++ = '"';
    return p;
}

void appendString(ByteBuffer& out, const QString& text)
{
    out.commit(writeJsonString(out.grow(static_cast<size_t>(text.size()) * 6 + 2), text));
}
} // namespace

void appendJsonString(std::string& out, const QString& text)
{
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(text.size()) * 6 + 2);
    char* end = writeJsonString(out.data() + start, text);
    out.resize(static_cast<size_t>(end - out.data()));
}

void appendStoredRecord(ByteBuffer& out, const Transaction& t)
{
    // Kept from record to record: dates and amounts are written through it.
    thread_local std::string scratch;
    out.append('{');
    for (int i = 0; i < t.memberCount(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        const Transaction::Member m = t.member(i);
        if (!m.field) {
            const Transaction::Extra& extra = t.extras()[m.extraIndex];
            appendString(out, extra.name);
            out.append(':');
            out.append(std::string_view(extra.json.constData(), static_cast<size_t>(extra.json.size())));
            continue;
        }
        const QLatin1StringView name = fieldName(*m.field);
        out.append('"');
        out.append(std::string_view(name.data(), static_cast<size_t>(name.size())));
        out.append(std::string_view("\":"));
        switch (*m.field) {
        case Field::Date:
        case Field::DateAdded:
            scratch.clear();
            scratch += '"';
            appendIsoUtc(scratch, *m.field == Field::Date ? t.date() : t.dateAdded());
            scratch += '"';
            out.append(scratch);
            break;
        case Field::Amount:
            scratch.clear();
            appendJsNumber(scratch, t.amount());
            out.append(scratch);
            break;
        default:
            appendString(out, t.text(*m.field));
        }
    }
    out.append('}');
}

void serializeTransactions(const TransactionList& transactions, ByteBuffer& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(transactions.size()) * 360 + 2);
    out.append('[');
    bool firstRecord = true;
    for (const Transaction& t : transactions) {
        if (!firstRecord) {
            out.append(',');
        }
        firstRecord = false;
        appendStoredRecord(out, t);
    }
    out.append(']');
}

std::string serializeTransactions(const TransactionList& transactions)
{
    ByteBuffer out;
    serializeTransactions(transactions, out);
    return std::string(out.view());
}

Result<StoredTransactions> parseStoredTransactions(const QByteArray& text, qint64 loadTimeMs)
{
    return parseStoredTransactions(std::string_view(text.constData(), static_cast<size_t>(text.size())), loadTimeMs);
}

namespace {
// Reads the elements of the array whose opening bracket `json` has consumed (or, for the second
// half of a split text, whose first element starts the text), handing each record to `sink`.
// With `stopAt`, stops after the element that ends exactly there, and returns true in `stopped`;
// an element that runs past it means the split was not between elements, and the reading goes on
// to the end.
void readElements(JsonScanner& json, ElementReader& reader, StoredTransactions& result,
                  const std::function<void(Transaction&&)>& sink, size_t stopAt = std::string_view::npos,
                  bool* stopped = nullptr)
{
    bool first = true;
    while (json.nextElement(first)) {
        result.heldElements = true;
        if (json.peek() != Kind::Object) {
            // Not a record: leave it out, and let the caller keep the original text.
            reader.complete = false;
            if (!json.skipValue()) {
                break;
            }
        } else {
            json.consume('{');
            std::optional<Transaction> t = reader.read();
            if (!t) {
                break;
            }
            sink(std::move(*t));
        }
        if (json.position() >= stopAt) {
            if (json.position() == stopAt && stopped) {
                *stopped = true;
                return;
            }
            stopAt = std::string_view::npos;
        }
    }
}

Result<StoredTransactions> finishReading(JsonScanner& json, const ElementReader& reader, StoredTransactions result)
{
    if (json.failed() || !json.atEnd()) {
        return Result<StoredTransactions>::failure(QStringLiteral("the stored text is not valid JSON"));
    }
    result.complete = reader.complete;
    result.dateAddedFilledIn = reader.dateAddedFilledIn;
    return result;
}

const QString kNotAnArray = QStringLiteral("the stored text is not a JSON array");

// Consumes the opening bracket of the stored array; false when the text is not an array.
bool openArray(JsonScanner& json)
{
    return json.peek() == Kind::Array && json.consume('[');
}

// Where a text can be cut between two records, near its middle: the offset just past a record's
// closing brace that a comma and the next record's opening follow. The text between records holds
// no blanks in the stored form, so "},{\"" is the mark; it can also end a string whose text ends
// in "},{", which the first half's reading finds out.
std::optional<size_t> recordBoundaryNearMiddle(std::string_view text)
{
    const size_t at = text.find(std::string_view("},{\""), text.size() / 2);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return at + 1;
}
} // namespace

Result<StoredTransactions> parseStoredTransactions(std::string_view text, qint64 loadTimeMs)
{
    return parseStoredTransactions(text, loadTimeMs, kTwoThreadsFromBytes);
}

Result<StoredTransactions> parseStoredTransactions(std::string_view text, qint64 loadTimeMs, size_t twoThreadsFromBytes)
{
    using R = Result<StoredTransactions>;
    JsonScanner json(text);
    if (!openArray(json)) {
        return R::failure(kNotAnArray);
    }
    StoredTransactions result;
    ElementReader reader{json, loadTimeMs};
    TransactionList& list = result.transactions;
    const auto keep = [&list](Transaction&& t) { list.append(std::move(t)); };

    const std::optional<size_t> cut = text.size() >= twoThreadsFromBytes && std::thread::hardware_concurrency() > 1
                                          ? recordBoundaryNearMiddle(text)
                                          : std::nullopt;
    if (!cut) {
        readElements(json, reader, result, keep);
        return finishReading(json, reader, std::move(result));
    }

    // The second half is read on a thread of its own from the record after the cut, while this
    // one reads up to the cut; a cut that turns out not to be between records costs the second
    // reading only.
    const std::string_view secondText = text.substr(*cut + 1);
    JsonScanner secondJson(secondText);
    ElementReader secondReader{secondJson, loadTimeMs};
    StoredTransactions second;
    TransactionList& secondList = second.transactions;
    std::thread secondThread([&] {
        readElements(secondJson, secondReader, second,
                     [&secondList](Transaction&& t) { secondList.append(std::move(t)); });
    });
    bool stopped = false;
    readElements(json, reader, result, keep, *cut, &stopped);
    secondThread.join();
    if (!stopped) {
        return finishReading(json, reader, std::move(result));
    }
    if (!json.consume(',')) {
        return R::failure(QStringLiteral("the stored text is not valid JSON"));
    }
    auto rest = finishReading(secondJson, secondReader, std::move(second));
    if (!rest) {
        return rest;
    }
    list.append(std::move(rest.value().transactions));
    result.heldElements = true;
    result.complete = reader.complete && rest->complete;
    result.dateAddedFilledIn = reader.dateAddedFilledIn || rest->dateAddedFilledIn;
    return result;
}

Result<StoredTransactions> parseStoredTransactions(std::string_view text, qint64 loadTimeMs,
                                                   const std::function<void(Transaction&&)>& sink)
{
    JsonScanner json(text);
    if (!openArray(json)) {
        return Result<StoredTransactions>::failure(kNotAnArray);
    }
    StoredTransactions result;
    ElementReader reader{json, loadTimeMs};
    readElements(json, reader, result, sink);
    return finishReading(json, reader, std::move(result));
}

} // namespace core
