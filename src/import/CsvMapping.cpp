/*
 * Holds a CSV file's bytes and the layout being edited, and keeps what the dialog shows in step
 * with it: each constructor and each real layout change runs update(), which decodes the text
 * (only when the charset changed), splits the first records, takes the header and column count,
 * lists the problems, and reads a preview only when there are none. readAll() reads the whole
 * decoded text with the same layout, and only while no problem stands.
 */
#include "import/CsvMapping.h"

#include "import/StatementText.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace import {

// The layout is guessed from a copy of the bytes, before the other constructor takes its own
// parameter by move.
CsvMapping::CsvMapping(QByteArray bytes, const core::Clock& clock)
    : CsvMapping(bytes, guessCsvLayout(bytes), clock)
{
}

CsvMapping::CsvMapping(QByteArray bytes, const CsvLayout& layout, const core::Clock& clock)
    : m_bytes(std::move(bytes))
    , m_clock(clock)
    , m_layout(layout)
{
    update();
}

void CsvMapping::setLayout(const CsvLayout& layout)
{
    // An unchanged layout keeps the current preview and problems without reading the file again.
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    update();
}

QStringList CsvMapping::columnNames() const
{
    QStringList names;
    for (int i = 0; i < m_columnCount; ++i) {
        // The header can be shorter than the widest row: with headings "Date,Amount" and four
        // columns, the names are "1: Date", "2: Amount", "Column 3", "Column 4".
        const QString heading = i < m_header.size() ? m_header[i] : QString();
        names.append(heading.isEmpty() ? QStringLiteral("Column %1").arg(i + 1)
                                       : QStringLiteral("%1: %2").arg(i + 1).arg(heading));
    }
    return names;
}

void CsvMapping::update()
{
    m_header.clear();
    m_preview.clear();
    m_previewNotes.clear();
    m_problems.clear();
    m_columnCount = 1;
    m_records.clear();

    // A charset that failed to decode leaves m_decoded false, so it is tried again on the next
    // update.
    if (!m_decoded || m_decodedAs != m_layout.encoding) {
        const auto text = decodeStatementTextAs(m_bytes, m_layout.encoding);
        m_decoded = text.has_value();
        m_decodedAs = m_layout.encoding;
        m_text = text.value_or(QString());
    }
    if (!m_decoded) {
        m_problems.append(
            QStringLiteral("The text encoding \"%1\" is not known.").arg(QString::fromLatin1(m_layout.encoding)));
        return;
    }

    // Enough records for a header after title lines, and the rows of the preview.
    constexpr int kTitleRecords = 20;
    const int firstRow = std::max(0, m_layout.headerRow + 1);
    // With headerRow 2 the limit is max(3, 20) + 20 = 40 records; with headerRow 30 it is 31 + 20
    // = 51, so the header and a full preview always fit.
    m_records = csvRecords(m_text, m_layout, std::max(firstRow, kTitleRecords) + kPreviewRows);
    const auto& records = m_records;
    if (m_layout.headerRow >= 0 && m_layout.headerRow < records.size()) {
        m_header = records[m_layout.headerRow];
    }
    // Only the preview rows after the header count, so title lines above the header do not widen
    // the table.
    for (qsizetype r = firstRow; r < std::min<qsizetype>(records.size(), firstRow + kPreviewRows); ++r) {
        m_columnCount = std::max(m_columnCount, static_cast<int>(records[r].size()));
    }
    m_columnCount = std::max(m_columnCount, static_cast<int>(m_header.size()));

    // Because the limit always reaches past the header row, this only fires when the file itself
    // has fewer records; headerRow -1 never fires it.
    if (m_layout.headerRow >= records.size()) {
        m_problems.append(
            QStringLiteral("The file has no row %1 to take the headings from.").arg(m_layout.headerRow + 1));
    }
    if (m_layout.dateColumn < 0) {
        m_problems.append(QStringLiteral("Choose the column that holds the date."));
    }
    if (m_layout.descriptionColumn < 0) {
        m_problems.append(QStringLiteral("Choose the column that holds the description."));
    }
    if (!m_layout.hasAmount()) {
        m_problems.append(QStringLiteral("Choose the amount column, or both a debit and a credit column."));
    }
    if (m_layout.typeColumn >= 0 && m_layout.amountColumn < 0) {
        m_problems.append(QStringLiteral("A debit/credit type column needs the amount column it applies to."));
    }
    // One column cannot say two things.
    const std::pair<int, const char*> roles[] = {
        {m_layout.dateColumn, "date"},
        {m_layout.descriptionColumn, "description"},
        {m_layout.amountColumn, "amount"},
        {m_layout.debitColumn, "debit"},
        {m_layout.creditColumn, "credit"},
        {m_layout.typeColumn, "debit/credit type"},
        {m_layout.categoryColumn, "category"},
        {m_layout.accountColumn, "account"},
        {m_layout.institutionColumn, "institution"},
        {m_layout.referenceColumn, "reference id"},
    };
    QHash<int, QString> taken;
    // The first role to claim a column keeps it; each later role on that column adds a problem
    // naming both roles.
    for (const auto& [column, role] : roles) {
        if (column < 0) {
            continue;
        }
        const QString name = QString::fromLatin1(role);
        if (const auto it = taken.constFind(column); it != taken.cend()) {
            m_problems.append(QStringLiteral("Column %1 is chosen for both the %2 and the %3.")
                                  .arg(QString::number(column + 1), *it, name));
        } else {
            taken.insert(column, name);
        }
    }
    // While any problem stands, the preview and its notes stay empty.
    if (!m_problems.isEmpty()) {
        return;
    }

    auto read = readCsvTextWithLayout(m_text, m_layout, kPreviewRows, m_clock);
    if (!read) {
        m_problems.append(read.error());
        return;
    }
    m_preview = std::move(read->transactions);
    m_previewNotes = std::move(read->notes);
    // An empty preview counts as a problem, so isUsable() is false and readAll() refuses.
    if (m_preview.isEmpty()) {
        m_problems.append(QStringLiteral("No row can be read with these settings: check the header row, the date "
                                         "column and its order."));
    }
}

core::Result<StatementResult> CsvMapping::readAll() const
{
    if (!isUsable()) {
        // Only the first problem becomes the error message.
        return core::Result<StatementResult>::failure(m_problems.constFirst());
    }
    // maxRows 0 reads every record of the already decoded text.
    return readCsvTextWithLayout(m_text, m_layout, 0, m_clock);
}

} // namespace import
