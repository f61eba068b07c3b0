#pragma once

#include "analysis/CategoryDetailModel.h"
#include "ui/pages/Page.h"

class QLabel;
class QStackedWidget;

namespace ui {

class Card;
class RankedBarChart;
class SortableTable;
class SpendingAreaChart;

// One category on its own, named by the route's last segment: its totals and averages, its monthly
// curve, its largest merchants and all of its lines. It changes nothing in the store.
class CategoryDetail final : public Page
{
    Q_OBJECT
public:
    CategoryDetail(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    void refresh() override;

    const analysis::CategoryDetail& detail() const { return m_detail; }

private:
    void build();
    void update();
    QList<QWidget*> transactionRow(int row);

    QString m_name;
    analysis::CategoryDetail m_detail;
    core::TransactionList m_shownFrom; // the committed list the figures were made from
    bool m_hasFigures = false;

    QStackedWidget* m_states = nullptr; // not found, content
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
