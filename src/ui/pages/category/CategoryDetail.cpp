#include "ui/pages/category/CategoryDetail.h"

#include "analysis/DashboardModel.h"
#include "analysis/Formats.h"
#include "persistence/TransactionStore.h"
#include "ui/charts/RankedBarChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/components/Cards.h"
#include "ui/shell/Navigation.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ui {

namespace {
int compareNumbers(double a, double b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

CategoryDetail::CategoryDetail(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
    , m_name(analysis::categoryNameFromRoute(route.params.value(QStringLiteral("name"))))
{
    setObjectName(QStringLiteral("page-CategoryDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);
    QLabel* notFound = textLabel(QStringLiteral("Category not found or no transactions"), m_states, 14, false,
                                 basePalette().mutedForeground);
    notFound->setObjectName(QStringLiteral("categoryNotFound"));
    notFound->setAlignment(Qt::AlignCenter);
    notFound->setMinimumHeight(300);
    m_states->addWidget(notFound);
    connect(&m_context.theme, &ThemeState::colorThemeChanged, this, [this] {
        if (m_hasFigures) {
            update();
        }
    });
}

void CategoryDetail::refresh()
{
    const persistence::TransactionStore& store = m_context.store;
    if (m_hasFigures && store.transactions() == m_shownFrom) {
        return;
    }
    m_shownFrom = store.transactions();
    m_detail = analysis::categoryDetail(m_shownFrom, m_name);
    m_hasFigures = true;
    if (!m_detail.found()) {
        m_states->setCurrentIndex(0);
        return;
    }
    if (!m_title) {
        build();
    }
    update();
    m_states->setCurrentIndex(1);
}

void CategoryDetail::build()
{
    const BasePalette& p = basePalette();
    auto* content = new QWidget(m_states);
    content->setObjectName(QStringLiteral("categoryContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(16);

    auto* header = new QWidget(content);
    header->setObjectName(QStringLiteral("categoryHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    auto* back = new QPushButton(icon(QStringLiteral("arrow-left"), p.foreground, 16),
                                 QStringLiteral("Back to Overview"), header);
    back->setObjectName(QStringLiteral("backToOverview"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { m_context.navigation.navigate(QStringLiteral("/dashboard")); });
    headerLayout->addWidget(back, 0, Qt::AlignLeft);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_title = textLabel(QString(), header, 28, true, p.foreground);
    m_title->setObjectName(QStringLiteral("categoryTitle"));
    titleRow->addWidget(m_title);
    auto* badge = new QFrame(header);
    badge->setObjectName(QStringLiteral("filteredBadge"));
    badge->setStyleSheet(
        QStringLiteral("QFrame#filteredBadge { background: %1; border-radius: 10px; }").arg(p.secondary.name()));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 2, 10, 2);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(iconLabel(QStringLiteral("tag"), p.secondaryForeground, 12, badge));
    badgeRow->addWidget(textLabel(QStringLiteral("Filtered to category"), badge, 12, true, p.secondaryForeground));
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);
    m_summary = textLabel(QString(), header, 14, false, p.mutedForeground);
    m_summary->setObjectName(QStringLiteral("categorySummary"));
    headerLayout->addWidget(m_summary);
    layout->addWidget(header);

    auto* figures = new QWidget(content);
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    struct Figure
    {
        QString objectName, title, icon;
        QLabel** value;
    };
    const Figure list[] = {
        {QStringLiteral("totalSpentCard"), QStringLiteral("Total Spent"), QStringLiteral("trending-up"), &m_totalValue},
        {QStringLiteral("avgPerMonthCard"), QStringLiteral("Avg per Month"), QStringLiteral("calendar"),
         &m_perMonthValue},
        {QStringLiteral("avgTransactionCard"), QStringLiteral("Avg Transaction"), QStringLiteral("trending-up"),
         &m_perTransactionValue},
    };
    int column = 0;
    for (const Figure& f : list) {
        auto* card = new QFrame(figures);
        card->setObjectName(f.objectName);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                                .arg(f.objectName, p.card.name(), p.border.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(20, 18, 20, 18);
        row->setSpacing(14);
        auto* iconBadge = new QLabel(card);
        iconBadge->setFixedSize(44, 44);
        iconBadge->setAlignment(Qt::AlignCenter);
        iconBadge->setProperty("icon", f.icon);
        m_badges.append(iconBadge);
        row->addWidget(iconBadge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(f.title, card, 13, false, p.mutedForeground));
        *f.value = textLabel(QString(), card, 24, true);
        (*f.value)->setObjectName(f.objectName + QStringLiteral("Value"));
        texts->addWidget(*f.value);
        row->addLayout(texts, 1);
        grid->addWidget(card, 0, column++);
    }
    layout->addWidget(figures);

    auto* curve = new Card(QStringLiteral("spendingOverTimeCard"), QStringLiteral("Spending Over Time"), content);
    m_area = new SpendingAreaChart(m_context.theme, 300, curve);
    curve->body()->addWidget(m_area);
    layout->addWidget(curve);

    auto* merchants = new Card(QStringLiteral("topMerchantsCard"), QStringLiteral("Top Merchants"), content);
    RankedBarChart::Style style;
    style.nameBand = 180;
    style.namePixelSize = 12;
    style.colorIndex = 1;
    m_merchants = new RankedBarChart(m_context.theme, 200, style, merchants);
    merchants->body()->addWidget(m_merchants);
    layout->addWidget(merchants);

    auto* all = new Card(QStringLiteral("allTransactionsCard"), QStringLiteral("All Transactions"), content);
    m_table = new SortableTable(all);
    m_table->setObjectName(QStringLiteral("categoryTable"));
    m_table->setRowBatch(kLongTableRowBatch);
    const auto at = [this](int row) -> const core::Transaction& { return m_detail.lines.at(row); };
    const auto tableColumn = [](const QString& key, const QString& label, std::function<int(int, int)> compare,
                                bool right, int stretch) {
        SortableColumn c;
        c.key = key;
        c.label = label;
        c.sortable = bool(compare);
        c.comparator = std::move(compare);
        c.alignRight = right;
        c.stretch = stretch;
        return c;
    };
    const SortableColumn date = tableColumn(
        QStringLiteral("date"), QStringLiteral("Date"),
        [at](int a, int b) { return compareNumbers(double(at(a).date()), double(at(b).date())); }, false, 0);
    const SortableColumn description = tableColumn(
        QStringLiteral("description"), QStringLiteral("Description"),
        [at](int a, int b) { return analysis::compareText(at(a).description(), at(b).description()); }, false, 3);
    const SortableColumn institution =
        tableColumn(QStringLiteral("institution"), QStringLiteral("Institution"), {}, false, 1);
    const SortableColumn amount = tableColumn(
        QStringLiteral("amount"), QStringLiteral("Amount"),
        [at](int a, int b) { return compareNumbers(at(a).amount(), at(b).amount()); }, true, 1);
    m_table->setColumns({date, description, institution, amount});
    m_table->setDefaultSort(QStringLiteral("date"), QStringLiteral("desc"));
    m_table->setRowKey([this](int row) { return m_detail.lines.at(row).id(); });
    m_table->setRowRenderer([this](int row) { return transactionRow(row); });
    all->body()->addWidget(m_table);
    layout->addWidget(all);
    layout->addStretch(1);
    m_states->addWidget(content);
    m_curveCard = curve;
}

QList<QWidget*> CategoryDetail::transactionRow(int row)
{
    const core::Transaction& t = m_detail.lines.at(row);
    const BasePalette& p = basePalette();
    auto* description = new ElidedLabel(t.description(), nullptr, 14, false);
    return {
        textLabel(analysis::formatDate(t.date()), nullptr),
        description,
        textLabel(t.institution().isEmpty() ? QStringLiteral("-") : t.institution(), nullptr, 14, false,
                  p.mutedForeground),
        amountLabel(t.amount(), nullptr),
    };
}

void CategoryDetail::update()
{
    const QList<QColor>& palette = m_context.theme.chartColors();
    const QList<QColor> colors = {basePalette().primary, palette.value(1), palette.value(2)};
    for (int i = 0; i < m_badges.size(); ++i) {
        QLabel* badge = m_badges.at(i);
        QColor tint = colors.at(i);
        tint.setAlphaF(0.12f);
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(tint.name(QColor::HexArgb)));
        badge->setPixmap(iconPixmap(badge->property("icon").toString(), colors.at(i), 22, devicePixelRatioF()));
    }
    m_title->setText(m_detail.name);
    m_summary->setText(m_detail.headerText());
    m_totalValue->setText(analysis::formatCurrency(m_detail.totalSpent));
    m_perMonthValue->setText(analysis::formatCurrency(m_detail.averagePerMonth));
    m_perTransactionValue->setText(analysis::formatCurrency(m_detail.averageTransaction));
    m_curveCard->setCaption(QStringLiteral("Monthly totals for ") + m_detail.name);
    m_area->setData(m_detail.monthRows);
    QList<std::pair<QString, double>> rows;
    for (const analysis::MerchantTotal& m : std::as_const(m_detail.topMerchants)) {
        rows.append({m.merchant, m.total});
    }
    m_merchants->setChartHeight(m_detail.merchantChartHeight());
    m_merchants->setRows(rows);
    m_table->setRowCount(int(m_detail.lines.size()));
}

} // namespace ui
