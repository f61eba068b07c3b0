#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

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

// The charset decodeStatementText() reads undeclared bytes in, by the name that
// decodeStatementTextAs() takes: "UTF-8", "UTF-16LE", "UTF-16BE" or what ICU detects
// ("windows-1252" when it detects nothing it can convert).
QByteArray guessStatementCharset(QByteArrayView bytes);

// Decodes the bytes in the charset named, dropping a byte-order mark of that charset; nothing
// when ICU does not know the name.
std::optional<QString> decodeStatementTextAs(QByteArrayView bytes, const QByteArray& charset);

// Whether the bytes look like the contents of a binary file rather than text: a NUL byte outside
// a UTF-16 text, or many control characters near the start.
bool looksBinary(QByteArrayView bytes);

} // namespace import
