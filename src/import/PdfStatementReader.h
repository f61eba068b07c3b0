#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/PdfText.h"
#include "import/StatementResult.h"

#include <QByteArray>
#include <QStringList>

namespace import {

// Reads a PDF bank or card statement, held in memory, into records. Fails as extractPdfText()
// does when the file cannot be read; a statement whose lines fit neither known layout gives an
// empty list, with the reason.
core::Result<StatementResult> parsePdfStatement(const QByteArray& bytes,
                                                const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// The text lines of the pages, top to bottom and page after page: items whose baselines round to
// the same whole unit form one line, joined left to right with blanks. Items placed more than ten
// million units from the origin lie on no page and are left out.
QStringList rebuildLines(const QList<PageText>& pages);

// The year that completes month/day dates, with the month of the date it was read from (0 when no
// line named one and `currentYear` was taken).
struct StatementYear
{
    int year = 0;
    int month = 0;
};
StatementYear inferStatementYear(const QStringList& lines, int currentYear);

// The issuer named in the first 40 lines, or an empty text.
QString detectInstitution(const QStringList& lines);

// Reads the statement's lines in whichever layout they fit.
StatementResult readStatementLines(const QStringList& lines, const core::Clock& clock = core::Clock::system(),
                                   const core::RandomBytes& random = {});

} // namespace import
