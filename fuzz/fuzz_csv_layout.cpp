#include "FuzzSupport.h"
#include "import/CsvLayout.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// The layout guess over arbitrary bytes, and the file read with what it guessed: the guess always
// gives a layout, its JSON reads back to the same layout, and reading keeps the promises every
// statement reader makes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (fuzz::silenceDiagnostics(), true);
    Q_UNUSED(silenced);

    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const import::CsvLayout layout = import::guessCsvLayout(bytes);
    const auto json = import::csvLayoutFromJson(QByteArray::fromStdString(import::csvLayoutToJson(layout)));
    if (json && !(*json == layout)) {
        __builtin_trap();
    }
    if (layout.dateColumn >= 0 && layout.hasAmount()) {
        if (!json) {
            __builtin_trap();
        }
        fuzz::checkStatementResult(import::readCsvWithLayout(bytes, layout, fuzz::clock(), fuzz::random()));
    }
    fuzz::checkStatementResult(import::readCsvOrGuess(bytes, fuzz::clock(), fuzz::random()));
    return 0;
}
