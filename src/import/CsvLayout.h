#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>

namespace import {

// How a CSV file is laid out, for files the automatic reader cannot read: every setting the user
// can change when mapping the columns by hand. Columns and rows count from 0; -1 means none.
struct CsvLayout
{
    enum class LineEnd { Lf, CrLf, Cr };
    enum class DateOrder { MonthFirst, DayFirst, YearFirst };

    char16_t delimiter = u',';     // ',', ';', '\t' or '|'
    QByteArray encoding = "UTF-8"; // "UTF-8", "UTF-16LE", "UTF-16BE" or a charset ICU knows
    LineEnd lineEnd = LineEnd::Lf;
    int headerRow = 0; // among the non-blank records; -1 when the file has none
    int dateColumn = -1;
    int descriptionColumn = -1;
    int amountColumn = -1; // signed, or unsigned with typeColumn
    int debitColumn = -1;  // money out, with creditColumn instead of amountColumn
    int creditColumn = -1;
    int typeColumn = -1; // says "debit" or "credit" (in one of several languages)
    int categoryColumn = -1;
    int accountColumn = -1;
    int institutionColumn = -1;
    int referenceColumn = -1;
    DateOrder dateOrder = DateOrder::MonthFirst;
    bool decimalComma = false;
    bool reverseSign = false; // the file prints purchases as positive

    bool hasAmount() const { return amountColumn >= 0 || (debitColumn >= 0 && creditColumn >= 0); }
    bool operator==(const CsvLayout&) const = default;
};

// The layout of a CSV file, guessed from its bytes: charset, line ends, delimiter, header row,
// the columns by their headings (English, German, French, Dutch and Spanish) or else by their
// values, the date order from values over 12 and the decimal separator from the amounts. A column
// that cannot be found is -1.
CsvLayout guessCsvLayout(QByteArrayView bytes);

// Reads a CSV file's bytes with a layout, into the records the automatic CSV reader gives: dates
// at local midnight, money out negative, "Uncategorized" for an empty category. Rows without a
// readable date or a description are left out, and a note says how many. Fails when the bytes are
// not text, or the layout names no date or amount column, or a charset that is not known.
core::Result<StatementResult> readCsvWithLayout(QByteArrayView bytes, const CsvLayout& layout,
                                                const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// As readCsvWithLayout, from text already decoded; `maxRows` > 0 reads only that many records
// after the header (for a preview).
core::Result<StatementResult> readCsvTextWithLayout(QStringView text, const CsvLayout& layout, int maxRows = 0,
                                                    const core::Clock& clock = core::Clock::system(),
                                                    const core::RandomBytes& random = {});

// The records of decoded CSV text as the layout's delimiter and line ends split them: quotes
// taken off, cells trimmed, blank records left out. `limit` > 0 stops after that many.
QList<QStringList> csvRecords(QStringView text, const CsvLayout& layout, int limit = 0);

// The key a layout is remembered under: the header row's cells, each with byte-order marks and
// quotes taken out, white space trimmed and runs of it made one space, letters case-folded; empty
// cells at the end dropped; joined by U+001F, so "Date;Amount" and "\"DATE\", amount ," are one key.
QString csvHeaderKey(const QStringList& headerCells);

// The saved layout fitted to a file whose header row has `headerKey` among its first records:
// the file's own line ends and header row, its charset when the saved one does not find the
// header. Nothing when no record there has that key.
std::optional<CsvLayout> matchCsvLayout(QByteArrayView bytes, const QString& headerKey, const CsvLayout& saved);

// Reads a CSV file as the import page does without a hand edit: the automatic reader first, and
// the guessed layout when that fails or reads no line. Bytes that are not text are refused.
core::Result<StatementResult> readCsvOrGuess(QByteArrayView bytes, const core::Clock& clock = core::Clock::system(),
                                             const core::RandomBytes& random = {});

// The layout as a JSON object, its members in a fixed order; and back, failing with a message
// that names the first member that is wrong.
std::string csvLayoutToJson(const CsvLayout& layout);
core::Result<CsvLayout> csvLayoutFromJson(QByteArrayView json);

} // namespace import
