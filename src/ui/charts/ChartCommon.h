#pragma once

#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
class QAbstractAxis;
class QCategoryAxis;
class QAbstractSeries;
class QChart;
QT_END_NAMESPACE

// Pieces the charts share: axis and grid looks, the painter of rounded bars, the legend strip and
// the tooltip.
namespace ui::chartparts {

inline constexpr int kTickPixelSize = 11;
// Where Qt Charts stacks its grid: over the plot's background, under the axes and series.
inline constexpr qreal kGridZValue = 2;
inline constexpr int kLegendPixelSize = 12;
inline constexpr int kTooltipPixelSize = 12;

// Faint dashed grid lines: 3-pixel dashes and gaps at 10% opacity.
QPen gridPen();
QFont tickFont();
// A chart without its own background, frame, legend or animation.
void prepareChart(QChart* chart, const QMargins& margins);
// A value axis from 0 to the last tick, labelled at every tick by `label`. Qt's own value axis
// only takes printf formats, so the ticks are the boundaries of a category axis.
QCategoryAxis* valueAxis(const QList<double>& ticks, const std::function<QString(double)>& label);
void styleAxis(QAbstractAxis* axis, bool grid);

// Shows `html` as a tooltip at the pointer, in the 12-pixel text of the charts.
void showTooltip(QWidget* widget, const QString& html);
QString tooltipRow(const QColor& color, const QString& name, const QString& value);

// A rectangle with its two upper corners rounded by `radius` (less when the bar is smaller).
QPainterPath topRoundedRect(const QRectF& rect, qreal radius);

// Draws over the plot area of a chart with a callback, for what Qt Charts cannot draw itself
// (bars with rounded corners). It does not take mouse events, so Qt's own (transparent) bars under
// it still report hovers and presses.
class PlotPainter final : public QGraphicsObject
{
    Q_OBJECT
public:
    // Without `clipToPlot` it may draw anywhere on the chart, e.g. the labels under the plot.
    PlotPainter(QChart* chart, std::function<void(QPainter*)> paint, bool clipToPlot = true);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QChart* m_chart;
    std::function<void(QPainter*)> m_paint;
    bool m_clip;
};

// Category labels turned by `angle` degrees under the plot, each ending at its tick as a slanted
// label should. Qt Charts turns a label about its middle, which pushes long names away from their
// bar and past the chart's edge, so the axis keeps its labels hidden and these are drawn instead,
// in the band the chart's bottom margin leaves free.
void drawSlantedLabels(QChart* chart, QAbstractSeries* series, const QStringList& labels, qreal angle);

// A grid line at each of `count` categories (x = 0, 1, …), below the series, as an axis would
// draw them; for axes that only place their categories.
void drawCategoryLines(QChart* chart, QAbstractSeries* series, int count);

// The legend under a chart: a colour square and a name per series, centred, wrapping if needed.
class LegendStrip final : public QWidget
{
    Q_OBJECT
public:
    explicit LegendStrip(QWidget* parent = nullptr);
    void setItems(const QList<std::pair<QColor, QString>>& items);
    const QList<std::pair<QColor, QString>>& items() const { return m_items; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rows of items that fit in `width`, as [first, last) ranges.
    QList<std::pair<int, int>> rows(int width) const;
    int itemWidth(int index) const;

    QList<std::pair<QColor, QString>> m_items;
};

} // namespace ui::chartparts
