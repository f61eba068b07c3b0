#include "ui/charts/SpendingAreaChart.h"

#include "analysis/Formats.h"
#include "ui/charts/ChartCommon.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <QtMath>

#include <cmath>

namespace ui {

namespace {
constexpr qreal kLineWidth = 2.5;
constexpr qreal kDotDiameter = 8;
constexpr qreal kHoverDotDiameter = 12;
// The room under the plot for the slanted month names.
constexpr int kLabelBand = 55;
} // namespace

SpendingAreaChart::SpendingAreaChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data to display"), parent)
{
    setObjectName(QStringLiteral("spendingAreaChart"));
    chartView()->viewport()->installEventFilter(this);
}

void SpendingAreaChart::setData(const QList<analysis::MonthPoint>& rows)
{
    m_points = analysis::shapeAreaPoints(rows);
    rebuild();
}

void SpendingAreaChart::setColor(const QColor& color)
{
    m_color = color;
    rebuild();
}

QColor SpendingAreaChart::color() const
{
    return m_color.isValid() ? m_color : paletteColor(0);
}

void SpendingAreaChart::setHighlightedMonth(const QString& month)
{
    if (month == m_highlighted) {
        return;
    }
    m_highlighted = month;
    rebuild();
}

void SpendingAreaChart::setMonthClickHandler(std::function<void(const QString&)> handler)
{
    m_onMonthClick = std::move(handler);
    chartView()->setCursor(m_onMonthClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SpendingAreaChart::pressMonth(const QString& month)
{
    if (m_onMonthClick) {
        m_onMonthClick(month);
    }
}

void SpendingAreaChart::rebuild()
{
    m_area = nullptr;
    m_hoverDot = nullptr;
    m_hovered = -1;
    if (m_points.isEmpty()) {
        showEmptyText(true);
        freshChart({});
        return;
    }
    showEmptyText(false);
    // The first month's name hangs to the left of the plot's edge, past the value labels; the left
    // margin grows when that name is longer than they are wide.
    const QFontMetricsF tickMetrics(chartparts::tickFont());
    const qreal hanging = tickMetrics.horizontalAdvance(m_points.front().label) * std::cos(qDegreesToRadians(30.0)) +
                          tickMetrics.ascent() / 2;
    const qreal valueLabels = tickMetrics.horizontalAdvance(QStringLiteral("$00k")) + 8;
    const int left = std::max(8, int(std::ceil(hanging - valueLabels)) + 8);
    QChart* chart = freshChart(QMargins(left, 8, 8, kLabelBand));
    const QColor line = color();
    const int n = int(m_points.size());

    QList<QPointF> points;
    double max = 0;
    for (int i = 0; i < n; ++i) {
        points.append({double(i), m_points[i].total});
        max = std::max(max, m_points[i].total);
    }
    const QList<double> ticks = analysis::niceTicks(max);

    const QList<QPointF> smooth = analysis::monotoneCurve(points);
    auto* upper = new QLineSeries(chart);
    upper->append(smooth);
    auto* lower = new QLineSeries(chart);
    lower->append({{0, 0}, {double(n - 1), 0}});
    m_area = new QAreaSeries(upper, lower);
    m_area->setName(QStringLiteral("Total Spending"));
    // The area's own outline would run down both ends and along the baseline: only the fill is
    // drawn there, and the curve is a line of its own.
    m_area->setPen(Qt::NoPen);
    chart->addSeries(m_area);
    auto* curve = new QLineSeries;
    curve->setObjectName(QStringLiteral("spendingCurve"));
    curve->append(smooth);
    curve->setPen(QPen(line, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    chart->addSeries(curve);

    auto* dots = new QScatterSeries;
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(kDotDiameter);
    dots->setColor(line);
    dots->setBorderColor(Qt::transparent);
    dots->append(points);
    chart->addSeries(dots);

    QList<QAbstractSeries*> all{m_area, curve, dots};
    const int highlighted = [this] {
        for (int i = 0; i < m_points.size(); ++i) {
            if (!m_highlighted.isEmpty() && m_points[i].month == m_highlighted) {
                return i;
            }
        }
        return -1;
    }();
    if (highlighted >= 0) {
        auto* mark = new QLineSeries;
        QColor markColor = line;
        markColor.setAlphaF(0.9f);
        mark->setPen(QPen(markColor, 2));
        mark->append({{double(highlighted), ticks.front()}, {double(highlighted), ticks.back()}});
        chart->addSeries(mark);
        all.append(mark);
    }

    m_hoverDot = new QScatterSeries;
    m_hoverDot->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_hoverDot->setMarkerSize(kHoverDotDiameter);
    m_hoverDot->setColor(line);
    m_hoverDot->setBorderColor(Qt::transparent);
    chart->addSeries(m_hoverDot);
    all.append(m_hoverDot);

    // Months sit on the axis ticks; a single month sits in the middle. The axis only places them:
    // its month lines are drawn below, as an axis of ten years' months would make a text item for
    // each of its 120 hidden labels and lay them all out again on every resize.
    auto* months = new QValueAxis;
    months->setRange(n == 1 ? -0.5 : 0, n == 1 ? 0.5 : n - 1);
    months->setTickCount(2);
    chartparts::styleAxis(months, false);
    months->setLabelsVisible(false);
    chart->addAxis(months, Qt::AlignBottom);
    chartparts::drawCategoryLines(chart, m_area, n);

    auto* values = chartparts::valueAxis(ticks, analysis::formatAxisDollars);
    chart->addAxis(values, Qt::AlignLeft);
    for (QAbstractSeries* series : std::as_const(all)) {
        series->attachAxis(months);
        series->attachAxis(values);
    }

    QStringList labels;
    for (const analysis::AreaPoint& point : std::as_const(m_points)) {
        labels.append(point.label);
    }
    chartparts::drawSlantedLabels(chart, m_area, labels, -30);
    connect(chart, &QChart::plotAreaChanged, this, [this] { updateGradient(); });
    updateGradient();
    layOutNow();
}

void SpendingAreaChart::updateGradient()
{
    if (!m_area) {
        return;
    }
    // A gradient of this chart's own, from 35% of the colour near the top of the plot to 2% near
    // its bottom, recomputed whenever the plot changes size.
    const QRectF plot = chart()->plotArea();
    QLinearGradient gradient(QPointF(0, plot.top() + plot.height() * 0.05),
                             QPointF(0, plot.top() + plot.height() * 0.95));
    QColor top = color();
    top.setAlphaF(0.35f);
    QColor bottom = color();
    bottom.setAlphaF(0.02f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    m_area->setBrush(gradient);
}

std::optional<QPoint> SpendingAreaChart::monthPosition(const QString& month) const
{
    if (isShowingEmptyText() || !m_area) {
        return std::nullopt;
    }
    for (int i = 0; i < m_points.size(); ++i) {
        if (m_points[i].month == month) {
            const QPointF inChart = chart()->mapToPosition(QPointF(i, m_points[i].total), m_area);
            const QPoint inView = chartView()->mapFromScene(chart()->mapToScene(inChart));
            return chartView()->viewport()->mapTo(this, inView);
        }
    }
    return std::nullopt;
}

std::optional<QString> SpendingAreaChart::monthAt(const QPoint& pos) const
{
    if (isShowingEmptyText() || !m_area) {
        return std::nullopt;
    }
    const QPoint inView = chartView()->viewport()->mapFrom(this, pos);
    const QPointF inChart = chart()->mapFromScene(chartView()->mapToScene(inView));
    // The first and last months sit on the plot's edges; their dots reach a little beyond.
    const qreal reach = kHoverDotDiameter / 2;
    if (!chart()->plotArea().adjusted(-reach, -reach, reach, 0).contains(inChart)) {
        return std::nullopt;
    }
    const double x = chart()->mapToValue(inChart, m_area).x();
    const int index = std::clamp(int(std::lround(x)), 0, int(m_points.size()) - 1);
    return m_points[index].month;
}

void SpendingAreaChart::hoverAt(const QPoint& pos)
{
    const std::optional<QString> month = monthAt(pos);
    int index = -1;
    for (int i = 0; month && i < m_points.size(); ++i) {
        if (m_points[i].month == *month) {
            index = i;
        }
    }
    if (index == m_hovered || !m_hoverDot) {
        return;
    }
    m_hovered = index;
    m_hoverDot->clear();
    if (index < 0) {
        return;
    }
    const analysis::AreaPoint& point = m_points[index];
    m_hoverDot->append(index, point.total);
    chartparts::showTooltip(chartView(), QStringLiteral("<b>%1</b><br>").arg(point.label.toHtmlEscaped()) +
                                             chartparts::tooltipRow(color(), QStringLiteral("Total Spending"),
                                                                    analysis::formatCurrency(point.total)));
}

bool SpendingAreaChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == chartView()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
            hoverAt(chartView()->viewport()->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
            break;
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_onMonthClick) {
                if (const auto month = monthAt(chartView()->viewport()->mapTo(this, mouse->position().toPoint()))) {
                    pressMonth(*month);
                    return true;
                }
            }
            break;
        }
        case QEvent::Leave:
            hoverAt(QPoint(-1, -1));
            break;
        default:
            break;
        }
    }
    return ChartBox::eventFilter(watched, event);
}

} // namespace ui
