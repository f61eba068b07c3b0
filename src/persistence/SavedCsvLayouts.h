#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "import/CsvLayout.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace storage {
class KeyValueStorage;
}

namespace persistence {

inline constexpr auto kCsvLayoutsKey = "csv-layouts-v1";
// Stored layouts that could not be read are kept under this prefix and a UTC time stamp.
inline constexpr auto kUnreadableCsvLayoutsPrefix = "csv-layouts-v1.unreadable-";

// A column layout the user chose for CSV files whose header row has `headerKey`.
struct SavedCsvLayout
{
    QString headerKey; // as import::csvHeaderKey gives it
    import::CsvLayout layout;
    bool operator==(const SavedCsvLayout&) const = default;
};
using SavedCsvLayoutList = QList<SavedCsvLayout>;

// The stored form: a JSON array, oldest first, of {"header": key, "layout": {...}}.
std::string serializeCsvLayouts(const SavedCsvLayoutList& layouts);
// Fails when the text is not such an array; an element that cannot be read fails it too, so
// that the text is kept aside rather than written over without it.
core::Result<SavedCsvLayoutList> parseCsvLayouts(QByteArrayView json);

// The saved layout for a file, fitted to it: the newest layout whose header row the file has.
// Plain data in, so it runs on the worker that reads the files.
std::optional<import::CsvLayout> matchSavedCsvLayout(QByteArrayView bytes, const SavedCsvLayoutList& layouts);

// The layouts remembered in the key-value storage. Read once when made; each change writes the
// whole list at once. As with the other stored values: a value storage cannot read is never
// written over (changes then fail, with the reason), and a value that is not a list of layouts is
// copied aside before the first change replaces it.
class SavedCsvLayouts final
{
    Q_DISABLE_COPY_MOVE(SavedCsvLayouts)
public:
    // Without storage the layouts last for the run only.
    explicit SavedCsvLayouts(storage::KeyValueStorage* storage, const core::Clock& clock = core::Clock::system());

    // Receives every list that was written, to back it up; a list already stored is handed over at
    // once, so that layouts saved before there was a writer are backed up too.
    void setBackupWriter(std::function<void(const SavedCsvLayoutList&)> writer);

    const SavedCsvLayoutList& layouts() const { return m_layouts; }
    // Remembers `layout` under `headerKey`, in place of any layout saved under it before.
    core::Status save(const QString& headerKey, const import::CsvLayout& layout);
    core::Status remove(const QString& headerKey);
    // Forgets every layout in memory; the stored value is erased with the rest of the data.
    void clear();
    // Replaces every layout (a restore).
    core::Status replaceAll(const SavedCsvLayoutList& layouts);
    // Why the stored layouts could not be read; empty when they were.
    const QString& readProblem() const { return m_readProblem; }

private:
    core::Status write(const SavedCsvLayoutList& layouts);

    storage::KeyValueStorage* m_storage;
    const core::Clock& m_clock;
    std::function<void(const SavedCsvLayoutList&)> m_backupWriter;
    SavedCsvLayoutList m_layouts;
    QString m_readProblem;
    bool m_unread = false;   // storage failed to read the value: it must not be written over
    QByteArray m_unreadable; // a stored text that is not a list of layouts, to keep aside first
};

// The header row of a key, for a person: "Buchungstag, Valuta, Betrag".
QString headerKeyText(const QString& headerKey);

} // namespace persistence
