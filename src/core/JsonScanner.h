#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace core {

// A strict, allocation-light reader of JSON text for the stored forms whose member order matters.
// It walks the text token by token; every method returns false (or nothing) on malformed input
// and leaves the scanner failed.
class JsonScanner
{
public:
    enum class Kind { String, Number, Object, Array, True, False, Null, Invalid };

    explicit JsonScanner(std::string_view text)
        : m_text(text)
    {
    }

    // The kind of the next value, after white space.
    Kind peek();
    bool consume(char c); // the next non-blank character, if it is `c`
    bool atEnd();         // only white space remains
    bool failed() const { return m_failed; }
    // How far into the text the scanner has read.
    size_t position() const { return m_pos; }

    // The raw text of the next string token including its quotes, without unescaping.
    std::optional<std::string_view> rawString();
    // Unescapes a raw string token as given by rawString(). Lone surrogates are kept.
    static QString unescape(std::string_view raw);
    std::optional<double> number();
    // Skips one value of any kind, checking its syntax; returns its raw text.
    std::optional<std::string_view> skipValue();

    // Iterates the members of an object or the elements of an array, after the opening bracket:
    // true while there is another one (its separator consumed), false at the closing bracket.
    bool nextMember(bool& first);
    bool nextElement(bool& first);

private:
    void skipBlanks();
    bool fail()
    {
        m_failed = true;
        return false;
    }
    bool skipLiteral(std::string_view literal);
    bool skipValueAt(int depth);

    std::string_view m_text;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace core
