/*
 * Parses a rules record from JSON text in one streaming pass, without building a JSON tree. The
 * parser feeds events to RecordHandler, which tracks its position with a stack of entered
 * containers and a current slot. It copies the four members the model reads into named lists and
 * shapes, and walks over every other value by counting nesting depth. Once the text has parsed,
 * recordFrom checks what was collected in a fixed order and builds the RulesModelExport, or a
 * failure whose message starts "Invalid rules model: ". Text that is not JSON gives nothing.
 */
#include "categorization/RulesModelReader.h"

#include <cmath>
#include <optional>
#include <unordered_map>

namespace categorization {

namespace {
// Counts beyond this cannot be told apart as doubles, which the score arithmetic uses.
constexpr qint64 kMaxCount = 9007199254740991; // 2^53 - 1

// A count as read; nothing when the value is not a whole number of 0 or more.
using Count = std::optional<qint64>;

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// What a member's value was, as far as the checks care.
enum class Shape { Absent, Null, Object, Array, Other };

// An object of names, in the order each name first appears. A name given again replaces the
// earlier value in its first place, as an ordered JSON object reads it; the index keeps that linear.
template <typename Value> class NamedValues
{
public:
    // Returns the value for `name`, reset to Value{}: a new name is appended and a repeated one
    // keeps its first position. Example: keys a, b, a give entries a then b, with a holding what
    // the third value writes. The reference points into the vector, so it stays valid only until
    // the next set or clear on this object.
    Value& set(std::string name)
    {
        // The vector's size before appending is the new entry's position; `name` is moved into the
        // entry only after the index has taken its copy.
        const auto [it, added] = m_index.try_emplace(name, m_entries.size());
        if (added) {
            m_entries.emplace_back(std::move(name), Value{});
        } else {
            m_entries[it->second].second = Value{};
        }
        return m_entries[it->second].second;
    }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    const std::vector<std::pair<std::string, Value>>& entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, Value>> m_entries;
    std::unordered_map<std::string, size_t> m_index;
};

// One category's value inside categoryWordCounts. isObject stays false unless that value opened as
// an object, which recordFrom requires.
struct CategoryTokens
{
    bool isObject = false;
    NamedValues<Count> tokens;
};

// Builds the record's parts from parse events in one pass. Only the members the model reads are
// kept; everything else is walked over.
class RecordHandler final : public nlohmann::json_sax<nlohmann::json>
{
public:
    // Where the next value goes.
    enum class Slot {
        Top,           // the whole text
        TopMember,     // a member of the record
        Ignored,       // a member the model does not read
        WordCounts,    // categoryWordCounts' value
        CategoryWords, // one category's value inside categoryWordCounts
        Token,         // one token's count inside a category
        Counts,        // categoryCounts' value
        CategoryCount, // one count inside categoryCounts
        Vocabulary,    // vocabulary's value
        VocabularyItem,
        Total, // totalDocuments' value
    };

    bool topIsObject = false;
    // Each member's shape and list reflect its last occurrence, since a repeated top-level member
    // clears its list when its new value starts. A shape left Absent means the member never
    // appeared.
    Shape wordCountsShape = Shape::Absent;
    NamedValues<CategoryTokens> wordCounts;
    Shape countsShape = Shape::Absent;
    NamedValues<Count> counts;
    Shape vocabularyShape = Shape::Absent;
    // Restarts as true each time a vocabulary array opens; any element that is not a string clears
    // it.
    bool vocabularyAllText = true;
    std::vector<std::string> vocabulary;
    Shape totalShape = Shape::Absent;
    Count total;

