/*
 * Builds the frame the chart widgets share: a stacked layout with a page holding the chart view at
 * index 0 and a muted empty-text label at index 1, the label shown first. Subclasses call
 * showEmptyText and freshChart from their rebuild, then layOutNow. A change of colour theme calls
 * rebuild again so series are drawn in the new palette.
 */
#include "ui/charts/ChartBox.h"

#include "ui/charts/ChartCommon.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ui {

ChartBox::ChartBox(ThemeState& theme, int height, const QString& emptyText, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_height(height)
{
    // Takes the container's full width but keeps the given height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_height);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("chartPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new QChartView(page);
    m_view->setObjectName(QStringLiteral("chartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("background: transparent;"));
    m_view->setMouseTracking(true);
    column->addWidget(m_view, 1);
    // The page must go in first and the label second: showEmptyText picks them by index 0 and 1.
    m_stack->addWidget(page);

    m_empty = new QLabel(emptyText, this);
    m_empty->setObjectName(QStringLiteral("chartEmptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(basePalette().mutedForeground.name()));
    m_stack->addWidget(m_empty);
    // The empty text stays until a subclass rebuild shows data.
    m_stack->setCurrentWidget(m_empty);

    // The virtual rebuild runs only when the signal comes, after the subclass is fully built.
    connect(&m_theme, &ThemeState::colorThemeChanged, this, [this] { rebuild(); });
}

void ChartBox::setChartHeight(int pixels)
{
    m_height = pixels;
    setFixedHeight(pixels);
}

bool ChartBox::isShowingEmptyText() const
{
    return m_stack->currentWidget() == m_empty;
}

QString ChartBox::emptyText() const
{
    return m_empty->text();
}

QChart* ChartBox::chart() const
{
    return m_view->chart();
}

const QList<QColor>& ChartBox::colors() const
{
    return m_theme.chartColors();
}

QColor ChartBox::paletteColor(int index) const
{
    const QList<QColor>& palette = colors();
    // Wraps by modulo: with eight colours, index 9 gives colour 1; an empty palette gives grey.
    return palette.isEmpty() ? QColor(Qt::gray) : palette[index % palette.size()];
}

void ChartBox::showEmptyText(bool empty)
{
    m_stack->setCurrentIndex(empty ? 1 : 0);
}

QChart* ChartBox::freshChart(const QMargins& margins)
{
    auto* chart = new QChart;
    chartparts::prepareChart(chart, margins);
    QChart* old = m_view->chart();
    // The view releases the previous chart without deleting it, so it is deleted here; its series,
    // axes and PlotPainter children go with it.
    m_view->setChart(chart);
    delete old;
    return chart;
}

void ChartBox::layOutNow()
{
    m_view->chart()->layout()->activate();
}

void ChartBox::addBelowChart(QWidget* widget)
{
    // Relies on the view's parent being the page whose QVBoxLayout the constructor made.
    static_cast<QVBoxLayout*>(m_view->parentWidget()->layout())->addWidget(widget);
}

} // namespace ui
