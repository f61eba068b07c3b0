/*
 * Turns a transaction list into CSV text for backups, reads such text back, and builds the backup
 * file names. toBackupCsv gives every field or extra member any record carries a column, in the
 * order first met. Dates are written in a long local form with GMT offset and zone name, amounts
 * as number text, and texts are quoted when they hold a comma, quote or line break. fromBackupCsv
 * reads records with ExactCsvReader. A header lacking `date` or `amount` sends the whole text to
 * the general CSV statement parser. Otherwise it maps header names to fields or extras, reads
 * dates through a cache, fills in missing dates, amounts and added dates, and replaces empty or
 * repeated ids.
 */
#include "persistence/BackupCsv.h"

#include "core/Identifier.h"
#include "core/Instant.h"
#include "core/LocalTime.h"
#include "core/NumberText.h"
#include "import/CsvStatementParser.h"
#include "import/DateReader.h"
#include "import/ExactCsv.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace persistence {

namespace {
using core::Field;

// Rounds toward minus infinity. For example, floorDiv(-1500, 1000) gives -1 minus 1, that is -2,
// because the remainder is nonzero and the signs differ; -1500 ms thus floors to -2000.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The sign comes first and the width counts only digits, so -5 with width 2 becomes "-05".
void appendPadded(QString& out, qint64 value, int width)
{
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    out += QString::number(value).rightJustified(width, u'0');
}

// The names of the local zone in standard and in daylight time, looked up once per backup.
class ZoneNames
{
public:
    const QString& name(bool daylight)
    {
        // Slot 0 holds the standard-time name and slot 1 the daylight name. Each is looked up only
        // on first use.
        std::optional<QString>& slot = m_names[daylight ? 1 : 0];
        if (!slot) {
            const QTimeZone zone = QTimeZone::systemTimeZone();
            // The names are always English, whatever the user's locale.
            const QLocale english(QLocale::English, QLocale::UnitedStates);
            slot = zone.displayName(daylight ? QTimeZone::DaylightTime : QTimeZone::StandardTime, QTimeZone::LongName,
                                    english);
            if (slot->isEmpty()) {
                // When the zone has no display name, its id is used instead.
                slot = QString::fromUtf8(zone.id());
            }
        }
        return *slot;
    }

private:
    std::array<std::optional<QString>, 2> m_names;
};

void appendLongLocalDate(QString& out, qint64 ms, ZoneNames& zones)
{
    static constexpr std::array<const char*, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // To the second, as the cell shows it.
    const qint64 second = floorDiv(ms, 1000) * 1000;
    // The floored second is used for the fields, the offset and the daylight test alike, so all
    // parts of the text agree.
    const core::LocalDateTime local = core::toLocal(second);
    // The lookups index directly by dayOfWeek (0 is Sunday) and by month minus one, so these must
    // lie in 0–6 and 1–12.
    out += QLatin1StringView(kWeekdays[static_cast<size_t>(local.dayOfWeek)]);
    out += u' ';
    out += QLatin1StringView(kMonths[static_cast<size_t>(local.month - 1)]);
    out += u' ';
    appendPadded(out, local.day, 2);
    out += u' ';
    appendPadded(out, local.year, 4);
    out += u' ';
    appendPadded(out, local.hour, 2);
    out += u':';
    appendPadded(out, local.minute, 2);
    out += u':';
    appendPadded(out, local.second, 2);
    // An offset of 19,800,000 ms is 330 minutes, written as "GMT+0530". An offset of -300 minutes
    // gives "GMT-0500".
    const qint64 offsetMinutes = core::localOffsetMs(second) / 60'000;
    out += QLatin1StringView(offsetMinutes < 0 ? " GMT-" : " GMT+");
    const qint64 magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    appendPadded(out, magnitude / 60, 2);
    appendPadded(out, magnitude % 60, 2);
    out += QLatin1StringView(" (");
    // The name is chosen by whether this instant falls in daylight time.
    out += zones.name(core::isDaylightTime(second));
    out += u')';
}

void appendText(QString& out, const QString& text)
{
    // A line break is quoted like a comma: bare, it would split the record when read back.
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote) {
        out += text;
        return;
    }
    out += u'"';
    // Each quote is doubled, so a"b is written as "a""b".
    for (const QChar c : text) {
        if (c == u'"') {
            out += u'"';
        }
        out += c;
    }
    out += u'"';
}

