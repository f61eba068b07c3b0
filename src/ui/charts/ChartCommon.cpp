/*
 * Shared drawing pieces for the charts: pens, fonts, axis set-up, tooltips, the outline of a bar
 * with rounded top, a graphics item that runs a paint function over a chart, and a legend that
 * wraps into rows. PlotPainter is the hook: made as a child of a QChart, it lives and is deleted
 * with that chart, repaints when the plot area changes and calls its function with a saved
 * painter; drawSlantedLabels and drawCategoryLines are built on it. LegendStrip splits its items
 * into centred rows that fit the given width, and its height follows the number of rows.
 */
#include "ui/charts/ChartCommon.h"

#include "ui/theme/Themes.h"

#include <QAbstractSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QGraphicsLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace ui::chartparts {

QPen gridPen()
{
    QColor color = basePalette().foreground;
    // The foreground at 10% opacity, so grid lines stay faint in any theme.
    color.setAlphaF(0.1f);
    QPen pen(color, 1);
    pen.setDashPattern({3, 3});
    // Cosmetic: one pixel wide whatever the view's scaling.
    pen.setCosmetic(true);
    return pen;
}

QFont tickFont()
{
    QFont font;
    font.setPixelSize(kTickPixelSize);
    return font;
}

void prepareChart(QChart* chart, const QMargins& margins)
{
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setBackgroundRoundness(0);
    chart->setMargins(margins);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setVisible(false);
    // Without animation series are drawn at their final places at once, which positions taken
    // right after layOutNow depend on.
    chart->setAnimationOptions(QChart::NoAnimation);
}

void styleAxis(QAbstractAxis* axis, bool grid)
{
    const BasePalette& p = basePalette();
    axis->setLabelsFont(tickFont());
    axis->setLabelsColor(p.mutedForeground);
    // Qt would otherwise cut long tick labels with an ellipsis.
    axis->setTruncateLabels(false);
    QColor line = p.mutedForeground;
    line.setAlphaF(0.5f);
    axis->setLinePen(QPen(line, 1));
    axis->setGridLineVisible(grid);
    axis->setMinorGridLineVisible(false);
    if (grid) {
        axis->setGridLinePen(gridPen());
    }
}

QCategoryAxis* valueAxis(const QList<double>& ticks, const std::function<QString(double)>& label)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // `ticks` must hold at least one value: front() and back() of an empty list are undefined.
    axis->setRange(ticks.front(), ticks.back());
    axis->setStartValue(ticks.front());
    QStringList used;
    for (double tick : ticks) {
        // The axis refuses a label it already has, and round dollar texts repeat ("$1k" for 1000
        // and 1250); an invisible mark keeps such a label apart.
        QString text = label(tick);
        while (used.contains(text)) {
            // A third "$1k" would get two such marks, so every text stays distinct.
            text += QChar(0x200B);
        }
        used.append(text);
        axis->append(text, tick);
    }
    styleAxis(axis, true);
    return axis;
}

void showTooltip(QWidget* widget, const QString& html)
{
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("<div style=\"font-size:%1px\">").arg(kTooltipPixelSize) + html +
                           QStringLiteral("</div>"),
                       widget);
}

QString tooltipRow(const QColor& color, const QString& name, const QString& value)
{
    // Name and value are escaped; the colour name is the "#rrggbb" form QColor gives.
    return QStringLiteral("<span style=\"color:%1\">%2</span> : %3")
        .arg(color.name(), name.toHtmlEscaped(), value.toHtmlEscaped());
}

QPainterPath topRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // Clamped to half the width and to the full height: radius 8 on a bar 10 wide and 50 high
    // gives 5.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height()}));
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + r);
    // Top-left corner: a quarter turn from the left side (180°) to the top (90°); the next arc
    // goes from the top (90°) to the right side (0°).
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

PlotPainter::PlotPainter(QChart* chart, std::function<void(QPainter*)> paint, bool clipToPlot)
    : QGraphicsObject(chart)
    , m_chart(chart)
    , m_paint(std::move(paint))
    , m_clip(clipToPlot)
{
    // Presses and hover pass through to the series below, whose hover signals drive the tooltips.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    // Above the series, below the tooltips of Qt's own items.
    setZValue(50);
    // prepareGeometryChange must come before the bounding rectangle moves with the plot area, or
    // the scene keeps the old one.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        prepareGeometryChange();
        update();
    });
}

QRectF PlotPainter::boundingRect() const
{
    // Clipped, the area is the plot plus 2 pixels so strokes on its edge are not cut; unclipped it
    // is the whole chart, as labels under the plot need.
    return m_clip ? m_chart->plotArea().adjusted(-2, -2, 2, 2) : QRectF(QPointF(0, 0), m_chart->size());
}

