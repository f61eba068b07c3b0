/*
 * Finds and applies the column layout of a bank statement CSV. guessCsvLayout decodes a sample,
 * picks line end, delimiter, header row and column roles from known headings or from cell values,
 * then the date order and decimal mark. readCsvTextWithLayout splits every record with that layout
 * and turns each row with a readable date and a description into a transaction. readCsvOrGuess
 * tries the automatic statement reader first and a guessed layout only when that yields no
 * transactions, while csvHeaderKey and matchCsvLayout recognise a saved layout by its header and
 * the JSON functions store and load one. The guesser and the reader both count rows through
 * splitRecords, so a header index found by one points at the same record in the other.
 */
#include "import/CsvLayout.h"

#include "core/Instant.h"
#include "import/CsvStatementParser.h"
#include "import/DateReader.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"
#include "import/StatementText.h"
#include "import/TextUtil.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace import {

namespace {

// Records looked at for the delimiter, the header and the values of each column.
constexpr int kSampleRecords = 200;
// Also bounds the records matchCsvLayout searches for a saved header.
constexpr int kHeaderSearchRecords = 20;

using Record = std::vector<QString>;

// Splits decoded text into records of cells. A double quote opens and closes quoting, two in a
// row within quotes are one; a line end within quotes becomes a blank. Records of nothing but
// white space are skipped. `limit` stops after that many records (0 for all).
std::vector<Record> splitRecords(QStringView text, char16_t delimiter, CsvLayout::LineEnd lineEnd, int limit = 0)
{
    std::vector<Record> records;
    Record record;
    QString cell;
    bool inQuotes = false;
    bool content = false;
    // Cr files end records at '\r'; Lf and CrLf both end them at '\n'.
    const char16_t end = lineEnd == CsvLayout::LineEnd::Cr ? u'\r' : u'\n';
    const auto finishCell = [&] {
        record.push_back(trimmed(cell).toString());
        cell.clear();
    };
    const auto finishRecord = [&] {
        finishCell();
        if (content) {
            records.push_back(std::move(record));
        }
        record.clear();
        content = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // `a,"say ""hi""",b` gives the cells a, say "hi" and b. A quote in the middle of a cell
        // toggles quoting as well.
        if (c == u'"') {
            if (inQuotes && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            // A quote marks content, so a row of empty quoted cells is kept.
            content = true;
        } else if (c == end || (c == u'\r' && end == u'\n')) {
            // In Lf and CrLf modes every '\r' is dropped, also one that is not followed by '\n'.
            if (c != end) {
                continue; // the carriage return of a CRLF
            }
            // A line end inside quotes becomes a space, so a quoted multi-line note stays one cell
            // of one record.
            if (inQuotes) {
                cell += u' ';
                continue;
            }
            finishRecord();
            // The limit counts records kept, not lines, so blank lines do not use it up.
            if (limit > 0 && static_cast<int>(records.size()) >= limit) {
                return records;
            }
        } else if (c == delimiter && !inQuotes) {
            // A delimiter marks content, so ",,," is kept as a record of four empty cells.
            finishCell();
            content = true;
        } else {
            // White space alone is no content; cells are trimmed when finished.
            content = content || !isSpace(c);
            cell += QChar(c);
        }
    }
    // Flushes the last record when the text does not end with a line end.
    finishRecord();
    return records;
}

// What a column holds, by its heading.
enum class Role { Date, Description, Amount, Debit, Credit, Type, Category, Account, Institution, Reference };

// A role and its rank, the value of each heading-table entry.
struct Heading
{
    Role role;
    int rank; // lower is better among headings of one role
};

// Headings (lower-cased) in the languages statements come in. Where a file has several dates or
// several descriptions, the rank picks the one that says what happened: the transaction's own day
// before the day it was posted, the payee before the booking text.
const QHash<QString, Heading>& headings()
{
    // Built once, on the first call, and shared by every later one.
    static const QHash<QString, Heading> table = [] {
        QHash<QString, Heading> t;
        // insert replaces, so a name listed twice would keep its later role and rank.
        const auto add = [&t](Role role, int rank, std::initializer_list<const char*> names) {
            for (const char* name : names) {
                t.insert(QString::fromUtf8(name), Heading{role, rank});
            }
        };
        // Rank 0 dates are the transaction's own day; the rank 1 list below is used only where no
        // rank 0 heading is present.
        add(Role::Date, 0,
            {"date",
             "transaction date",
             "trans date",
             "trans. date",
             "started date",
             "run date",
             "buchungstag",
             "buchungsdatum",
             "datum",
             "date de l'opération",
             "date opération",
             "date operation",
             "date d'opération",
             "fecha",
             "fecha operación",
             "fecha de operación",
             "fecha operacion",
             "transactiedatum",
             "boekdatum",
             "fecha de la operación",
             "umsatztag",
             "belegdatum"});
        add(Role::Date, 1,
            {"posting date", "posted date", "post date", "completed date", "settlement date", "date de valeur",
             "wertstellung", "valutadatum", "valuta", "rentedatum", "fecha valor", "value date"});
        add(Role::Description, 0,
            {"description",
             "payee",
             "name",
             "merchant",
             "merchant name",
             "trans description",
             "transaction description",
             "details",
             "narrative",
             "transaction",
             "beguenstigter/zahlungspflichtiger",
             "begünstigter/zahlungspflichtiger",
             "empfänger",
             "auftraggeber / begünstigter",
             "auftraggeber/empfänger",
             "zahlungsempfänger",
             "libellé",
             "libelle",
             "libellé de l'opération",
             "libellé opération",
             "naam / omschrijving",
             "naam/omschrijving",
             "omschrijving",
             "naam",
             "concepto",
             "descripción",
             "descripcion",
             "beschreibung"});
        add(Role::Description, 1,
            {"verwendungszweck", "buchungstext", "memo", "mededelingen", "notes", "note", "reference text",
             "movimiento", "detalle"});
        add(Role::Amount, 0,
            {"amount", "transaction amount", "gross", "betrag", "umsatz", "montant", "bedrag", "importe",
             "amount (eur)", "amount (usd)", "amount (gbp)", "betrag (eur)", "bedrag (eur)", "montant (eur)",
             "importe (eur)", "value", "wert"});
        // Net amounts rank below gross ones, so a file with both uses the gross column.
        add(Role::Amount, 1, {"net", "net amount", "cantidad"});
        add(Role::Debit, 0,
            {"debit", "debit amount", "withdrawal", "withdrawals", "withdrawal amount", "outflow", "paid out",
             "money out", "soll", "ausgang", "débit", "débit (eur)", "debit (eur)", "cargo", "cargos", "af",
             "purchases/adjustments"});
        add(Role::Credit, 0,
            {"credit", "credit amount", "deposit", "deposits", "deposit amount", "inflow", "paid in", "money in",
             "haben", "eingang", "crédit", "crédit (eur)", "credit (eur)", "abono", "abonos", "ingreso", "bij",
             "payments/credits"});
        // A type column says debit or credit per row; the guesser keeps it only after the test
        // further down.
        add(Role::Type, 0,
            {"af bij", "af/bij", "debit/credit", "credit/debit", "dr/cr", "cr/dr", "soll/haben", "s/h",
             "transaction type", "type", "cargo/abono", "débit/crédit", "debet/credit"});
        add(Role::Category, 0, {"category", "kategorie", "catégorie", "categorie", "categoría", "categoria"});
        add(Role::Account, 0,
            {"account", "account name", "konto", "auftragskonto", "compte", "rekening", "cuenta", "account number",
             "account #"});
        add(Role::Institution, 0, {"institution", "bank", "banque", "bank name", "kreditinstitut", "banco"});
        // Keys match whole, so a short name such as "id" does not match "idx".
        add(Role::Reference, 0,
            {"reference", "transaction id", "ref", "reference number", "referenz", "référence", "referentie",
             "referencia", "id", "fitid", "kundenreferenz", "transaktions-id"});
        return t;
    }();
    return table;
}

// A heading not in the table that begins with a word for the amount ("Amount ($)", "Betrag in EUR").
std::optional<Heading> amountByPrefix(const QString& key)
{
    // Rank 2 puts these below any heading in the table: with "Betrag" and "Betrag in EUR", the
    // first is taken.
    for (const char* word : {"amount", "betrag", "montant", "bedrag", "importe"}) {
        if (key.startsWith(QLatin1StringView(word))) {
            return Heading{Role::Amount, 2};
        }
    }
    return std::nullopt;
}

QString headingKey(const QString& cell)
{
    QString key = cell.trimmed().toLower();
    key.replace(QChar(0xA0), u' ');
    return key.simplified();
}

// A date of a cell: the first run "n sep n sep n" in it (so "03/01/2024 as of 03/02/2024" gives
// its first), as three numbers.
struct DateParts
{
    // a, b and c in the order written; yearFirst when a is a four-digit year.
    int a = 0;
    int b = 0;
    int c = 0;
    bool yearFirst = false;
};

std::optional<DateParts> dateParts(QStringView cell)
{
    const qsizetype n = cell.size();
    // "20240105", as some Dutch and German banks write their dates.
    const QStringView whole = trimmed(cell);
    // "20240105" gives 2024, 1 and 5; month and day are left for readDay to check.
    if (whole.size() == 8 && std::all_of(whole.begin(), whole.end(), [](QChar c) { return isDigit(c.unicode()); }) &&
        (whole.startsWith(u"19") || whole.startsWith(u"20"))) {
        return DateParts{whole.first(4).toInt(), whole.sliced(4, 2).toInt(), whole.sliced(6, 2).toInt(), true};
    }
    for (qsizetype start = 0; start < n; ++start) {
        // A run is only entered at its first digit, never in its middle.
        if (!isDigit(cell[start].unicode()) || (start > 0 && isDigit(cell[start - 1].unicode()))) {
            continue;
        }
        std::array<int, 3> values{};
        std::array<int, 3> digits{};
        qsizetype i = start;
        char16_t separator = 0;
        int part = 0;
        for (; part < 3; ++part) {
            // At most five digits a part; a sixth digit right after ends the attempt at the test
            // below.
            while (i < n && isDigit(cell[i].unicode()) && digits[part] < 5) {
                values[part] = values[part] * 10 + (cell[i].unicode() - u'0');
                ++digits[part];
                ++i;
            }
            if (digits[part] == 0 || (i < n && isDigit(cell[i].unicode()))) {
                break;
            }
            // No separator follows the third number; continue raises part to 3 and ends the loop.
            if (part == 2) {
                continue;
            }
            if (i >= n) {
                break;
            }
            const char16_t c = cell[i].unicode();
            if (c != u'/' && c != u'.' && c != u'-') {
                break;
            }
            // Both separators must be the same: "03/01-2024" is not read as a date.
            if (separator != 0 && c != separator) {
                break;
            }
            separator = c;
            ++i;
        }
        // A run cut short moves the scan on: "Ref 12 on 03.01.2024" fails at "12 " and then finds
        // 3, 1 and 2024.
        if (part < 3) {
            continue;
        }
        // Four digits, then one or two, then one or two: "2024-1-5" is year first.
        if (digits[0] == 4 && digits[1] <= 2 && digits[2] <= 2) {
            return DateParts{values[0], values[1], values[2], true};
        }
        // One or two digits twice, then a two- or four-digit year: "3/1/24" and "03.01.2024" pass,
        // "2024/01/2024" does not.
        if (digits[0] <= 2 && digits[1] <= 2 && (digits[2] == 2 || digits[2] == 4)) {
            return DateParts{values[0], values[1], values[2], false};
        }
    }
    return std::nullopt;
}

// Days since 1970-01-01 of a cell in the order given; nothing when it is not a real day.
std::optional<qint64> readDay(QStringView cell, CsvLayout::DateOrder order)
{
    const auto parts = dateParts(cell);
    if (!parts) {
        return std::nullopt;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    if (parts->yearFirst) {
        // A four-digit year first cannot be read any other way, whatever the order chosen.
        year = parts->a;
        month = parts->b;
        day = parts->c;
    } else if (order == CsvLayout::DateOrder::YearFirst) {
        // Year first means a four-digit year first: "13.01.2024" or "24-01-05" is not such a date,
        // and reading it month-first instead would put lines on days the file never meant.
        return std::nullopt;
    } else {
        year = parts->c;
        // Two-digit years 00 to 49 fall in the 2000s and 50 to 99 in the 1900s: "24" gives 2024,
        // "85" gives 1985.
        if (year < 100) {
            year += year < 50 ? 2000 : 1900;
        }
        // "03/01/2024" is 3 January when day first and 1 March when month first.
        month = order == CsvLayout::DateOrder::DayFirst ? parts->b : parts->a;
        day = order == CsvLayout::DateOrder::DayFirst ? parts->a : parts->b;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const qint64 days = core::daysFromCivil(year, month, day);
    if (core::civilFromDays(days).month != month) {
        return std::nullopt; // the 31st of a shorter month
    }
    return days;
}

// Whether a cell holds a date in any order, or one written with a month's name.
bool looksLikeDate(QStringView cell)
{
    if (const auto parts = dateParts(cell)) {
        // A year-first date always counts; otherwise both first numbers must lie in 1 to 31, so
        // "45/03/2024" does not.
        return parts->yearFirst || (parts->a >= 1 && parts->a <= 31 && parts->b >= 1 && parts->b <= 31);
    }
    // Names of months are tried only when no numeric date was found and the cell has six
    // characters or more.
    return cell.size() >= 6 && readDate(cell).has_value();
}

CsvLayout::DateOrder guessDateOrder(const std::vector<QStringView>& cells)
{
    // Counts votes over the column's cells: any "25/12/2023" makes day first more likely,
    // "12/25/2023" month first, and cells like "03.01.2024" with nothing over 12 give day first by
    // their dots. A column with no readable date answers month first.
    int yearFirst = 0;
    int others = 0;
    int firstOver12 = 0;
    int secondOver12 = 0;
    int dotted = 0;
    for (const QStringView cell : cells) {
        const auto parts = dateParts(cell);
        if (!parts) {
            continue;
        }
        if (parts->yearFirst) {
            ++yearFirst;
            continue;
        }
        ++others;
        firstOver12 += parts->a > 12 ? 1 : 0;
        secondOver12 += parts->b > 12 ? 1 : 0;
        dotted += cell.contains(u'.') ? 1 : 0;
    }
    // A number above 12 can only be a day, so the position holding more of them is the day.
    if (firstOver12 > secondOver12) {
        return CsvLayout::DateOrder::DayFirst;
    }
    if (secondOver12 > firstOver12) {
        return CsvLayout::DateOrder::MonthFirst;
    }
    // Year first only when every date is: the other orders read a four-digit year first as well,
    // while year first reads nothing else.
    if (yearFirst > 0 && others == 0) {
        return CsvLayout::DateOrder::YearFirst;
    }
    // Nothing over 12: dotted dates are European, and so is day-first.
    return dotted > 0 ? CsvLayout::DateOrder::DayFirst : CsvLayout::DateOrder::MonthFirst;
}

// The digits, separators and signs of an amount cell, with what is around them left out.
struct AmountText
{
    // Signs, currency and spaces are left out; the marks stay for readAmountIn and decimalVote to
    // interpret.
    QString number; // digits, '.' and ','
    bool negative = false;
};

std::optional<AmountText> amountText(QStringView cell)
{
    // "-1.234,50 €" gives "1.234,50" and negative; "(12.00)" and a trailing "12.50-" are negative
    // too.
    AmountText out;
    bool digits = false;
    for (const QChar ch : cell) {
        const char16_t c = ch.unicode();
        if (isDigit(c)) {
            out.number += ch;
            digits = true;
        } else if (c == u'.' || c == u',') {
            out.number += ch;
        } else if (c == u'-' || c == 0x2212 || c == u'(') {
            // U+2212 is the Unicode minus sign.
            out.negative = true;
        } else if (c == u'+' || c == u')' || c == u'\'' || isSpace(c) || ch.isLetter() || ch.isSymbol()) {
            continue; // signs, thousands apostrophes, currency codes and symbols
        } else {
            // Any other character, such as ':' in "12:30" or '#', means the cell is not an amount.
            return std::nullopt;
        }
    }
    // A cell of only signs or symbols, like "-" or "€", holds no amount.
    if (!digits) {
        return std::nullopt;
    }
    return out;
}

std::optional<double> readAmountIn(QStringView cell, bool decimalComma)
{
    const auto text = amountText(cell);
    if (!text) {
        return std::nullopt;
    }
    QString number = text->number;
    // With a decimal comma, "1.234,50" becomes "1234.50"; without, "1,234.50" becomes "1234.50".
    number.remove(decimalComma ? u'.' : u',');
    if (decimalComma) {
        number.replace(u',', u'.');
    }
    const auto value = readNumber(number);
    if (!value) {
        return std::nullopt;
    }
    return text->negative ? -*value : *value;
}

// +1 for a cell written with a decimal comma, -1 for a decimal point, 0 when it cannot tell
// ("1,234" and "1.234" are both thousands in one convention).
int decimalVote(QStringView cell)
{
    const auto text = amountText(cell);
    if (!text) {
        return 0;
    }
    const qsizetype dot = text->number.lastIndexOf(u'.');
    const qsizetype comma = text->number.lastIndexOf(u',');
    // With both marks the later one is decimal: "1.234,56" votes +1, "1,234.56" votes -1.
    if (dot >= 0 && comma >= 0) {
        return comma > dot ? 1 : -1;
    }
    const qsizetype at = std::max(dot, comma);
    if (at < 0) {
        return 0;
    }
    const qsizetype after = text->number.size() - at - 1;
    // One mark with digits before it and exactly three after reads as thousands in both
    // conventions, so "1,234" and "1.234" abstain.
    if (after == 3 && text->number.count(text->number[at]) == 1 && at > 0) {
        return 0;
    }
    // A mark used twice groups thousands: "1,234,567" votes -1.
    if (text->number.count(text->number[at]) > 1) {
        return comma >= 0 ? -1 : 1; // grouping repeats, the decimal mark does not
    }
    // Otherwise the single mark is decimal: "12,50" votes +1, "0.5" votes -1.
    return comma >= 0 ? 1 : -1;
}

bool isDebitWord(const QString& key)
{
    static const QStringList words{QStringLiteral("af"),         QStringLiteral("debit"),      QStringLiteral("dr"),
                                   QStringLiteral("d"),          QStringLiteral("s"),          QStringLiteral("soll"),
                                   QStringLiteral("débit"),      QStringLiteral("cargo"),      QStringLiteral("dbit"),
                                   QStringLiteral("withdrawal"), QStringLiteral("debet"),      QStringLiteral("out"),
                                   QStringLiteral("belastung"),  QStringLiteral("lastschrift")};
    // Exact match on a lowercased key: "debit card" is neither a debit nor a credit word.
    return words.contains(key);
}

bool isCreditWord(const QString& key)
{
    static const QStringList words{QStringLiteral("bij"),     QStringLiteral("credit"), QStringLiteral("cr"),
                                   QStringLiteral("c"),       QStringLiteral("h"),      QStringLiteral("haben"),
                                   QStringLiteral("crédit"),  QStringLiteral("abono"),  QStringLiteral("crdt"),
                                   QStringLiteral("deposit"), QStringLiteral("in"),     QStringLiteral("gutschrift")};
    return words.contains(key);
}

QStringView cellAt(const Record& record, int column)
{
    // An unset column (-1) or one past the end of a short row reads as an empty cell, so callers
    // need no bounds checks.
    return column >= 0 && column < static_cast<int>(record.size()) ? QStringView(record[size_t(column)])
                                                                   : QStringView();
}

std::vector<QStringView> columnCells(const std::vector<Record>& rows, int column)
{
    std::vector<QStringView> cells;
    for (const Record& row : rows) {
        const QStringView cell = cellAt(row, column);
        // Empty cells are left out, so shares are taken over filled cells only.
        if (!cell.isEmpty()) {
            cells.push_back(cell);
        }
    }
    return cells;
}

char16_t guessDelimiter(QStringView text, CsvLayout::LineEnd lineEnd)
{
    char16_t best = u',';
    std::pair<int, int> bestScore{-1, 0};
    for (const char16_t candidate : {u',', u';', u'\t', u'|'}) {
        // Only the first 60 records are split per candidate.
        const auto records = splitRecords(text, candidate, lineEnd, 60);
        std::map<int, int> counts;
        for (const Record& record : records) {
            ++counts[static_cast<int>(record.size())];
        }
        // The field count most records share, with more fields winning a tie.
        std::pair<int, int> score{0, 0};
        for (const auto& [fields, rows] : counts) {
            // Scored as (rows, fields): the width most records share wins, then the wider one;
            // one-field widths never count.
            if (fields >= 2 && std::pair{rows, fields} > score) {
                score = {rows, fields};
            }
        }
        // Strictly greater, so ties keep the earlier candidate in the order comma, semicolon, tab,
        // pipe; when no candidate yields two fields, the comma's {0,0} still beats the start
        // score.
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

} // namespace

CsvLayout guessCsvLayout(QByteArrayView bytes)
{
    CsvLayout layout;
    layout.encoding = guessStatementCharset(bytes);
    // An encoding that cannot be decoded gives empty text, no records, and a return before any
    // column is chosen.
    const QString text = decodeStatementTextAs(bytes, layout.encoding).value_or(QString());
    // Any "\r\n" makes the file CRLF, else any '\r' makes it CR, else LF.
    layout.lineEnd = text.contains(QStringLiteral("\r\n")) ? CsvLayout::LineEnd::CrLf
                     : text.contains(u'\r')                ? CsvLayout::LineEnd::Cr
                                                           : CsvLayout::LineEnd::Lf;
    layout.delimiter = guessDelimiter(text, layout.lineEnd);
    const auto records = splitRecords(text, layout.delimiter, layout.lineEnd, kSampleRecords);
    if (records.empty()) {
        return layout;
    }

    // The header: the first record of the first twenty with two known headings.
    const auto& table = headings();
    // -1 stands for no header row.
    layout.headerRow = -1;
    for (int i = 0; i < std::min<int>(kHeaderSearchRecords, static_cast<int>(records.size())); ++i) {
        int known = 0;
        for (const QString& cell : records[size_t(i)]) {
            const QString key = headingKey(cell);
            // A cell counts when its key is in the table or begins with an amount word.
            known += table.contains(key) || amountByPrefix(key) ? 1 : 0;
        }
        if (known >= 2) {
            layout.headerRow = i;
            break;
        }
    }
    // The data rows: after the header, or else those as wide as most records (title lines are not).
    std::vector<Record> rows;
    if (layout.headerRow >= 0) {
        rows.assign(records.begin() + layout.headerRow + 1, records.end());
    } else {
        std::map<size_t, int> widths;
        for (const Record& record : records) {
            ++widths[record.size()];
        }
        // max_element keeps the first of equal counts and the map is ordered by width, so a tie
        // goes to the narrower width.
        const size_t width =
            std::max_element(widths.begin(), widths.end(), [](auto a, auto b) { return a.second < b.second; })->first;
        for (const Record& record : records) {
            if (record.size() == width) {
                rows.push_back(record);
            }
        }
        // A first record that holds no date is a header of unknown words.
        if (!rows.empty()) {
            const Record& first = rows.front();
            if (std::none_of(first.begin(), first.end(), [](const QString& c) { return looksLikeDate(c); })) {
                // The header's index is that of the first record equal to it, counted as
                // splitRecords counts, so the reader finds the same record.
                layout.headerRow = static_cast<int>(std::find(records.begin(), records.end(), first) - records.begin());
                rows.erase(rows.begin());
            }
        }
    }
    int width = 0;
    for (const Record& row : rows) {
        width = std::max(width, static_cast<int>(row.size()));
    }

    // Columns by heading, the best-ranked heading of each role.
    std::map<Role, std::pair<int, int>> byRole; // role to (rank, column)
    if (layout.headerRow >= 0) {
        const Record& header = records[size_t(layout.headerRow)];
        // A header wider than the data rows still lets all of its columns be named.
        width = std::max(width, static_cast<int>(header.size()));
        for (int i = 0; i < static_cast<int>(header.size()); ++i) {
            const QString key = headingKey(header[size_t(i)]);
            const auto found_ = table.constFind(key);
            const auto heading = found_ != table.cend() ? std::optional<Heading>(*found_) : amountByPrefix(key);
            if (!heading) {
                continue;
            }
            const Heading* it = &*heading;
            const auto found = byRole.find(it->role);
            // A lower rank replaces; an equal rank keeps the leftmost column, so with "Date" and
            // "Datum" the first is used.
            if (found == byRole.end() || it->rank < found->second.first) {
                byRole[it->role] = {it->rank, i};
            }
        }
    }
    const auto column = [&byRole](Role role) {
        const auto it = byRole.find(role);
        return it == byRole.end() ? -1 : it->second.second;
    };
    layout.dateColumn = column(Role::Date);
    layout.descriptionColumn = column(Role::Description);
    layout.amountColumn = column(Role::Amount);
    layout.debitColumn = column(Role::Debit);
    layout.creditColumn = column(Role::Credit);
    layout.typeColumn = column(Role::Type);
    layout.categoryColumn = column(Role::Category);
    layout.accountColumn = column(Role::Account);
    layout.institutionColumn = column(Role::Institution);
    layout.referenceColumn = column(Role::Reference);

    // A column already given any role is not chosen again from its values.
    const auto used = [&layout](int i) {
        return i == layout.dateColumn || i == layout.descriptionColumn || i == layout.amountColumn ||
               i == layout.debitColumn || i == layout.creditColumn || i == layout.typeColumn ||
               i == layout.categoryColumn || i == layout.accountColumn || i == layout.institutionColumn ||
               i == layout.referenceColumn;
    };
    // Share of a column's filled cells that pass a test.
    const auto share = [&rows](int i, auto&& test) {
        const auto cells = columnCells(rows, i);
        if (cells.empty()) {
            return 0.0;
        }
        const auto passing = std::count_if(cells.begin(), cells.end(), test);
        // 8 passing of 10 filled cells gives 0.8, the threshold used below.
        return static_cast<double>(passing) / static_cast<double>(cells.size());
    };

    // Columns the headings did not name, from their values.
    if (layout.dateColumn < 0) {
        for (int i = 0; i < width && layout.dateColumn < 0; ++i) {
            // Scans left to right and takes the first unused column where at least 80% of cells
            // look like dates.
            if (!used(i) && share(i, [](QStringView c) { return looksLikeDate(c); }) >= 0.8) {
                layout.dateColumn = i;
            }
        }
    }
    // A named debit and credit pair with no amount column is kept as found.
    if (layout.debitColumn >= 0 && layout.creditColumn >= 0 && layout.amountColumn < 0) {
        // a pair: nothing more to find
    } else if (layout.amountColumn < 0) {
        // A lone debit or credit column is dropped and the search runs from the rightmost column,
        // so the rightmost match wins.
        layout.debitColumn = layout.creditColumn = -1;
        for (int i = width - 1; i >= 0 && layout.amountColumn < 0; --i) {
            if (!used(i) && share(i, [](QStringView c) {
                                const auto t = amountText(c);
                                // A decimal mark is required and a date shape refused, so ids,
                                // plain counts and dates are not taken for amounts.
                                return t && (t->number.contains(u'.') || t->number.contains(u',')) && !dateParts(c);
                            }) >= 0.8) {
                layout.amountColumn = i;
            }
        }
    } else {
        // With an amount column, debit and credit are dropped and the amount column alone is read.
        layout.debitColumn = layout.creditColumn = -1;
    }
    if (layout.descriptionColumn < 0) {
        double longest = 0;
        for (int i = 0; i < width; ++i) {
            if (used(i)) {
                continue;
            }
            const auto cells = columnCells(rows, i);
            double letters = 0;
            for (const QStringView cell : cells) {
                letters +=
                    static_cast<double>(std::count_if(cell.begin(), cell.end(), [](QChar c) { return c.isLetter(); }));
            }
            // Divided by all data rows rather than filled cells, so a column filled in few rows
            // scores low; strictly greater keeps the leftmost of equal columns, and a column
            // without letters is never chosen.
            const double average = cells.empty() ? 0 : letters / static_cast<double>(rows.size());
            if (average > longest) {
                longest = average;
                layout.descriptionColumn = i;
            }
        }
    }

    // A type column counts only where it says debit or credit and the amounts carry no sign.
    if (layout.typeColumn >= 0) {
        // At least 80% of the filled cells must be debit or credit words.
        const bool words = share(layout.typeColumn, [](QStringView c) {
                               const QString key = headingKey(c.toString());
                               return isDebitWord(key) || isCreditWord(key);
                           }) >= 0.8;
        // A single negative amount means the amounts carry their own sign, and the type column is
        // then dropped.
        const bool signedAmounts = layout.amountColumn >= 0 && share(layout.amountColumn, [](QStringView c) {
                                                                   const auto t = amountText(c);
                                                                   return t && t->negative;
                                                               }) > 0;
        if (!words || signedAmounts || layout.amountColumn < 0) {
            layout.typeColumn = -1;
        }
    }

    if (layout.dateColumn >= 0) {
        // Without a date column the default order of the layout stays.
        layout.dateOrder = guessDateOrder(columnCells(rows, layout.dateColumn));
    }
    // Unset columns yield no cells and cast no votes.
    int votes = 0;
    for (const int i : {layout.amountColumn, layout.debitColumn, layout.creditColumn}) {
        for (const QStringView cell : columnCells(rows, i)) {
            votes += decimalVote(cell);
        }
    }
    // With no vote either way, a semicolon delimiter chooses the decimal comma: amounts all like
    // "1.234" give 0 votes.
    layout.decimalComma = votes > 0 || (votes == 0 && layout.delimiter == u';');
    return layout;
}

namespace {
// A binary file decodes in any single-byte charset, and a layout then reads whatever rows of it
// happen to have a date: it is refused before it is read.
QString notText()
{
    return QStringLiteral("not a CSV file: the file is not text");
}
} // namespace

core::Result<StatementResult> readCsvWithLayout(QByteArrayView bytes, const CsvLayout& layout, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    // Binary input is refused before any decoding, as notText explains.
    if (looksBinary(bytes)) {
        return core::Result<StatementResult>::failure(notText());
    }
    const auto text = decodeStatementTextAs(bytes, layout.encoding);
    if (!text) {
        return core::Result<StatementResult>::failure(
            QStringLiteral("unknown text encoding \"%1\"").arg(QString::fromLatin1(layout.encoding)));
    }
    // maxRows 0 reads every record.
    return readCsvTextWithLayout(*text, layout, 0, clock, random);
}

core::Result<StatementResult> readCsvTextWithLayout(QStringView text, const CsvLayout& layout, int maxRows,
                                                    const core::Clock& clock, const core::RandomBytes& random)
{
    using R = core::Result<StatementResult>;
    // Each missing column fails with its own sentence.
    if (layout.dateColumn < 0) {
        return R::failure(QStringLiteral("the layout names no date column"));
    }
    if (!layout.hasAmount()) {
        return R::failure(QStringLiteral("the layout names no amount column"));
    }
    // Without a header (-1) reading starts at the first record.
    const int firstRow = std::max(0, layout.headerRow + 1);
    // With headerRow 2 and maxRows 5, splitting stops after 8 records and records 3 to 7 are read.
    const auto records = splitRecords(text, layout.delimiter, layout.lineEnd, maxRows > 0 ? firstRow + maxRows : 0);
    StatementResult result;
    result.signFlipped = layout.reverseSign;
    // The import's record says how each file was read; the automatic reader's words name the
    // layout it recognised, this one says the columns were given to it.
    result.layout = QStringLiteral("mapped columns");
    LocalTime local;
    const qint64 now = clock.nowMs();
    qsizetype noDate = 0;
    qsizetype noDescription = 0;
    const QString uncategorized = QStringLiteral("Uncategorized");
    for (size_t r = static_cast<size_t>(firstRow); r < records.size(); ++r) {
        const Record& row = records[r];
        const QStringView dateCell = cellAt(row, layout.dateColumn);
        std::optional<qint64> day = readDay(dateCell, layout.dateOrder);
        std::optional<qint64> instant;
        if (day) {
            // The local midnight of the day, turned into UTC milliseconds.
            instant = local.toUtcMs(*day, 0);
        } else if (!dateParts(dateCell) && dateCell.size() >= 6) {
            // A month written by name ("15 Jan 2024"), at local midnight of its day.
            if (const auto read = readDate(dateCell, local)) {
                // Only a cell with no numeric date shape is read by name, so a numeric date the
                // order rejects counts as undated rather than reread. The moment read is in
                // milliseconds; its local day is floor((seconds + offset) / 86400), floored so a
                // moment before 1970 lands on the earlier day: -3600 s with offset 0 gives day -1.
                const qint64 seconds = *read / 1000;
                const qint64 localDays = static_cast<qint64>(
                    std::floor(static_cast<double>(seconds + LocalTime::offsetSecondsAt(seconds)) / 86400.0));
                instant = local.toUtcMs(localDays, 0);
            }
        }
        if (!instant) {
            ++noDate;
            continue;
        }
        const QStringView description = cellAt(row, layout.descriptionColumn);
        // Rows without a description are skipped and counted for the notes.
        if (description.isEmpty()) {
            ++noDescription;
            continue;
        }
        double amount = 0;
        if (layout.amountColumn >= 0) {
            // An unreadable amount becomes 0 and the row is still kept.
            amount = readAmountIn(cellAt(row, layout.amountColumn), layout.decimalComma).value_or(0);
            if (layout.typeColumn >= 0) {
                const QString type = headingKey(cellAt(row, layout.typeColumn).toString());
                // A type word overrides the printed sign: "af" with "12,50" and a decimal comma
                // gives -12.5.
                if (isDebitWord(type)) {
                    amount = -std::fabs(amount);
                } else if (isCreditWord(type)) {
                    amount = std::fabs(amount);
                }
            }
        } else {
            const double debit = readAmountIn(cellAt(row, layout.debitColumn), layout.decimalComma).value_or(0);
            // Debit "12.50" with an empty credit gives -12.5; a credit printed as "-5" gives 5.
            const double credit = readAmountIn(cellAt(row, layout.creditColumn), layout.decimalComma).value_or(0);
            // Only the column says which way the money went; exports disagree on the sign they print.
            amount = credit != 0 ? std::fabs(credit) : -std::fabs(debit);
        }
        // Applied last, after type words and debit/credit columns have set the sign.
        if (layout.reverseSign) {
            amount = -amount;
        }
        core::Transaction t;
        // Adding 0.0 turns a negative zero, such as -fabs(0), into +0.0.
        t.setId(core::generateId(21, random)).setDate(*instant).setAmount(amount + 0.0);
        t.setDescription(description.toString());
        const QString category = cellAt(row, layout.categoryColumn).toString();
        // An empty or unset category column gives "Uncategorized".
        t.setCategory(category.isEmpty() ? uncategorized : category);
        // Account, institution and reference are set only when their column is named.
        if (layout.accountColumn >= 0) {
            t.setAccount(cellAt(row, layout.accountColumn).toString());
        }
        if (layout.institutionColumn >= 0) {
            t.setInstitution(cellAt(row, layout.institutionColumn).toString());
        }
        if (layout.referenceColumn >= 0) {
            t.setTransactionId(cellAt(row, layout.referenceColumn).toString());
        }
        // Every row gets the same added time, read once before the loop.
        t.setDateAdded(now);
        result.transactions.append(std::move(t));
    }
    if (noDate > 0) {
        result.notes << QStringLiteral("Skipped %1 rows without a readable date").arg(noDate);
    }
    if (noDescription > 0) {
        result.notes << QStringLiteral("Skipped %1 rows without a description").arg(noDescription);
    }
    if (result.transactions.isEmpty()) {
        // The result is still a success; the reason says why it holds no lines.
        result.noLinesReason = QStringLiteral("no row with a readable date and a description");
    }
    return result;
}

QList<QStringList> csvRecords(QStringView text, const CsvLayout& layout, int limit)
{
    QList<QStringList> list;
    // Cells are moved out of each record; a limit of 0 splits every record.
    for (Record& record : splitRecords(text, layout.delimiter, layout.lineEnd, limit)) {
        list.append(QStringList(std::make_move_iterator(record.begin()), std::make_move_iterator(record.end())));
    }
    return list;
}

QString csvHeaderKey(const QStringList& cells)
{
    QStringList parts;
    for (const QString& cell : cells) {
        QString part = cell;
        // A byte-order mark the decoder left (a second one, or one of another charset) and quotes
        // that some exports put around every heading, or only some, tell nothing about the columns.
        part.remove(QChar(0xFEFF));
        part.remove(u'"');
        part.remove(u'\'');
        // `"Date"`, ` Amount ` and a trailing empty heading give "date" and "amount" joined by
        // U+001F; case folding makes the comparison case-insensitive.
        parts.append(part.simplified().toCaseFolded());
    }
    // A trailing delimiter adds empty headings that some exports of one bank have and others not.
    while (!parts.isEmpty() && parts.constLast().isEmpty()) {
        // Only trailing empties go; an empty heading between others keeps its place.
        parts.removeLast();
    }
    // Joined by a character no heading holds, so the delimiter of the file does not matter.
    return parts.join(QChar(0x1F));
}

std::optional<CsvLayout> matchCsvLayout(QByteArrayView bytes, const QString& headerKey, const CsvLayout& saved)
{
    // The header is near the start: a few kilobytes tell, whatever the file's size.
    constexpr qsizetype kHeadBytes = 64 * 1024;
    // Only the first 64 KiB are decoded and searched.
    const QByteArrayView head = bytes.first(std::min(bytes.size(), kHeadBytes));
    // A byte-order mark or valid UTF-8 tells the charset for sure, and the same bank's files
    // change between them; only a single-byte charset is a guess the user may have corrected.
    const QByteArray guessed = guessStatementCharset(head);
    // A UTF guess is tried before the saved encoding; otherwise the saved one comes first and the
    // guess is the fallback.
    QList<QByteArray> encodings{saved.encoding};
    if (guessed.startsWith("UTF-")) {
        encodings.prepend(guessed);
    } else {
        encodings.append(guessed);
    }
    for (const QByteArray& encoding : encodings) {
        const auto text = decodeStatementTextAs(head, encoding);
        // An encoding that cannot decode the head is skipped.
        if (!text) {
            continue;
        }
        CsvLayout layout = saved;
        layout.encoding = encoding;
        // Line ends belong to the file, not to its columns: the same bank's files differ in them.
        layout.lineEnd = text->contains(QStringLiteral("\r\n")) ? CsvLayout::LineEnd::CrLf
                         : text->contains(u'\r')                ? CsvLayout::LineEnd::Cr
                                                                : CsvLayout::LineEnd::Lf;
        // The saved delimiter is used; only line ends are taken from this file.
        const auto records = splitRecords(*text, layout.delimiter, layout.lineEnd, kHeaderSearchRecords);
        for (int i = 0; i < static_cast<int>(records.size()); ++i) {
            const Record& record = records[size_t(i)];
            if (csvHeaderKey(QStringList(record.begin(), record.end())) == headerKey) {
                // Encoding, line end and header row come from this file; columns, date order,
                // decimal mark and sign stay as saved.
                layout.headerRow = i;
                return layout;
            }
        }
    }
    // No record among the first twenty matched the key in any encoding tried.
    return std::nullopt;
}

core::Result<StatementResult> readCsvOrGuess(QByteArrayView bytes, const core::Clock& clock,
                                             const core::RandomBytes& random)
{
    if (looksBinary(bytes)) {
        return core::Result<StatementResult>::failure(notText());
    }
    auto automatic = parseStatementCsv(bytes, clock, random);
    // A failure or a result without transactions falls through to the guess.
    if (automatic && !automatic->transactions.isEmpty()) {
        return automatic;
    }
    const CsvLayout layout = guessCsvLayout(bytes);
    if (layout.dateColumn < 0 || !layout.hasAmount()) {
        // Nothing better to offer: the automatic reader's own answer says what is wrong.
        return automatic;
    }
    // The bytes are decoded again with the guessed encoding.
    return readCsvWithLayout(bytes, layout, clock, random);
}

namespace {

const char* lineEndName(CsvLayout::LineEnd lineEnd)
{
    switch (lineEnd) {
    case CsvLayout::LineEnd::Lf:
        return "LF";
    case CsvLayout::LineEnd::CrLf:
        return "CRLF";
    case CsvLayout::LineEnd::Cr:
        return "CR";
    }
    // Reached only for a value outside the enum; "LF" is also what csvLayoutFromJson assumes when
    // lineEnd is absent.
    return "LF";
}

const char* dateOrderName(CsvLayout::DateOrder order)
{
    switch (order) {
    case CsvLayout::DateOrder::MonthFirst:
        return "month-first";
    case CsvLayout::DateOrder::DayFirst:
        return "day-first";
    case CsvLayout::DateOrder::YearFirst:
        return "year-first";
    }
    // Reached only for a value outside the enum; "month-first" is also the reader's default when
    // dateOrder is absent.
    return "month-first";
}

struct ColumnMember
{
    const char* name;
    int CsvLayout::*column;
};

// Shared by both JSON directions so each column is written and read under one name; the member
// pointers let one loop cover all ten.
constexpr std::array<ColumnMember, 10> kColumns{{{"date", &CsvLayout::dateColumn},
                                                 {"description", &CsvLayout::descriptionColumn},
                                                 {"amount", &CsvLayout::amountColumn},
                                                 {"debit", &CsvLayout::debitColumn},
                                                 {"credit", &CsvLayout::creditColumn},
                                                 {"type", &CsvLayout::typeColumn},
                                                 {"category", &CsvLayout::categoryColumn},
                                                 {"account", &CsvLayout::accountColumn},
                                                 {"institution", &CsvLayout::institutionColumn},
                                                 {"reference", &CsvLayout::referenceColumn}}};

} // namespace

std::string csvLayoutToJson(const CsvLayout& layout)
{
    nlohmann::ordered_json json;
    // The delimiter is written as a one-character string, the form csvLayoutFromJson requires.
    json["delimiter"] = QString(QChar(layout.delimiter)).toStdString();
    json["encoding"] = layout.encoding.toStdString();
    json["lineEnd"] = lineEndName(layout.lineEnd);
    // An unset row or column (-1) becomes null, which the reader turns back into -1.
    json["headerRow"] = layout.headerRow >= 0 ? nlohmann::ordered_json(layout.headerRow) : nullptr;
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    for (const auto& member : kColumns) {
        const int value = layout.*(member.column);
        columns[member.name] = value >= 0 ? nlohmann::ordered_json(value) : nullptr;
    }
    json["columns"] = std::move(columns);
    json["dateOrder"] = dateOrderName(layout.dateOrder);
    json["decimalSeparator"] = layout.decimalComma ? "," : ".";
    json["sign"] = layout.reverseSign ? "reversed" : "as-in-file";
    // ordered_json keeps the members in the order set above; dump(2) indents by two spaces.
    return json.dump(2);
}

core::Result<CsvLayout> csvLayoutFromJson(QByteArrayView text)
{
    using R = core::Result<CsvLayout>;
    // With exceptions off, a parse error yields a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return R::failure(QStringLiteral("the layout is not a JSON object"));
    }
    CsvLayout layout;
    const auto bad = [](const char* member) {
        return R::failure(QStringLiteral("the layout's \"%1\" is missing or wrong").arg(QLatin1StringView(member)));
    };
    // A missing member and a non-string one are treated alike, so the defaults below cover both.
    const auto text_ = [&json](const char* member) -> std::optional<std::string> {
        const auto it = json.find(member);
        if (it == json.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    // Exactly one byte from comma, semicolon, tab or pipe, the candidates guessDelimiter tries.
    const auto delimiter = text_("delimiter");
    if (!delimiter || delimiter->size() != 1 ||
        std::string_view(",;\t|").find((*delimiter)[0]) == std::string_view::npos) {
        return bad("delimiter");
    }
    layout.delimiter = static_cast<char16_t>((*delimiter)[0]);
    const auto encoding = text_("encoding");
    if (!encoding || encoding->empty()) {
        return bad("encoding");
    }
    layout.encoding = QByteArray::fromStdString(*encoding);
    // An absent lineEnd means LF.
    const auto lineEnd = text_("lineEnd").value_or("LF");
    if (lineEnd == "LF") {
        layout.lineEnd = CsvLayout::LineEnd::Lf;
    } else if (lineEnd == "CRLF") {
        layout.lineEnd = CsvLayout::LineEnd::CrLf;
    } else if (lineEnd == "CR") {
        layout.lineEnd = CsvLayout::LineEnd::Cr;
    } else {
        return bad("lineEnd");
    }
    const auto index = [](const nlohmann::json& value) -> std::optional<int> {
        if (value.is_null()) {
            return -1;
        }
        // null means unset (-1); integers 0 to 100000 pass; negatives, fractions and strings fail.
        if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 100000) {
            return std::nullopt;
        }
        return static_cast<int>(value.get<long long>());
    };
    const auto header = json.find("headerRow");
    // An absent headerRow means no header.
    const auto headerRow = header == json.end() ? std::optional<int>(-1) : index(*header);
    if (!headerRow) {
        return bad("headerRow");
    }
    layout.headerRow = *headerRow;
    const auto columns = json.find("columns");
    if (columns == json.end() || !columns->is_object()) {
        return bad("columns");
    }
    for (const auto& member : kColumns) {
        const auto it = columns->find(member.name);
        // An absent column is unset; keys under "columns" not in kColumns are ignored.
        const auto value = it == columns->end() ? std::optional<int>(-1) : index(*it);
        if (!value) {
            return bad(member.name);
        }
        layout.*(member.column) = *value;
    }
    const auto order = text_("dateOrder").value_or("month-first");
    if (order == "month-first") {
        layout.dateOrder = CsvLayout::DateOrder::MonthFirst;
    } else if (order == "day-first") {
        layout.dateOrder = CsvLayout::DateOrder::DayFirst;
    } else if (order == "year-first") {
        layout.dateOrder = CsvLayout::DateOrder::YearFirst;
    } else {
        return bad("dateOrder");
    }
    const auto decimal = text_("decimalSeparator").value_or(".");
    if (decimal != "." && decimal != ",") {
        return bad("decimalSeparator");
    }
    layout.decimalComma = decimal == ",";
    const auto sign = text_("sign").value_or("as-in-file");
    if (sign != "as-in-file" && sign != "reversed") {
        return bad("sign");
    }
    layout.reverseSign = sign == "reversed";
    // Checked only after every member has been read, so a shape error is reported first.
    if (layout.dateColumn < 0) {
        return bad("columns.date");
    }
    if (!layout.hasAmount()) {
        return bad("columns.amount");
    }
    return layout;
}

} // namespace import
