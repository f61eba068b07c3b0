/*
 * Lays out a table as a QGridLayout of widgets made by the caller: grid row 0 holds the header
 * cells, and each displayed row takes the grid row below its position. The caller supplies
 * columns, a row count and a renderer, and optionally an updater, a key, a tint and an order.
 * rebuildBody computes m_shown, the row indices in display order, then either refreshes the
 * existing cells through the updater or deletes them and renders new ones. Sorting is self-driven,
 * where a header press reorders and rebuilds, until setSort or setSortChangeHandler makes it
 * page-driven, after which presses only report to the page. Long bodies arrive gradually, either a
 * batch at a time as the last row is painted into view or a fixed number of rows per timer pass.
 * paintEvent draws the tints and separators from the cells' own geometry.
 */
#include "ui/charts/SortableTable.h"

#include "ui/theme/Themes.h"

#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <climits>

namespace ui {

namespace {
constexpr int kSideMargin = 12;
constexpr int kColumnGap = 24;
// Each row gets half of this above and below its cells; the separators and tints fill it too.
constexpr int kRowGap = 20;
constexpr int kEmptyRowHeight = 96;

QString headerText(const SortableColumn& column, const analysis::TableSort& sort)
{
    // Only the column of the active sort gets an arrow: ↓ for "desc", ↑ for any other direction.
    if (column.key != sort.key) {
        return column.label;
    }
    return column.label + (sort.dir == QLatin1String("desc") ? QStringLiteral(" ↓") : QStringLiteral(" ↑"));
}

Qt::Alignment cellAlignment(const SortableColumn& column)
{
    return (column.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}
} // namespace

SortableTable::SortableTable(QWidget* parent)
    : QWidget(parent)
    , m_emptyMessage(QStringLiteral("No data to display"))
{
    setObjectName(QStringLiteral("sortableTable"));
    m_grid = new QGridLayout(this);
    // The top and bottom margins are half the row gap, matching the half gap bandOf adds on each
    // side of a row. The header band therefore starts at y = 0: a top of 10 minus 10.
    m_grid->setContentsMargins(kSideMargin, kRowGap / 2, kSideMargin, kRowGap / 2);
    m_grid->setHorizontalSpacing(kColumnGap);
    // With a 20-pixel spacing, adjacent bands meet exactly. A row whose cells end at y = b has a
    // band ending at b + 10, and the next row starts at b + 21, so its band starts at b + 11.
    m_grid->setVerticalSpacing(kRowGap);
}

void SortableTable::setColumns(QList<SortableColumn> columns)
{
    m_columns = std::move(columns);
    rebuild();
}

void SortableTable::setRowRenderer(std::function<QList<QWidget*>(int)> renderRow)
{
    m_renderRow = std::move(renderRow);
}

void SortableTable::setRowKey(std::function<QString(int)> rowKey)
{
    m_rowKey = std::move(rowKey);
}

void SortableTable::setEmptyMessage(const QString& message)
{
    m_emptyMessage = message;
    // Only an empty body shows the message, so a rebuild is needed only then.
    if (m_shown.isEmpty()) {
        rebuildBody();
    }
}

void SortableTable::setRowBackground(std::function<QColor(int)> background)
{
    m_rowBackground = std::move(background);
    // The tint is asked for at paint time, so a repaint is enough.
    update();
}

void SortableTable::setSort(const QString& key, const QString& dir)
{
    // Once set, m_pageDriven is never cleared in this class. An unchanged sort returns early, and
    // only the header changes here; the page sends the reordered rows itself.
    m_pageDriven = true;
    // An empty direction means "asc".
    const analysis::TableSort sort{key, dir.isEmpty() ? QStringLiteral("asc") : dir};
    if (sort == m_sort) {
        return;
    }
    m_sort = sort;
    rebuildHeader();
}

void SortableTable::setSortChangeHandler(std::function<void(const QString&, const QString&)> handler)
{
    m_pageDriven = true;
    m_onSortChange = std::move(handler);
}

void SortableTable::setRowOrder(std::function<QList<int>(const analysis::TableSort&)> order)
{
    m_rowOrder = std::move(order);
}

void SortableTable::setDefaultSort(const QString& key, const QString& dir)
{
    // Sets the current sort and the default together, then rebuilds both header and body.
    m_sort = {key, dir.isEmpty() ? QStringLiteral("asc") : dir};
    m_defaultSort = m_sort;
    rebuild();
}

void SortableTable::restoreDefaultSort()
{
    // In page-driven mode the page owns the sort, so nothing is restored. Otherwise only the
    // header is redrawn.
    if (m_pageDriven || m_sort == m_defaultSort) {
        return;
    }
    m_sort = m_defaultSort;
    rebuildHeader();
}

void SortableTable::setRowBatch(int rows)
{
    // Negative values clamp to 0, which turns the feature off.
    m_rowBatch = std::max(rows, 0);
}

void SortableTable::setRowsPerPass(int rows)
{
    m_rowsPerPass = std::max(rows, 0);
}

void SortableTable::setRowCount(int count)
{
    m_rowCount = std::max(count, 0);
    rebuildBody();
}

void SortableTable::rebuild()
{
    rebuildHeader();
    rebuildBody();
}

const SortableColumn* SortableTable::column(const QString& key) const
{
    for (const SortableColumn& c : m_columns) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

QAbstractButton* SortableTable::headerButton(const QString& key) const
{
    return m_headerButtons.value(key);
}

void SortableTable::pressHeader(const QString& key)
{
    const SortableColumn* c = column(key);
    if (!c) {
        return;
    }
    // analysis::pressHeader decides the next sort. A column counts as orderable when it has a
    // comparator or the table has a row order. No value means the press changes nothing.
    const auto next = analysis::pressHeader(m_sort, key, {c->sortable, bool(c->comparator) || bool(m_rowOrder)},
                                            /*selfDriven=*/!m_pageDriven);
    if (!next) {
        return;
    }
    if (m_pageDriven) {
        // The page decides; it answers with setSort and the rows in their new order.
        if (m_onSortChange) {
            m_onSortChange(next->key, next->dir);
        }
        return;
    }
    // Self-driven: the table keeps the new sort and reorders the body itself.
    m_sort = *next;
    rebuild();
}

void SortableTable::rebuildHeader()
{
    // deleteLater, because this can run inside the clicked signal of one of these very buttons
    // (pressHeader → rebuild).
    for (QWidget* cell : std::as_const(m_headerCells)) {
        m_grid->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    m_headerCells.clear();
    m_headerButtons.clear();
    const BasePalette& p = basePalette();
    for (int c = 0; c < m_columns.size(); ++c) {
        const SortableColumn& column = m_columns[c];
        QWidget* cell = nullptr;
        // A column gets a custom widget, a clickable sort button, or a plain label, in that order
        // of preference.
        if (column.renderHeader) {
            cell = column.renderHeader();
        } else if (column.sortable) {
            auto* button = new QPushButton(headerText(column, m_sort), this);
            button->setObjectName(QStringLiteral("sortHeader-") + column.key);
            button->setCursor(Qt::PointingHandCursor);
            button->setFlat(true);
            // The 6px padding is offset by the -6px margin, so the text lines up with the column's
            // cells while the button reaches past them.
            button->setStyleSheet(
                QStringLiteral("QPushButton { padding: 2px 6px; margin: 0 -6px; font-weight: 600; color: %1; "
                               "text-align: %2; } QPushButton:hover { color: %3; }")
                    .arg(p.mutedForeground.name(), column.alignRight ? QStringLiteral("right") : QStringLiteral("left"),
                         p.foreground.name()));
            // The key is copied into the lambda, so the lambda does not depend on the column
            // entry.
            const QString key = column.key;
            connect(button, &QPushButton::clicked, this, [this, key] { pressHeader(key); });
            m_headerButtons.insert(key, button);
            cell = button;
        } else {
            auto* label = new QLabel(column.label, this);
            label->setTextFormat(Qt::PlainText);
            label->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(p.mutedForeground.name()));
            cell = label;
        }
        // Re-parenting covers widgets from renderHeader that arrive without a parent.
        cell->setParent(this);
        cell->setProperty("headerCell", column.key);
        m_grid->addWidget(cell, 0, c, cellAlignment(column));
        m_grid->setColumnStretch(c, column.stretch);
        cell->show();
        m_headerCells.append(cell);
    }
}

void SortableTable::setRowUpdater(std::function<bool(int, const QList<QWidget*>&)> updateRow)
{
    m_updateRow = std::move(updateRow);
}

bool SortableTable::updateBodyInPlace()
{
    // A body still being drawn a few rows per pass is shown again in the rows drawn so far; the
    // passes draw the rest.
    const bool drawingInPasses =
        m_rowsPerPass > 0 && m_rowBatch <= 0 && !m_rowCells.isEmpty() && m_rowCells.size() < m_shown.size();
    // Any of these falls back to a full rebuild: no updater, the empty message showing, nothing to
    // show, or a cell count that does not match the rows.
    if (!m_updateRow || m_showsEmptyMessage || m_shown.isEmpty() ||
        (m_rowCells.size() != m_shown.size() && !drawingInPasses)) {
        return false;
    }
    for (int position = 0; position < m_rowCells.size(); ++position) {
        const int rowIndex = m_shown[position];
        const QList<QWidget*>& cells = m_rowCells.at(position);
        // If the updater refuses a row, the rows already updated are thrown away by the full
        // rebuild that follows.
        if (!m_updateRow(rowIndex, cells)) {
            return false;
        }
        // Positions may have moved, so tableRow and rowIndex are always refreshed. Without a key
        // function, the old rowKey property stays as it was.
        const QString key = m_rowKey ? m_rowKey(rowIndex) : QString();
        for (QWidget* cell : cells) {
            cell->setProperty("tableRow", position);
            cell->setProperty("rowIndex", rowIndex);
            if (!key.isNull()) {
                cell->setProperty("rowKey", key);
            }
        }
    }
    // The cells' contents changed in place: their sizes as the grid last measured them are stale.
    m_grid->invalidate();
    update();
    if (drawingInPasses) {
        // The generation bump in rebuildBody cut off any pending pass, so the chain is started
        // again.
        queueNextPass();
    }
    return true;
}

void SortableTable::rebuildBody()
{
    // Bumping the generation makes pass timers queued for the previous body do nothing.
    ++m_bodyGeneration;
    {
        if (m_pageDriven) {
            // No comparator: in this mode the page supplies the rows already in order.
            m_shown = analysis::sortedRowOrder(m_rowCount, {}, m_sort.dir);
        } else if (m_rowOrder) {
            m_shown = m_rowOrder(m_sort);
            // The custom order must list exactly m_rowCount rows, although this is checked only in
            // debug builds.
            Q_ASSERT(m_shown.size() == m_rowCount);
        } else {
            const SortableColumn* c = column(m_sort.key);
            m_shown =
                analysis::sortedRowOrder(m_rowCount, c ? c->comparator : std::function<int(int, int)>(), m_sort.dir);
        }
        // Reusing the widgets avoids tearing down and re-rendering every cell.
        if (updateBodyInPlace()) {
            return;
        }
    }
    // Repaints are held off while the grid is half torn down, and the earlier state is restored
    // afterwards rather than forced on.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    // Cells go later rather than now: the press that asked for new rows may come from one of them.
    for (const QList<QWidget*>& cells : std::as_const(m_rowCells)) {
        for (QWidget* cell : cells) {
            m_grid->removeWidget(cell);
            cell->hide();
            cell->deleteLater();
        }
    }
    m_rowCells.clear();
    m_showsEmptyMessage = false;
    // Row 0, the header, is left alone; every body row the grid has had loses its minimum height.
    for (int r = m_grid->rowCount() - 1; r > 0; --r) {
        m_grid->setRowMinimumHeight(r, 0);
    }

    // At least one column, so the message still has a span when no columns are set.
    const int columns = std::max<int>(1, int(m_columns.size()));
    if (m_shown.isEmpty()) {
        auto* empty = new QLabel(m_emptyMessage, this);
        empty->setObjectName(QStringLiteral("tableEmptyMessage"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(basePalette().mutedForeground.name()));
        // With the half gaps above and below, the message's band is 96 pixels: 76 plus 20.
        empty->setMinimumHeight(kEmptyRowHeight - kRowGap);
        m_grid->addWidget(empty, 1, 0, 1, columns);
        empty->show();
        // The message is stored as a row so that the teardown above removes it like any other
        // cell.
        m_rowCells.append({empty});
        m_showsEmptyMessage = true;
    } else if (m_rowBatch <= 0 && m_rowsPerPass > 0 && m_rowsPerPass < m_shown.size()) {
        appendRows(m_rowsPerPass);
        queueNextPass();
    } else {
        appendRows(m_rowBatch > 0 ? m_rowBatch : int(m_shown.size()));
    }
    setUpdatesEnabled(updates);
    updateGeometry();
    update();
}

void SortableTable::appendRows(int count)
{
    // Without a renderer no rows are added and m_rowCells stays short of m_shown.
    if (!m_renderRow || m_showsEmptyMessage) {
        return;
    }
    const int first = int(m_rowCells.size());
    // Example: 50 rows drawn, a count of 50 and 80 shown gives end = 80.
    const int end = std::min<int>(int(m_shown.size()), first + count);
    m_rowCells.reserve(end);
    for (int position = first; position < end; ++position) {
        const int rowIndex = m_shown[position];
        QList<QWidget*> cells = m_renderRow(rowIndex);
        const QString key = m_rowKey ? m_rowKey(rowIndex) : QString();
        // A null cell leaves its column empty but keeps its slot in the list.
        for (int c = 0; c < cells.size() && c < m_columns.size(); ++c) {
            QWidget* cell = cells[c];
            if (!cell) {
                continue;
            }
            cell->setParent(this);
            cell->setProperty("tableRow", position);
            cell->setProperty("rowIndex", rowIndex);
            if (!key.isNull()) {
                cell->setProperty("rowKey", key);
            }
            // Grid rows are offset by one because grid row 0 is the header.
            m_grid->addWidget(cell, position + 1, c, cellAlignment(m_columns[c]));
            cell->show();
        }
        // Cells beyond the columns have no place; they go with the row.
        for (qsizetype c = m_columns.size(); c < cells.size(); ++c) {
            // These cells were never parented or placed, so they are deleted here.
            delete cells[c];
        }
        cells.resize(std::min(cells.size(), m_columns.size()));
        m_rowCells.append(cells);
    }
    // For the first call, rebuildBody refreshes the geometry itself; later additions must do it
    // here.
    if (first > 0) {
        updateGeometry();
        update();
    }
}

void SortableTable::queueNextPass()
{
    // A timer, not a posted call: calls posted while posted events are handled run in the same pass.
    QTimer::singleShot(1, this, [this, generation = m_bodyGeneration] {
        // Stop when the body has been rebuilt since, or when every row is already drawn.
        if (generation != m_bodyGeneration || m_rowCells.size() >= m_shown.size()) {
            return;
        }
        appendRows(m_rowsPerPass);
        if (m_rowCells.size() < m_shown.size()) {
            queueNextPass();
        }
    });
}

QRect SortableTable::bandOf(const QList<QWidget*>& cells) const
{
    // Taken from the cells themselves, so that it matches what the layout placed.
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (const QWidget* cell : cells) {
        if (cell && !cell->isHidden()) {
            top = std::min(top, cell->geometry().top());
            bottom = std::max(bottom, cell->geometry().bottom());
        }
    }
    // A band spans the full width plus half a gap above and below. Null or hidden cells are
    // ignored, and with none left the band is a null QRect.
    return top > bottom ? QRect() : QRect(0, top - kRowGap / 2, width(), bottom - top + 1 + kRowGap);
}

bool SortableTable::lastRowInView(const QRect& painted) const
{
    // Cells the layout has not placed yet sit at the top; the header is always above a placed row.
    const QRect last = bandOf(m_rowCells.constLast());
    // A band at the very top belongs to cells not yet placed, and the test is true only once the
    // painted area reaches the last row's top.
    return last.isValid() && last.top() > 0 && painted.bottom() >= last.top();
}

QRect SortableTable::rowRect(int position) const
{
    if (m_showsEmptyMessage || position < 0 || position >= m_rowCells.size()) {
        return {};
    }
    return bandOf(m_rowCells.at(position));
}

void SortableTable::paintEvent(QPaintEvent* event)
{
    // The last row drawn has come into view: the next batch follows, outside the painting.
    if (m_rowBatch > 0 && !m_moreRowsQueued && !m_showsEmptyMessage && m_rowCells.size() < m_shown.size() &&
        !m_rowCells.isEmpty() && lastRowInView(event->rect())) {
        m_moreRowsQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_moreRowsQueued = false;
            appendRows(m_rowBatch);
        });
    }
    QPainter painter(this);
    const BasePalette& p = basePalette();
    // With nothing laid out there is nothing to tint.
    if (m_grid->rowCount() == 0 || m_columns.isEmpty()) {
        return;
    }
    QColor band = p.muted;
    band.setAlphaF(0.5f);
    const QRect header = bandOf(m_headerCells);
    painter.fillRect(header, band);
    // A one-pixel border sits along the bottom of the header band.
    painter.fillRect(QRect(0, header.bottom(), width(), 1), p.border);
    for (int position = 0; position < m_rowCells.size(); ++position) {
        const QRect row = bandOf(m_rowCells.at(position));
        if (!row.isValid()) {
            continue;
        }
        // The position check skips the empty message, which is in m_rowCells while m_shown is
        // empty.
        if (m_rowBackground && position < m_shown.size()) {
            const QColor tint = m_rowBackground(m_shown[position]);
            if (tint.isValid()) {
                painter.fillRect(row, tint);
            }
        }
        // Every row but the last gets a separator along its bottom.
        if (position + 1 < m_rowCells.size()) {
            painter.fillRect(QRect(0, row.bottom(), width(), 1), p.border);
        }
    }
}

} // namespace ui
