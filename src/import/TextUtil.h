#pragma once

#include <QStringView>

namespace import {

// White space as statements and their readers mean it: the ASCII blanks and line breaks, the
// no-break space, the other Unicode space separators, the line and paragraph separators and the
// byte-order mark.
constexpr bool isSpace(char16_t c)
{
    if (c <= 0x20) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    if (c < 0xA0) {
        return false;
    }
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

constexpr bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1].unicode())) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace import
