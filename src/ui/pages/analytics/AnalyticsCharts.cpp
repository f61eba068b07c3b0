/*
 * Draws the three single-use charts of the Analytics page: category averages as bars, weekday
 * totals and averages as paired bars, and institution spend as a pie. Each chart keeps the rows it
 * was given, and setRows() calls rebuild() to make a fresh QChart from them; with no rows it shows
 * the empty text instead. The bar charts give their QBarSets transparent fills, so the series only
 * sets up the axes and hover tooltips, while a PlotPainter paints the visible bars as top-rounded
 * shapes mapped from value coordinates. The pie sets its size again whenever the plot area or the
 * widget changes, so its radius stays capped.
 */
#include "ui/pages/analytics/AnalyticsCharts.h"

#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "core/NumberText.h"
#include "ui/charts/ChartCommon.h"
#include "ui/theme/Themes.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QtMath>

#include <cmath>

namespace ui {

namespace {
// Corner radius in pixels of the painted bar tops.
constexpr qreal kRadius = 8;
// Bottom margin in pixels kept for AverageBarChart's slanted category names; it also limits how
// long each name may be.
constexpr int kSlantBand = 100;
// Largest pie radius in pixels; updatePieSize lowers the pie's relative size on large plots to
// keep to it.
constexpr qreal kPieRadius = 120;

// Tick label text for the value axes, formatted by core::jsNumberText without a currency sign.
QString plainNumber(double value)
{
    return core::jsNumberText(value);
}
} // namespace

AverageBarChart::AverageBarChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data available"), parent)
{
    setObjectName(QStringLiteral("averageBarChart"));
}

void AverageBarChart::setRows(const QList<analysis::CategoryAverage>& rows)
{
    // The rows are kept because the hover handler and the bar painter read them again after
    // rebuild() returns.
    m_rows = rows;
    rebuild();
}

void AverageBarChart::rebuild()
{
    // No rows: the empty text shows over a chart with no series, so the bars of earlier rows do
    // not stay on screen.
    if (m_rows.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        return;
    }
    showEmptyText(false);
    constexpr qreal barWidth = 0.8;
    // The large bottom margin leaves the band in which drawSlantedLabels places the names.
    QChart* chart = freshChart(QMargins(8, 8, 8, kSlantBand));
    auto* series = new QBarSeries;
    series->setBarWidth(barWidth);
    auto* set = new QBarSet(QStringLiteral("avg"));
    QStringList names;
    double max = 0;
    // Bar i sits at category position i; max feeds niceTicks so that the value axis reaches the
    // tallest average.
    for (const analysis::CategoryAverage& row : std::as_const(m_rows)) {
        set->append(row.avg);
        names.append(row.category);
        max = std::max(max, row.avg);
    }
    // The built-in bars are made invisible; the series still drives the axes and the hover signal,
    // and the PlotPainter below draws the bars that are seen.
    set->setColor(Qt::transparent);
    set->setBorderColor(Qt::transparent);
    series->append(set);
    connect(set, &QBarSet::hovered, this, [this](bool on, int index) {
        // An index outside the current rows gives no tooltip; the category name is HTML-escaped
        // because the tooltip text carries markup.
        if (!on || index < 0 || index >= m_rows.size()) {
            return;
        }
        const analysis::CategoryAverage& row = m_rows[index];
        chartparts::showTooltip(chartView(), QStringLiteral("<b>%1</b><br>").arg(row.category.toHtmlEscaped()) +
                                                 chartparts::tooltipRow(paletteColor(1), QStringLiteral("avg"),
                                                                        analysis::formatCurrency(row.avg)));
    });
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    chartparts::styleAxis(categories, false);
    // The axis's own labels are hidden because the slanted labels drawn below take their place.
    categories->setLabelsVisible(false);
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* values = chartparts::valueAxis(analysis::niceTicks(max), plainNumber);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);

