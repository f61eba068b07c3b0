#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace import {

enum class StatementFormat { Csv, Pdf, Ofx, Qif };

// The format a statement file is read as, from its name's extension in any letter case: ".csv",
// ".pdf", ".ofx" and ".qfx" (both OFX), ".qif"; nothing for any other name.
std::optional<StatementFormat> statementFormatOf(const QString& fileName);

// Reads a statement's bytes with the reader of its format; CSV is decoded as UTF-8.
core::Result<StatementResult> readStatement(const QByteArray& bytes, StatementFormat format,
                                            const core::Clock& clock = core::Clock::system(),
                                            const core::RandomBytes& random = {});

} // namespace import
