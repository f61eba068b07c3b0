/*
 * Builds the analytics page: a loading screen first, then a header, year and institution filters,
 * a four-tab strip and the tab pages, all filled from the figures of the analytics model.
 * refresh() hands the store's transactions to the model. recompute() then either shows figures the
 * model already holds, computes them inline, or, for lists of at least kBackgroundLines lines,
 * runs the model's job on the worker pool and adopts the result in jobFinished(). The content is
 * built once, on the first figures, and each tab's page only when that tab is first shown.
 * m_tabDirty marks the tabs that still need refilling after new figures, so a tab switch refills
 * at most the tab being shown.
 */
#include "ui/pages/analytics/Analytics.h"

#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "core/NumberText.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "ui/charts/RankedBarChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/charts/YoYGroupedChart.h"
#include "ui/components/Cards.h"
#include "ui/components/Spinner.h"
#include "ui/pages/analytics/AnalyticsCharts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

namespace {

using analysis::Frequency;

const QColor kRed(0xef, 0x44, 0x44);
const QColor kGreen(0x22, 0xc5, 0x5e);
const QColor kAmber(0xf5, 0x9e, 0x0b);
const QColor kGray(0x6b, 0x72, 0x80);

// Three tones use this file's fixed colours and the rest come from the base palette. PrimarySoft
// is the primary colour at half opacity. Muted, and any value the switch does not list, fall
// through to the muted foreground.
QColor toneColor(analysis::InsightTone tone)
{
    const BasePalette& p = basePalette();
    switch (tone) {
    case analysis::InsightTone::Red:
        return kRed;
    case analysis::InsightTone::Green:
        return kGreen;
    case analysis::InsightTone::Amber:
        return kAmber;
    case analysis::InsightTone::Primary:
        return p.primary;
    case analysis::InsightTone::PrimarySoft: {
        QColor c = p.primary;
        c.setAlphaF(0.5f);
        return c;
    }
    case analysis::InsightTone::Destructive:
        return p.destructive;
    case analysis::InsightTone::Muted:
        break;
    }
    return p.mutedForeground;
}

QComboBox* filterBox(const QString& objectName, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumWidth(150);
    box->setMinimumHeight(34);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// Refills a filter box with an "all" item whose data is analysis::kAllFilter, followed by one item
// per option, where the option's text doubles as its data. The signal blocker keeps clear() and
// the refill from emitting index changes. If current is no longer among the options, findData
// returns -1 and std::max turns that into index 0, which is the "all" item.
void fillBox(QComboBox* box, const QString& allLabel, const QStringList& options, const QString& current)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(allLabel, analysis::kAllFilter);
    for (const QString& option : options) {
        box->addItem(option, option);
    }
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// A card title with a line icon before it.
Card* iconCard(const QString& objectName, const QString& title, const QString& iconName, QWidget* parent)
{
    // Inserting at position 0 puts the muted icon ahead of everything the card's title row already
    // holds.
    auto* card = new Card(objectName, title, parent);
    card->titleRow()->insertWidget(0, iconLabel(iconName, basePalette().mutedForeground, 18, card));
    return card;
}

// The minimum height is the height of the chart the label stands in for, so swapping one for the
// other keeps the card the same size.
QLabel* noDataLabel(int height, QWidget* parent)
{
    QLabel* label = textLabel(QStringLiteral("No data available"), parent, 14, false, basePalette().mutedForeground);
    label->setObjectName(QStringLiteral("noDataText"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(height);
    return label;
}

// Right-aligned 14-pixel label used for table cells. Muted cells take the palette's muted
// foreground.
QLabel* rightLabel(const QString& text, QWidget* parent, bool bold = false, bool muted = false)
{
    QLabel* label = textLabel(text, parent, 14, bold, muted ? basePalette().mutedForeground : QColor());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Empties a layout from the front. Each widget is hidden at once, so it disappears before
// deleteLater removes it on a later pass of the event loop. Every item is deleted here because
// takeAt hands the item to the caller.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// m_tabDirty holds one flag per tab, all set, because no tab has been filled yet.
Analytics::Analytics(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
    , m_tabDirty(4, true)
{
    setObjectName(QStringLiteral("page-Analytics"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The loading screen added below becomes index 0 of the stack. build() later appends the
    // content as index 1, which showFigures() selects.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    const BasePalette& p = basePalette();
    auto* loading = new QWidget(m_states);
    loading->setObjectName(QStringLiteral("analyticsLoading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(p.primary, 32, loading), 0, Qt::AlignHCenter);
    loadingLayout->addWidget(
        textLabel(QStringLiteral("Loading transactions..."), loading, 14, false, p.mutedForeground), 0,
        Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_states->addWidget(loading);

    connect(&m_watcher, &QFutureWatcher<analysis::AnalyticsResult>::finished, this, &Analytics::jobFinished);
    // Badge colours follow the chart colours of the theme. Before build() there are no badges, so
    // the repaint waits for the content to exist.
    connect(&m_context.theme, &ThemeState::colorThemeChanged, this, [this] {
        if (m_built) {
            paintFigureBadges();
        }
    });
}

Analytics::~Analytics()
{
    // The job owns copies of what it reads; its result is simply not wanted any more.
    m_watcher.disconnect(this);
    // The disconnect above keeps the finished signal from reaching jobFinished on a page that is
    // being destroyed. The watcher is then passed to core::releaseJobInBackground.
    core::releaseJobInBackground(m_watcher);
}

// Covers only the background path; the inline computation in recompute() finishes before control
// returns to the event loop.
bool Analytics::isComputing() const
{
    return m_watcher.isRunning();
}

// Until the store has loaded, the loading screen stays up. Figures are recomputed when
// setTransactions returns true, and also before the content has ever been built, so the first
// visit with an unchanged list still gets its figures.
void Analytics::refresh()
{
    const persistence::TransactionStore& store = m_context.store;
    if (!store.isLoaded()) {
        m_states->setCurrentIndex(0);
        return;
    }
    if (m_model.setTransactions(store.transactions()) || !m_built) {
        recompute();
    }
}

// Three paths. Figures the model already holds are shown at once. Lists of kBackgroundLines lines
// or more go to the worker. Shorter lists are computed on this thread: figures() is called with
// its result discarded before showFigures(), which returns early unless the model is ready. For
// example, 4999 lines are computed inline and 5000 on the worker.
void Analytics::recompute()
{
    if (m_model.isReady()) {
        showFigures();
        return;
    }
    if (m_model.transactions().size() >= kBackgroundLines) {
        startJob();
        return;
    }
    (void)m_model.figures();
    showFigures();
}

void Analytics::startJob()
{
    if (m_watcher.isRunning()) {
        return; // its end starts the next one
    }
    // The job is a copy held by value and captured by copy, so the worker reads its own inputs and
    // never touches the model.
    const analysis::AnalyticsJob job = m_model.job();
    m_watcher.setFuture(QtConcurrent::run(core::workerPool(), [job] { return analysis::runAnalyticsJob(job); }));
}

void Analytics::jobFinished()
{
    // Taken, not copied: a copy left in the future would let go of the figures on this thread, as
    // the result itself would when it is of a list replaced meanwhile.
    analysis::AnalyticsResult result = m_watcher.future().takeResult();
    // adopt reports whether the result still matches the model's current inputs. If it does not,
    // the else branch starts a job for the new inputs.
    const bool ready = m_model.adopt(result);
    // The result is handed on only after adopt has read it.
    core::releaseInBackground(std::move(result));
    if (ready) {
        showFigures();
    } else {
        startJob(); // the inputs changed while it ran
    }
}

void Analytics::showFigures()
{
    if (!m_model.isReady()) {
        return; // a filter changed since; the job under way shows its figures
    }
    if (!m_built) {
        // The widgets are made in this turn of the event loop and filled in the next, so that a
        // large list never holds the window for both at once. A timer, not a posted call: calls
        // posted while posted events are handled (the finished job's, say) run in the same turn.
        build();
        QTimer::singleShot(1, this, &Analytics::showFigures);
        return;
    }
    // New figures make every tab stale. Only the tab being shown is refilled now; setTab refills
    // each of the others when it is next shown.
    m_tabDirty.fill(true);
    updateFilterRow();
    updateTab();
    // Index 1 is the content widget that build() added to the stack.
    m_states->setCurrentIndex(1);
    emit figuresShown();
}

// Checks only the chosen tab's button, builds its page if this is its first showing, makes that
// page the only visible one, then refills it if it is dirty. Before build() the button and page
// lists are empty and ensureTabPage returns early, so only m_tab changes. build() then creates
// that tab first.
void Analytics::setTab(Tab tab)
{
    m_tab = tab;
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons.at(i)->setChecked(i == static_cast<int>(tab));
    }
    ensureTabPage(tab);
    for (int i = 0; i < m_tabPages.size(); ++i) {
        if (QWidget* page = m_tabPages.at(i)) {
            page->setVisible(i == static_cast<int>(tab));
        }
    }
    updateTab();
}

// setYear returns whether the filter changed, so choosing the same year again does nothing.
// updateFilterRow returns early unless the model is ready. While a background job runs, the boxes
// therefore keep their old items until showFigures refreshes them.
void Analytics::setYearFilter(const QString& year)
{
    if (m_model.setYear(year)) {
        updateFilterRow();
        recompute();
    }
}

// Follows the same rules as the year filter, but for the institution filter.
void Analytics::setInstitutionFilter(const QString& institution)
{
    if (m_model.setInstitution(institution)) {
        updateFilterRow();
        recompute();
    }
}

// Nothing happens unless clearFilters reports that at least one filter changed.
void Analytics::clearFilters()
{
    if (m_model.clearFilters()) {
        updateFilterRow();
        recompute();
    }
}

void Analytics::build()
{
    // Set first, because ensureTabPage, updateFilterRow and updateTab all return early while it is
    // false.
    m_built = true;
    auto* content = new QWidget(m_states);
    content->setObjectName(QStringLiteral("analyticsContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(16);
    layout->addWidget(buildHeader());
    m_filterRow = buildFilterRow();
    layout->addWidget(m_filterRow);
    layout->addWidget(buildTabStrip());
    m_tabs = new QWidget(content);
    auto* tabLayout = new QVBoxLayout(m_tabs);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    // Each tab's widgets are made when the tab is first shown.
    m_tabPages = {nullptr, nullptr, nullptr, nullptr};
    // Only the current tab's page is made here. setTab makes the others on demand.
    ensureTabPage(m_tab);
    layout->addWidget(m_tabs);
    layout->addStretch(1);
    // Becomes index 1 of the stack, after the loading screen.
    m_states->addWidget(content);
}

QWidget* Analytics::buildHeader()
{
    const BasePalette& p = basePalette();
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("analyticsHeader"));
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* title = textLabel(QStringLiteral("Advanced Analytics"), strip, 28, true, p.foreground);
    title->setObjectName(QStringLiteral("analyticsTitle"));
    layout->addWidget(title);
    layout->addWidget(
        textLabel(QStringLiteral("Deep insights into your spending patterns"), strip, 14, false, p.mutedForeground));
    return strip;
}

QWidget* Analytics::buildFilterRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("analyticsFilters"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_yearBox = filterBox(QStringLiteral("yearFilter"), row);
    m_institutionBox = filterBox(QStringLiteral("institutionFilter"), row);
    layout->addWidget(m_yearBox);
    layout->addWidget(m_institutionBox);
    // activated fires only when the user picks an item, so the programmatic refills in fillBox
    // never loop back into the filters. The item's data, not its text, carries the filter value;
    // the first item carries kAllFilter.
    connect(m_yearBox, &QComboBox::activated, this,
            [this](int index) { setYearFilter(m_yearBox->itemData(index).toString()); });
    connect(m_institutionBox, &QComboBox::activated, this,
            [this](int index) { setInstitutionFilter(m_institutionBox->itemData(index).toString()); });
    m_clear = new QPushButton(QStringLiteral("Clear filters"), row);
    m_clear->setObjectName(QStringLiteral("clearFilters"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 8px; color: %1; font-size: 13px; }"
                                          "QPushButton:hover { color: %2; }")
                               .arg(basePalette().mutedForeground.name(), basePalette().foreground.name()));
    connect(m_clear, &QPushButton::clicked, this, [this] { clearFilters(); });
    layout->addWidget(m_clear);
    layout->addStretch(1);
    return row;
}

QWidget* Analytics::buildTabStrip()
{
    const BasePalette& p = basePalette();
    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setStyleSheet(
        QStringLiteral("QFrame#tabStrip { background: %1; border-radius: 10px; }"
                       "QFrame#tabStrip QPushButton { border-radius: 8px; padding: 6px 16px; color: %2; }"
                       "QFrame#tabStrip QPushButton:checked { background: %3; color: %4; }")
            .arg(p.muted.name(), p.mutedForeground.name(), p.card.name(), p.foreground.name()));
    strip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    const QStringList labels{QStringLiteral("Subscriptions"), QStringLiteral("Merchants"),
                             QStringLiteral("Comparisons"), QStringLiteral("Insights")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels.at(i), strip);
        button->setObjectName(QStringLiteral("tab-") + labels.at(i).toLower());
        button->setCheckable(true);
        button->setChecked(i == static_cast<int>(m_tab));
        button->setCursor(Qt::PointingHandCursor);
        // Button i stands for Tab value i, so the order of the labels must follow the order of the
        // Tab enumeration.
        connect(button, &QPushButton::clicked, this, [this, i] { setTab(static_cast<Tab>(i)); });
        layout->addWidget(button);
        m_tabButtons.append(button);
    }
    // The holder's trailing stretch keeps the strip, whose policy is Maximum, at the width of its
    // buttons on the left.
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(strip);
    row->addStretch(1);
    return holder;
}

// Builds each tab page at most once; a non-null slot means the page is already built. Before
// build() there is no m_tabs to add to, so the method returns.
void Analytics::ensureTabPage(Tab tab)
{
    const int index = static_cast<int>(tab);
    if (!m_built || m_tabPages.at(index)) {
        return;
    }
    QWidget* page = nullptr;
    switch (tab) {
    case Tab::Subscriptions:
        page = buildSubscriptionsTab();
        break;
    case Tab::Merchants:
        page = buildMerchantsTab();
        break;
    case Tab::Comparisons:
        page = buildComparisonsTab();
        break;
    case Tab::Insights:
        page = buildInsightsTab();
        break;
    }
    m_tabPages[index] = page;
    m_tabs->layout()->addWidget(page);
}

// Each box, the clear button and the whole row are shown or hidden as the model says. The boxes
// are refilled with the current selections marked.
void Analytics::updateFilterRow()
{
    if (!m_built || !m_model.isReady()) {
        return;
    }
    const analysis::AnalyticsFilters& f = m_model.filters();
    fillBox(m_yearBox, QStringLiteral("All Years"), m_model.yearOptions(), f.year);
    fillBox(m_institutionBox, QStringLiteral("All Institutions"), m_model.institutionOptions(), f.institution);
    m_yearBox->setVisible(m_model.showsYearFilter());
    m_institutionBox->setVisible(m_model.showsInstitutionFilter());
    m_clear->setVisible(m_model.showsClearFilters());
    m_filterRow->setVisible(m_model.showsFilterRow());
}

// Refills the shown tab only if its flag is set, and clears the flag, so a set of figures fills
// each tab once. The page exists by this point: build() creates it for m_tab, and setTab() creates
// it before calling here.
void Analytics::updateTab()
{
    if (!m_built || !m_model.isReady()) {
        return;
    }
    const int index = static_cast<int>(m_tab);
    if (!m_tabDirty.at(index)) {
        return;
    }
    m_tabDirty[index] = false;
    switch (m_tab) {
    case Tab::Subscriptions:
        updateSubscriptions();
        break;
    case Tab::Merchants:
        updateMerchants();
        break;
    case Tab::Comparisons:
        updateComparisons();
        break;
    case Tab::Insights:
        updateInsights();
        break;
    }
}

// ---- Subscriptions

QWidget* Analytics::buildSubscriptionsTab()
{
    const BasePalette& p = basePalette();
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("subscriptionsTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* figures = new QWidget(tab);
    auto* grid = new QGridLayout(figures);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    struct Figure
    {
        QString objectName, title, icon;
    };
    // The order here fixes each card's index in m_figureValues and m_figureBadges.
    // updateSubscriptions and paintFigureBadges address the cards by these positions.
    const Figure list[] = {
        {QStringLiteral("recurringItemsCard"), QStringLiteral("Recurring Items"), QStringLiteral("refresh")},
        {QStringLiteral("projMonthlyCard"), QStringLiteral("Proj. Monthly"), QStringLiteral("calendar")},
        {QStringLiteral("projAnnualCard"), QStringLiteral("Proj. Annual"), QStringLiteral("trending-up")},
        {QStringLiteral("totalRealSpendCard"), QStringLiteral("Total Real Spend"), QStringLiteral("trending-up")},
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
        auto* badge = new QLabel(card);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        // The icon name is kept on the badge so that paintFigureBadges can redraw it in new
        // colours after a theme change.
        badge->setProperty("icon", f.icon);
        m_figureBadges.append(badge);
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(f.title, card, 13, false, p.mutedForeground));
        QLabel* value = textLabel(QString(), card, 24, true);
        value->setObjectName(f.objectName + QStringLiteral("Value"));
        texts->addWidget(value);
        m_figureValues.append(value);
        row->addLayout(texts, 1);
        grid->addWidget(card, 0, column++);
    }
    // Colours the new badges once here. Theme changes repaint them later through the connection
    // made in the constructor.
    paintFigureBadges();
    layout->addWidget(figures);

    // Shown by updateSubscriptions only when there are no recurring charges.
    auto* empty = new QFrame(tab);
    empty->setObjectName(QStringLiteral("noSubscriptionsCard"));
    empty->setStyleSheet(QStringLiteral("QFrame#noSubscriptionsCard { background: %1; border: 1px solid %2; "
                                        "border-radius: 16px; }")
                             .arg(p.card.name(), p.border.name()));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(24, 48, 24, 48);
    emptyLayout->setSpacing(16);
    QColor faded = p.mutedForeground;
    faded.setAlphaF(0.35f);
    emptyLayout->addWidget(iconLabel(QStringLiteral("refresh"), faded, 56, empty), 0, Qt::AlignHCenter);
    QLabel* emptyText = textLabel(
        QStringLiteral("No recurring transactions detected yet. Import more months of data to identify subscriptions."),
        empty, 14, false, p.mutedForeground);
    emptyText->setObjectName(QStringLiteral("noSubscriptionsText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    m_emptySubscriptions = empty;
    layout->addWidget(empty);

    // Holder for one card per frequency group. updateSubscriptions clears and refills it on every
    // fill.
    auto* groups = new QWidget(tab);
    m_groupCards = new QVBoxLayout(groups);
    m_groupCards->setContentsMargins(0, 0, 0, 0);
    m_groupCards->setSpacing(16);
    layout->addWidget(groups);
    return tab;
}

// The badge colours are the primary colour, the theme's chart colours at positions 1 and 2, and
// kGreen, one per badge in build order. QList::value gives a default colour if the theme lists
// fewer chart colours. Each badge gets a 12% tint of its colour as a round background (22 is half
// of the 44-pixel badge) and the icon in full colour.
void Analytics::paintFigureBadges()
{
    const QList<QColor>& palette = m_context.theme.chartColors();
    const QList<QColor> colors = {basePalette().primary, palette.value(1), palette.value(2), kGreen};
    for (int i = 0; i < m_figureBadges.size(); ++i) {
        QLabel* badge = m_figureBadges.at(i);
        QColor tint = colors.at(i);
        tint.setAlphaF(0.12f);
        // HexArgb keeps the alpha in the style sheet; name() with no argument would drop it.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(tint.name(QColor::HexArgb)));
        badge->setPixmap(iconPixmap(badge->property("icon").toString(), colors.at(i), 22, devicePixelRatioF()));
    }
}

// Writes the figure values in card order: count, projected monthly, projected annual and total
// real spend. The group cards are then rebuilt from scratch. The per-frequency tables and row
// orders are cleared with them, so no entry outlives its table.
void Analytics::updateSubscriptions()
{
    const analysis::AnalyticsFigures& f = m_model.figures();
    const analysis::RecurringSummary& s = f.recurringSummary;
    m_figureValues.at(0)->setText(QString::number(s.count));
    m_figureValues.at(1)->setText(analysis::formatCurrency(s.projectedMonthly));
    m_figureValues.at(2)->setText(analysis::formatCurrency(s.projectedAnnual));
    m_figureValues.at(3)->setText(analysis::formatCurrency(s.totalRealSpend));
    m_emptySubscriptions->setVisible(f.recurring.isEmpty());

    clearLayout(m_groupCards);
    m_groupTables.clear();
    m_groupRows.clear();
    const BasePalette& p = basePalette();
    for (const analysis::SubscriptionGroup& group : analysis::subscriptionGroups(f.recurring)) {
        auto* card = new Card(QStringLiteral("group-") + analysis::frequencyName(group.frequency), group.title,
                              m_groupCards->parentWidget());
        // The count badge shows how many records the group holds.
        QLabel* count = textLabel(QString::number(group.records.size()), card, 12, true, p.secondaryForeground);
        count->setObjectName(QStringLiteral("groupCount"));
        count->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 9px; padding: 1px 8px;").arg(p.secondary.name()));
        card->titleRow()->insertWidget(1, count, 0, Qt::AlignVCenter);
        card->titleRow()->insertStretch(2, 1);
        card->body()->addWidget(groupTable(group, card));
        m_groupCards->addWidget(card);
    }
}

// Tables are keyed by the integer value of the group's frequency. For each key, m_groupRows holds
// indices into figures().recurring in display order, and the row key and the renderer both look
// rows up through it, so sorting only reorders the indices. For example, if a group's sorted list
// is {7, 2}, table row 0 shows recurring[7].
SortableTable* Analytics::groupTable(const analysis::SubscriptionGroup& group, QWidget* parent)
{
    const Frequency frequency = group.frequency;
    const int key = static_cast<int>(frequency);
    auto* table = new SortableTable(parent);
    table->setObjectName(QStringLiteral("subscriptionTable-") + analysis::frequencyName(frequency));
    const auto column = [](const QString& k, const QString& label, bool sortable, bool right, int stretch) {
        SortableColumn c;
        c.key = k;
        c.label = label;
        c.sortable = sortable;
        c.alignRight = right;
        c.stretch = stretch;
        return c;
    };
    table->setColumns({
        column(QStringLiteral("merchant"), QStringLiteral("Merchant"), true, false, 3),
        column(QStringLiteral("amount"), QStringLiteral("Charge"), true, true, 1),
        column(QStringLiteral("projCost"), group.projectionHeader, true, true, 1),
        column(QStringLiteral("realSpend"), QStringLiteral("Real Spend"), true, true, 1),
        column(QStringLiteral("lastCharged"), QStringLiteral("Last Charged"), true, true, 1),
        column(QStringLiteral("occurrences"), QStringLiteral("Occurrences"), true, true, 1),
        column(QStringLiteral("nextExpected"), QStringLiteral("Next Expected"), false, true, 1),
    });
    m_groupRows.insert(key, m_model.sortedGroupRows(group));
    m_groupTables.insert(key, table);
    const analysis::TableSort sort = m_model.groupSort(frequency);
    table->setSort(sort.key, sort.dir);
    table->setRowKey([this, key](int row) {
        return m_model.figures().recurring.at(m_groupRows.value(key).at(row)).normalizedMerchant;
    });
    table->setRowRenderer([this, frequency](int row) { return groupRow(frequency, row); });
    // Header presses go to the model, which owns the sort state. The indices are re-sorted, the
    // model's new sort is written back into the header, and the table is rebuilt. The group is
    // captured by copy, so the handler keeps its own group after updateSubscriptions returns.
    table->setSortChangeHandler([this, group, table, key](const QString& column, const QString&) {
        m_model.pressGroupHeader(group.frequency, column);
        m_groupRows.insert(key, m_model.sortedGroupRows(group));
        const analysis::TableSort now = m_model.groupSort(group.frequency);
        table->setSort(now.key, now.dir);
        table->rebuild();
    });
    // The row count equals the group's record count, the same count that its sorted index list is
    // expected to cover.
    table->setRowCount(int(group.records.size()));
    return table;
}

// Builds one row's seven cells in the column order set in groupTable. The row index is mapped
// through the group's sorted indices first.
QList<QWidget*> Analytics::groupRow(Frequency frequency, int row)
{
    const analysis::RecurringCharge& r =
        m_model.figures().recurring.at(m_groupRows.value(static_cast<int>(frequency)).at(row));
    const BasePalette& p = basePalette();
    auto* merchant = new QWidget;
    auto* column = new QVBoxLayout(merchant);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* name = new ElidedLabel(r.merchant, merchant, 14, true);
    name->setObjectName(QStringLiteral("merchantName"));
    name->setMaximumWidth(200);
    column->addWidget(name);
    // A rising price adds a "Price up" badge under the name. Its tooltip holds both price-rise
    // texts.
    if (r.priceIncreased) {
        auto* badge = new QFrame(merchant);
        badge->setObjectName(QStringLiteral("priceBadge"));
        badge->setStyleSheet(
            QStringLiteral("QFrame#priceBadge { background: %1; border-radius: 6px; }").arg(p.destructive.name()));
        badge->setToolTip(analysis::priceRiseText(r) + QLatin1Char('\n') + analysis::priceRisePercentText(r));
        auto* line = new QHBoxLayout(badge);
        line->setContentsMargins(6, 1, 8, 1);
        line->setSpacing(4);
        line->addWidget(iconLabel(QStringLiteral("alert-triangle"), p.destructiveForeground, 12, badge));
        line->addWidget(textLabel(QStringLiteral("Price up"), badge, 11, true, p.destructiveForeground));
        column->addWidget(badge, 0, Qt::AlignLeft);
    }
    // A charge with no expected next date shows a dash.
    const QString next = r.nextExpected ? analysis::formatDate(*r.nextExpected) : QStringLiteral("—");
    return {
        merchant,
        rightLabel(analysis::formatCurrency(r.amount), nullptr),
        rightLabel(analysis::formatCurrency(analysis::projectionCell(r)), nullptr, true),
        rightLabel(analysis::formatCurrency(r.totalRealSpend), nullptr, false, true),
        rightLabel(analysis::formatDate(r.lastCharged), nullptr, false, true),
        rightLabel(QString::number(r.transactions.size()), nullptr, false, true),
        rightLabel(next, nullptr),
    };
}

// ---- Merchants

QWidget* Analytics::buildMerchantsTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("merchantsTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* top = new Card(QStringLiteral("topMerchantsCard"), QStringLiteral("Top 15 Merchants by Spending"), tab);
    RankedBarChart::Style style;
    style.nameBand = 200;
    style.namePixelSize = 11;
    style.colorIndex = 0;
    // Axis values are written with core::jsNumberText.
    style.axisLabel = [](double v) { return core::jsNumberText(v); };
    style.emptyText = QStringLiteral("No data available");
    m_merchantChart = new RankedBarChart(m_context.theme, 500, style, top);
    top->body()->addWidget(m_merchantChart);
    layout->addWidget(top);
    auto* averages =
        new Card(QStringLiteral("averageByCategoryCard"), QStringLiteral("Average Transaction Size by Category"), tab);
    m_averageChart = new AverageBarChart(m_context.theme, 400, averages);
    averages->body()->addWidget(m_averageChart);
    layout->addWidget(averages);
    return tab;
}

// Flattens the model's merchant totals into name and total pairs, in the model's order, for the
// ranked chart.
void Analytics::updateMerchants()
{
    const analysis::AnalyticsFigures& f = m_model.figures();
    QList<std::pair<QString, double>> rows;
    for (const analysis::MerchantTotal& m : f.merchantTotals) {
        rows.append({m.merchant, m.total});
    }
    m_merchantChart->setRows(rows);
    m_averageChart->setRows(f.categoryAverages);
}

// ---- Comparisons

QWidget* Analytics::buildComparisonsTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("comparisonsTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* months = iconCard(QStringLiteral("monthOverMonthCard"), QStringLiteral("Month-over-Month Spending"),
                            QStringLiteral("calendar"), tab);
    months->setCaption(QStringLiteral("Monthly totals with trend area"));
    m_monthChart = new SpendingAreaChart(m_context.theme, 400, months);
    months->body()->addWidget(m_monthChart);
    // Takes the chart's place at the same height. updateComparisons shows exactly one of the two.
    m_monthEmpty = noDataLabel(400, months);
    months->body()->addWidget(m_monthEmpty);
    m_monthCards = new QWidget(months);
    m_monthCards->setObjectName(QStringLiteral("recentMonths"));
    auto* row = new QHBoxLayout(m_monthCards);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    months->body()->addWidget(m_monthCards);
    layout->addWidget(months);

    m_yoyCard = iconCard(QStringLiteral("yearOverYearCard"), QStringLiteral("Year-over-Year Comparison"),
                         QStringLiteral("trending-up"), tab);
    m_yoyCard->setCaption(QStringLiteral("Side-by-side monthly spend for each year"));
    m_yoyChart = new YoYGroupedChart(m_context.theme, 400, m_yoyCard);
    m_yoyCard->body()->addWidget(m_yoyChart);
    layout->addWidget(m_yoyCard);
    return tab;
}

void Analytics::updateComparisons()
{
    const analysis::AnalyticsFigures& f = m_model.figures();
    const BasePalette& p = basePalette();
    QList<analysis::MonthPoint> points;
    for (const analysis::SpendMonth& m : f.monthRows) {
        points.append({m.month, m.total});
    }
    m_monthChart->setData(points);
    // The chart and the no-data label swap on whether there are any months.
    m_monthChart->setVisible(!points.isEmpty());
    m_monthEmpty->setVisible(points.isEmpty());

    clearLayout(m_monthCards->layout());
    // Walks back from the last month and stops after three months or at the first one, so the
    // newest month comes first. With 5 months, i runs 4, 3, 2; with 2 months, it runs 1, 0.
    for (qsizetype i = f.monthRows.size() - 1; i >= 0 && i >= f.monthRows.size() - 3; --i) {
        const analysis::SpendMonth& m = f.monthRows.at(i);
        // A rise is bordered in kRed, a fall in kGreen and no change in kGray. A month with no
        // change gets no change line.
        const QColor border = m.change > 0 ? kRed : (m.change < 0 ? kGreen : kGray);
        auto* card = new QFrame(m_monthCards);
        card->setObjectName(QStringLiteral("recentMonth"));
        card->setStyleSheet(QStringLiteral("QFrame#recentMonth { background: %1; border: 1px solid %2; "
                                           "border-left: 4px solid %3; border-radius: 10px; }")
                                .arg(p.card.name(), p.border.name(), border.name()));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(2);
        column->addWidget(textLabel(m.monthName, card, 13, false, p.mutedForeground));
        column->addWidget(textLabel(analysis::formatCurrency(m.total), card, 20, true));
        if (m.change != 0) {
            QLabel* change =
                textLabel(analysis::monthChangeText(m.change), card, 12, false, m.change > 0 ? kRed : kGreen);
            change->setObjectName(QStringLiteral("monthChange"));
            column->addWidget(change);
        }
        // The layout is the QHBoxLayout created in buildComparisonsTab, so the cast holds. A
        // stretch of 1 gives the cards equal widths.
        static_cast<QHBoxLayout*>(m_monthCards->layout())->addWidget(card, 1);
    }
    // With no months, the row of recent-month cards is hidden along with the chart.
    m_monthCards->setVisible(!f.monthRows.isEmpty());

    // The year-over-year card appears only when there is more than one year to compare. While
    // hidden, its chart is not given new data.
    const bool years = f.yearList.size() > 1;
    m_yoyCard->setVisible(years);
    if (years) {
        m_yoyChart->setData(f.yearOverYear, f.yearList);
    }
}

// ---- Insights

QWidget* Analytics::buildInsightsTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("insightsTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_insightHolder = new QWidget(tab);
    m_insightHolder->setObjectName(QStringLiteral("insightGrid"));
    m_insightGrid = new QGridLayout(m_insightHolder);
    m_insightGrid->setContentsMargins(0, 0, 0, 0);
    m_insightGrid->setSpacing(16);
    layout->addWidget(m_insightHolder);

    auto* days = iconCard(QStringLiteral("weekdayCard"), QStringLiteral("Spending by Day of Week"),
                          QStringLiteral("clock"), tab);
    m_weekdayChart = new WeekdayBarChart(m_context.theme, 320, days);
    days->body()->addWidget(m_weekdayChart);
    layout->addWidget(days);

    m_institutionCard = iconCard(QStringLiteral("institutionCard"), QStringLiteral("Spending by Institution"),
                                 QStringLiteral("map-pin"), tab);
    m_institutionChart = new InstitutionPieChart(m_context.theme, 360, m_institutionCard);
    m_institutionCard->body()->addWidget(m_institutionChart);
    layout->addWidget(m_institutionCard);
    return tab;
}

// Deletes the previous insight cards and makes one card per insight, with the tone colouring the
// left border and the icon.
void Analytics::updateInsights()
{
    const analysis::AnalyticsFigures& f = m_model.figures();
    const BasePalette& p = basePalette();
    for (QWidget* card : std::as_const(m_insightCards)) {
        card->hide();
        card->deleteLater();
    }
    m_insightCards.clear();
    for (const analysis::Insight& insight : f.insights) {
        const QColor tone = toneColor(insight.tone);
        auto* card = new QFrame(m_insightHolder);
        card->setObjectName(QStringLiteral("insightCard"));
        card->setProperty("kind", analysis::insightKindName(insight.kind));
        card->setStyleSheet(QStringLiteral("QFrame#insightCard { background: %1; border: 1px solid %2; "
                                           "border-left: 4px solid %3; border-radius: 12px; }")
                                .arg(p.card.name(), p.border.name(), tone.name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* label = textLabel(insight.label.toUpper(), card, 11, true, p.mutedForeground);
        label->setObjectName(QStringLiteral("insightLabel"));
        texts->addWidget(label);
        // Only the values of category-change and top-merchant insights are capped at 160 pixels,
        // and only the largest transaction's detail at 200. This stops those texts from widening
        // the card past those limits.
        const bool cutValue =
            insight.kind == analysis::InsightKind::CategoryChange || insight.kind == analysis::InsightKind::TopMerchant;
        auto* value = new ElidedLabel(insight.value, card, 22, true);
        value->setObjectName(QStringLiteral("insightValue"));
        if (cutValue) {
            value->setMaximumWidth(160);
        }
        texts->addWidget(value);
        auto* detail = new ElidedLabel(insight.detail, card, 13, false, p.mutedForeground);
        detail->setObjectName(QStringLiteral("insightDetail"));
        if (insight.kind == analysis::InsightKind::LargestTransaction) {
            detail->setMaximumWidth(200);
        }
        texts->addWidget(detail);
        top->addLayout(texts, 1);
        top->addWidget(iconLabel(insight.icon, tone, 22, card), 0, Qt::AlignTop);
        column->addLayout(top);
        QLabel* note = textLabel(insight.note, card, 12, false, p.mutedForeground);
        note->setObjectName(QStringLiteral("insightNote"));
        note->setWordWrap(true);
        column->addWidget(note);
        column->addStretch(1);
        m_insightCards.append(card);
    }
    // Resetting the column count makes layOutInsightCards place the new cards even when the width
    // class has not changed.
    m_insightColumns = 0;
    layOutInsightCards();
    m_insightHolder->setVisible(!m_insightCards.isEmpty());

    // With no filtered transactions, the weekday chart gets an empty list instead of weekdayRows.
    m_weekdayChart->setRows(f.filtered.isEmpty() ? QList<analysis::WeekdayTotal>{} : f.weekdayRows);
    // The institution card appears only with two or more institutions to compare.
    const bool institutions = f.institutionRows.size() >= 2;
    m_institutionCard->setVisible(institutions);
    if (institutions) {
        m_institutionChart->setRows(f.institutionRows);
    }
}

// Returns until the insights tab exists. Otherwise it picks 3 columns from a page width of 1100
// pixels, 2 from 720, and 1 below that, and re-places the cards only when that count changes. Card
// i goes to row i / columns, column i % columns: at a width of 800 there are 2 columns, and the
// fifth card (i = 4) lands at row 2, column 0. Columns beyond the count get no stretch.
void Analytics::layOutInsightCards()
{
    if (!m_insightGrid) {
        return;
    }
    const int w = width();
    const int columns = w >= 1100 ? 3 : (w >= 720 ? 2 : 1);
    if (columns == m_insightColumns) {
        return;
    }
    m_insightColumns = columns;
    for (QWidget* card : std::as_const(m_insightCards)) {
        m_insightGrid->removeWidget(card);
    }
    for (int i = 0; i < m_insightCards.size(); ++i) {
        m_insightGrid->addWidget(m_insightCards.at(i), i / columns, i % columns);
    }
    for (int c = 0; c < 3; ++c) {
        m_insightGrid->setColumnStretch(c, c < columns ? 1 : 0);
    }
}

// Every resize re-checks the column count. Most resizes change nothing, because the count only
// moves across 720 and 1100 pixels.
void Analytics::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    layOutInsightCards();
}

} // namespace ui
