#pragma once

#include "analysis/ChartData.h"

#include <QColor>
#include <QHash>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QGridLayout;

namespace ui {

// Rows drawn at a time by the tables that list every line of a category or a month, which can run
// to many thousands.
inline constexpr int kLongTableRowBatch = 100;

// One column of a SortableTable. Rows are positions in the caller's data, so the comparison and
// the row drawing look the rows up there.
struct SortableColumn
{
    QString key;
    QString label;
    bool sortable = false;
    std::function<int(int a, int b)> comparator; // negative: row a first
    bool alignRight = false;
    std::function<QWidget*()> renderHeader; // draws the header cell instead of the label
    int stretch = 1;                        // share of the width left over once every column has what its cells need
};

// A table whose column headers sort it, either by itself (setDefaultSort) or by the page that owns
// it (setSort and setSortChangeHandler; the rows are then shown in the order given).
//
// Configure columns, renderer and sort first, then call setRowCount whenever the data changes:
// that draws the body again.
class SortableTable final : public QWidget
{
    Q_OBJECT
public:
    // objectName "sortableTable"; header buttons are "sortHeader-<key>", body rows' cells carry the
    // property "tableRow" (position among the shown rows).
    explicit SortableTable(QWidget* parent = nullptr);

    void setColumns(QList<SortableColumn> columns);
    // One widget per column for row `rowIndex`; the table takes ownership.
    void setRowRenderer(std::function<QList<QWidget*>(int rowIndex)> renderRow);
    // Optional: shows row `rowIndex` in cells drawn earlier for another row, instead of drawing new
    // ones; false when those cells cannot show it. Used when the number of shown rows stays the same,
    // as in a paged table, where making fresh widgets for every row is the slow part of a change.
    void setRowUpdater(std::function<bool(int rowIndex, const QList<QWidget*>& cells)> updateRow);
    // Optional identity of a row; each row's cells carry it as the property "rowKey", so that tests
    // and callers can find a row's cells again after a redraw.
    void setRowKey(std::function<QString(int rowIndex)> rowKey);
    void setEmptyMessage(const QString& message);
    // Optional background of a row, e.g. a tint for selected rows; invalid: none.
    void setRowBackground(std::function<QColor(int rowIndex)> background);

    // Driven by the page: the sort shown in the header; presses only go to the handler.
    void setSort(const QString& key, const QString& dir);
    void setSortChangeHandler(std::function<void(const QString& key, const QString& dir)> handler);
    // Driven by the table itself: optional, the caller's row positions in the order of a sort, made
    // in one go instead of by the columns' comparisons pair by pair (e.g. from keys taken out of the
    // rows once, or an order already made on a worker). It must be the order those comparisons
    // give; a column with a sortable header then needs no comparison of its own.
    void setRowOrder(std::function<QList<int>(const analysis::TableSort& sort)> order);
    // Driven by the table itself: the starting sort.
    void setDefaultSort(const QString& key, const QString& dir = QStringLiteral("asc"));
    // Goes back to the starting sort, e.g. when the table is given other data; the body follows at
    // the next setRowCount.
    void restoreDefaultSort();

    // Draws the rows in batches of `rows`: the first batch at once, each further one when the last
    // row drawn comes into view, so that a table of many thousands of lines opens at once and holds
    // widgets only for what was scrolled to. 0 (the default): every row at once.
    void setRowBatch(int rows);
    // Draws fresh rows `rows` per pass of the event loop, the first pass at once, so that a page of
    // rows with many widgets each does not hold the window for its whole making. Rows shown again in
    // cells drawn earlier (setRowUpdater) are shown at once. 0 (the default): in one pass.
    void setRowsPerPass(int rows);
    // Draws the body for rows 0..count-1 of the caller's data.
    void setRowCount(int count);
    // Draws header and body again from the current state, e.g. after the rows' contents changed.
    void rebuild();

    bool isPageDriven() const { return m_pageDriven; }
    const analysis::TableSort& sort() const { return m_sort; }
    // The caller's row positions in the order shown.
    const QList<int>& shownRows() const { return m_shown; }
    int rowCount() const { return m_rowCount; }
    // How many of the shown rows have their cells drawn so far.
    int drawnRowCount() const { return m_showsEmptyMessage ? 0 : int(m_rowCells.size()); }
    QAbstractButton* headerButton(const QString& key) const;
    // The band of shown row `position` (0: the first under the header), in this widget's
    // coordinates; empty when there is no such row.
    QRect rowRect(int position) const;
    // A press on the header of `key`, as the button delivers it.
    void pressHeader(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildHeader();
    void rebuildBody();
    bool updateBodyInPlace();
    // Draws the cells of up to `count` more shown rows, after those drawn.
    void appendRows(int count);
    // Queues the next pass of a body drawn a few rows per pass.
    void queueNextPass();
    // Whether the last row drawn lies in `painted`, once the layout has placed it.
    bool lastRowInView(const QRect& painted) const;
    const SortableColumn* column(const QString& key) const;
    // From the middle of the gap above the tallest of `cells` to the middle of the gap below.
    QRect bandOf(const QList<QWidget*>& cells) const;

    QList<SortableColumn> m_columns;
    std::function<QList<QWidget*>(int)> m_renderRow;
    std::function<bool(int, const QList<QWidget*>&)> m_updateRow;
    std::function<QList<int>(const analysis::TableSort&)> m_rowOrder;
    bool m_showsEmptyMessage = false;
    std::function<QString(int)> m_rowKey;
    std::function<QColor(int)> m_rowBackground;
    std::function<void(const QString&, const QString&)> m_onSortChange;
    QString m_emptyMessage;
    analysis::TableSort m_sort;
    analysis::TableSort m_defaultSort;
    bool m_pageDriven = false;
    int m_rowCount = 0;
    int m_rowBatch = 0;
    int m_rowsPerPass = 0;
    // Counts the bodies drawn, so that a pass queued for an earlier body does nothing.
    quint64 m_bodyGeneration = 0;
    bool m_moreRowsQueued = false;
    QList<int> m_shown;
    // Row 0 holds the header cells, row 1 + i the cells of shown row i, so that the columns line up.
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_headerCells;
    QList<QList<QWidget*>> m_rowCells;
    QHash<QString, QAbstractButton*> m_headerButtons;
};

} // namespace ui
