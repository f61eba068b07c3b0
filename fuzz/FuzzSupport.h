#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"

#include <QtGlobal>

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

} // namespace fuzz