// A member the program does not know, kept as JSON text: strings are written as texts, numbers and
// booleans as they read, null as nothing, anything else as its JSON text.
void appendExtra(QString& out, const QByteArray& json)
{
    const QByteArray trimmed = json.trimmed();
    // A null or blank value leaves the cell empty.
    if (trimmed.isEmpty() || trimmed == "null") {
        return;
    }
    if (trimmed.startsWith('"')) {
        // Wrapping the string in brackets makes it an array element for the parser, which then
        // unescapes it. For example, "a\nb" becomes a, a real line break, and b, which appendText
        // then quotes. If parsing fails, the raw JSON text is written.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]");
        if (doc.isArray()) {
            appendText(out, doc.array().at(0).toString());
            return;
        }
    }
    appendText(out, QString::fromUtf8(trimmed));
}

// A set field means a known member. Otherwise extraName names an unknown member, and when both are
// empty, reading ignores the column.
struct Column
{
    std::optional<Field> field;
    QString extraName;
};
} // namespace

QString backupFileName(const QString& kind, const QString& extension, qint64 nowMs)
{
    QString stamp = core::formatIsoUtc(nowMs);
    // Colons become dashes, everything from the first dot on is dropped, and T becomes an
    // underscore. The result is kind_stamp.extension.
    stamp.replace(u':', u'-');
    if (const qsizetype dot = stamp.indexOf(u'.'); dot >= 0) {
        stamp.truncate(dot);
    }
    stamp.replace(u'T', u'_');
    return kind + u'_' + stamp + u'.' + extension;
}

QString longLocalDate(qint64 ms)
{
    // A fresh ZoneNames, so each call looks up the zone names again.
    ZoneNames zones;
    QString out;
    appendLongLocalDate(out, ms, zones);
    return out;
}

QString toBackupCsv(const core::TransactionList& transactions)
{
    // An empty list gives an empty text, not even a header.
    if (transactions.isEmpty()) {
        return {};
    }
    // Every member any record carries gets a column, in the order the members are first met: a
    // list that mixes lines of several readers keeps each one's fields.
    std::vector<Column> columns;
    // Fields are deduplicated by their index and extras by name, so each becomes one column
    // however many records carry it.
    std::array<bool, core::kFieldCount> fieldSeen{};
    QSet<QString> extraSeen;
    for (const core::Transaction& t : transactions) {
        for (int i = 0; i < t.memberCount(); ++i) {
            const core::Transaction::Member m = t.member(i);
            if (m.field) {
                bool& seen = fieldSeen[static_cast<size_t>(*m.field)];
                if (!seen) {
                    seen = true;
                    columns.push_back({m.field, QString()});
                }
                continue;
            }
            const QString& name = t.extras().at(m.extraIndex).name;
            if (!extraSeen.contains(name)) {
                extraSeen.insert(name);
                columns.push_back({std::nullopt, name});
            }
        }
    }
    QString out;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            out += u',';
        }
        // Field columns are headed by the field's name and extra columns by the member's own name.
        out += columns[i].field ? QString(core::fieldName(*columns[i].field)) : columns[i].extraName;
    }

    ZoneNames zones;
    for (const core::Transaction& t : transactions) {
        // Each record starts with a line break, so the text has no trailing one. An absent member
        // leaves its cell empty.
        out += u'\n';
        bool firstCell = true;
        for (const Column& column : columns) {
            if (!firstCell) {
                out += u',';
            }
            firstCell = false;
            if (!column.field) {
                for (const core::Transaction::Extra& extra : t.extras()) {
                    // The first extra of that name fills the cell.
                    if (extra.name == column.extraName) {
                        appendExtra(out, extra.json);
                        break;
                    }
                }
                continue;
            }
            const Field field = *column.field;
            if (!t.has(field)) {
                continue;
            }
            switch (field) {
            case Field::Amount:
                // Amounts are not quoted; they are written as number text.
                out += core::jsNumberText(t.amount());
                break;
            case Field::Date:
                appendLongLocalDate(out, t.date(), zones);
                break;
            case Field::DateAdded:
                appendLongLocalDate(out, t.dateAdded(), zones);
                break;
            default:
                appendText(out, t.text(field));
            }
        }
    }
    return out;
}

