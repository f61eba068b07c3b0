/*
 * Keeps the history of imports as a JSON array, built with nlohmann's ordered_json so that members
 * keep the order they were written in. For each import it stores the files read, the counts, and a
 * snapshot of every added line's id, category and description. planUndo later compares that
 * snapshot with the current list to find which lines are still present and which have been edited.
 * Reading is lenient: a record with a bad member keeps what could be read and marks the whole
 * history as incomplete, and only records without an id are dropped.
 */
#include "analysis/ImportRecord.h"

#include "analysis/Formats.h"
#include "core/Instant.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace analysis {

namespace {
using Json = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    // toStdString yields UTF-8, which is the encoding JSON strings hold.
    return text.toStdString();
}

QString fromUtf8(const Json& value)
{
    // get_ref throws unless the value holds a string, so callers check is_string first.
    const auto& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json toJson(const ImportRecord& record)
{
    Json files = Json::array();
    for (const ImportedFile& f : record.files) {
        files.push_back(Json{{"name", utf8(f.name)},
                             {"size", f.size},
                             {"sha256", utf8(f.sha256)},
                             {"format", utf8(f.format)},
                             {"layout", utf8(f.layout)}});
    }
    Json lines = Json::array();
    for (const ImportedLine& l : record.lines) {
        lines.push_back(Json{{"id", utf8(l.id)}, {"category", utf8(l.category)}, {"description", utf8(l.description)}});
    }
    Json out;
    out["id"] = utf8(record.id);
    out["importedAt"] = utf8(core::formatIsoUtc(record.importedAt));
    out["files"] = std::move(files);
    out["institution"] = utf8(record.institution);
    out["counts"] = Json{{"read", record.read}, {"duplicates", record.duplicates}, {"added", record.added}};
    out["lines"] = std::move(lines);
    // The member is written only for an undone import; readInstant treats its absence as "not
    // undone".
    if (record.undoneAt) {
        out["undoneAt"] = utf8(core::formatIsoUtc(*record.undoneAt));
    }
    return out;
}

// Reads one member as text; false when it is present and not a string.
bool readText(const Json& object, const char* name, QString& out)
{
    const auto it = object.find(name);
    // A missing or null member leaves `out` as it was and still counts as read.
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = fromUtf8(*it);
    return true;
}

bool readCount(const Json& object, const char* name, qint64& out)
{
    const auto it = object.find(name);
    if (it == object.end()) {
        return true;
    }
    // Floats such as 3.0 and negative numbers are both refused.
    if (!it->is_number_integer() || it->get<qint64>() < 0) {
        return false;
    }
    out = it->get<qint64>();
    return true;
}

bool readInstant(const Json& object, const char* name, std::optional<qint64>& out)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    // An unparsable string leaves `out` empty and reports failure.
    out = core::parseIsoInstant(it->get_ref<const std::string&>());
    return out.has_value();
}

// One record; false when something in it could not be read (what could is kept).
bool readRecord(const Json& object, ImportRecord& record)
{
    // Each read sits to the left of `&& ok`, so it still runs after an earlier failure; with `ok`
    // first, short-circuiting would skip the remaining members.
    bool ok = readText(object, "id", record.id) && !record.id.isEmpty();
    std::optional<qint64> at;
    ok = readInstant(object, "importedAt", at) && at && ok;
    // A missing or unreadable import time is stored as 0.
    record.importedAt = at.value_or(0);
    ok = readText(object, "institution", record.institution) && ok;
    if (const auto files = object.find("files"); files != object.end()) {
        ok = files->is_array() && ok;
        // A `files` value that is not an array still marks failure but is iterated as an empty
        // one.
        for (const Json& f : files->is_array() ? *files : Json::array()) {
            if (!f.is_object()) {
                ok = false;
                continue;
            }
            ImportedFile file;
            qint64 size = 0;
            // Within one file, the chain stops at the first bad member, so later members keep
            // their defaults, but the file is still appended.
            ok = readText(f, "name", file.name) && readCount(f, "size", size) && readText(f, "sha256", file.sha256) &&
                 readText(f, "format", file.format) && readText(f, "layout", file.layout) && ok;
            file.size = size;
            record.files.append(file);
        }
    }
    if (const auto counts = object.find("counts"); counts != object.end()) {
        qint64 read = 0;
        qint64 duplicates = 0;
        qint64 added = 0;
        ok = counts->is_object() && readCount(*counts, "read", read) && readCount(*counts, "duplicates", duplicates) &&
             readCount(*counts, "added", added) && ok;
        // Counts are stored even after a failed read; members that were not read stay 0.
        record.read = read;
        record.duplicates = duplicates;
        record.added = added;
    }
    if (const auto lines = object.find("lines"); lines != object.end()) {
        ok = lines->is_array() && ok;
        for (const Json& l : lines->is_array() ? *lines : Json::array()) {
            ImportedLine line;
            // A line without an id is dropped, since planUndo can match lines only by id.
            if (!l.is_object() || !readText(l, "id", line.id) || line.id.isEmpty()) {
                ok = false;
                continue;
            }
            ok = readText(l, "category", line.category) && readText(l, "description", line.description) && ok;
            record.lines.append(line);
        }
    }
    ok = readInstant(object, "undoneAt", record.undoneAt) && ok;
    return ok;
}
} // namespace

