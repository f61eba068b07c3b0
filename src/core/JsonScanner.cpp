/*
 * Reads JSON text strictly, one token at a time, over a borrowed string_view, with every method
 * sharing the read position m_pos and a failure flag that stays set once set. A caller peeks at
 * the next kind, then reads it with rawString, number or skipValue, and walks objects and arrays
 * by consuming the opening bracket and looping on nextMember or nextElement. Strings come back as
 * raw quoted tokens whose escapes were already checked, so unescape can be deferred. skipValue
 * recurses through nested values under a depth limit, and numbers follow JSON's grammar before
 * conversion.
 */
#include "core/JsonScanner.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace core {

namespace {
// Values nested deeper than this fail instead of recursing further, which bounds the stack used by
// skipValueAt; the top-level value is depth 0.
constexpr int kMaxDepth = 256;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

void JsonScanner::skipBlanks()
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            break;
        }
        ++m_pos;
    }
}

// Judges by the first character only and consumes nothing, so "tru" reports True and fails later
// in skipLiteral.
JsonScanner::Kind JsonScanner::peek()
{
    skipBlanks();
    if (m_failed || m_pos >= m_text.size()) {
        return Kind::Invalid;
    }
    switch (m_text[m_pos]) {
    case '"':
        return Kind::String;
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case 't':
        return Kind::True;
    case 'f':
        return Kind::False;
    case 'n':
        return Kind::Null;
    default:
        return (m_text[m_pos] == '-' || isDigit(m_text[m_pos])) ? Kind::Number : Kind::Invalid;
    }
}

bool JsonScanner::consume(char c)
{
    skipBlanks();
    if (!m_failed && m_pos < m_text.size() && m_text[m_pos] == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool JsonScanner::atEnd()
{
    skipBlanks();
    return !m_failed && m_pos == m_text.size();
}

std::optional<std::string_view> JsonScanner::rawString()
{
    skipBlanks();
    if (m_failed || m_pos >= m_text.size() || m_text[m_pos] != '"') {
        fail();
        return std::nullopt;
    }
    const size_t start = m_pos;
    bool escaped = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
    for (size_t i = start + 1; i < m_text.size(); ++i) {
        // Plain characters first, eight at a time while none of them can end or escape the text.
        while (i + 8 <= m_text.size()) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            // Each constant repeats one byte value in all eight lanes. XOR zeroes the lanes equal
            // to a quote or backslash, and (x - ones) & ~x sets a lane's high bit when that lane
            // was zero; the third term flags bytes below 0x20. A flag set by a borrow only ends
            // the fast path early, because the byte loop below decides each byte.
            constexpr quint64 ones = 0x0101010101010101ull;
            constexpr quint64 highs = 0x8080808080808080ull;
            const quint64 quote = word ^ (ones * '"');
            const quint64 slash = word ^ (ones * '\\');
            const quint64 special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word);
            if (special & highs) {
                break;
            }
            i += 8;
        }
        if (i >= m_text.size()) {
            break;
        }
        const auto c = bytes[i];
        if (c == '"') {
            m_pos = i + 1;
            const std::string_view raw = m_text.substr(start, m_pos - start);
            // A null result means a malformed escape, so the whole token fails here rather than
            // when the caller decodes it.
            if (escaped && unescape(raw).isNull()) {
                break;
            }
            return raw;
        }
        if (c == '\\') {
            escaped = true;
            // Skips the escaped character so that \" does not end the token; what the escape holds
            // is checked by unescape.
            ++i;
        } else if (c < 0x20) {
            // JSON forbids raw control characters inside strings, and a string without a closing
            // quote also falls through to fail().
            break;
        }
    }
    fail();
    return std::nullopt;
}

QString JsonScanner::unescape(std::string_view raw)
{
    // Expects raw to include both quotes, as rawString returns it.
    const std::string_view body = raw.substr(1, raw.size() - 2);
    const char* backslash = static_cast<const char*>(std::memchr(body.data(), '\\', body.size()));
    if (!backslash) {
        if (body.empty()) {
            // Returns an empty but non-null string, because a null QString is the failure result.
            return QString(QLatin1StringView(""));
        }
        // Most stored text is ASCII, which only needs widening, not decoding.
        bool ascii = true;
        size_t i = 0;
        for (; i + 8 <= body.size() && ascii; i += 8) {
            quint64 word;
            std::memcpy(&word, body.data() + i, 8);
            ascii = (word & 0x8080808080808080ull) == 0;
        }
        for (; i < body.size() && ascii; ++i) {
            ascii = (static_cast<unsigned char>(body[i]) & 0x80) == 0;
        }
        if (ascii) {
            // Every byte is below 0x80 here, so reading it as Latin-1 gives the same text as UTF-8
            // without decoding.
            return QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()));
        }
        return QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    }
    QString out;
    out.reserve(static_cast<qsizetype>(body.size()));
    size_t i = 0;
    while (i < body.size()) {
        const char* next = static_cast<const char*>(std::memchr(body.data() + i, '\\', body.size() - i));
        const size_t stop = next ? static_cast<size_t>(next - body.data()) : body.size();
        if (stop > i) {
            out += QString::fromUtf8(body.data() + i, static_cast<qsizetype>(stop - i));
        }
        if (!next) {
            break;
        }
        i = stop + 1;
        if (i >= body.size()) {
            // A backslash as the body's last character has nothing to escape.
            return {};
        }
        const char e = body[i++];
        switch (e) {
        case '"':
            out += QLatin1Char('"');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case '/':
            out += QLatin1Char('/');
            break;
        case 'b':
            out += QLatin1Char('\b');
            break;
        case 'f':
            out += QLatin1Char('\f');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'u': {
            if (i + 4 > body.size()) {
                return {};
            }
            int code = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexValue(body[i + static_cast<size_t>(k)]);
                if (h < 0) {
                    return {};
                }
                code = code * 16 + h;
            }
            i += 4;
            out += QChar(static_cast<char16_t>(code));
            break;
        }
        default:
            return {};
        }
    }
    if (out.isNull()) {
        out = QString(QLatin1StringView(""));
    }
    return out;
}

