/*
 * Turns statement bytes into text. decodeStatementText tries encodings in a fixed order: a byte
 * order mark, then valid UTF-8 with non-ASCII content, then the charset the file declares, then
 * plain ASCII as UTF-8, then ICU detection, and finally Windows-1252. guessStatementCharset
 * returns only a charset name, which decodeStatementTextAs can apply later, and looksBinary
 * screens out files that are not text. ICU converters and detectors are held by unique_ptr with
 * closers, so every return path releases them.
 */
#include "import/StatementText.h"

#include <QStringDecoder>

#include <memory>
#include <optional>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

namespace import {

namespace {

bool startsWith(QByteArrayView bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size())) {
        return false;
    }
    qsizetype i = 0;
    for (const unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c) {
            return false;
        }
    }
    return true;
}

// Valid UTF-8, and whether any multi-byte sequence occurs.
struct Utf8Check
{
    bool valid = true;
    bool multiByte = false;
};

Utf8Check checkUtf8(QByteArrayView bytes)
{
    Utf8Check check;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t min = 0;
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, never start a valid
        // sequence.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            check.valid = false;
            return check;
        }
        if (i + length > n) {
            check.valid = false;
            return check;
        }
        // The lead byte keeps 5, 4 or 3 payload bits for sequence lengths 2, 3 and 4.
        char32_t code = c & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                check.valid = false;
                return check;
            }
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and UTF-16 surrogates are rejected; for example E0
        // 80 80 decodes to 0, below the 0x800 minimum for three bytes.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            check.valid = false;
            return check;
        }
        // Pure ASCII is valid but leaves this flag unset, which lets a declared charset decide
        // first.
        check.multiByte = true;
        i += length;
    }
    return check;
}

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};
struct DetectorCloser
{
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The ICU converter name for a charset as files declare it, or empty when there is none.
QByteArray converterName(const QByteArray& declared)
{
    // Names are compared trimmed and upper-cased; an empty name, NONE or US-ASCII gives nothing,
    // so no declared conversion is tried.
    const QByteArray name = declared.trimmed().toUpper();
    if (name.isEmpty() || name == "NONE" || name == "USASCII" || name == "US-ASCII") {
        return {};
    }
    // Latin-1 spellings and code page 1252 all map to windows-1252, and UNICODE and UTF8 map to
    // UTF-8. Any other name goes to ICU as written, upper-cased.
    if (name == "1252" || name == "WINDOWS-1252" || name == "CP1252" || name == "ISO-8859-1" || name == "8859-1" ||
        name == "ISO8859-1" || name == "LATIN1" || name == "LATIN-1") {
        return QByteArrayLiteral("windows-1252");
    }
    if (name == "UNICODE" || name == "UTF8") {
        return QByteArrayLiteral("UTF-8");
    }
    return name;
}

// Converts with ICU; nothing when the charset is unknown to it.
std::optional<QString> convert(QByteArrayView bytes, const QByteArray& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset.constData(), &status));
    if (U_FAILURE(status) || !converter) {
        return std::nullopt;
    }
    // Every byte gives at most two UTF-16 units in the charsets statements come in.
    QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
    // When the text needs more units than the buffer holds, ICU reports an overflow, which counts
    // as a failure, so nothing is returned rather than cut-off text. The spare unit leaves room
    // for the terminating zero ICU writes.
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                         bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    text.truncate(length);
    return text;
}

QByteArray detectCharset(QByteArrayView bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) {
        return {};
    }
    // The first 64 KiB tell as much as the whole file.
    const int32_t length = int32_t(qMin<qsizetype>(bytes.size(), 64 * 1024));
    ucsdet_setText(detector.get(), bytes.data(), length, &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || match == nullptr) {
        return {};
    }
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name == nullptr) {
        return {};
    }
    const QByteArray found(name);
    // Detection cannot tell ISO-8859-1 from Windows-1252 on short texts; the latter is what
    // statements from Windows programs are, and it reads the former's letters alike. Only text
    // that is not valid UTF-8 gets here, so a guess of UTF-8 is wrong too.
    if (found == "ISO-8859-1" || found == "UTF-8") {
        return QByteArrayLiteral("windows-1252");
    }
    return found;
}

} // namespace

