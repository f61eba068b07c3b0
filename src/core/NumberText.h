#pragma once

#include <QString>

#include <string>

namespace core {

// The text JavaScript gives a number: the shortest decimal that reads back to the same double,
// plain between 1e-7 and 1e21 and in exponent form outside ("1e+21", "1.5e-7"); -0 is "0".
QString jsNumberText(double value);
void appendJsNumber(std::string& out, double value);

} // namespace core
