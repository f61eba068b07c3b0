#pragma once

#include "ui/charts/ChartBox.h"

#include <functional>

namespace ui {

// Horizontal bars, one per named value, the first at the top; names in a band of their own on
// the left, values along the bottom, each bar's right-hand corners rounded.
class RankedBarChart final : public ChartBox
{
    Q_OBJECT
public:
    struct Style
    {
        int nameBand = 200;                       // pixels left of the plot for the names
        int namePixelSize = 11;                   // text of the names
        int colorIndex = 0;                       // palette colour, counting from 0
        std::function<QString(double)> axisLabel; // the value ticks
        QString emptyText;                        // shown instead of an empty chart; may be empty
    };

    // objectName "rankedBarChart".
    RankedBarChart(ThemeState& theme, int height, Style style, QWidget* parent = nullptr);

    void setRows(const QList<std::pair<QString, double>>& rows);
    const QList<std::pair<QString, double>>& rows() const { return m_rows; }
    // The centre of the bar of row `index`, in this widget's coordinates.
    std::optional<QPoint> barCenter(int index) const;

protected:
    void rebuild() override;

private:
    Style m_style;
    QList<std::pair<QString, double>> m_rows;
};

} // namespace ui
