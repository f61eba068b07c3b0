#include "import/NumberReader.h"

#include "import/TextUtil.h"

#include <QVarLengthArray>

#include <algorithm>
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
    // Statement amounts have a few digits and no exponent. Up to 15 digits form an integer that a
    // double holds exactly, and so does every power of ten up to 10^22: one division of the two
    // is then correctly rounded, the same double the full conversion finds.
    {
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        size_t i = s[0] == '-' ? 1 : 0;
        quint64 digits = 0;
        int count = 0;
        int fraction = -1;
        for (; i < n && count <= 15; ++i) {
            if (s[i] >= '0' && s[i] <= '9') {
                digits = digits * 10 + static_cast<quint64>(s[i] - '0');
                ++count;
                if (fraction >= 0) {
                    ++fraction;
                }
            } else if (s[i] == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        if (i == n && count <= 15) {
            const double magnitude = static_cast<double>(digits) / kPowersOfTen[std::max(fraction, 0)];
            return s[0] == '-' ? -magnitude : magnitude;
        }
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

// The amounts statements are full of ("-1234.56", "($1,234.56)", "12.50") read in one pass:
// digits with at most one point, a minus ahead of them, and the dollar signs, group commas and
// brackets that readAmount() drops. Nothing when the text holds anything else or more digits than
// convert() reads exactly; the general reading then decides, and gives the same for these texts.
std::optional<double> readPlainAmount(QStringView text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    quint64 digits = 0;
    int count = 0;
    int fraction = -1;
    bool minus = false;
    bool open = false;
    bool close = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            if (count == 15) {
                return std::nullopt;
            }
            digits = digits * 10 + (c - u'0');
            ++count;
            if (fraction >= 0) {
                ++fraction;
            }
        } else if (c == u'.' && fraction < 0) {
            fraction = 0;
        } else if (c == u'-' && !minus && count == 0 && fraction < 0) {
            minus = true;
        } else if (c == u'(') {
            open = true;
        } else if (c == u')') {
            close = true;
        } else if (c != u'$' && c != u',') {
            return std::nullopt;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[std::max(fraction, 0)];
    const double value = minus ? -magnitude : magnitude;
    return open && close ? -std::fabs(value) : value;
}

} // namespace

double readAmount(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    if (const auto plain = readPlainAmount(text)) {
        return *plain;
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
