#pragma once

#include <QString>

#include <string>

namespace core {

// The text JavaScript gives a number: the shortest decimal that reads back to the same double,
// plain between 1e-7 and 1e21 and in exponent form outside ("1e+21", "1.5e-7"); -0 is "0".
// For display: NaN and infinities come out as "NaN", "Infinity" and "-Infinity".
QString jsNumberText(double value);
// The same digits as a JSON number for the JSON texts the program writes. JSON has no NaN or
// infinity: they are written as null, so no output ever holds a number JSON cannot read.
void appendJsNumber(std::string& out, double value);

// `value` with exactly `digits` (0 to 20) digits after the point, as JavaScript's toFixed writes it:
// rounded from the exact binary value, an exact half going away from zero (0.125 gives "0.13");
// magnitudes of 1e21 and more in the number text above. A negative value that rounds to zero
// keeps its sign ("-0.00"); -0 does not.
QString jsToFixed(double value, int digits);
void appendJsToFixed(std::string& out, double value, int digits);

} // namespace core
