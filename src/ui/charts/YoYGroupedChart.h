#pragma once

#include "analysis/ChartData.h"
#include "ui/charts/ChartBox.h"

namespace ui {

// Spend per calendar month with one bar per year side by side, years in the order given.
class YoYGroupedChart final : public ChartBox
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 400;
    // objectName "yoyGroupedChart".
    explicit YoYGroupedChart(ThemeState& theme, int height = kDefaultHeight, QWidget* parent = nullptr);

    void setData(const QList<analysis::YoYRow>& rows, const QList<int>& years);
    const analysis::YoYChartData& data() const { return m_data; }

protected:
    void rebuild() override;

private:
    analysis::YoYChartData m_data;
    QWidget* m_legend = nullptr;
};

} // namespace ui
