#pragma once

#include "analysis/ChartData.h"
#include "ui/charts/ChartBox.h"

namespace ui {

// One bar per category in the order given, in palette colour 1 with rounded top corners, names
// slanted under the bars.
class CategoryBarChart final : public ChartBox
{
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 400;
    // objectName "categoryBarChart".
    explicit CategoryBarChart(ThemeState& theme, int height = kDefaultHeight, QWidget* parent = nullptr);

    void setRows(const QList<analysis::CategoryTotal>& rows);
    const QList<analysis::CategoryTotal>& rows() const { return m_rows; }
    // The centre of the bar of `category`, in this widget's coordinates.
    std::optional<QPoint> barCenter(const QString& category) const;

protected:
    void rebuild() override;

private:
    QList<analysis::CategoryTotal> m_rows;
};

} // namespace ui
