/*
 * Draws one bar per category row as a Qt bar chart whose own bars are invisible, while a
 * PlotPainter draws each positive total as a bar with rounded top corners in the first palette
 * colour and a second painter slants the category names under the plot. setRows stores the rows
 * and calls rebuild, which replaces the whole chart through the base class each time. Hovering an
 * invisible bar shows a tooltip for that row. barCenter finds a bar's middle through the series of
 * the last rebuild and maps it from chart to scene to view to this widget.
 */
#include "ui/charts/CategoryBarChart.h"

#include "analysis/Formats.h"
#include "core/NumberText.h"
#include "ui/charts/ChartCommon.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace ui {

namespace {
// The share of a category slot a bar fills; the painter uses it too, so the bar at index i spans
// i−0.4 to i+0.4 and matches the hover area of Qt's transparent bar.
constexpr qreal kBarWidth = 0.8;
// Radius in pixels; topRoundedRect shrinks it for bars that are narrow or short.
constexpr qreal kTopRadius = 8;
// The room under the plot for the slanted category names.
constexpr int kLabelBand = 100;
} // namespace

CategoryBarChart::CategoryBarChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data to display"), parent)
{
    setObjectName(QStringLiteral("categoryBarChart"));
}

void CategoryBarChart::setRows(const QList<analysis::CategoryTotal>& rows)
{
    m_rows = rows;
    rebuild();
}

void CategoryBarChart::rebuild()
{
    // An empty chart still replaces the old one, so no series or painter from earlier rows stays
    // behind.
    if (m_rows.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        return;
    }
    showEmptyText(false);
    // The bottom margin is the band the slanted names are painted into, since the axis draws no
    // labels.
    QChart* chart = freshChart(QMargins(8, 8, 8, kLabelBand));
    auto* series = new QBarSeries;
    series->setBarWidth(kBarWidth);
    auto* set = new QBarSet(QStringLiteral("Total"));
    QStringList names;
    double max = 0;
    for (const analysis::CategoryTotal& row : std::as_const(m_rows)) {
        set->append(row.total);
        names.append(row.category);
        max = std::max(max, row.total);
    }
    // Qt's bars stay for their hover areas only; the visible bars come from the PlotPainter below,
    // which can round their corners.
    set->setColor(Qt::transparent);
    set->setBorderColor(Qt::transparent);
    series->append(set);
    connect(set, &QBarSet::hovered, this, [this](bool on, int index) {
        // The lambda reads m_rows when the hover happens, so the index is checked against the rows
        // held at that moment.
        if (!on || index < 0 || index >= m_rows.size()) {
            return;
        }
        const analysis::CategoryTotal& row = m_rows[index];
        chartparts::showTooltip(chartView(), QStringLiteral("<b>%1</b><br>").arg(row.category.toHtmlEscaped()) +
                                                 chartparts::tooltipRow(paletteColor(0), QStringLiteral("total"),
                                                                        analysis::formatCurrency(row.total)));
    });
    chart->addSeries(series);

    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    chartparts::styleAxis(categories, false);
    // The category axis still places each bar; its labels are hidden because drawSlantedLabels
    // paints the names.
    categories->setLabelsVisible(false);
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    // A plain number axis: the totals as numbers, without a currency sign.
    auto* values = chartparts::valueAxis(analysis::niceTicks(max), [](double v) { return core::jsNumberText(v); });
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);

    // A name longer than the band allows is shortened with an ellipsis; the tooltip has it whole.
    QStringList shown;
    const QFontMetrics metrics(chartparts::tickFont());
    // The room along a −45° line: (100 − 10) / sin 45° = 90 / 0.707 ≈ 127 pixels, so a name drops
    // at most about 90 pixels into the 100-pixel band.
    const int room = int((kLabelBand - 10) / std::sin(qDegreesToRadians(45.0)));
    for (const QString& name : std::as_const(names)) {
        shown.append(metrics.elidedText(name, Qt::ElideRight, room));
    }
    chartparts::drawSlantedLabels(chart, series, shown, -45);
    new chartparts::PlotPainter(chart, [this, chart, series](QPainter* painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(paletteColor(0));
        for (int i = 0; i < m_rows.size(); ++i) {
            // A zero or negative total gets no bar.
            if (m_rows[i].total <= 0) {
                continue;
            }
            // One corner at (left edge, total) and the other at (right edge, 0); normalized()
            // keeps width and height positive whichever corner maps higher.
            const QRectF r(chart->mapToPosition(QPointF(i - kBarWidth / 2, m_rows[i].total), series),
                           chart->mapToPosition(QPointF(i + kBarWidth / 2, 0), series));
            painter->drawPath(chartparts::topRoundedRect(r.normalized(), kTopRadius));
        }
    });
    // Without this, barCenter asked right after setRows would see positions from before the
    // layout.
    layOutNow();
}

std::optional<QPoint> CategoryBarChart::barCenter(const QString& category) const
{
    const auto series = chart()->series();
    // No series or the empty text showing means there is no bar, so nothing is returned.
    for (int i = 0; i < m_rows.size() && !series.isEmpty() && !isShowingEmptyText(); ++i) {
        if (m_rows[i].category == category) {
            // The point halfway up the bar: for a total of 300 at index 2 it is (2, 150) in chart
            // values.
            const QPointF inChart = chart()->mapToPosition(QPointF(i, m_rows[i].total / 2), series.front());
            const QPoint inView = chartView()->mapFromScene(chart()->mapToScene(inChart));
            return chartView()->viewport()->mapTo(this, inView);
        }
    }
    return std::nullopt;
}

} // namespace ui
