#pragma once

#include "analysis/AnalyticsModel.h"
#include "ui/charts/ChartBox.h"

namespace ui {

// The single-use charts of the Analytics page.

// One bar per category average, names slanted under the bars, in palette colour 2.
class AverageBarChart final : public ChartBox
{
    Q_OBJECT
public:
    // objectName "averageBarChart".
    AverageBarChart(ThemeState& theme, int height, QWidget* parent = nullptr);
    void setRows(const QList<analysis::CategoryAverage>& rows);
    const QList<analysis::CategoryAverage>& rows() const { return m_rows; }

protected:
    void rebuild() override;

private:
    QList<analysis::CategoryAverage> m_rows;
};

// Total and average spend per weekday, two bars side by side, with a legend.
class WeekdayBarChart final : public ChartBox
{
    Q_OBJECT
public:
    // objectName "weekdayBarChart".
    WeekdayBarChart(ThemeState& theme, int height, QWidget* parent = nullptr);
    // No rows: the empty text.
    void setRows(const QList<analysis::WeekdayTotal>& rows);

protected:
    void rebuild() override;

private:
    QList<analysis::WeekdayTotal> m_rows;
    QWidget* m_legend = nullptr;
};

// A full pie of the institutions' spend, each slice labelled with its name and amount.
class InstitutionPieChart final : public ChartBox
{
    Q_OBJECT
public:
    // objectName "institutionPieChart".
    InstitutionPieChart(ThemeState& theme, int height, QWidget* parent = nullptr);
    void setRows(const QList<analysis::InstitutionTotal>& rows);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePieSize();
    QList<analysis::InstitutionTotal> m_rows;
};

} // namespace ui
