#include "import/NumberReader.h"

#include "import/TextUtil.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>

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

// The ASCII bytes of `text` without the characters `drop` lists, trimmed of white space.
// Non-ASCII characters become a byte that no number contains.
template <typename Buffer> void asciiWithout(QStringView text, QLatin1StringView drop, Buffer& out)
{
    out.clear();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80 && drop.contains(QLatin1Char(static_cast<char>(c)))) {
            continue;
        }
        if (isSpace(c)) {
            out.append(' ');
        } else {
            out.append(c < 0x80 ? static_cast<char>(c) : '\x7f');
        }
    }
    qsizetype begin = 0;
    while (begin < out.size() && out[begin] == ' ') {
        ++begin;
    }
    out.remove(0, begin);
    while (!out.isEmpty() && out.back() == ' ') {
        out.removeLast();
    }
}

} // namespace

double readAmount(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    const bool bracketed = text.contains(u'(') && text.contains(u')');
    QVarLengthArray<char, 64> ascii;
    asciiWithout(text, QLatin1StringView("$,()"), ascii);
    const size_t length = numberPrefix(ascii.data(), static_cast<size_t>(ascii.size()));
    // An amount too large for a double is as unreadable as a currency sign: 0, never infinite.
    const double value = length == 0 ? 0.0 : convert(ascii.data(), length).value_or(0.0);
    return bracketed ? -std::fabs(value) : value;
}

std::optional<double> readNumber(QStringView text)
{
    QVarLengthArray<char, 64> ascii;
    asciiWithout(text, QLatin1StringView(), ascii);
    const auto n = static_cast<size_t>(ascii.size());
    if (n == 0 || numberPrefix(ascii.data(), n) != n) {
        return std::nullopt;
    }
    return convert(ascii.data(), n);
}

} // namespace import
