#include "ui/charts/CategoryDonutChart.h"

#include "analysis/Formats.h"
#include "ui/charts/ChartCommon.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

#include <cmath>

namespace ui {

namespace {
constexpr qreal kGapDegrees = 2;
constexpr char kCategoryProperty[] = "category";
constexpr char kRoomyProperty[] = "labelFits";
// The narrowest slice that keeps its label in view; at the donut's size its text needs about this much.
constexpr double kMinLabelDegrees = 12;

double totalOf(const QList<analysis::DonutSlice>& slices)
{
    double sum = 0;
    for (const analysis::DonutSlice& slice : slices) {
        sum += slice.total;
    }
    return sum;
}

// The transparent slice after each real one, worth kGapDegrees of the circle, when there are several.
double gapValue(double sum, int count)
{
    return count > 1 ? sum * kGapDegrees / (360 - count * kGapDegrees) : 0;
}

// Whether a slice of `total` is wide enough for its label to stay in view.
bool labelFits(double total, double sum, int count)
{
    return total / sum * (360 - (count > 1 ? count * kGapDegrees : 0)) >= kMinLabelDegrees;
}
} // namespace

CategoryDonutChart::CategoryDonutChart(ThemeState& theme, int height, QWidget* parent)
    : ChartBox(theme, height, QStringLiteral("No data to display"), parent)
{
    setObjectName(QStringLiteral("categoryDonutChart"));
}

void CategoryDonutChart::setRows(const QList<analysis::CategoryTotal>& rows)
{
    m_slices = analysis::shapeDonut(rows);
    if (!updateInPlace()) {
        rebuild();
    }
}

void CategoryDonutChart::setCategoryClickHandler(std::function<void(const QString&)> handler)
{
    m_onCategoryClick = std::move(handler);
}

void CategoryDonutChart::pressCategory(const QString& category)
{
    if (m_onCategoryClick) {
        m_onCategoryClick(category);
    }
}

static QPieSeries* pieOf(QChart* chart)
{
    const auto series = chart->series();
    return series.isEmpty() ? nullptr : qobject_cast<QPieSeries*>(series.front());
}

void CategoryDonutChart::rebuild()
{
    const double sum = totalOf(m_slices);
    if (m_slices.isEmpty() || !(sum > 0)) {
        showEmptyText(m_slices.isEmpty());
        freshChart({});
        return;
    }
    showEmptyText(false);
    QChart* chart = freshChart({});
    auto* pie = new QPieSeries;
    // Qt's pie has no spacing between slices, so a transparent slice worth 2° of the circle goes
    // after each real one; the real slices then share the remaining angle as they should.
    const int n = int(m_slices.size());
    const double gap = gapValue(sum, n);
    QFont labelFont;
    labelFont.setPixelSize(chartparts::kTooltipPixelSize);
    for (int k = 0; k < n; ++k) {
        const analysis::DonutSlice& data = m_slices[k];
        auto* slice = pie->append(data.label, data.total);
        slice->setProperty(kCategoryProperty, data.category);
        slice->setColor(paletteColor(k));
        slice->setBorderColor(paletteColor(k));
        slice->setBorderWidth(0);
        // Labels of thin neighbouring slices would be drawn over each other: a slice too thin for its
        // own label shows it while the pointer is on it.
        const bool roomy = labelFits(data.total, sum, n);
        slice->setProperty(kRoomyProperty, roomy);
        slice->setLabelVisible(roomy);
        slice->setLabelPosition(QPieSlice::LabelOutside);
        slice->setLabelColor(paletteColor(k));
        slice->setLabelFont(labelFont);
        slice->setLabelArmLengthFactor(0.2);
        if (gap > 0) {
            auto* spacer = pie->append(QString(), gap);
            spacer->setColor(Qt::transparent);
            spacer->setBorderColor(Qt::transparent);
            spacer->setLabelVisible(false);
        }
    }
    if (n == 1) {
        // A lone slice is the whole ring, and its label would hang straight down from the ring's
        // bottom, where the leader has no side to turn to. Turned, the label sits at the upper right
        // as the labels of several slices do.
        pie->setPieStartAngle(-135);
        pie->setPieEndAngle(225);
    }
    chart->addSeries(pie);
    connect(pie, &QPieSeries::hovered, this, [this](QPieSlice* slice, bool on) {
        const QString category = slice->property(kCategoryProperty).toString();
        const bool real = !category.isEmpty();
        chartView()->setCursor(on && real && m_onCategoryClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (real && !slice->property(kRoomyProperty).toBool()) {
            slice->setLabelVisible(on);
        }
        if (on && real) {
            chartparts::showTooltip(chartView(), chartparts::tooltipRow(slice->color(), category,
                                                                        analysis::formatCurrency(slice->value())));
        }
    });
    // Queued: the handler may set new rows, which replaces the chart the pressed slice belongs to.
    connect(
        pie, &QPieSeries::clicked, this,
        [this](QPieSlice* slice) {
            const QString category = slice->property(kCategoryProperty).toString();
            if (!category.isEmpty()) {
                pressCategory(category);
            }
        },
        Qt::QueuedConnection);
    connect(chart, &QChart::plotAreaChanged, this, [this] { updatePieSize(); });
    updatePieSize();
    layOutNow();
}

bool CategoryDonutChart::updateInPlace()
{
    // A new filter mostly gives the same categories other amounts. Their slices take the new values
    // where they are: a chart made afresh costs each slice a label item and a legend marker, and
    // ~10 ms of a filter change at a hundred thousand lines. A lone slice is turned (see below).
    QPieSeries* pie = pieOf(chartView()->chart());
    const int n = int(m_slices.size());
    const double sum = totalOf(m_slices);
    if (!pie || n < 2 || pie->count() != 2 * n || !(sum > 0)) {
        return false;
    }
    const QList<QPieSlice*> slices = pie->slices();
    for (int k = 0; k < n; ++k) {
        QPieSlice* slice = slices[2 * k];
        if (slice->property(kCategoryProperty).toString() != m_slices[k].category || slice->color() != paletteColor(k)) {
            return false;
        }
    }
    const double gap = gapValue(sum, n);
    for (int k = 0; k < n; ++k) {
        const analysis::DonutSlice& data = m_slices[k];
        QPieSlice* slice = slices[2 * k];
        slice->setValue(data.total);
        slice->setLabel(data.label);
        const bool roomy = labelFits(data.total, sum, n);
        slice->setProperty(kRoomyProperty, roomy);
        slice->setLabelVisible(roomy);
        slices[2 * k + 1]->setValue(gap);
    }
    updatePieSize();
    layOutNow();
    return true;
}

void CategoryDonutChart::resizeEvent(QResizeEvent* event)
{
    ChartBox::resizeEvent(event);
    updatePieSize();
}

void CategoryDonutChart::updatePieSize()
{
    // Qt sizes a pie relative to the plot; the radii here are fixed in pixels.
    QPieSeries* pie = pieOf(chart());
    const QRectF plot = chart()->plotArea();
    const qreal half = std::min(plot.width(), plot.height()) / 2;
    if (!pie || half <= 0) {
        return;
    }
    pie->setPieSize(std::min<qreal>(1, kOuterRadius / half));
    pie->setHoleSize(std::min<qreal>(1, kInnerRadius / half));
}

std::optional<QPoint> CategoryDonutChart::sliceCenter(const QString& category) const
{
    QPieSeries* pie = pieOf(chart());
    if (!pie || isShowingEmptyText()) {
        return std::nullopt;
    }
    for (QPieSlice* slice : pie->slices()) {
        if (slice->property(kCategoryProperty).toString() != category) {
            continue;
        }
        // Qt counts angles clockwise from twelve o'clock.
        const qreal angle = qDegreesToRadians(slice->startAngle() + slice->angleSpan() / 2);
        const qreal radius = (kInnerRadius + kOuterRadius) / 2.0;
        const QPointF centre = chart()->plotArea().center();
        const QPointF inChart(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle));
        const QPoint inView = chartView()->mapFromScene(chart()->mapToScene(inChart));
        return chartView()->viewport()->mapTo(this, inView);
    }
    return std::nullopt;
}

} // namespace ui