    bool null() override { return scalar(Shape::Null, std::nullopt, nullptr); }
    bool boolean(bool) override { return scalar(Shape::Other, std::nullopt, nullptr); }
    // Only integers from 0 to kMaxCount become a Count, and the same holds for unsigned integers
    // below. Values such as -1 or 2^53 become nullopt, which recordFrom rejects if they landed in
    // a count slot.
    bool number_integer(number_integer_t n) override
    {
        return scalar(Shape::Other, n >= 0 && n <= kMaxCount ? Count(n) : std::nullopt, nullptr);
    }
    bool number_unsigned(number_unsigned_t n) override
    {
        return scalar(Shape::Other,
                      n <= static_cast<std::uint64_t>(kMaxCount) ? Count(static_cast<qint64>(n)) : std::nullopt,
                      nullptr);
    }
    // A float counts only when it is finite, non-negative, within range and whole: 3.0 gives 3,
    // while 2.5, -0.5 and 1e16 give nothing.
    bool number_float(number_float_t d, const string_t&) override
    {
        const bool whole = std::isfinite(d) && d >= 0 && d <= static_cast<double>(kMaxCount) && std::floor(d) == d;
        return scalar(Shape::Other, whole ? Count(static_cast<qint64>(d)) : std::nullopt, nullptr);
    }
    // Only string events pass their text, so only they can become vocabulary entries.
    bool string(string_t& s) override { return scalar(Shape::Other, std::nullopt, &s); }
    bool binary(binary_t&) override { return scalar(Shape::Other, std::nullopt, nullptr); }