core::Result<core::TransactionList> fromBackupCsv(const QString& text, const core::Clock& clock)
{
    using R = core::Result<core::TransactionList>;
    // The same message covers both a missing header and a header with no data row.
    const QString tooFew = QStringLiteral("CSV file must contain at least a header row and one data row");
    import::ExactCsvReader reader(text);
    QStringList header;
    if (!reader.next(header)) {
        return R::failure(tooFew);
    }
    if (!header.contains(QStringLiteral("date")) || !header.contains(QStringLiteral("amount"))) {
        // Text without both a date and an amount column is not in this format, so the whole text,
        // header included, goes to the general parser.
        return import::parseTransactionsCsv(text, clock);
    }

    std::vector<Column> columns;
    std::array<bool, core::kFieldCount> fieldSeen{};
    QSet<QString> extraSeen;
    for (const QString& name : header) {
        const QByteArray utf8 = name.toUtf8();
        const std::optional<Field> field =
            core::fieldFromName(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        if (field) {
            bool& seen = fieldSeen[static_cast<size_t>(*field)];
            // A repeated field name keeps the first column. With "date,amount,date", for example,
            // the third column is ignored.
            columns.push_back({seen ? std::nullopt : field, QString()});
            seen = true;
        } else if (!name.isEmpty() && !extraSeen.contains(name)) {
            extraSeen.insert(name);
            columns.push_back({std::nullopt, name});
        } else {
            columns.push_back({std::nullopt, QString()}); // a second column of one name is left out
        }
    }

    // Read once, so every line without an added date gets the same time.
    const qint64 now = clock.nowMs();
    import::LocalTime local;
    // Every line of a backup writes its dates in the same long form, and most days repeat.
    QHash<QString, std::optional<qint64>> dates;
    const auto readDate = [&](const QString& cell) {
        const auto known = dates.constFind(cell);
        if (known != dates.cend()) {
            return *known;
        }
        const std::optional<qint64> value = import::readDate(cell, local);
        // Unreadable cells are cached too, as nothing. Past 16,384 distinct cells, dates are still
        // read but no longer stored.
        if (dates.size() < 16384) {
            dates.insert(cell, value);
        }
        return value;
    };
    // Where each id was first given; an id met again is no one's, and every line naming it gets a
    // fresh one.
    QHash<QString, qsizetype> idAt;
    QSet<QString> repeated;
    core::TransactionList list;
    QStringList cells;
    qsizetype rows = 0;
    while (reader.next(cells)) {
        ++rows;
        core::Transaction t;
        // Without an id column, every line starts with a generated id. Otherwise the id cell sets
        // it, and the pass below replaces empty ones.
        if (!fieldSeen[static_cast<size_t>(Field::Id)]) {
            t.setId(core::generateId());
        }
        std::optional<qint64> date;
        std::optional<qint64> dateAdded;
        // A short row leaves its trailing columns unset, and cells beyond the header are ignored.
        for (qsizetype i = 0; i < qsizetype(columns.size()) && i < cells.size(); ++i) {
            const Column& column = columns[size_t(i)];
            const QString& cell = cells[i];
            if (!column.field) {
                if (!column.extraName.isEmpty() && !cell.isEmpty()) {
                    // The cell is stored as a JSON string. A cell holding 12 therefore comes back
                    // as the string "12", not as the number it was written from.
                    const std::string json = nlohmann::json(cell.toStdString())
                                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                    t.setExtra(column.extraName, QByteArray::fromStdString(json));
                }
                continue;
            }
            switch (*column.field) {
            case Field::Id:
                t.setId(cell);
                break;
            case Field::Date:
                date = readDate(cell);
                t.setDate(date.value_or(0)); // in its place, whatever stands in for it below
                break;
            case Field::DateAdded:
                dateAdded = readDate(cell);
                if (dateAdded) {
                    // An unreadable added date is left unset and filled in below.
                    t.setDateAdded(*dateAdded);
                }
                break;
            case Field::Amount:
                // readNumber is tried first, and readAmount's result is used when that gives
                // nothing.
                t.setAmount(import::readNumber(cell).value_or(import::readAmount(cell)));
                break;
            default:
                t.setText(*column.field, cell);
                break;
            }
        }
        if (!date) {
            if (!dateAdded) {
                // A line with neither readable date is dropped, though it still counts as a row. A
                // file whose every line is dropped therefore yields an empty list, not a failure.
                continue;
            }
            t.setDate(*dateAdded);
        }
        if (!t.has(Field::Amount)) {
            // A missing amount becomes 0.
            t.setAmount(0);
        }
        if (!dateAdded) {
            t.setDateAdded(now);
        }
        const QString& id = t.id();
        // Say the ids are a, b, a, a. The second a finds a at index 0, so a is marked repeated and
        // both that earlier line and this one get fresh ids. The third a is already repeated and
        // gets a fresh id, so no line keeps a.
        if (id.isEmpty() || repeated.contains(id)) {
            t.setId(core::generateId());
        } else if (const auto first = idAt.constFind(id); first != idAt.cend()) {
            repeated.insert(id);
            list[*first].setId(core::generateId());
            t.setId(core::generateId());
        } else {
            // The index is the line's position in the list, which skips dropped lines, so it
            // matches list[*first] above.
            idAt.insert(id, list.size());
        }
        list.append(std::move(t));
    }
    // Counts every data record read, so only a file with no data record at all fails here.
    if (rows == 0) {
        return R::failure(tooFew);
    }
    return list;
}

} // namespace persistence
