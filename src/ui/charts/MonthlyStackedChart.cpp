#include "ui/charts/MonthlyStackedChart.h"

#include "analysis/Formats.h"
#include "ui/charts/ChartCommon.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QPainter>
#include <QStackedBarSeries>

namespace ui {

namespace {
constexpr qreal kBarWidth = 0.8;
constexpr qreal kTopRadius = 4;
// The room under the plot for the slanted month names.
constexpr int kLabelBand = 60;
} // namespace

MonthlyStackedChart::MonthlyStackedChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data to display"), parent)
{
    setObjectName(QStringLiteral("monthlyStackedChart"));
    auto* legend = new chartparts::LegendStrip(this);
    m_legend = legend;
    addBelowChart(legend);
}

void MonthlyStackedChart::setTransactions(const core::TransactionList& transactions)
{
    m_data = analysis::shapeMonthlyStacked(transactions);
    rebuild();
}

void MonthlyStackedChart::setData(const analysis::StackedChartData& data)
{
    m_data = data;
    rebuild();
}

void MonthlyStackedChart::setCategoryClickHandler(std::function<void(const QString&)> handler)
{
    m_onCategoryClick = std::move(handler);
}

void MonthlyStackedChart::pressCategory(const QString& category)
{
    if (m_onCategoryClick) {
        m_onCategoryClick(category);
    }
}

// The rectangle of one segment in value coordinates: x is the month's position, y the stack.
static QRectF segmentValueRect(const analysis::StackedChartData& data, int month, int series)
{
    double below = 0;
    for (int k = 0; k < series; ++k) {
        below += data.months[month].values[k];
    }
    const double value = data.months[month].values[series];
    return QRectF(QPointF(month - kBarWidth / 2, below + value), QPointF(month + kBarWidth / 2, below));
}

void MonthlyStackedChart::rebuild()
{
    // An empty chart always keeps the default height, whatever the caller asked for.
    if (m_data.isEmpty()) {
        setFixedHeight(kDefaultHeight);
        showEmptyText(true);
        freshChart({});
        return;
    }
    setFixedHeight(chartHeight());
    showEmptyText(false);
    // 8 pixels at the top rather than 4: with less, Qt Charts has no room for half of the top
    // tick's text and drops the "$0" label instead.
    QChart* chart = freshChart(QMargins(8, 8, 8, kLabelBand));

    auto* series = new QStackedBarSeries;
    series->setBarWidth(kBarWidth);
    QStringList labels;
    double maxStack = 0;
    for (const analysis::StackedMonth& month : std::as_const(m_data.months)) {
        labels.append(month.label);
        double stack = 0;
        for (double v : month.values) {
            stack += v;
        }
        maxStack = std::max(maxStack, stack);
    }
    QList<std::pair<QColor, QString>> legendItems;
    for (int k = 0; k < m_data.categories.size(); ++k) {
        auto* set = new QBarSet(m_data.categories[k]);
        for (const analysis::StackedMonth& month : std::as_const(m_data.months)) {
            set->append(month.values[k]);
        }
        // Qt's own bars stay invisible and only take the pointer; the painter below draws them so
        // that the top of each stack can have rounded corners.
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        series->append(set);
        legendItems.append({paletteColor(k), m_data.categories[k]});
        const QString category = m_data.categories[k];
        // The press arrives from inside the bar item; the handler may well give new data, which
        // replaces the chart that item belongs to, so it runs once the press is over.
        connect(
            set, &QBarSet::clicked, this, [this, category](int) { pressCategory(category); }, Qt::QueuedConnection);
        connect(set, &QBarSet::hovered, this, [this](bool on, int index) {
            chartView()->setCursor(on && m_onCategoryClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (!on || index < 0 || index >= m_data.months.size()) {
                return;
            }
            const analysis::StackedMonth& month = m_data.months[index];
            QString html = QStringLiteral("<b>%1</b>").arg(month.label.toHtmlEscaped());
            for (int s = 0; s < m_data.categories.size(); ++s) {
                html += QStringLiteral("<br>") + chartparts::tooltipRow(paletteColor(s), m_data.categories[s],
                                                                        analysis::formatCurrency(month.values[s]));
            }
            chartparts::showTooltip(chartView(), html);
        });
    }
    chart->addSeries(series);

    auto* months = new QBarCategoryAxis;
    months->append(labels);
    chartparts::styleAxis(months, false);
    months->setLabelsVisible(false);
    chart->addAxis(months, Qt::AlignBottom);
    series->attachAxis(months);

    auto* values = chartparts::valueAxis(analysis::niceTicks(maxStack), analysis::formatAxisDollars);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);

    chartparts::drawSlantedLabels(chart, series, labels, -40);
    new chartparts::PlotPainter(chart, [this, chart, series](QPainter* painter) {
        const int top = int(m_data.categories.size()) - 1;
        for (int m = 0; m < m_data.months.size(); ++m) {
            for (int k = 0; k <= top; ++k) {
                if (m_data.months[m].values[k] <= 0) {
                    continue;
                }
                const QRectF v = segmentValueRect(m_data, m, k);
                const QRectF r(chart->mapToPosition(v.topLeft(), series),
                               chart->mapToPosition(v.bottomRight(), series));
                painter->setPen(Qt::NoPen);
                painter->setBrush(paletteColor(k));
                if (k == top) {
                    painter->drawPath(chartparts::topRoundedRect(r.normalized(), kTopRadius));
                } else {
                    painter->drawRect(r.normalized());
                }
            }
        }
    });
    static_cast<chartparts::LegendStrip*>(m_legend)->setItems(legendItems);
    layOutNow();
}

std::optional<QPoint> MonthlyStackedChart::segmentCenter(const QString& month, const QString& category) const
{
    const int k = int(m_data.categories.indexOf(category));
    int m = -1;
    for (int i = 0; i < m_data.months.size(); ++i) {
        if (m_data.months[i].month == month) {
            m = i;
        }
    }
    if (isShowingEmptyText() || k < 0 || m < 0 || m_data.months[m].values[k] <= 0) {
        return std::nullopt;
    }
    QChart* c = chart();
    const auto series = c->series();
    if (series.isEmpty()) {
        return std::nullopt;
    }
    const QPointF inChart = c->mapToPosition(segmentValueRect(m_data, m, k).center(), series.front());
    const QPoint inView = chartView()->mapFromScene(c->mapToScene(inChart));
    return chartView()->viewport()->mapTo(this, inView);
}

} // namespace ui