    QStringList shown;
    const QFontMetrics metrics(chartparts::tickFont());
    // Widest name that fits the slanted band: (100 - 10) / sin 45° is about 127 pixels, so longer
    // names are cut with an ellipsis.
    const int room = int((kSlantBand - 10) / std::sin(qDegreesToRadians(45.0)));
    for (const QString& name : std::as_const(names)) {
        shown.append(metrics.elidedText(name, Qt::ElideRight, room));
    }
    chartparts::drawSlantedLabels(chart, series, shown, -45);
    new chartparts::PlotPainter(chart, [this, chart, series, barWidth](QPainter* painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(paletteColor(1));
        // Each bar spans i ± 0.4 in category units, from 0 up to its average; mapToPosition turns
        // both corners into pixels and normalized() gives the rectangle a positive size. Averages
        // of zero or less draw nothing.
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].avg <= 0) {
                continue;
            }
            const QRectF r(chart->mapToPosition(QPointF(i - barWidth / 2, m_rows[i].avg), series),
                           chart->mapToPosition(QPointF(i + barWidth / 2, 0), series));
            painter->drawPath(chartparts::topRoundedRect(r.normalized(), kRadius));
        }
    });
    layOutNow();
}

WeekdayBarChart::WeekdayBarChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data available"), parent)
{
    setObjectName(QStringLiteral("weekdayBarChart"));
    // The legend sits under the chart and is refilled on each rebuild with the two series'
    // colours.
    m_legend = new chartparts::LegendStrip(this);
    addBelowChart(m_legend);
}

void WeekdayBarChart::setRows(const QList<analysis::WeekdayTotal>& rows)
{
    m_rows = rows;
    rebuild();
}

void WeekdayBarChart::rebuild()
{
    auto* legend = static_cast<chartparts::LegendStrip*>(m_legend);
    // With no rows the legend is emptied too, so no stale entries remain.
    if (m_rows.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        legend->setItems({});
        return;
    }
    showEmptyText(false);
    constexpr qreal groupWidth = 0.8;
    QChart* chart = freshChart(QMargins(8, 8, 8, 0));
    auto* series = new QBarSeries;
    series->setBarWidth(groupWidth);
    const QStringList names{QStringLiteral("Total Spending"), QStringLiteral("Avg per Transaction")};
    // Palette indices of the two series; the painter, the tooltips and the legend all use them, so
    // the colours agree.
    const int colors[] = {0, 2};
    QStringList days;
    double max = 0;
    // Set 0 holds each day's total and set 1 its average per transaction; max covers both, so one
    // value axis fits either bar.
    for (int s = 0; s < 2; ++s) {
        auto* set = new QBarSet(names[s]);
        for (const analysis::WeekdayTotal& row : std::as_const(m_rows)) {
            const double v = s == 0 ? row.total : row.avg;
            set->append(v);
            max = std::max(max, v);
        }
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        series->append(set);
        // s, names and colors are captured by value, because the loop variable and these locals
        // are gone by the time a hover fires.
        connect(set, &QBarSet::hovered, this, [this, s, names, colors](bool on, int index) {
            if (!on || index < 0 || index >= m_rows.size()) {
                return;
            }
            const analysis::WeekdayTotal& row = m_rows[index];
            chartparts::showTooltip(chartView(),
                                    QStringLiteral("<b>%1</b><br>").arg(row.day) +
                                        chartparts::tooltipRow(paletteColor(colors[s]), names[s],
                                                               analysis::formatCurrency(s == 0 ? row.total : row.avg)));
        });
    }
    for (const analysis::WeekdayTotal& row : std::as_const(m_rows)) {
        days.append(row.day);
    }
    chart->addSeries(series);
    // Both axes use 12-pixel labels.
    QFont twelve;
    twelve.setPixelSize(12);
    auto* axis = new QBarCategoryAxis;
    axis->append(days);
    chartparts::styleAxis(axis, false);
    axis->setLabelsFont(twelve);
    chart->addAxis(axis, Qt::AlignBottom);
    series->attachAxis(axis);
    auto* values = chartparts::valueAxis(analysis::niceTicks(max), plainNumber);
    values->setLabelsFont(twelve);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);

    new chartparts::PlotPainter(chart, [this, chart, series, colors](QPainter* painter) {
        // Each day's 0.8-wide group is split into two halves: for day 2 the total bar spans 1.6 to
        // 2.0 and the average bar spans 2.0 to 2.4.
        const qreal width = groupWidth / 2;
        painter->setPen(Qt::NoPen);
        for (int s = 0; s < 2; ++s) {
            painter->setBrush(paletteColor(colors[s]));
            for (int d = 0; d < m_rows.size(); ++d) {
                const double v = s == 0 ? m_rows[d].total : m_rows[d].avg;
                // A value of zero or less draws no bar.
                if (v <= 0) {
                    continue;
                }
                const qreal left = d - groupWidth / 2 + s * width;
                const QRectF r(chart->mapToPosition(QPointF(left, v), series),
                               chart->mapToPosition(QPointF(left + width, 0), series));
                painter->drawPath(chartparts::topRoundedRect(r.normalized(), kRadius));
            }
        }
    });
    legend->setItems({{paletteColor(0), names[0]}, {paletteColor(2), names[1]}});
    layOutNow();
}

