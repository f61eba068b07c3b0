#include "import/NumberReader.h"

#include "import/TextUtil.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstring>

namespace import {

namespace {

// Length of the longest prefix of `s` that is a decimal number: optional sign, digits with an
// optional point and fraction (or a point and digits), optional exponent. 0 when there is none.
size_t numberPrefix(const char* s, size_t n)
{
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (j < n && s[j] >= '0' && s[j] <= '9') {
            ++j;
            ++fraction;
        }
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        const size_t start = j;
        while (j < n && s[j] >= '0' && s[j] <= '9') {
            ++j;
        }
        if (j > start) {
            i = j;
        }
    }
    return i;
}

// Converts a number text that numberPrefix() accepted in full; nothing when it is too large
// for a double. Values too small for one read as zero.
std::optional<double> convert(const char* s, size_t n)
{
    if (n > 0 && s[0] == '+') {
        ++s;
        --n;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(s, s + n, value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Out of range either way: too large when the leading digit stands at a positive power of
        // ten, too small otherwise.
        long long position = 0;
        bool seenPoint = false;
        bool significant = false;
        size_t i = 0;
        for (; i < n && s[i] != 'e' && s[i] != 'E'; ++i) {
            if (s[i] == '.') {
                seenPoint = true;
            } else if (s[i] >= '1' && s[i] <= '9' && !significant) {
                significant = true;
            } else if (s[i] == '0' && !significant && seenPoint) {
                --position;
            }
            if (significant && !seenPoint && s[i] >= '0' && s[i] <= '9') {
                ++position;
            }
        }
        long long exponent = 0;
        if (i < n) {
            std::from_chars(s[i + 1] == '+' ? s + i + 2 : s + i + 1, s + n, exponent);
        }
        if (position + exponent > 0) {
            return std::nullopt;
        }
        return 0.0;
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The ASCII bytes of `text`, trimmed of white space, without the currency sign, group commas and
// brackets when `dropMoneySigns`. Non-ASCII characters become a byte that no number contains.
template <typename Buffer> void asciiWithout(QStringView text, bool dropMoneySigns, Buffer& out)
{
    out.resize(text.size());
    char* p = out.data();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (dropMoneySigns && (c == u'$' || c == u',' || c == u'(' || c == u')')) {
            continue;
        }
        if (isSpace(c)) {
            *p++ = ' ';
        } else {
            *p++ = c < 0x80 ? static_cast<char>(c) : '\x7f';
        }
    }
    const char* begin = out.data();
    while (begin < p && *begin == ' ') {
        ++begin;
    }
    while (p > begin && p[-1] == ' ') {
        --p;
    }
    const auto length = static_cast<qsizetype>(p - begin);
    if (begin != out.data()) {
        std::memmove(out.data(), begin, static_cast<size_t>(length));
    }
    out.resize(length);
}

} // namespace

double readAmount(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    bool open = false;
    bool close = false;
    for (const QChar c : text) {
        open = open || c == u'(';
        close = close || c == u')';
    }
    const bool bracketed = open && close;
    QVarLengthArray<char, 64> ascii;
    asciiWithout(text, true, ascii);
    const size_t length = numberPrefix(ascii.data(), static_cast<size_t>(ascii.size()));
    // An amount too large for a double is as unreadable as a currency sign: 0, never infinite.
    const double value = length == 0 ? 0.0 : convert(ascii.data(), length).value_or(0.0);
    return bracketed ? -std::fabs(value) : value;
}

std::optional<double> readNumber(QStringView text)
{
    QVarLengthArray<char, 64> ascii;
    asciiWithout(text, false, ascii);
    const auto n = static_cast<size_t>(ascii.size());
    if (n == 0 || numberPrefix(ascii.data(), n) != n) {
        return std::nullopt;
    }
    return convert(ascii.data(), n);
}

} // namespace import
