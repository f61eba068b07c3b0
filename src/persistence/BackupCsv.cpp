#include "persistence/BackupCsv.h"

#include "core/Instant.h"
#include "core/LocalTime.h"
#include "core/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <array>

namespace persistence {

namespace {
using core::Field;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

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
        std::optional<QString>& slot = m_names[daylight ? 1 : 0];
        if (!slot) {
            const QTimeZone zone = QTimeZone::systemTimeZone();
            const QLocale english(QLocale::English, QLocale::UnitedStates);
            slot = zone.displayName(daylight ? QTimeZone::DaylightTime : QTimeZone::StandardTime, QTimeZone::LongName,
                                    english);
            if (slot->isEmpty()) {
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
    const core::LocalDateTime local = core::toLocal(second);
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
    const qint64 offsetMinutes = core::localOffsetMs(second) / 60'000;
    out += QLatin1StringView(offsetMinutes < 0 ? " GMT-" : " GMT+");
    const qint64 magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    appendPadded(out, magnitude / 60, 2);
    appendPadded(out, magnitude % 60, 2);
    out += QLatin1StringView(" (");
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
    if (trimmed.isEmpty() || trimmed == "null") {
        return;
    }
    if (trimmed.startsWith('"')) {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]");
        if (doc.isArray()) {
            appendText(out, doc.array().at(0).toString());
            return;
        }
    }
    appendText(out, QString::fromUtf8(trimmed));
}

struct Column
{
    std::optional<Field> field;
    QString extraName;
};
} // namespace

QString backupFileName(const QString& kind, const QString& extension, qint64 nowMs)
{
    QString stamp = core::formatIsoUtc(nowMs);
    stamp.replace(u':', u'-');
    if (const qsizetype dot = stamp.indexOf(u'.'); dot >= 0) {
        stamp.truncate(dot);
    }
    stamp.replace(u'T', u'_');
    return kind + u'_' + stamp + u'.' + extension;
}

QString longLocalDate(qint64 ms)
{
    ZoneNames zones;
    QString out;
    appendLongLocalDate(out, ms, zones);
    return out;
}

QString toBackupCsv(const core::TransactionList& transactions)
{
    if (transactions.isEmpty()) {
        return {};
    }
    // Every member any record carries gets a column, in the order the members are first met: a
    // list that mixes lines of several readers keeps each one's fields.
    std::vector<Column> columns;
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
        out += columns[i].field ? QString(core::fieldName(*columns[i].field)) : columns[i].extraName;
    }

    ZoneNames zones;
    for (const core::Transaction& t : transactions) {
        out += u'\n';
        bool firstCell = true;
        for (const Column& column : columns) {
            if (!firstCell) {
                out += u',';
            }
            firstCell = false;
            if (!column.field) {
                for (const core::Transaction::Extra& extra : t.extras()) {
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

} // namespace persistence
