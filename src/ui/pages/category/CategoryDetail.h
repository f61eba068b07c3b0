#pragma once

#include "analysis/CategoryDetailModel.h"
#include "analysis/ChartData.h"
#include "ui/pages/Page.h"

#include <QFutureWatcher>

class QLabel;
class QStackedWidget;

namespace ui {

class Card;
class RankedBarChart;
class SortableTable;
class SpendingAreaChart;

// One category on its own, named by the route's last segment: its totals and averages, its monthly
// curve, its largest merchants and all of its lines. It changes nothing in the store.
//
// A long list is gone through on a worker thread; until its figures arrive the page shows a spinner,
// or the figures of the list before.
class CategoryDetail final : public Page
{
    Q_OBJECT
public:
    CategoryDetail(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~CategoryDetail() override;
    void refresh() override;

    const analysis::CategoryDetail& detail() const { return m_figures.detail; }
    // True while figures are being worked out on the worker thread.
    bool isComputing() const;

    // Committed lists of at least this many lines are gone through on the worker.
    static constexpr qsizetype kBackgroundLines = 5000;
    // Table rows drawn at a time: a screenful.
    static constexpr int kRowBatch = 30;

private:
    // What the page shows of one committed list, with the table's row order for one sort.
    struct Figures
    {
        core::TransactionList from;
        analysis::CategoryDetail detail;
        analysis::TableSort sort;
        QList<int> order;
    };
    static Figures figuresOf(const core::TransactionList& from, const QString& name, const analysis::TableSort& sort);
    // Letting go of a big category's copies of its lines holds the thread ~10 ms per 100,000
    // (each record's count goes down): figures of a long list are let go on a worker.
    static void releaseAside(Figures&& figures);

    analysis::TableSort tableSort() const;
    void startJob();
    void jobFinished();
    void showFigures(Figures figures, bool inTurns);
    // The table's rows in the order of `sort`, made once per sort.
    const QList<int>& rowOrder(const analysis::TableSort& sort);
    void build();
    void update();
    QList<QWidget*> transactionRow(int row);

    QString m_name;
    Figures m_figures;
    bool m_hasFigures = false;
    QFutureWatcher<Figures> m_watcher;
    bool m_jobUnderWay = false; // until its result has been looked at
    int m_turnsPending = 0;     // figures on their way to the screen

    QStackedWidget* m_states = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_notFound = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_perMonthValue = nullptr;
    QLabel* m_perTransactionValue = nullptr;
    QList<QLabel*> m_badges;
    Card* m_curveCard = nullptr;
    SpendingAreaChart* m_area = nullptr;
    RankedBarChart* m_merchants = nullptr;
    SortableTable* m_table = nullptr;
};

} // namespace ui
