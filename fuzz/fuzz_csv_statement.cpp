#include "FuzzSupport.h"
#include "import/CsvStatementParser.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// The CSV reader over arbitrary bytes. Reading the bytes directly must give exactly what reading
// their UTF-8 decoding gives, and whatever is read must survive the export form and a second
// reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (fuzz::silenceDiagnostics(), true);
    Q_UNUSED(silenced);

    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto fromBytes = import::parseStatementCsv(bytes, fuzz::clock(), fuzz::random());
    const auto fromText = import::parseStatementCsv(QString::fromUtf8(bytes), fuzz::clock(), fuzz::random());
    if (fromBytes.ok() != fromText.ok()) {
        __builtin_trap();
    }
    if (!fromText) {
        return 0;
    }
    if (fromBytes->signFlipped != fromText->signFlipped || fromBytes->transactions != fromText->transactions) {
        __builtin_trap();
    }
    if (!fromText->transactions.isEmpty()) {
        const QString exported = import::exportTransactionsCsv(fromText->transactions);
        const auto again = import::parseStatementCsv(exported, fuzz::clock(), fuzz::random());
        if (!again || again->transactions.size() != fromText->transactions.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
