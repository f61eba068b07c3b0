#include "categorization/FixedText.h"

#include "core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace categorization {

QString fixedText(double value, int digits)
{
    digits = std::clamp(digits, 0, 20);
    if (!std::isfinite(value) || std::fabs(value) >= 1e21) {
        return core::jsNumberText(value);
    }
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);

    // Below 1e21 every double has a terminating expansion of at most 1074 fraction digits, so with
    // this precision to_chars writes it exactly and the rounding can be done on the digits.
    static constexpr int kExact = 1100;
    std::string exact(kExact + 32, '\0');
    const auto res =
        std::to_chars(exact.data(), exact.data() + exact.size(), magnitude, std::chars_format::fixed, kExact);
    exact.resize(static_cast<size_t>(res.ptr - exact.data()));
    const size_t point = exact.find('.');

    std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<size_t>(digits));
    // Half or more of the last kept unit rounds up: ties go to the larger magnitude.
    if (exact[point + 1 + static_cast<size_t>(digits)] >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
            kept[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++kept[static_cast<size_t>(i)];
        } else {
            kept.insert(kept.begin(), '1');
        }
    }
    const size_t integerDigits = kept.size() - static_cast<size_t>(digits);
    std::string out;
    // toFixed keeps the sign of a negative value that rounds to zero ("-0.0") but not of -0.
    if (negative) {
        out += '-';
    }
    out += kept.substr(0, integerDigits);
    if (digits > 0) {
        out += '.';
        out += kept.substr(integerDigits);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace categorization
