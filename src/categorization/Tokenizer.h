#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <string>
#include <string_view>

namespace categorization {

// The words of a description as the rules model counts them: lower-cased runs of the letters a-z and
// the digits 0-9, at least 3 characters long, without the stop words. Every other character, accented
// letters included, separates words. Order and repeats are kept.
QStringList tokenize(QStringView text);
bool isStopWord(std::string_view token);
bool isStopWord(QStringView token);

namespace detail {

// For each ASCII unit, the lower-case letter or digit it contributes to a word, or 0 when it
// separates words.
inline constexpr auto kAsciiWordCharacters = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            table[static_cast<size_t>(c)] = static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            table[static_cast<size_t>(c)] = static_cast<char>(c + 32);
        }
    }
    return table;
}();

// Calls `onToken(std::string_view)` for each token of `text`, in order. `scratch` receives the
// lower-cased text, so that a caller reading many texts allocates nothing per text.
//
// Besides ASCII, only two characters lower-case to something with a letter a-z: U+212A KELVIN SIGN
// to "k", and U+0130 to "i" followed by a combining dot, which then ends the word.
template <typename OnToken> void forEachToken(QStringView text, std::string& scratch, OnToken&& onToken)
{
    const qsizetype n = text.size();
    // U+0130 writes two characters; everything else one.
    scratch.resize(static_cast<size_t>(n) * 2 + 1);
    char* out = scratch.data();
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            *out++ = kAsciiWordCharacters[unit];
        } else if (unit == 0x212A) {
            *out++ = 'k';
        } else if (unit == 0x0130) {
            *out++ = 'i';
            *out++ = 0;
        } else {
            *out++ = 0;
        }
    }
    *out = 0;
    const char* p = scratch.data();
    const char* const end = out;
    while (p < end) {
        while (p < end && *p == 0) {
            ++p;
        }
        const char* word = p;
        while (*p != 0) {
            ++p;
        }
        const auto length = static_cast<size_t>(p - word);
        if (length >= 3 && !isStopWord(std::string_view(word, length))) {
            onToken(std::string_view(word, length));
        }
    }
}

} // namespace detail

} // namespace categorization
