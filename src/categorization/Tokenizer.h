#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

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

// Lower-case ASCII letter or digit that `unit` contributes to a word, or 0 when it separates words.
// Besides ASCII, only two characters lower-case to something with such a letter: U+212A KELVIN SIGN
// to "k", and U+0130 to "i" followed by a combining dot, which then ends the word.
inline char wordCharacter(char16_t unit)
{
    if (unit < 0x80) {
        if (unit >= u'a' && unit <= u'z') {
            return static_cast<char>(unit);
        }
        if (unit >= u'A' && unit <= u'Z') {
            return static_cast<char>(unit + 32);
        }
        if (unit >= u'0' && unit <= u'9') {
            return static_cast<char>(unit);
        }
        return 0;
    }
    if (unit == 0x212A) {
        return 'k';
    }
    return 0;
}

// Calls `onToken(std::string_view)` for each token of `text`, in order; `scratch` holds the word being
// read, so that a caller reading many texts allocates nothing per token.
template <typename OnToken> void forEachToken(QStringView text, std::string& scratch, OnToken&& onToken)
{
    scratch.clear();
    auto flush = [&] {
        if (scratch.size() >= 3 && !isStopWord(std::string_view(scratch))) {
            onToken(std::string_view(scratch));
        }
        scratch.clear();
    };
    for (const QChar qc : text) {
        const char16_t unit = qc.unicode();
        if (const char c = wordCharacter(unit)) {
            scratch.push_back(c);
        } else if (unit == 0x0130) {
            scratch.push_back('i');
            flush();
        } else if (!scratch.empty()) {
            flush();
        }
    }
    flush();
}

} // namespace detail

} // namespace categorization