// Snapshots what each added line looked like at import time, for planUndo to compare against
// later.
QList<ImportedLine> importedLines(const core::TransactionList& added)
{
    QList<ImportedLine> lines;
    lines.reserve(added.size());
    for (const core::Transaction& t : added) {
        lines.append({t.id(), t.category(), t.description()});
    }
    return lines;
}

std::string serializeImportRecords(const ImportRecords& records, bool indented)
{
    Json array = Json::array();
    for (const ImportRecord& record : records) {
        array.push_back(toJson(record));
    }
    // An indent of -1 gives compact output. The replace handler substitutes invalid UTF-8 instead
    // of throwing.
    return array.dump(indented ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

core::Result<StoredImportRecords> parseImportRecords(std::string_view json)
{
    // With exceptions off, malformed input yields a discarded value rather than throwing.
    const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded()) {
        return core::Result<StoredImportRecords>::failure(QStringLiteral("the import history is not JSON"));
    }
    if (!parsed.is_array()) {
        return core::Result<StoredImportRecords>::failure(QStringLiteral("the import history is not a JSON array"));
    }
    StoredImportRecords stored;
    for (const Json& element : parsed) {
        ImportRecord record;
        if (!element.is_object()) {
            stored.complete = false;
            continue;
        }
        if (!readRecord(element, record)) {
            stored.complete = false;
        }
        // A record that failed partly is kept as long as it has an id; `complete` already records
        // the failure.
        if (!record.id.isEmpty()) {
            stored.records.append(std::move(record));
        }
    }
    return stored;
}

UndoPlan planUndo(const ImportRecord& record, const core::TransactionList& list)
{
    // If ids repeat in the record, insert keeps the last snapshot. The pointers point into
    // `record.lines`, which stays untouched for the whole call.
    QHash<QString, const ImportedLine*> byId;
    byId.reserve(record.lines.size());
    for (const ImportedLine& line : record.lines) {
        byId.insert(line.id, &line);
    }
    UndoPlan plan;
    plan.imported = record.lines.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const core::Transaction& t = list[i];
        const auto it = byId.constFind(t.id());
        if (it == byId.constEnd()) {
            continue;
        }
        // Indexes come in list order, and each list line carrying a recorded id is counted.
        plan.indexes.append(i);
        if (t.category() != (*it)->category || t.description() != (*it)->description) {
            ++plan.edited;
        }
    }
    return plan;
}

QString undoQuestion(const UndoPlan& plan)
{
    // With 5 lines imported and 3 present, this reads "This removes the 3 transactions of this
    // import still in your list; the other 2 are no longer there."
    const qsizetype present = plan.indexes.size();
    if (present == 0) {
        return QStringLiteral("None of the %1 transaction%2 this import added is still in your list.")
            .arg(plan.imported)
            .arg(pluralS(plan.imported));
    }
    QString text =
        present == plan.imported
            ? QStringLiteral("This removes the %1 transaction%2 this import added.").arg(present).arg(pluralS(present))
            : QStringLiteral("This removes the %1 transaction%2 of this import still in your list; the "
                             "other %3 %4 no longer there.")
                  .arg(present)
                  .arg(pluralS(present))
                  .arg(plan.imported - present)
                  .arg(plan.imported - present == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (plan.edited > 0) {
        text += QStringLiteral(" %1 of them %2 edited since (category changed or merged).")
                    .arg(plan.edited)
                    .arg(plan.edited == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    } else {
        text += QStringLiteral(" None of them was edited since.");
    }
    return text;
}

QString fileNames(const ImportRecord& record)
{
    QStringList names;
    for (const ImportedFile& f : record.files) {
        names.append(f.name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace analysis
