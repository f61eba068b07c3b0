#pragma once

#include "analysis/AnalyticsModel.h"
#include "ui/pages/Page.h"

#include <QFutureWatcher>
#include <QHash>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ui {

class AverageBarChart;
class Card;
class InstitutionPieChart;
class RankedBarChart;
class SortableTable;
class SpendingAreaChart;
class WeekdayBarChart;
class YoYGroupedChart;

// Recurring charges, merchants, period comparisons and insight cards over the committed list
// without payments and transfers, narrowed by a year and an institution. The figures come from an
// AnalyticsModel; for a long list they are worked out on a worker thread, and the page keeps
// showing the last figures until the new ones arrive.
class Analytics final : public Page
{
    Q_OBJECT
public:
    enum class Tab { Subscriptions, Merchants, Comparisons, Insights };
    // From this many committed lines on, figures are worked out away from the GUI thread.
    static constexpr qsizetype kBackgroundLines = 5000;

    Analytics(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~Analytics() override;

    void refresh() override;

    analysis::AnalyticsModel& model() { return m_model; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    void setYearFilter(const QString& year);
    void setInstitutionFilter(const QString& institution);
    void clearFilters();
    // True while figures are being worked out on the worker thread.
    bool isComputing() const;

signals:
    // New figures are on the screen.
    void figuresShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void recompute();
    void startJob();
    void jobFinished();
    void showFigures();

    void build();
    QWidget* buildHeader();
    QWidget* buildFilterRow();
    QWidget* buildTabStrip();
    QWidget* buildSubscriptionsTab();
    QWidget* buildMerchantsTab();
    QWidget* buildComparisonsTab();
    QWidget* buildInsightsTab();

    void ensureTabPage(Tab tab);
    void updateFilterRow();
    void updateTab();
    void updateSubscriptions();
    void updateMerchants();
    void updateComparisons();
    void updateInsights();
    void layOutInsightCards();
    void paintFigureBadges();
    SortableTable* groupTable(const analysis::SubscriptionGroup& group, QWidget* parent);
    QList<QWidget*> groupRow(analysis::Frequency frequency, int row);

    analysis::AnalyticsModel m_model;
    QFutureWatcher<analysis::AnalyticsResult> m_watcher;
    Tab m_tab = Tab::Subscriptions;
    bool m_built = false;
    QList<bool> m_tabDirty;

    QStackedWidget* m_states = nullptr; // loading, content
    QWidget* m_filterRow = nullptr;
    QComboBox* m_yearBox = nullptr;
    QComboBox* m_institutionBox = nullptr;
    QPushButton* m_clear = nullptr;
    QList<QPushButton*> m_tabButtons;
    QWidget* m_tabs = nullptr;
    QList<QWidget*> m_tabPages; // null until the tab is first shown

    // Subscriptions
    QList<QLabel*> m_figureValues;
    QList<QLabel*> m_figureBadges;
    QWidget* m_emptySubscriptions = nullptr;
    QVBoxLayout* m_groupCards = nullptr;
    QHash<int, QList<int>> m_groupRows; // by frequency: record positions in the order shown
    QHash<int, SortableTable*> m_groupTables;

    // Merchants
    RankedBarChart* m_merchantChart = nullptr;
    AverageBarChart* m_averageChart = nullptr;

    // Comparisons
    SpendingAreaChart* m_monthChart = nullptr;
    QLabel* m_monthEmpty = nullptr;
    QWidget* m_monthCards = nullptr;
    Card* m_yoyCard = nullptr;
    YoYGroupedChart* m_yoyChart = nullptr;

    // Insights
    QWidget* m_insightHolder = nullptr;
    QGridLayout* m_insightGrid = nullptr;
    QList<QWidget*> m_insightCards;
    int m_insightColumns = 0;
    WeekdayBarChart* m_weekdayChart = nullptr;
    Card* m_institutionCard = nullptr;
    InstitutionPieChart* m_institutionChart = nullptr;
};

} // namespace ui
