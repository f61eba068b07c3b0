/*
 * Tests one UTF-16 unit against JavaScript's white-space set and trims text at both ends by that
 * test.
 */
#include "categorization/JsText.h"

namespace categorization {

bool isJsWhiteSpace(char16_t unit)
{
    switch (unit) {
    case u'\t':
    case u'\n':
    case 0x000B:
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // U+2000 to U+200A are the remaining Unicode space separators.
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

QString jsTrimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isJsWhiteSpace(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isJsWhiteSpace(text.at(end - 1).unicode())) {
        --end;
    }
    // Text that is all white space ends with begin equal to end and gives an empty string.
    return text.sliced(begin, end - begin).toString();
}

} // namespace categorization
