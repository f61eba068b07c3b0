#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
QT_END_NAMESPACE

namespace ui {

class ThemeState;

// What every chart here shares: the full width of its container and a fixed height, a chart view
// or, with nothing to draw, a centred muted text in a box of the same height, and a redraw in the
// new palette whenever the colour theme changes.
class ChartBox : public QWidget
{
    Q_OBJECT
public:
    int chartHeight() const { return m_height; }
    void setChartHeight(int pixels);
    // True while the empty text is shown instead of the chart.
    bool isShowingEmptyText() const;
    QString emptyText() const;
    QChartView* chartView() const { return m_view; }
    QChart* chart() const;
    const QList<QColor>& colors() const;
    // Palette colour `index` counting from 0, starting again after the eighth.
    QColor paletteColor(int index) const;

protected:
    ChartBox(ThemeState& theme, int height, const QString& emptyText, QWidget* parent);
    // Replaces the chart with the empty text, or shows the chart again.
    void showEmptyText(bool empty);
    // Replaces the chart of the view by an empty one prepared with `margins`; the old chart and
    // everything on it go.
    QChart* freshChart(const QMargins& margins);
    // Lays the chart out now rather than on the next turn of the event loop, so that positions
    // asked for right after new data (a press, a test) are those that will be drawn.
    void layOutNow();
    // Puts `widget` (e.g. a legend) under the chart, inside the chart's height.
    void addBelowChart(QWidget* widget);
    // Called after the data or the palette changed: build the series again.
    virtual void rebuild() = 0;

    ThemeState& m_theme;

private:
    int m_height;
    QStackedLayout* m_stack = nullptr;
    QChartView* m_view = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace ui