bool looksBinary(QByteArrayView bytes)
{
    // A UTF-16 byte order mark marks text even though many of its bytes may be zero.
    if (startsWith(bytes, {0xFF, 0xFE}) || startsWith(bytes, {0xFE, 0xFF})) {
        return false;
    }
    const QByteArrayView head = bytes.first(qMin<qsizetype>(bytes.size(), 4096));
    int controls = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            return true;
        }
        if (u < 0x20 && u != '\n' && u != '\r' && u != '\t' && u != '\f') {
            ++controls;
        }
    }
    // A file counts as binary when more than one byte in twenty is a control byte and there are at
    // least three. Three in a 40-byte head (60 > 40) qualify, while 200 in a full 4096-byte head
    // do not (4000 ≤ 4096).
    return controls * 20 > head.size() && controls > 2;
}

QString decodeStatementText(QByteArrayView bytes, const QByteArray& declared)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        return QString::fromUtf8(bytes.sliced(3));
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.sliced(2));
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(bytes.sliced(2));
    }
    const Utf8Check utf8 = checkUtf8(bytes);
    // Valid UTF-8 with multi-byte sequences is read as UTF-8 even when the file declares another
    // charset.
    if (utf8.valid && utf8.multiByte) {
        return QString::fromUtf8(bytes);
    }
    const QByteArray named = converterName(declared);
    if (!named.isEmpty()) {
        if (auto text = convert(bytes, named)) {
            return *text;
        }
    }
    // Pure ASCII with no usable declaration reads the same as UTF-8.
    if (utf8.valid) {
        return QString::fromUtf8(bytes);
    }
    const QByteArray detected = detectCharset(bytes);
    if (!detected.isEmpty()) {
        if (auto text = convert(bytes, detected)) {
            return *text;
        }
    }
    // When ICU cannot open windows-1252 either, each byte becomes the Latin-1 character of the
    // same value.
    return convert(bytes, QByteArrayLiteral("windows-1252")).value_or(QString::fromLatin1(bytes));
}

QByteArray guessStatementCharset(QByteArrayView bytes)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        return QByteArrayLiteral("UTF-8");
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        return QByteArrayLiteral("UTF-16LE");
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        return QByteArrayLiteral("UTF-16BE");
    }
    // Unlike decodeStatementText, pure ASCII also counts as UTF-8 here, since there is no declared
    // charset to weigh.
    if (checkUtf8(bytes).valid) {
        return QByteArrayLiteral("UTF-8");
    }
    const QByteArray detected = detectCharset(bytes);
    // Converting one ASCII letter checks that ICU can open the detected name before it is offered.
    if (!detected.isEmpty() && convert(QByteArrayView("a"), detected)) {
        return detected;
    }
    return QByteArrayLiteral("windows-1252");
}

std::optional<QString> decodeStatementTextAs(QByteArrayView bytes, const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toUpper();
    // A BOM is stripped only when it matches the named encoding; a UTF-16 BOM of the other byte
    // order stays in the text.
    if (name == "UTF-8" || name == "UTF8") {
        return QString::fromUtf8(startsWith(bytes, {0xEF, 0xBB, 0xBF}) ? bytes.sliced(3) : bytes);
    }
    if (name == "UTF-16LE" || name == "UTF-16BE") {
        const bool little = name == "UTF-16LE";
        if (startsWith(bytes, little ? std::initializer_list<unsigned char>{0xFF, 0xFE}
                                     : std::initializer_list<unsigned char>{0xFE, 0xFF})) {
            bytes = bytes.sliced(2);
        }
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return QString(decoder(bytes));
    }
    // Other names go through converterName, so US-ASCII and NONE give nothing here, and so does
    // any name ICU cannot open.
    const QByteArray named = converterName(charset);
    if (named.isEmpty()) {
        return std::nullopt;
    }
    return convert(bytes, named);
}

} // namespace import
