/*
 * Decides which tokens are stop words and turns a text into a list of tokens. Three-letter stop
 * words are looked up in a bit table built at compile time from kThreeLetterStopWords, and the
 * only four-letter one is compared directly. tokenize collects the tokens that
 * detail::forEachToken yields.
 */
#include "categorization/Tokenizer.h"

#include <array>
#include <cstdint>

namespace categorization {

namespace {
constexpr std::array<std::string_view, 25> kThreeLetterStopWords = {
    "the", "and", "for", "are", "but", "not", "you", "all", "can", "her", "was", "one", "our",
    "out", "day", "get", "has", "him", "his", "how", "inc", "llc", "ltd", "com", "www",
};

constexpr size_t threeLetterIndex(std::string_view word)
{
    // Maps a lower-case a-z triple to 0..17575: "and" gives 0*676 + 13*26 + 3 = 341. Callers must
    // pass three lower-case letters.
    return static_cast<size_t>((word[0] - 'a') * 26 * 26 + (word[1] - 'a') * 26 + (word[2] - 'a'));
}

// One bit per three-letter word a-z: every token is checked, so the check is one lookup.
constexpr auto kThreeLetterStopBits = [] {
    std::array<std::uint64_t, (26 * 26 * 26 + 63) / 64> bits{};
    for (const std::string_view word : kThreeLetterStopWords) {
        const size_t i = threeLetterIndex(word);
        // Index 341 sets bit 21 of word 5, since 341 = 5*64 + 21.
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return bits;
}();

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}
} // namespace

bool isStopWord(std::string_view token)
{
    if (token.size() == 4) {
        return token == "corp";
    }
    // Anything that is not three lower-case letters is rejected before indexing, which keeps the
    // index within the table.
    if (token.size() != 3 || !isLowerLetter(token[0]) || !isLowerLetter(token[1]) || !isLowerLetter(token[2])) {
        return false;
    }
    const size_t i = threeLetterIndex(token);
    return (kThreeLetterStopBits[i / 64] >> (i % 64)) & 1;
}

bool isStopWord(QStringView token)
{
    if (token.size() != 3 && token.size() != 4) {
        return false;
    }
    char ascii[4];
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char16_t unit = token.at(i).unicode();
        // A non-ASCII unit cannot belong to a stop word, so the copy stops there. The 3 or 4 units
        // that reach this point fit the 4-byte buffer.
        if (unit >= 0x80) {
            return false;
        }
        ascii[i] = static_cast<char>(unit);
    }
    return isStopWord(std::string_view(ascii, static_cast<size_t>(token.size())));
}

QStringList tokenize(QStringView text)
{
    QStringList tokens;
    std::string scratch;
    detail::forEachToken(text, scratch, [&](std::string_view token) {
        // Tokens hold only a-z and 0-9, so Latin-1 decoding gives the same characters.
        tokens.append(QString::fromLatin1(token.data(), static_cast<qsizetype>(token.size())));
    });
    return tokens;
}

} // namespace categorization
