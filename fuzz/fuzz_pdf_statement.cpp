#include "FuzzSupport.h"
#include "import/PdfStatementReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// The whole PDF path over arbitrary bytes: MuPDF's opening and repair, the text extraction and
// the statement layouts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (fuzz::silenceDiagnostics(), true);
    Q_UNUSED(silenced);

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)import::parsePdfStatement(bytes, fuzz::clock(), fuzz::random());
    return 0;
}
