/*
 * Chooses a statement reader from the file name and hands the bytes to it. statementFormatOf maps
 * extensions to formats, and readStatement sends each format to its parser, passing the clock and
 * random source through unchanged.
 */
#include "import/StatementFormat.h"

#include "import/CsvStatementParser.h"
#include "import/OfxStatementReader.h"
#include "import/PdfStatementReader.h"
#include "import/QifStatementReader.h"

namespace import {

std::optional<StatementFormat> statementFormatOf(const QString& fileName)
{
    const auto endsWith = [&](const char* suffix) {
        return fileName.endsWith(QLatin1StringView(suffix), Qt::CaseInsensitive);
    };
    // Compared without regard to case, so "STATEMENT.PDF" is read as a PDF.
    if (endsWith(".csv")) {
        return StatementFormat::Csv;
    }
    if (endsWith(".pdf")) {
        return StatementFormat::Pdf;
    }
    if (endsWith(".ofx") || endsWith(".qfx")) {
        return StatementFormat::Ofx;
    }
    if (endsWith(".qif")) {
        return StatementFormat::Qif;
    }
    return std::nullopt;
}

core::Result<StatementResult> readStatement(const QByteArray& bytes, StatementFormat format, const core::Clock& clock,
                                            const core::RandomBytes& random)
{
    // Csv leaves the switch, as does any value outside the enum, so both are read by the CSV
    // parser below.
    switch (format) {
    case StatementFormat::Pdf:
        return parsePdfStatement(bytes, clock, random);
    case StatementFormat::Ofx:
        return parseOfxStatement(bytes, clock, random);
    case StatementFormat::Qif:
        return parseQifStatement(bytes, clock, random);
    case StatementFormat::Csv:
        break;
    }
    // Malformed UTF-8 sequences become U+FFFD.
    return parseStatementCsv(QByteArrayView(bytes), clock, random);
}

} // namespace import
