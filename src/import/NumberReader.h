#pragma once

#include <QStringView>

#include <optional>

namespace import {

// Reads a statement's amount cell leniently: empty reads as 0; "(" and ")" anywhere make it
// negative; "$", "," and the brackets are ignored; then the longest leading decimal number counts
// ("12.50 USD" is 12.5, "12.50-" is 12.5) and a text without one reads as 0. Values too large for
// a double read as 0 as well, so an amount is always finite.
double readAmount(QStringView text);

// Reads a whole text as a decimal number ("-1200.50", ".5", "1e3"), or nothing when any of it is
// not part of the number or the number is not finite.
std::optional<double> readNumber(QStringView text);

} // namespace import
