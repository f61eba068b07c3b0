#pragma once

#include "core/Clock.h"
#include "core/Identifier.h"
#include "core/Result.h"
#include "import/StatementResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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
// readable date or a description are left out, and a note says how many. Fails when the layout
// names no date or amount column, or a charset that is not known.
core::Result<StatementResult> readCsvWithLayout(QByteArrayView bytes, const CsvLayout& layout,
                                                const core::Clock& clock = core::Clock::system(),
                                                const core::RandomBytes& random = {});

// Reads a CSV file as the import page does without a hand edit: the automatic reader first, and
// the guessed layout when that fails or reads no line.
core::Result<StatementResult> readCsvOrGuess(QByteArrayView bytes, const core::Clock& clock = core::Clock::system(),
                                             const core::RandomBytes& random = {});

// The layout as a JSON object, its members in a fixed order; and back, failing with a message
// that names the first member that is wrong.
std::string csvLayoutToJson(const CsvLayout& layout);
core::Result<CsvLayout> csvLayoutFromJson(QByteArrayView json);

} // namespace import
