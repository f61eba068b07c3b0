#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace import {

// Decodes the bytes of a text statement (OFX, QIF) whose charset may be declared by the file, or
// not at all. In this order:
//  - a byte-order mark decides (UTF-8, UTF-16 LE or BE);
//  - bytes that are valid UTF-8 and hold a multi-byte sequence are UTF-8, whatever is declared:
//    banks label UTF-8 files "1252" often enough, and a real Windows-1252 text is practically
//    never valid UTF-8 once it holds a letter outside ASCII;
//  - `declared` when it names a charset ICU knows ("1252" means Windows-1252, and so does
//    Latin-1, whose printable letters it shares);
//  - pure ASCII or valid UTF-8;
//  - ICU's charset detection, and Windows-1252 when that finds nothing it can convert.
QString decodeStatementText(QByteArrayView bytes, const QByteArray& declared = {});

// Whether the bytes look like the contents of a binary file rather than text: a NUL byte outside
// a UTF-16 text, or many control characters near the start.
bool looksBinary(QByteArrayView bytes);

} // namespace import