    bool start_object(std::size_t) override { return open(Shape::Object); }
    bool start_array(std::size_t) override { return open(Shape::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // A key picks the slot of the value that follows it. At the top it selects a member; inside
    // categoryWordCounts it creates or resets a category; inside a category it does the same for a
    // token count; inside categoryCounts for a category count. m_category and m_count are aimed
    // here, before their value arrives.
    bool key(string_t& name) override
    {
        if (m_skipDepth > 0) {
            return true;
        }
        // m_stack.back() is the innermost container being read. Keys inside skipped values return
        // above, so they never change the slot.
        switch (m_stack.back()) {
        case Slot::TopMember:
            m_slot = topMemberSlot(name);
            break;
        case Slot::WordCounts:
            m_category = &wordCounts.set(std::move(name));
            m_slot = Slot::CategoryWords;
            break;
        case Slot::CategoryWords:
            m_count = &m_category->tokens.set(std::move(name));
            m_slot = Slot::Token;
            break;
        case Slot::Counts:
            m_count = &counts.set(std::move(name));
            m_slot = Slot::CategoryCount;
            break;
        default:
            break;
        }
        return true;
    }

    // Returning false makes sax_parse stop and report failure, which readRulesModelExport turns
    // into nothing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Any other name, version and exportedAt included, maps to Ignored, so its value is walked
    // over.
    static Slot topMemberSlot(const std::string& name)
    {
        if (name == "categoryWordCounts") {
            return Slot::WordCounts;
        }
        if (name == "categoryCounts") {
            return Slot::Counts;
        }
        if (name == "vocabulary") {
            return Slot::Vocabulary;
        }
        if (name == "totalDocuments") {
            return Slot::Total;
        }
        return Slot::Ignored;
    }

    // A value that holds no other values.
    bool scalar(Shape shape, Count count, string_t* text)
    {
        // A scalar placed directly in a member slot records that member's shape and empties its
        // list. So `"categoryCounts": 5` ends as Shape::Other and fails later. In a count slot the
        // scalar stores its Count, which is nullopt for anything but a whole number.
        if (m_skipDepth > 0) {
            return true;
        }
        switch (m_slot) {
        case Slot::WordCounts:
            wordCountsShape = shape;
            wordCounts.clear();
            break;
        case Slot::CategoryWords:
            m_category->isObject = false;
            break;
        case Slot::Token:
        case Slot::CategoryCount:
            *m_count = count;
            break;
        case Slot::Counts:
            countsShape = shape;
            counts.clear();
            break;
        case Slot::Vocabulary:
            vocabularyShape = shape;
            vocabulary.clear();
            break;
        case Slot::VocabularyItem:
            // Strings are moved into the vocabulary; any other scalar, null included, only marks
            // the array as not all text.
            if (text) {
                vocabulary.push_back(std::move(*text));
            } else {
                vocabularyAllText = false;
            }
            break;
        case Slot::Total:
            // A null total leaves Shape::Null, which recordFrom treats as absent, so
            // totalDocuments becomes 0.
            totalShape = shape;
            total = count;
            break;
        default:
            break;
        }
        return true;
    }

    // The start of an object or array: either a container the record is read from, or a value
    // walked over whole.
    bool open(Shape shape)
    {
        // Inside a skipped value only the depth changes; the matching close brings it back down.
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        std::optional<Slot> inside;
        switch (m_slot) {
        case Slot::Top:
            // A top-level array or scalar leaves topIsObject false and is skipped whole;
            // recordFrom then reports "not a JSON object".
            topIsObject = shape == Shape::Object;
            if (topIsObject) {
                inside = Slot::TopMember;
            }
            break;
        case Slot::WordCounts:
            wordCountsShape = shape;
            wordCounts.clear();
            if (shape == Shape::Object) {
                inside = Slot::WordCounts;
            }
            break;
        case Slot::CategoryWords:
            m_category->isObject = shape == Shape::Object;
            if (shape == Shape::Object) {
                inside = Slot::CategoryWords;
            }
            break;
        // An array or object where a count belongs makes that count nullopt and is skipped, so it
        // fails as not a whole number.
        case Slot::Token:
        case Slot::CategoryCount:
            *m_count = std::nullopt;
            break;
        case Slot::Counts:
            countsShape = shape;
            counts.clear();
            if (shape == Shape::Object) {
                inside = Slot::Counts;
            }
            break;
        case Slot::Vocabulary:
            vocabularyShape = shape;
            vocabulary.clear();
            vocabularyAllText = true;
            // Only an array is entered. A vocabulary given as an object is skipped and fails later
            // as not an array.
            if (shape == Shape::Array) {
                inside = Slot::Vocabulary;
            }
            break;
        case Slot::VocabularyItem:
            // A nested array or object inside the vocabulary is not text; it is skipped whole.
            vocabularyAllText = false;
            break;
        case Slot::Total:
            totalShape = shape;
            total = std::nullopt;
            break;
        default:
            break;
        }
        // A container that is not entered is walked over. Depth starts at 1 here, rises with each
        // nested open and falls with each close, so the parent's slot is untouched until the
        // container ends.
        if (!inside) {
            m_skipDepth = 1;
            return true;
        }
        m_stack.push_back(*inside);
        // An array's elements come without keys: the slot of each is known now.
        m_slot = *inside == Slot::Vocabulary ? Slot::VocabularyItem : Slot::Ignored;
        return true;
    }

    bool close()
    {
        // Lowers the depth while skipping. When it reaches 0 the skipped value has ended, and
        // restoreSlot readies the next vocabulary element if that value was one.
        if (m_skipDepth > 0) {
            --m_skipDepth;
            restoreSlot();
            return true;
        }
        // Otherwise the container being read has ended and its slot leaves the stack. For the top
        // object this leaves only Top.
        m_stack.pop_back();
        restoreSlot();
        return true;
    }

    // After a value has ended, the next one in the same container goes where its siblings went.
    void restoreSlot()
    {
        // Only array elements need this, because in objects the next key sets the slot. Example:
        // in ["a", [1], "b"] the inner array is skipped, its close returns depth to 0, and "b" is
        // read as VocabularyItem again.
        if (m_skipDepth == 0 && !m_stack.empty() && m_stack.back() == Slot::Vocabulary) {
            m_slot = Slot::VocabularyItem;
        }
    }

    // Starts with Top so that back() is valid for the outermost value. m_slot is where the next
    // value goes; m_stack holds the containers entered.
    std::vector<Slot> m_stack{Slot::Top};
    Slot m_slot = Slot::Top;
    int m_skipDepth = 0;
    // These point into entries created by the latest key and are dereferenced only in the slots
    // that key set.
    CategoryTokens* m_category = nullptr;
    Count* m_count = nullptr;
};

core::Result<RulesModelExport> invalid(const QString& what)
{
    return core::Result<RulesModelExport>::failure(QStringLiteral("Invalid rules model: ") + what);
}

// The checks of the record, in the order the tree reader makes them, so both give one message.
core::Result<RulesModelExport> recordFrom(RecordHandler& read)
{
    // Checks run in a fixed order: the top shape, then the presence of both required members,
    // their object shapes, each category in text order, the counts, the vocabulary and the total.
    // The first check that fails names the message.
    if (!read.topIsObject) {
        return invalid(QStringLiteral("not a JSON object"));
    }
    // Null counts as missing, so `"categoryCounts": null` reports "missing" rather than "not an
    // object".
    const auto present = [](Shape shape) { return shape != Shape::Absent && shape != Shape::Null; };
    if (!present(read.wordCountsShape)) {
        return invalid(QStringLiteral("categoryWordCounts is missing"));
    }
    if (!present(read.countsShape)) {
        return invalid(QStringLiteral("categoryCounts is missing"));
    }
    if (read.wordCountsShape != Shape::Object) {
        return invalid(QStringLiteral("categoryWordCounts is not an object"));
    }
    if (read.countsShape != Shape::Object) {
        return invalid(QStringLiteral("categoryCounts is not an object"));
    }

    RulesModelExport record;
    // The reader never takes these two members, so the record leaves them empty instead of keeping
    // the struct's default version.
    record.exportedAt.clear();
    record.version.clear();
    record.categoryWordCounts.reserve(read.wordCounts.entries().size());
    for (const auto& [category, tokens] : read.wordCounts.entries()) {
        const QString name = fromUtf8(category);
        // Example: `"food": 3` inside categoryWordCounts fails with the message that
        // categoryWordCounts of "food" is not an object.
        if (!tokens.isObject) {
            return invalid(QStringLiteral("categoryWordCounts of \"%1\" is not an object").arg(name));
        }
        RulesModelExport::CategoryWords entry;
        entry.category = name;
        entry.tokens.reserve(tokens.tokens.entries().size());
        for (const auto& [token, count] : tokens.tokens.entries()) {
            // A token count that was negative, fractional, too large, text, null or a container is
            // nullopt here.
            if (!count) {
                return invalid(QStringLiteral("count of \"%1\" in category \"%2\" is not a whole number of 0 or more")
                                   .arg(fromUtf8(token), name));
            }
            entry.tokens.push_back({token, *count});
        }
        record.categoryWordCounts.push_back(std::move(entry));
    }
    record.categoryCounts.reserve(read.counts.entries().size());
    for (const auto& [category, count] : read.counts.entries()) {
        if (!count) {
            return invalid(
                QStringLiteral("categoryCounts of \"%1\" is not a whole number of 0 or more").arg(fromUtf8(category)));
        }
        record.categoryCounts.push_back({fromUtf8(category), *count});
    }
    // An absent or null vocabulary stays empty; an empty array is accepted as well.
    if (present(read.vocabularyShape)) {
        if (read.vocabularyShape != Shape::Array) {
            return invalid(QStringLiteral("vocabulary is not an array"));
        }
        if (!read.vocabularyAllText) {
            return invalid(QStringLiteral("vocabulary holds something other than text"));
        }
        // Moved out, since the handler is not read again after this.
        record.vocabulary = std::move(read.vocabulary);
    }
    // A present total must be a whole count; an absent or null one leaves totalDocuments at 0.
    if (present(read.totalShape)) {
        if (!read.total) {
            return invalid(QStringLiteral("totalDocuments is not a whole number of 0 or more"));
        }
        record.totalDocuments = *read.total;
    }
    return record;
}
} // namespace

// The outer optional separates text that is not JSON (nothing) from JSON that is not a valid
// record (a failing Result).
std::optional<core::Result<RulesModelExport>> readRulesModelExport(std::string_view text)
{
    RecordHandler handler;
    // sax_parse stops with false as soon as parse_error returns false, which it does on any syntax
    // error.
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &handler)) {
        return std::nullopt;
    }
    return recordFrom(handler);
}

} // namespace categorization
