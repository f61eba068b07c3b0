#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace import {

// A run of text on a page without white space in it, placed at the baseline origin of its first
// character: x to the right and y upwards, in the page's own units.
struct TextItem
{
    QString text;
    double x = 0;
    double y = 0;
};

using PageText = QList<TextItem>;

inline constexpr QLatin1StringView kPdfDamagedMessage{"this PDF is damaged and cannot be read"};
inline constexpr QLatin1StringView kPdfLockedMessage{"this PDF is protected by a password"};

// Every page's text items, in page order. Fails with kPdfDamagedMessage when the bytes are no PDF
// MuPDF can open or repair, or one without pages, and with kPdfLockedMessage when the document
// needs a password to be read; MuPDF's own words go to the diagnostic log. A page whose text
// cannot be read fails the whole document: a statement with a missing page would silently lose
// its lines.
core::Result<QList<PageText>> extractPdfText(const QByteArray& bytes);

} // namespace import