// Checks JSON's number grammar before converting. A leading '+' fails, and "01" reads as 0 with
// the read position left on '1'. "-0.5e3" gives -500.
std::optional<double> JsonScanner::number()
{
    skipBlanks();
    const size_t start = m_pos;
    size_t p = m_pos;
    const auto at = [&](size_t k) { return k < m_text.size() ? m_text[k] : '\0'; };
    if (at(p) == '-') {
        ++p;
    }
    if (at(p) == '0') {
        ++p;
    } else if (isDigit(at(p))) {
        while (isDigit(at(p))) {
            ++p;
        }
    } else {
        fail();
        return std::nullopt;
    }
    if (at(p) == '.') {
        ++p;
        if (!isDigit(at(p))) {
            fail();
            return std::nullopt;
        }
        while (isDigit(at(p))) {
            ++p;
        }
    }
    if (at(p) == 'e' || at(p) == 'E') {
        ++p;
        if (at(p) == '+' || at(p) == '-') {
            ++p;
        }
        if (!isDigit(at(p))) {
            fail();
            return std::nullopt;
        }
        while (isDigit(at(p))) {
            ++p;
        }
    }
    double value = 0;
    const auto res = std::from_chars(m_text.data() + start, m_text.data() + p, value);
    // For example "1e400" becomes infinity and "1e-400" becomes zero, instead of failing.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as JavaScript reads them.
        value = std::strtod(std::string(m_text.substr(start, p - start)).c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        fail();
        return std::nullopt;
    }
    // The position moves only on success, so a failed number leaves m_pos where the number began.
    m_pos = p;
    return value;
}

bool JsonScanner::skipLiteral(std::string_view literal)
{
    if (m_text.substr(m_pos, literal.size()) != literal) {
        return fail();
    }
    m_pos += literal.size();
    return true;
}

// Returns false on any malformed value. Object and array loops end with !m_failed, because
// nextMember and nextElement return false both at the closing bracket and on failure.
bool JsonScanner::skipValueAt(int depth)
{
    if (depth > kMaxDepth) {
        return fail();
    }
    switch (peek()) {
    case Kind::String:
        return rawString().has_value();
    case Kind::Number:
        return number().has_value();
    case Kind::True:
        return skipLiteral("true");
    case Kind::False:
        return skipLiteral("false");
    case Kind::Null:
        return skipLiteral("null");
    case Kind::Object: {
        // peek has already skipped blanks, so this steps over the bracket itself.
        ++m_pos;
        bool first = true;
        while (nextMember(first)) {
            if (!rawString() || !consume(':')) {
                return fail();
            }
            if (!skipValueAt(depth + 1)) {
                return false;
            }
        }
        return !m_failed;
    }
    case Kind::Array: {
        ++m_pos;
        bool first = true;
        while (nextElement(first)) {
            if (!skipValueAt(depth + 1)) {
                return false;
            }
        }
        return !m_failed;
    }
    case Kind::Invalid:
        break;
    }
    return fail();
}

// Returns the value's text from its first character, without leading blanks: in "  [1, 2] ," it
// gives "[1, 2]".
std::optional<std::string_view> JsonScanner::skipValue()
{
    skipBlanks();
    const size_t start = m_pos;
    if (!skipValueAt(0)) {
        return std::nullopt;
    }
    return m_text.substr(start, m_pos - start);
}

// The closing brace is tested first so that "{}" ends at once. A trailing comma passes here, but
// the value read next then fails on the brace.
bool JsonScanner::nextMember(bool& first)
{
    if (consume('}')) {
        return false;
    }
    if (!first && !consume(',')) {
        return fail();
    }
    first = false;
    return !m_failed;
}

bool JsonScanner::nextElement(bool& first)
{
    if (consume(']')) {
        return false;
    }
    if (!first && !consume(',')) {
        return fail();
    }
    first = false;
    return !m_failed;
}

} // namespace core
