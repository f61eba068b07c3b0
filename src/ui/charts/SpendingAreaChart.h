#pragma once

#include "analysis/ChartData.h"
#include "ui/charts/ChartBox.h"

#include <functional>

QT_BEGIN_NAMESPACE
class QAreaSeries;
class QLineSeries;
class QScatterSeries;
QT_END_NAMESPACE

namespace ui {

// Spend per month as a smooth filled curve over the months given, optionally clickable, with one
// month marked by a vertical line.
class SpendingAreaChart final : public ChartBox
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 400;
    // objectName "spendingAreaChart". Without a colour the chart takes palette colour 1 and follows
    // the theme.
    explicit SpendingAreaChart(ThemeState& theme, int height = kDefaultHeight, QWidget* parent = nullptr);

    void setData(const QList<analysis::MonthPoint>& rows);
    void setData(const QList<analysis::MonthlyTotal>& rows) { setData(analysis::monthPoints(rows)); }
    // An invalid colour goes back to palette colour 1.
    void setColor(const QColor& color);
    QColor color() const;
    // An empty key marks no month.
    void setHighlightedMonth(const QString& month);
    const QString& highlightedMonth() const { return m_highlighted; }
    // Without a handler the chart is not clickable.
    void setMonthClickHandler(std::function<void(const QString& month)> handler);

    const QList<analysis::AreaPoint>& points() const { return m_points; }
    // The point of `month` on the curve, in this widget's coordinates; nullopt when it has none.
    std::optional<QPoint> monthPosition(const QString& month) const;
    // The month whose position is nearest to `pos` (widget coordinates) when `pos` lies on the plot.
    std::optional<QString> monthAt(const QPoint& pos) const;
    // The press on a month, as the mouse delivers it.
    void pressMonth(const QString& month);

protected:
    void rebuild() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateGradient();
    void hoverAt(const QPoint& pos);

    QList<analysis::AreaPoint> m_points;
    QColor m_color;
    QString m_highlighted;
    std::function<void(const QString&)> m_onMonthClick;
    QAreaSeries* m_area = nullptr;
    QScatterSeries* m_hoverDot = nullptr;
    int m_hovered = -1;
};

} // namespace ui
