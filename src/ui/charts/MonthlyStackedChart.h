#pragma once

#include "analysis/ChartData.h"
#include "ui/charts/ChartBox.h"

#include <functional>

namespace ui {

// Spend per month as one stacked bar, split by the six largest categories (largest at the bottom),
// with a legend under it. Payments and transfers are always left out.
class MonthlyStackedChart final : public ChartBox
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 350;
    // objectName "monthlyStackedChart".
    explicit MonthlyStackedChart(ThemeState& theme, int height = kDefaultHeight, QWidget* parent = nullptr);

    void setTransactions(const core::TransactionList& transactions);
    // Bars shaped elsewhere, as shapeMonthlyStacked makes them.
    void setData(const analysis::StackedChartData& data);
    // Without a handler the segments are not clickable.
    void setCategoryClickHandler(std::function<void(const QString& category)> handler);
    const analysis::StackedChartData& data() const { return m_data; }

    // The centre of the segment of `category` in the bar of `month` ("2024-03"), in this widget's
    // coordinates; nullopt when that segment is not drawn.
    std::optional<QPoint> segmentCenter(const QString& month, const QString& category) const;
    // The press on a segment, as the mouse delivers it.
    void pressCategory(const QString& category);

protected:
    void rebuild() override;

private:
    analysis::StackedChartData m_data;
    std::function<void(const QString&)> m_onCategoryClick;
    QWidget* m_legend = nullptr;
};

} // namespace ui
