#pragma once

#include <QString>

namespace categorization {

// `value` with exactly `digits` digits after the decimal point, as JavaScript's toFixed writes it:
// rounded from the exact binary value, an exact half rounding away from zero (0.25 gives "0.3", where
// printf's round-half-even would give "0.2"); magnitudes of 1e21 and more in JavaScript's number text.
// `digits` is 0 to 20.
QString fixedText(double value, int digits);

} // namespace categorization
