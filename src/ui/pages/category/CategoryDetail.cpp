/*
 * Shows one category's spending as three figure cards, a monthly curve, its top merchants and a
 * sortable table of its transactions, all taken from an analysis::CategoryDetail for the category
 * named in the route. refresh() builds a Figures value from the store's list, directly for short
 * lists or through startJob() on the worker pool for long ones, and jobFinished() checks that the
 * list is unchanged before showing the result. showFigures() swaps the new figures in, builds the
 * widgets on first use and fills them through update(); figures from the worker are shown over
 * several event-loop turns. Replaced figures, which hold a copy of the list, go through
 * releaseAside, which hands large ones to core::releaseInBackground.
 */
#include "ui/pages/category/CategoryDetail.h"

#include "analysis/Formats.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "ui/charts/RankedBarChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/components/Cards.h"
#include "ui/components/Spinner.h"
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
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

namespace {
// The table's first order: newest first.
analysis::TableSort startingSort()
{
    return {QStringLiteral("date"), QStringLiteral("desc")};
}
} // namespace

CategoryDetail::CategoryDetail(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
    , m_name(analysis::categoryNameFromRoute(route.params.value(QStringLiteral("name"))))
{
    setObjectName(QStringLiteral("page-CategoryDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // For now the stack holds only the spinner and the not-found text; build() adds the content
    // page when figures are first found.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);
    // Quiet: only a spinner, where the figures will be.
    m_loading = new QWidget(m_states);
    m_loading->setObjectName(QStringLiteral("categoryLoading"));
    m_loading->setMinimumHeight(300);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner(basePalette().primary, 32, m_loading), 0, Qt::AlignCenter);
    m_states->addWidget(m_loading);
    m_notFound = textLabel(QStringLiteral("Category not found or no transactions"), m_states, 14, false,
                           basePalette().mutedForeground);
    m_notFound->setObjectName(QStringLiteral("categoryNotFound"));
    m_notFound->setAlignment(Qt::AlignCenter);
    m_notFound->setMinimumHeight(300);
    m_states->addWidget(m_notFound);
    m_states->setCurrentWidget(m_loading);
    connect(&m_watcher, &QFutureWatcher<Figures>::finished, this, &CategoryDetail::jobFinished);
    // A theme change recolours the icon badges through update(), which needs the built widgets;
    // those exist whenever the shown figures were found.
    connect(&m_context.theme, &ThemeState::colorThemeChanged, this, [this] {
        if (m_hasFigures && m_figures.detail.found()) {
            update();
        }
    });
}

CategoryDetail::~CategoryDetail()
{
    // The job owns copies of what it reads; its result is simply not wanted any more.
    m_watcher.disconnect(this);
    // Disconnecting first keeps jobFinished from running on a page that is being destroyed; the
    // running job is handed to core::releaseJobInBackground.
    core::releaseJobInBackground(m_watcher);
    // The shown figures hold a copy of the list, so they also go through releaseAside.
    releaseAside(std::move(m_figures));
}

void CategoryDetail::releaseAside(Figures&& figures)
{
    // Figures of lists shorter than kBackgroundLines are freed here at once; larger ones go to
    // core::releaseInBackground. In both cases an empty Figures is left behind.
    if (figures.from.size() < kBackgroundLines) {
        figures = {};
        return;
    }
    core::releaseInBackground(std::exchange(figures, {}));
}

bool CategoryDetail::isComputing() const
{
    // This stays true after showFigures() until its last queued turn has run, while the screen
    // still lags behind the figures.
    return m_jobUnderWay || m_turnsPending > 0;
}

CategoryDetail::Figures CategoryDetail::figuresOf(const core::TransactionList& from, const QString& name,
                                                  const analysis::TableSort& sort)
{
    // Static, and it reads only its arguments, so it can also run on a worker thread; the row
    // order for the given sort is computed along with the figures, so the first table fill needs
    // no sort.
    Figures figures{from, analysis::categoryDetail(from, name), sort, {}};
    figures.order = figures.detail.sortKeys.order(sort.key, sort.dir);
    return figures;
}

analysis::TableSort CategoryDetail::tableSort() const
{
    // Before build() there is no table, so figures computed then use the starting sort.
    return m_table ? m_table->sort() : startingSort();
}

void CategoryDetail::refresh()
{
    const persistence::TransactionStore& store = m_context.store;
    if (!store.isLoaded()) {
        return; // the spinner stays until the list is there
    }
    // If the list equals the one last shown, there is nothing to redo; m_hasFigures guards against
    // comparing with the empty Figures held before the first result.
    if (m_hasFigures && store.transactions() == m_figures.from) {
        return;
    }
    // Lists of kBackgroundLines or more go to the worker; shorter ones are computed and shown at
    // once.
    if (store.transactions().size() >= kBackgroundLines) {
        startJob();
        return;
    }
    showFigures(figuresOf(store.transactions(), m_name, tableSort()), /*inTurns=*/false);
}

void CategoryDetail::startJob()
{
    if (m_jobUnderWay) {
        return; // its end looks at the list again
    }
    m_jobUnderWay = true;
    // The lambda captures the list, the name and the sort by value, so the job reads no member of
    // the page while it runs.
    m_watcher.setFuture(
        QtConcurrent::run(core::workerPool(), [from = m_context.store.transactions(), name = m_name,
                                               sort = tableSort()] { return figuresOf(from, name, sort); }));
}

void CategoryDetail::jobFinished()
{
    m_jobUnderWay = false;
    // Taken, not copied: a copy left in the future would let go of the lines on this thread.
    Figures figures = m_watcher.future().takeResult();
    // A result for an older list is dropped and refresh() runs again, which may start a new job;
    // figures are shown only for the list they were computed from.
    if (!(m_context.store.transactions() == figures.from)) {
        releaseAside(std::move(figures));
        refresh(); // the list changed while the job ran
        return;
    }
    showFigures(std::move(figures), /*inTurns=*/true);
}

void CategoryDetail::showFigures(Figures figures, bool inTurns)
{
    // The figures shown so far are swapped out and released; the new ones are kept even when not
    // found, so that refresh() can tell the list is unchanged.
    releaseAside(std::exchange(m_figures, std::move(figures)));
    m_hasFigures = true;
    // Not found shows the not-found text; widgets built for earlier found figures stay in place
    // but hidden.
    if (!m_figures.detail.found()) {
        m_states->setCurrentWidget(m_notFound);
        return;
    }
    // Only build() sets m_title, so a null m_title marks the first found figures.
    const bool firstTime = !m_title;
    if (firstTime) {
        build();
    }
    // Figures of short lists are filled in and shown within this call.
    if (!inTurns) {
        update();
        m_states->setCurrentWidget(m_content);
        return;
    }
    // The figures of a long list go up over turns of the event loop, each short: the new widgets,
    // then their contents, then showing them. A newer list may arrive in between; each turn works
    // with the figures as they are then.
    ++m_turnsPending;
    // Each showFigures() with inTurns adds one pending turn and its showContent removes it, so
    // isComputing() stays true until the content is on screen.
    const auto showContent = [this] {
        --m_turnsPending;
        if (m_figures.detail.found()) {
            m_states->setCurrentWidget(m_content);
        }
    };
    // fill and showContent test found() again because a newer showFigures() may have put in
    // figures whose category was not found.
    const auto fill = [this, showContent] {
        if (m_figures.detail.found()) {
            update();
        }
        QMetaObject::invokeMethod(this, showContent, Qt::QueuedConnection);
    };
    // The first time, build() already used this turn, so filling waits one queued turn and showing
    // waits another; later, fill runs now and only showing is queued.
    if (firstTime) {
        QMetaObject::invokeMethod(this, fill, Qt::QueuedConnection);
    } else {
        fill();
    }
}

const QList<int>& CategoryDetail::rowOrder(const analysis::TableSort& sort)
{
    // The order is recomputed only when the table asks for a different sort; the returned
    // reference points into m_figures and changes when the figures are replaced.
    if (sort != m_figures.sort) {
        m_figures.order = m_figures.detail.sortKeys.order(sort.key, sort.dir);
        m_figures.sort = sort;
    }
    return m_figures.order;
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
    // The back button navigates to the dashboard route.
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
    // Each figure card writes its value label into the member pointer it is given, so update() can
    // set the texts later.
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
        // The icon name is stored on the label so update() can redraw the pixmap in the current
        // theme colours; m_badges follows the order of list, which update() pairs with its
        // colours.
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
        // The three cards share row 0 of the grid, in columns 0 to 2.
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
    // Merchant names get a 180-pixel band with 12-pixel text, and the bars use palette index 1.
    m_merchants = new RankedBarChart(m_context.theme, 200, style, merchants);
    merchants->body()->addWidget(m_merchants);
    layout->addWidget(merchants);

    auto* all = new Card(QStringLiteral("allTransactionsCard"), QStringLiteral("All Transactions"), content);
    m_table = new SortableTable(all);
    m_table->setObjectName(QStringLiteral("categoryTable"));
    m_table->setRowBatch(kRowBatch);
    // The date sorts by date-time, the description by compareText, the amount numerically: the
    // detail's sort keys make those orders in one go.
    const auto tableColumn = [](const QString& key, const QString& label, bool sortable, bool right, int stretch) {
        SortableColumn c;
        c.key = key;
        c.label = label;
        c.sortable = sortable;
        c.alignRight = right;
        c.stretch = stretch;
        return c;
    };
    m_table->setColumns({
        tableColumn(QStringLiteral("date"), QStringLiteral("Date"), true, false, 0),
        tableColumn(QStringLiteral("description"), QStringLiteral("Description"), true, false, 3),
        tableColumn(QStringLiteral("institution"), QStringLiteral("Institution"), false, false, 1),
        tableColumn(QStringLiteral("amount"), QStringLiteral("Amount"), true, true, 1),
    });
    const analysis::TableSort starting = startingSort();
    m_table->setDefaultSort(starting.key, starting.dir);
    // These callbacks read m_figures when they are called, not when they are set, so they follow
    // each swap of the figures; the row numbers index detail.lines.
    m_table->setRowOrder([this](const analysis::TableSort& sort) { return rowOrder(sort); });
    m_table->setRowKey([this](int row) { return m_figures.detail.lines.at(row).id(); });
    m_table->setRowRenderer([this](int row) { return transactionRow(row); });
    all->body()->addWidget(m_table);
    layout->addWidget(all);
    layout->addStretch(1);
    m_states->addWidget(content);
    m_content = content;
    m_curveCard = curve;
}

QList<QWidget*> CategoryDetail::transactionRow(int row)
{
    const core::Transaction& t = m_figures.detail.lines.at(row);
    const BasePalette& p = basePalette();
    // The widgets are made without a parent; an empty institution shows as a dash.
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
    // Badge colours in card order: primary, then chart colours 1 and 2; QList::value gives an
    // invalid QColor when the theme has fewer colours.
    const QList<QColor> colors = {basePalette().primary, palette.value(1), palette.value(2)};
    for (int i = 0; i < m_badges.size(); ++i) {
        QLabel* badge = m_badges.at(i);
        QColor tint = colors.at(i);
        // A tint of the same colour at 12% alpha makes the round background; HexArgb keeps that
        // alpha in the style sheet.
        tint.setAlphaF(0.12f);
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(tint.name(QColor::HexArgb)));
        // The icon is drawn at the widget's device pixel ratio so it stays sharp on high-density
        // screens.
        badge->setPixmap(iconPixmap(badge->property("icon").toString(), colors.at(i), 22, devicePixelRatioF()));
    }
    const analysis::CategoryDetail& detail = m_figures.detail;
    m_title->setText(detail.name);
    m_summary->setText(detail.headerText());
    m_totalValue->setText(analysis::formatCurrency(detail.totalSpent));
    m_perMonthValue->setText(analysis::formatCurrency(detail.averagePerMonth));
    m_perTransactionValue->setText(analysis::formatCurrency(detail.averageTransaction));
    m_curveCard->setCaption(QStringLiteral("Monthly totals for ") + detail.name);
    m_area->setData(detail.monthRows);
    QList<std::pair<QString, double>> rows;
    for (const analysis::MerchantTotal& m : detail.topMerchants) {
        rows.append({m.merchant, m.total});
    }
    // The chart height comes from the detail and is set before the rows are given.
    m_merchants->setChartHeight(detail.merchantChartHeight());
    m_merchants->setRows(rows);
    // Only the count is passed here; the table fetches rows through the callbacks set in build().
    m_table->setRowCount(int(detail.lines.size()));
}

} // namespace ui
