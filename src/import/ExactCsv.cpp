/*
 * Reads the program's own CSV forms back character for character. ExactCsvReader walks a view of
 * the text with a saved position and hands out one record per next() call. readExactCsvRecords
 * collects all the records, and readOwnExportCsv maps each record's cells onto transaction fields
 * by column position through kExportColumns. The two heading checks compare the first line with
 * exportCsvHeading(), so a caller can recognise the form either before or after decoding the
 * file's bytes.
 */
#include "import/ExactCsv.h"

#include "import/DateReader.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"

#include <array>
#include <utility>

namespace import {

using core::Field;

namespace {

// Both a file with only its heading line and an empty file fail with this text.
const QString kTooFewRecords = QStringLiteral("CSV file must contain at least a header row and one data row");

QStringView withoutByteOrderMark(QStringView text)
{
    // Only one leading U+FEFF is dropped, so the mark never becomes part of the first heading
    // cell.
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// The export form's columns, left to right.
constexpr std::array<Field, 12> kExportColumns{
    Field::Date,    Field::Description,   Field::Category,           Field::Amount,
    Field::Account, Field::AccountNumber, Field::Institution,        Field::Month,
    Field::Week,    Field::TransactionId, Field::AccountDescription, Field::DateAdded,
};

// readNumber accepts the whole cell or nothing. When it gives nothing, readAmount reads the cell
// leniently: "($1,234.56)" gives -1234.56, and a cell without a number gives 0.
double readExportAmount(QStringView cell)
{
    // The form writes plain decimals; a hand-edited cell still reads as the statement reader would.
    return readNumber(cell).value_or(readAmount(cell));
}

} // namespace

// Each pass of the outer loop scans one line from m_pos. A blank line makes it loop again, so one
// call can step over several blank lines before returning a record.
bool ExactCsvReader::next(QStringList& cells)
{
    const QStringView text = m_text;
    while (m_pos < text.size()) {
        cells.clear();
        QString cell;
        bool quoted = false;
        bool cellStarted = false; // the cell has a character, or was quoted
        bool ended = false;
        qsizetype i = m_pos;
        for (; i < text.size() && !ended; ++i) {
            const QChar c = text[i];
            if (quoted) {
                if (c != u'"') {
                    cell += c;
                } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                    // Inside quotes a doubled quote is one literal quote, and the second one is
                    // consumed here.
                    cell += u'"';
                    ++i;
                } else {
                    // A closing quote only ends quoting. Characters after it still join the same
                    // cell, so "ab"c reads as abc.
                    quoted = false;
                }
            } else if (c == u'"' && !cellStarted) {
                // Setting cellStarted here lets an empty quoted cell ("") count as content, so
                // such a line is not skipped as blank.
                quoted = true;
                cellStarted = true;
            } else if (c == u',') {
                cells.append(std::exchange(cell, QString()));
                cellStarted = false;
            } else if (c == u'\n' || c == u'\r') {
                // A CR LF pair is consumed as a single line end.
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                    ++i;
                }
                ended = true;
            } else {
                cell += c;
                cellStarted = true;
            }
        }
        // The for loop's ++i has already moved i past the line end, so the next call starts on the
        // following line.
        m_pos = i;
        // A blank line is no record.
        if (cells.isEmpty() && !cellStarted) {
            continue;
        }
        // The last cell is added when the line ends or the text runs out. An unclosed quote
        // therefore keeps everything up to the end of the text in one cell.
        cells.append(cell);
        return true;
    }
    return false;
}

std::vector<QStringList> readExactCsvRecords(QStringView text)
{
    std::vector<QStringList> records;
    ExactCsvReader reader(text);
    QStringList cells;
    while (reader.next(cells)) {
        records.push_back(cells);
    }
    return records;
}

