#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace import {

// Reads a QIF file: the sections of the account types Bank, CCard, Cash, Oth A and Oth L, with
// their D, T or U, P, M, L, N, S, E and $ fields; "!Account" blocks name the account of the
// sections that follow them; "!Option" lines are obeyed where they say how dates are written.
//
// Dates come as "1/5'24", "01/05/2024", " 1/ 5/24" or "2024-01-05"; whether the day or the month
// comes first is decided once for the whole file, from the values above 12 (and an "!Option:DMY"
// line). Amounts may group thousands; a decimal comma is recognised across the whole file. A split
// transaction is one line with its total and the first split's category. A transfer ("[Savings]")
// stays a line, with the category "Transfer: Savings", so that spending figures leave it out.
// Investment sections are skipped, and a note says so.
//
// Fails for a file that is not QIF, and for one that holds investment accounts only.
core::Result<StatementResult> parseQifStatement(QByteArrayView bytes, const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// The day of a QIF date as days since 1970-01-01, read month-first or day-first (a leading
// four-digit year always comes first); nothing when it is not a date.
std::optional<qint64> readQifDay(QStringView text, bool dayFirst);

} // namespace import