void PlotPainter::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // save and restore keep the function's pen, brush, clip and transform from reaching other
    // items.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_clip) {
        painter->setClipRect(boundingRect());
    }
    m_paint(painter);
    painter->restore();
}

void drawSlantedLabels(QChart* chart, QAbstractSeries* series, const QStringList& labels, qreal angle)
{
    new PlotPainter(
        chart,
        [chart, series, labels, angle](QPainter* painter) {
            painter->setFont(tickFont());
            painter->setPen(basePalette().mutedForeground);
            // Labels start 6 pixels below the plot.
            const qreal top = chart->plotArea().bottom() + 6;
            const QFontMetricsF metrics(tickFont());
            for (int i = 0; i < labels.size(); ++i) {
                const qreal x = chart->mapToPosition(QPointF(i, 0), series).x();
                painter->save();
                // The origin sits under the category's centre; the text box ends there and is
                // right-aligned, so after a −45° turn the name's end is under the bar and the rest
                // runs down and to the left.
                painter->translate(x, top + metrics.ascent() / 2);
                painter->rotate(angle);
                // Two pixels of slack so the right-aligned text is not clipped by its box.
                const qreal width = metrics.horizontalAdvance(labels[i]) + 2;
                painter->drawText(QRectF(-width, -metrics.height() / 2, width, metrics.height()),
                                  Qt::AlignRight | Qt::AlignVCenter, labels[i]);
                painter->restore();
            }
        },
        false);
}

void drawCategoryLines(QChart* chart, QAbstractSeries* series, int count)
{
    auto* lines = new PlotPainter(chart, [chart, series, count](QPainter* painter) {
        painter->setPen(gridPen());
        const QRectF plot = chart->plotArea();
        for (int i = 0; i < count; ++i) {
            // One vertical line through the centre of each category.
            const qreal x = chart->mapToPosition(QPointF(i, 0), series).x();
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    });
    // Moves these lines from the default level of 50 to the grid's level.
    lines->setZValue(kGridZValue);
}

namespace {
constexpr int kSwatch = 12;
constexpr int kSwatchGap = 6;
constexpr int kItemGap = 16;
constexpr int kRowHeight = 20;
constexpr int kTopSpace = 8;

QFont legendFont()
{
    QFont font;
    font.setPixelSize(kLegendPixelSize);
    return font;
}
} // namespace

LegendStrip::LegendStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chartLegend"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LegendStrip::setItems(const QList<std::pair<QColor, QString>>& items)
{
    m_items = items;
    updateGeometry();
    update();
}

int LegendStrip::itemWidth(int index) const
{
    return kSwatch + kSwatchGap + QFontMetrics(legendFont()).horizontalAdvance(m_items[index].second);
}

QList<std::pair<int, int>> LegendStrip::rows(int width) const
{
    QList<std::pair<int, int>> out;
    int first = 0;
    int used = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        // The first item of a row gets no gap before it.
        const int w = itemWidth(i) + (i > first ? kItemGap : 0);
        // An item always enters an empty row, even wider than `width`, so every row has one item
        // at least; width 100 with items 60 and 60 gives 60, then 60 + 16 = 136 > 100, so the
        // second starts a row.
        if (i > first && used + w > width) {
            out.append({first, i});
            first = i;
            used = itemWidth(i);
        } else {
            used += w;
        }
    }
    if (first < m_items.size()) {
        out.append({first, int(m_items.size())});
    }
    return out;
}

QSize LegendStrip::sizeHint() const
{
    // Before the strip has a width, 600 pixels are assumed.
    return {200, heightForWidth(width() > 0 ? width() : 600)};
}

int LegendStrip::heightForWidth(int width) const
{
    // Two rows give 8 + 2 × 20 = 48 pixels; no items give 0, hiding the strip.
    return m_items.isEmpty() ? 0 : kTopSpace + int(rows(width).size()) * kRowHeight;
}

void LegendStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(legendFont());
    int y = kTopSpace;
    for (const auto& [first, last] : rows(width())) {
        int total = 0;
        for (int i = first; i < last; ++i) {
            total += itemWidth(i) + (i > first ? kItemGap : 0);
        }
        // Each row is centred on its own width.
        int x = (width() - total) / 2;
        for (int i = first; i < last; ++i) {
            const auto& [color, name] = m_items[i];
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRect(QRect(x, y + (kRowHeight - kSwatch) / 2, kSwatch, kSwatch));
            painter.setPen(color);
            const QRect text(x + kSwatch + kSwatchGap, y, itemWidth(i) - kSwatch - kSwatchGap, kRowHeight);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
            x += itemWidth(i) + kItemGap;
        }
        y += kRowHeight;
    }
}

} // namespace ui::chartparts
