#include "core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>

namespace core {

void appendJsNumber(std::string& out, double value)
{
    // JSON has no infinity and no NaN; what reaches a JSON text in their place is null, as
    // JavaScript's JSON.stringify writes it.
    if (!std::isfinite(value)) {
        out += "null";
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

void appendJsToFixed(std::string& out, double value, int digits)
{
    digits = std::clamp(digits, 0, 20);
    if (!std::isfinite(value) || std::fabs(value) >= 1e21) {
        appendJsNumber(out, value);
        return;
    }
    const bool negative = std::signbit(value) && value != 0;
    const double magnitude = std::fabs(value);
    char buf[64];
    char* end = nullptr;

    // A tie needs an expansion that ends right after the kept digits, i.e. magnitude × 2^(digits+1)
    // is whole; then magnitude × 10^(digits+1) is that times 5^(digits+1), exact while it stays
    // below 2^53. Every other value rounds the same whichever way ties go.
    const double scaled = std::ldexp(magnitude, digits + 1);
    double pow5 = 1;
    for (int i = 0; i <= digits; ++i) {
        pow5 *= 5;
    }
    if (scaled == std::floor(scaled) && scaled * pow5 < 9007199254740992.0) {
        const auto units = static_cast<unsigned long long>(scaled * pow5); // value × 10^(digits+1)
        const unsigned long long rounded = (units + 5) / 10;               // half away from zero
        unsigned long long divisor = 1;
        for (int i = 0; i < digits; ++i) {
            divisor *= 10;
        }
        end = std::to_chars(buf, buf + sizeof buf, rounded / divisor).ptr;
        if (digits > 0) {
            *end++ = '.';
            char fraction[24];
            char* f = std::to_chars(fraction, fraction + sizeof fraction, rounded % divisor).ptr;
            const auto written = static_cast<int>(f - fraction);
            for (int i = written; i < digits; ++i) {
                *end++ = '0';
            }
            std::memcpy(end, fraction, static_cast<size_t>(written));
            end += written;
        }
    } else {
        end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, digits).ptr;
    }
    if (negative) {
        out += '-';
    }
    out.append(buf, static_cast<size_t>(end - buf));
}

QString jsToFixed(double value, int digits)
{
    std::string out;
    appendJsToFixed(out, value, digits);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString jsNumberText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    }
    std::string out;
    appendJsNumber(out, value);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace core
