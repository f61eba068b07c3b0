/*
 * Keeps the user's chosen CSV column layouts, each tied to a header key, in key-value storage as
 * one JSON array. The constructor reads the stored array once. save, remove and replaceAll each
 * build a new list and pass it to write, which refuses to overwrite a value storage failed to read
 * and first copies an unparsable value aside under a time-stamped key. Only after the whole list
 * is stored does write update memory and call the backup writer. matchSavedCsvLayout searches a
 * list newest first, and headerKeyText turns a key into readable text.
 */
#include "persistence/SavedCsvLayouts.h"

#include "core/Instant.h"
#include "storage/KeyValueStorage.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace persistence {

using Json = nlohmann::ordered_json;

std::string serializeCsvLayouts(const SavedCsvLayoutList& layouts)
{
    Json array = Json::array();
    for (const SavedCsvLayout& saved : layouts) {
        Json element;
        element["header"] = saved.headerKey.toStdString();
        // The layout's JSON text is parsed back so it nests as an object under "layout" rather
        // than as an escaped string.
        element["layout"] = Json::parse(import::csvLayoutToJson(saved.layout));
        array.push_back(std::move(element));
    }
    return array.dump();
}

core::Result<SavedCsvLayoutList> parseCsvLayouts(QByteArrayView json)
{
    using R = core::Result<SavedCsvLayoutList>;
    // With exceptions disabled, malformed text gives a discarded value instead of throwing, so
    // both bad JSON and a non-array end in the same failure.
    const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return R::failure(QStringLiteral("the saved layouts are not a JSON array"));
    }
    SavedCsvLayoutList list;
    for (const Json& element : parsed) {
        if (!element.is_object() || !element.contains("header") || !element["header"].is_string() ||
            !element.contains("layout")) {
            return R::failure(QStringLiteral("a saved layout has no header or no layout"));
        }
        // The element is dumped back to text for csvLayoutFromJson; one bad element fails the
        // whole parse, so the constructor keeps the full text aside instead of silently dropping
        // it.
        const std::string layoutText = element["layout"].dump();
        auto layout = import::csvLayoutFromJson(QByteArrayView(layoutText.data(), qsizetype(layoutText.size())));
        if (!layout) {
            return R::failure(layout.error());
        }
        list.append({QString::fromStdString(element["header"].get<std::string>()), *layout});
    }
    return list;
}

std::optional<import::CsvLayout> matchSavedCsvLayout(QByteArrayView bytes, const SavedCsvLayoutList& layouts)
{
    // Newest first, because save appends: with [A, B] where both fit the file, B is returned.
    for (auto it = layouts.crbegin(); it != layouts.crend(); ++it) {
        if (auto layout = import::matchCsvLayout(bytes, it->headerKey, it->layout)) {
            return layout;
        }
    }
    return std::nullopt;
}

SavedCsvLayouts::SavedCsvLayouts(storage::KeyValueStorage* storage, const core::Clock& clock)
    : m_storage(storage)
    , m_clock(clock)
{
    if (!m_storage) {
        return;
    }
    const auto stored = m_storage->readUtf8(QString::fromLatin1(kCsvLayoutsKey));
    if (!stored) {
        qWarning("layouts: cannot read the saved CSV layouts: %s", qPrintable(stored.error()));
        // m_unread makes every later write fail until clear() resets it.
        m_unread = true;
        m_readProblem = stored.error();
        return;
    }
    if (!stored.value()) {
        return;
    }
    auto parsed = parseCsvLayouts(*stored.value());
    if (!parsed) {
        qWarning("layouts: the saved CSV layouts cannot be read (%s); they are kept aside before the next change",
                 qPrintable(parsed.error()));
        m_readProblem = parsed.error();
        // The raw bytes are kept for write to copy aside, while m_layouts stays empty.
        m_unreadable = *stored.value();
        return;
    }
    m_layouts = std::move(parsed).value();
}

void SavedCsvLayouts::setBackupWriter(std::function<void(const SavedCsvLayoutList&)> writer)
{
    m_backupWriter = std::move(writer);
    // An empty list is not handed over, so only a writer set later receives it through write.
    if (m_backupWriter && !m_layouts.isEmpty()) {
        m_backupWriter(m_layouts);
    }
}

core::Status SavedCsvLayouts::replaceAll(const SavedCsvLayoutList& layouts)
{
    return write(layouts);
}

core::Status SavedCsvLayouts::save(const QString& headerKey, const import::CsvLayout& layout)
{
    SavedCsvLayoutList next = m_layouts;
    // Removing and then appending moves a re-saved key to the end, which makes it the newest for
    // matching.
    next.removeIf([&](const SavedCsvLayout& s) { return s.headerKey == headerKey; });
    next.append({headerKey, layout});
    return write(next);
}

core::Status SavedCsvLayouts::remove(const QString& headerKey)
{
    SavedCsvLayoutList next = m_layouts;
    // Nothing matched, so nothing is written and the backup writer is not called.
    if (next.removeIf([&](const SavedCsvLayout& s) { return s.headerKey == headerKey; }) == 0) {
        return core::Status::success();
    }
    return write(next);
}

core::Status SavedCsvLayouts::write(const SavedCsvLayoutList& layouts)
{
    // Without storage the change lives only in memory, and no backup is made.
    if (!m_storage) {
        m_layouts = layouts;
        return core::Status::success();
    }
    if (m_unread) {
        return core::Status::failure(
            QStringLiteral("the saved layouts could not be read, so they are not written over"));
    }
    if (!m_unreadable.isEmpty()) {
        const QString asideKey = QString::fromLatin1(kUnreadableCsvLayoutsPrefix) + core::formatIsoUtc(m_clock.nowMs());
        if (const core::Status s = m_storage->writeUtf8(asideKey, m_unreadable); !s) {
            qWarning("layouts: cannot keep the unreadable CSV layouts aside: %s", qPrintable(s.error()));
            return s;
        }
        qWarning("layouts: kept the unreadable CSV layouts under %s", qPrintable(asideKey));
        // The bytes are cleared only after the copy succeeded; if the main write below then fails,
        // a later change does not copy them aside again.
        m_unreadable.clear();
    }
    if (const core::Status s = m_storage->writeUtf8(QString::fromLatin1(kCsvLayoutsKey), serializeCsvLayouts(layouts));
        !s) {
        qWarning("layouts: cannot save the CSV layouts: %s", qPrintable(s.error()));
        return s;
    }
    m_layouts = layouts;
    // Only what was stored: a backup of a change that failed would bring back what the user never kept.
    if (m_backupWriter) {
        m_backupWriter(m_layouts);
    }
    return core::Status::success();
}

QString headerKeyText(const QString& headerKey)
{
    // Cells are split on the 0x1F unit separator and empty ones shown as "(blank)": "a", "" and
    // "b" give "a, (blank), b".
    QStringList cells = headerKey.split(QChar(0x1F));
    for (QString& cell : cells) {
        if (cell.isEmpty()) {
            cell = QStringLiteral("(blank)");
        }
    }
    return cells.join(QStringLiteral(", "));
}

void SavedCsvLayouts::clear()
{
    // Only memory is reset; storage is not touched here.
    m_layouts.clear();
    m_readProblem.clear();
    m_unread = false;
    m_unreadable.clear();
}

} // namespace persistence
