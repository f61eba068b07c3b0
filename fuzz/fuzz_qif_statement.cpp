#include "FuzzSupport.h"
#include "import/QifStatementReader.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// The QIF reader over arbitrary bytes: it reads or refuses with a message, and keeps the promises
// every statement reader makes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (fuzz::silenceDiagnostics(), true);
    Q_UNUSED(silenced);

    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::checkStatementResult(import::parseQifStatement(bytes, fuzz::clock(), fuzz::random()));
    return 0;
}
