#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace core {

void appendJsNumber(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }

    // The shortest round-trip digits, from scientific form "d.ddde±x".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific);
    *res.ptr = '\0'; // to_chars does not terminate; the exponent is read with atoi below
    const char* end = res.ptr;
    const char* e = buf;
    while (e < end && *e != 'e') {
        ++e;
    }
    char digits[32];
    int k = 0;
    for (const char* p = buf; p < e; ++p) {
        if (*p != '.') {
            digits[k++] = *p;
        }
    }
    const int exponent = std::atoi(e + 1);
    const int n = exponent + 1; // value = 0.digits × 10^n

    if (k <= n && n <= 21) {
        out.append(digits, static_cast<size_t>(k));
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, static_cast<size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<size_t>(k - n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out.append(digits, static_cast<size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(k - 1));
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
}

QString jsNumberText(double value)
{
    std::string out;
    appendJsNumber(out, value);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace core
