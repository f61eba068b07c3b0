#include "FuzzSupport.h"
#include "import/PdfStatementReader.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// The statement layouts of the PDF reader fed text lines directly. Going through MuPDF costs a
// thousand times more per input and rarely yields lines that reach deep into the layouts, so
// this target covers the line logic while fuzz_pdf_statement covers the extraction.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (fuzz::silenceDiagnostics(), true);
    Q_UNUSED(silenced);

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = text.split(u'\n');
    (void)import::readStatementLines(lines, fuzz::clock(), fuzz::random());
    return 0;
}
