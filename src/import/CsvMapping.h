#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"
#include "import/CsvLayout.h"
#include "import/StatementResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace import {

// The state of mapping a CSV file's columns by hand: the layout being edited, what the file looks
// like with it (the header's headings, the first rows as they will be read) and what is still
// wrong with it. The mapping dialog draws this and forwards each change; nothing here needs a GUI.
//
// Each change reads the file again, but only its first rows, and decodes the text again only when
// the charset changed: a change stays cheap on a file of any length.
class CsvMapping final
{
public:
    // Lines shown in the preview.
    static constexpr int kPreviewRows = 20;

    // Starts from the layout guessed from the bytes.
    explicit CsvMapping(QByteArray bytes, const core::Clock& clock = core::Clock::system());
    // Starts from `layout` (a saved layout, or the one a file was read with).
    CsvMapping(QByteArray bytes, const CsvLayout& layout, const core::Clock& clock = core::Clock::system());

    const CsvLayout& layout() const { return m_layout; }
    void setLayout(const CsvLayout& layout);

    // How many columns the header and the first rows have, at least one.
    int columnCount() const { return m_columnCount; }
    // A name for each column: "1: Buchungstag" from the header row, "Column 3" without one.
    QStringList columnNames() const;
    // The cells of the header row; empty when the layout has none (or the charset is unknown).
    const QStringList& headerCells() const { return m_header; }
    // The file's first non-blank records, split as the layout says, to choose the header row among.
    const QList<QStringList>& firstRecords() const { return m_records; }

    // The first rows as the layout reads them, at most kPreviewRows.
    const core::TransactionList& preview() const { return m_preview; }
    // What the preview left out, one sentence each (rows without a date among the first rows).
    const QStringList& previewNotes() const { return m_previewNotes; }

    // What keeps the layout from being used, one sentence each; empty when it can be.
    const QStringList& problems() const { return m_problems; }
    bool isUsable() const { return m_problems.isEmpty(); }

    // The key the layout is remembered under; empty without a header row.
    QString headerKey() const { return m_header.isEmpty() ? QString() : csvHeaderKey(m_header); }

    // The whole file read with the layout, for the import.
    core::Result<StatementResult> readAll() const;

private:
    void update();

    QByteArray m_bytes;
    const core::Clock& m_clock;
    CsvLayout m_layout;
    QByteArray m_decodedAs; // the charset m_text was decoded with
    bool m_decoded = false;
    QString m_text;
    QStringList m_header;
    int m_columnCount = 1;
    QList<QStringList> m_records;
    core::TransactionList m_preview;
    QStringList m_previewNotes;
    QStringList m_problems;
};

} // namespace import
