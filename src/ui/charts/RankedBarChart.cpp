/*
 * Builds a horizontal bar chart from (name, value) rows, with the first row at the top. Qt's
 * horizontal bar series holds the values only in transparent bars, so hovers still reach the
 * tooltip handler. Two PlotPainter overlays draw the visible bars with rounded right ends and
 * write the names in the band left of the plot. setRows stores the rows and rebuilds the whole
 * chart. barCenter maps a row back to widget coordinates with the same reversed slot numbering
 * that rebuild uses.
 */
#include "ui/charts/RankedBarChart.h"

#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "ui/charts/ChartCommon.h"
#include "ui/theme/Themes.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
constexpr qreal kBarWidth = 0.8;
constexpr qreal kRadius = 8;

// A rectangle with its two right-hand corners rounded by `radius` (less when the bar is smaller).
QPainterPath rightRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // The radius is capped at half the height so the two corner arcs never overlap, and at the
    // width for very short bars. For example, a bar 10 pixels high and 100 wide gets r = min(8, 5,
    // 100) = 5; an empty rect gets 0.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.height() / 2, rect.width()}));
    path.moveTo(rect.topLeft());
    path.lineTo(rect.right() - r, rect.top());
    // Top-right corner: a quarter arc from 90° (the top of the ellipse) sweeping clockwise to 0°
    // (its right side).
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    // Bottom-right corner: from 0° clockwise to the bottom of the ellipse.
    path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}
} // namespace

RankedBarChart::RankedBarChart(ThemeState& theme, int height, Style style, QWidget* parent)
    : ChartBox(theme, height, style.emptyText, parent)
    , m_style(std::move(style))
{
    setObjectName(QStringLiteral("rankedBarChart"));
    // A style without a formatter falls back to dollars, so valueAxis always gets a callable.
    if (!m_style.axisLabel) {
        m_style.axisLabel = [](double v) { return analysis::formatAxisDollars(v); };
    }
}

void RankedBarChart::setRows(const QList<std::pair<QString, double>>& rows)
{
    m_rows = rows;
    rebuild();
}

void RankedBarChart::rebuild()
{
    if (m_rows.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        return;
    }
    showEmptyText(false);
    // The left margin is the whole name band, because the category axis hides its labels and the
    // second painter writes the names there.
    QChart* chart = freshChart(QMargins(m_style.nameBand, 4, 16, 4));
    auto* series = new QHorizontalBarSeries;
    series->setBarWidth(kBarWidth);
    auto* set = new QBarSet(QStringLiteral("total"));
    // Qt puts the first category at the bottom: the rows go in from the last.
    const int n = int(m_rows.size());
    double max = 0;
    QStringList positions;
    // Example: rows A, B, C (n = 3) go in as C, B, A, so slot 0 is C at the bottom and slot 2 is A
    // at the top; everywhere else, row = n - 1 - slot. The categories are just the row numbers,
    // which stay unique even when two rows share a name.
    for (int i = n - 1; i >= 0; --i) {
        set->append(m_rows[i].second);
        positions.append(QString::number(i));
        // max starts at 0, so the ticks always reach at least 0.
        max = std::max(max, m_rows[i].second);
    }
    set->setColor(Qt::transparent);
    set->setBorderColor(Qt::transparent);
    series->append(set);
    connect(set, &QBarSet::hovered, this, [this, n](bool on, int index) {
        // Qt reports the slot, counted from the bottom; with n = 3, index 0 is row 2.
        const int row = n - 1 - index;
        if (!on || row < 0 || row >= m_rows.size()) {
            return;
        }
        chartparts::showTooltip(chartView(),
                                QStringLiteral("<b>%1</b><br>").arg(m_rows[row].first.toHtmlEscaped()) +
                                    chartparts::tooltipRow(paletteColor(m_style.colorIndex), QStringLiteral("total"),
                                                           analysis::formatCurrency(m_rows[row].second)));
    });
    chart->addSeries(series);

    auto* names = new QBarCategoryAxis;
    names->append(positions);
    chartparts::styleAxis(names, false);
    names->setLabelsVisible(false);
    chart->addAxis(names, Qt::AlignLeft);
    series->attachAxis(names);
    auto* values = chartparts::valueAxis(analysis::niceTicks(max), m_style.axisLabel);
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);

    // Both painters read m_rows at paint time, together with the n captured here; setRows always
    // rebuilds, which keeps the two in step.
    new chartparts::PlotPainter(chart, [this, chart, series, n](QPainter* painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(paletteColor(m_style.colorIndex));
        for (int slot = 0; slot < n; ++slot) {
            const double value = m_rows[n - 1 - slot].second;
            // A row with a zero or negative value keeps its slot and its name but gets no bar.
            if (value <= 0) {
                continue;
            }
            // A bar covers its slot ± 0.4 in category units and runs from 0 to its value; for slot
            // 1 that is y 0.6 to 1.4. normalized() is needed because mapping to pixels flips y.
            const QRectF r(chart->mapToPosition(QPointF(0, slot + kBarWidth / 2), series),
                           chart->mapToPosition(QPointF(value, slot - kBarWidth / 2), series));
            painter->drawPath(rightRoundedRect(r.normalized(), kRadius));
        }
    });
    // The names, right-aligned in their band and cut with an ellipsis when too long for it.
    new chartparts::PlotPainter(
        chart,
        [this, chart, series, n](QPainter* painter) {
            // This painter is created with clipToPlot false, because the names lie left of the
            // plot area.
            QFont font;
            font.setPixelSize(m_style.namePixelSize);
            painter->setFont(font);
            painter->setPen(basePalette().mutedForeground);
            const QFontMetricsF metrics(font);
            // The text ends 8 pixels short of the plot. The width is the band less 12, never
            // negative, and longer names are elided to fit it.
            const qreal right = chart->plotArea().left() - 8;
            const qreal width = std::max<qreal>(0, m_style.nameBand - 12);
            for (int slot = 0; slot < n; ++slot) {
                // Each name is centred vertically on its slot's centre line.
                const qreal y = chart->mapToPosition(QPointF(0, slot), series).y();
                const QString text = metrics.elidedText(m_rows[n - 1 - slot].first, Qt::ElideRight, width);
                painter->drawText(QRectF(right - width, y - metrics.height() / 2, width, metrics.height()),
                                  Qt::AlignRight | Qt::AlignVCenter, text);
            }
        },
        false);
    layOutNow();
}

std::optional<QPoint> RankedBarChart::barCenter(int index) const
{
    const auto series = chart()->series();
    // After an empty rebuild the chart has no series, so there is nothing to map.
    if (index < 0 || index >= m_rows.size() || series.isEmpty() || isShowingEmptyText()) {
        return std::nullopt;
    }
    const int slot = int(m_rows.size()) - 1 - index;
    // The point is halfway along the bar, on its slot. With 3 rows, index 0 gives slot 2 and x =
    // value / 2.
    const QPointF inChart = chart()->mapToPosition(QPointF(m_rows[index].second / 2, slot), series.front());
    // Chart item coordinates go to the scene, then to the view's viewport, then to this widget.
    const QPoint inView = chartView()->mapFromScene(chart()->mapToScene(inChart));
    return chartView()->viewport()->mapTo(this, inView);
}

} // namespace ui
