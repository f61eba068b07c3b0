#include "categorization/Tokenizer.h"

#include <array>
#include <cstdint>

namespace categorization {

namespace {
// Stop words packed as integers, one byte per letter, so a token is compared in one step.
constexpr std::uint32_t pack(std::string_view word)
{
    std::uint32_t v = 0;
    for (const char c : word) {
        v = (v << 8) | static_cast<unsigned char>(c);
    }
    return v;
}

constexpr std::array<std::uint32_t, 25> kThreeLetterStopWords = {
    pack("the"), pack("and"), pack("for"), pack("are"), pack("but"), pack("not"), pack("you"), pack("all"), pack("can"),
    pack("her"), pack("was"), pack("one"), pack("our"), pack("out"), pack("day"), pack("get"), pack("has"), pack("him"),
    pack("his"), pack("how"), pack("inc"), pack("llc"), pack("ltd"), pack("com"), pack("www"),
};
} // namespace

bool isStopWord(std::string_view token)
{
    if (token.size() == 4) {
        return token == "corp";
    }
    if (token.size() != 3) {
        return false;
    }
    const std::uint32_t v = pack(token);
    for (const std::uint32_t stop : kThreeLetterStopWords) {
        if (v == stop) {
            return true;
        }
    }
    return false;
}

bool isStopWord(QStringView token)
{
    if (token.size() != 3 && token.size() != 4) {
        return false;
    }
    char ascii[4];
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char16_t unit = token.at(i).unicode();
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
        tokens.append(QString::fromLatin1(token.data(), static_cast<qsizetype>(token.size())));
    });
    return tokens;
}

} // namespace categorization
