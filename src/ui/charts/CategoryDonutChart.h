#pragma once

#include "analysis/ChartData.h"
#include "ui/charts/ChartBox.h"

#include <functional>

namespace ui {

// The share of spend of the first eight categories as a ring with a 2° gap between slices, each
// slice labelled "Groceries (23.4%)".
class CategoryDonutChart final : public ChartBox
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 300;
    static constexpr int kInnerRadius = 62;
    static constexpr int kOuterRadius = 100;
    // objectName "categoryDonutChart".
    explicit CategoryDonutChart(ThemeState& theme, int height = kDefaultHeight, QWidget* parent = nullptr);

    // Category rows, largest first; the label shares are of all of them.
    void setRows(const QList<analysis::CategoryTotal>& rows);
    // Without a handler the slices are not clickable.
    void setCategoryClickHandler(std::function<void(const QString& category)> handler);
    const QList<analysis::DonutSlice>& slices() const { return m_slices; }

    // The middle of the slice of `category`, in this widget's coordinates.
    std::optional<QPoint> sliceCenter(const QString& category) const;
    void pressCategory(const QString& category);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePieSize();
    // New amounts of the same categories, in the slices shown; false when the chart is to be made.
    bool updateInPlace();

    QList<analysis::DonutSlice> m_slices;
    std::function<void(const QString&)> m_onCategoryClick;
};

} // namespace ui
