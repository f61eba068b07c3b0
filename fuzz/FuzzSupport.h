#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>

namespace fuzz {

// Runs of one input must not differ, or a crash found once cannot be replayed: time and
// identifiers come from fixed sources.
inline const core::Clock& clock()
{
    static const core::FixedClock fixed(1'700'000'000'000);
    return fixed;
}

inline const core::RandomBytes& random()
{
    static const core::RandomBytes zeros = [](quint8* bytes, qsizetype count) {
        std::memset(bytes, 0, static_cast<size_t>(count));
    };
    return zeros;
}

// The readers' diagnostics (MuPDF's warnings above all) would bury libFuzzer's own output.
inline void silenceDiagnostics()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// What every statement reader promises, whatever the bytes: a refusal says why, every line has a
// date, a description and a finite amount, and a result without lines says why it has none.
inline void checkStatementResult(const core::Result<import::StatementResult>& result)
{
    if (!result) {
        if (result.error().isEmpty()) {
            __builtin_trap();
        }
        return;
    }
    for (const auto& t : result->transactions) {
        if (!std::isfinite(t.amount()) || t.description().isEmpty() || !t.has(core::Field::Date)) {
            __builtin_trap();
        }
    }
    if (result->transactions.isEmpty() == result->noLinesReason.isEmpty()) {
        __builtin_trap();
    }
}

} // namespace fuzz