InstitutionPieChart::InstitutionPieChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QString(), parent)
{
    setObjectName(QStringLiteral("institutionPieChart"));
}

void InstitutionPieChart::setRows(const QList<analysis::InstitutionTotal>& rows)
{
    m_rows = rows;
    rebuild();
}

void InstitutionPieChart::rebuild()
{
    if (m_rows.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        return;
    }
    showEmptyText(false);
    QChart* chart = freshChart(QMargins(8, 8, 8, 8));
    auto* pie = new QPieSeries;
    QFont labelFont;
    // Slice labels use the tooltip's pixel size.
    labelFont.setPixelSize(chartparts::kTooltipPixelSize);
    for (int k = 0; k < m_rows.size(); ++k) {
        const analysis::InstitutionTotal& row = m_rows[k];
        // Slices are appended in row order, so a slice's position in the series equals its row
        // index; the hover handler depends on this.
        auto* slice =
            pie->append(row.institution + QStringLiteral(": ") + analysis::formatCurrency(row.total), row.total);
        slice->setColor(paletteColor(k));
        // Slice borders take the card colour, which sets adjacent slices apart.
        slice->setBorderColor(basePalette().card);
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelOutside);
        slice->setLabelColor(basePalette().foreground);
        slice->setLabelFont(labelFont);
        slice->setLabelArmLengthFactor(0.12);
    }
    chart->addSeries(pie);
    connect(pie, &QPieSeries::hovered, this, [this, pie](QPieSlice* slice, bool on) {
        // The hovered slice's position in the series gives its row; a slice that is not found
        // gives -1 and no tooltip.
        const int k = int(pie->slices().indexOf(slice));
        if (!on || k < 0 || k >= m_rows.size()) {
            return;
        }
        chartparts::showTooltip(chartView(), chartparts::tooltipRow(paletteColor(k), m_rows[k].institution,
                                                                    analysis::formatCurrency(m_rows[k].total)));
    });
    // The pie size is relative to the plot area, so it is set again whenever that area changes.
    connect(chart, &QChart::plotAreaChanged, this, [this] { updatePieSize(); });
    updatePieSize();
    layOutNow();
}

void InstitutionPieChart::resizeEvent(QResizeEvent* event)
{
    ChartBox::resizeEvent(event);
    updatePieSize();
}

void InstitutionPieChart::updatePieSize()
{
    // This also runs on resize, when the chart may hold no series (empty rows) or have an empty
    // plot area; in both cases the pie is left as it is.
    const auto series = chart()->series();
    auto* pie = series.isEmpty() ? nullptr : qobject_cast<QPieSeries*>(series.front());
    const QRectF plot = chart()->plotArea();
    const qreal half = std::min(plot.width(), plot.height()) / 2;
    if (!pie || half <= 0) {
        return;
    }
    // setPieSize takes a fraction of the plot's smaller side: a 400 by 300 plot gives half = 150
    // and a size of 120 / 150 = 0.8, which is a 120-pixel radius; plots with half up to 120 get
    // the full size 1.
    pie->setPieSize(std::min<qreal>(1, kPieRadius / half));
}

} // namespace ui
