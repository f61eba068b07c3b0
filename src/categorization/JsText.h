#pragma once

#include <QString>
#include <QStringView>

namespace categorization {

// White space as JavaScript's \s and trim() know it: tab, line feed, vertical tab, form feed, carriage
// return, the Unicode space separators, U+2028, U+2029 and U+FEFF (but not U+0085, which QChar::isSpace
// counts).
bool isJsWhiteSpace(char16_t unit);
// The text without leading and trailing white space in the sense above.
QString jsTrimmed(QStringView text);

} // namespace categorization
