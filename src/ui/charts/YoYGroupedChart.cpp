#include "ui/charts/YoYGroupedChart.h"

#include "analysis/Formats.h"
#include "ui/charts/ChartCommon.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QPainter>

namespace ui {

namespace {
// A fifth of each month's band stays empty between the groups.
constexpr qreal kGroupWidth = 0.8;
constexpr qreal kTopRadius = 4;
} // namespace

YoYGroupedChart::YoYGroupedChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data available"), parent)
{
    setObjectName(QStringLiteral("yoyGroupedChart"));
    auto* legend = new chartparts::LegendStrip(this);
    m_legend = legend;
    addBelowChart(legend);
}

void YoYGroupedChart::setData(const QList<analysis::YoYRow>& rows, const QList<int>& years)
{
    m_data = analysis::shapeYoY(rows, years);
    rebuild();
}

void YoYGroupedChart::rebuild()
{
    auto* legend = static_cast<chartparts::LegendStrip*>(m_legend);
    if (m_data.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        legend->setItems({});
        return;
    }
    showEmptyText(false);
    QChart* chart = freshChart(QMargins(8, 4, 8, 0));
    auto* series = new QBarSeries;
    series->setBarWidth(kGroupWidth);
    double max = 0;
    QList<std::pair<QColor, QString>> legendItems;
    const int years = int(m_data.years.size());
    for (int y = 0; y < years; ++y) {
        auto* set = new QBarSet(m_data.years[y]);
        for (double v : m_data.valuesByYear[y]) {
            set->append(v);
            max = std::max(max, v);
        }
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        series->append(set);
        legendItems.append({paletteColor(y), m_data.years[y]});
        connect(set, &QBarSet::hovered, this, [this, y](bool on, int index) {
            if (!on || index < 0 || index >= m_data.months.size()) {
                return;
            }
            chartparts::showTooltip(
                chartView(), QStringLiteral("<b>%1</b><br>").arg(m_data.months[index]) +
                                 chartparts::tooltipRow(paletteColor(y), m_data.years[y],
                                                        analysis::formatCurrency(m_data.valuesByYear[y][index])));
        });
    }
    chart->addSeries(series);

    auto* months = new QBarCategoryAxis;
    months->append(m_data.months);
    chartparts::styleAxis(months, false);
    chart->addAxis(months, Qt::AlignBottom);
    series->attachAxis(months);
    auto* values = chartparts::valueAxis(analysis::niceTicks(max), analysis::formatAxisDollars);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);

    new chartparts::PlotPainter(chart, [this, chart, series, years](QPainter* painter) {
        const qreal width = kGroupWidth / years;
        painter->setPen(Qt::NoPen);
        for (int y = 0; y < years; ++y) {
            painter->setBrush(paletteColor(y));
            const QList<double>& values = m_data.valuesByYear[y];
            for (int m = 0; m < values.size(); ++m) {
                if (values[m] <= 0) {
                    continue;
                }
                const qreal left = m - kGroupWidth / 2 + y * width;
                const QRectF r(chart->mapToPosition(QPointF(left, values[m]), series),
                               chart->mapToPosition(QPointF(left + width, 0), series));
                painter->drawPath(chartparts::topRoundedRect(r.normalized(), kTopRadius));
            }
        }
    });
    legend->setItems(legendItems);
    layOutNow();
}

} // namespace ui