bool hasOwnExportHeading(QStringView text)
{
    text = withoutByteOrderMark(text);
    const QString heading = exportCsvHeading();
    if (!text.startsWith(heading)) {
        return false;
    }
    const QStringView rest = text.mid(heading.size());
    // The heading must be followed by a line end or the end of the text, so a first line that only
    // begins with the heading is refused.
    return rest.isEmpty() || rest.startsWith(u'\n') || rest.startsWith(u'\r');
}

bool hasOwnExportHeading(QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        utf8 = utf8.sliced(3);
    }
    // The heading is compared as Latin-1 bytes against the UTF-8 input. The two encodings agree on
    // ASCII characters.
    const QByteArray heading = exportCsvHeading().toLatin1();
    if (!utf8.startsWith(heading)) {
        return false;
    }
    const QByteArrayView rest = utf8.sliced(heading.size());
    return rest.isEmpty() || rest.startsWith('\n') || rest.startsWith('\r');
}

core::Result<StatementResult> readOwnExportCsv(QStringView text, const StatementSink& sink, const core::Clock& clock,
                                               const core::RandomBytes& random)
{
    ExactCsvReader reader(withoutByteOrderMark(text));
    QStringList cells;
    // The first record is taken as the heading and its cells are never checked.
    if (!reader.next(cells)) { // the heading line
        return core::Result<StatementResult>::failure(kTooFewRecords);
    }
    StatementResult result;
    result.layout = QStringLiteral("Tarnwick export");
    const qint64 now = clock.nowMs();
    // One LocalTime is shared by every row, so its remembered offsets serve the whole file.
    LocalTime local;
    qsizetype rows = 0;
    qsizetype undated = 0;
    qsizetype tooShort = 0;
    qsizetype kept = 0;
    while (reader.next(cells)) {
        ++rows;
        // A row of fewer than four cells lacks the Amount column, which is index 3.
        if (cells.size() < 4) {
            ++tooShort; // no amount cell: a line cut short by hand, not one the form wrote
            continue;
        }
        core::Transaction t;
        t.setId(core::generateId(21, random));
        std::optional<qint64> date;
        std::optional<qint64> dateAdded;
        // A row shorter than the heading leaves the fields of its missing cells out.
        for (qsizetype column = 0; column < qsizetype(kExportColumns.size()) && column < cells.size(); ++column) {
            const Field field = kExportColumns[size_t(column)];
            const QString& cell = cells[column];
            switch (field) {
            case Field::Date:
                date = readDate(cell, local);
                // An unreadable date is stored as 0 for the moment. Below, the row is either
                // dropped or re-dated.
                t.setDate(date.value_or(0));
                break;
            case Field::DateAdded:
                dateAdded = readDate(cell, local);
                t.setDateAdded(dateAdded.value_or(now));
                break;
            case Field::Amount:
                t.setAmount(readExportAmount(cell));
                break;
            default:
                t.setText(field, cell);
                break;
            }
        }
        // The date added stands in for a missing date. For example, an empty date with a date
        // added of "2024-01-15" keeps the row, dated at local midnight of that day.
        if (!date) {
            if (!dateAdded) {
                ++undated;
                continue;
            }
            t.setDate(*dateAdded);
        }
        // A row of fewer than twelve cells never reaches the DateAdded column, so it is stamped
        // with `now` here.
        if (!t.has(Field::DateAdded)) {
            t.setDateAdded(now);
        }
        ++kept;
        if (sink) {
            sink(result, std::move(t));
        } else {
            result.transactions.append(std::move(t));
        }
    }
    // `rows` counts every data record, dropped ones included, so zero means the file held nothing
    // but its heading and blank lines.
    if (rows == 0) {
        return core::Result<StatementResult>::failure(kTooFewRecords);
    }
    if (kept == 0) {
        result.noLinesReason =
            QStringLiteral("every one of the %1 data rows was dropped (%2 without a readable date, %3 too short)")
                .arg(rows)
                .arg(undated)
                .arg(tooShort);
    }
    return result;
}

} // namespace import
