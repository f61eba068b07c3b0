#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/CsvStatementParser.h"
#include "import/StatementResult.h"

#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace import {

// The program's own CSV forms (the transactions export, and the backups) are read by the plain
// CSV rules, not by the statement reader's: every character of a cell comes back as it was
// written. A quoted cell keeps its commas, line breaks and doubled quotes (as one quote); no cell
// is trimmed. A double quote opens quoting only at the start of a cell, elsewhere it is a
// character like any other. A record ends at a line feed, a carriage return and line feed, or a
// lone carriage return outside quotes. Records that are one empty cell (blank lines) are skipped.
std::vector<QStringList> readExactCsvRecords(QStringView text);

// The same, one record at a time, so that a large file is never held as cells all at once.
class ExactCsvReader
{
public:
    // `text` must outlive the reader.
    explicit ExactCsvReader(QStringView text)
        : m_text(text)
    {
    }
    // The next record's cells; false when there is none left.
    bool next(QStringList& cells);

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// True when the text's first line is exactly the export form's heading line (after a byte-order
// mark, if any).
bool hasOwnExportHeading(QStringView text);
bool hasOwnExportHeading(QByteArrayView utf8);

// Reads a file of the export form back: every text cell as it was exported, dates as the statement
// reader reads them, a date added that was exported empty stamped with `clock`, fresh identifiers.
// A row without a readable date (nor a date added to stand for it) is dropped. Fails, as the
// statement reader does, when the text holds no data row. With a `sink`, the records go to it as
// they are read instead of into the result.
core::Result<StatementResult> readOwnExportCsv(QStringView text, const StatementSink& sink = {},
                                               const core::Clock& clock = core::Clock::system(),
                                               const core::RandomBytes& random = {});

} // namespace import
