/*
 * Implements the Dashboard page: figure cards, an auto-categorize card, a filter bar and four
 * tabs, all drawn from a DashboardModel. refresh compares the model's list with the store's. When
 * the list has changed it marks every tab dirty and retrains the rules model. It then builds and
 * shows the page at once or, for a long list without facts, makes the facts on a worker while it
 * builds the page in timed passes. Drawing is lazy: filter and theme changes mark all tabs dirty,
 * but only the open tab is redrawn, and the others are redrawn when they are opened.
 * m_factsPending holds back every update while facts are made elsewhere. Request numbers and
 * m_drawPending drop stale worker answers and repeated draws.
 */
#include "ui/pages/dashboard/Dashboard.h"

#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "categorization/AutoCategorizeCard.h"
#include "categorization/CategoryEditing.h"
#include "categorization/CategoryNames.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesRetrainer.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "ui/charts/CategoryBarChart.h"
#include "ui/charts/CategoryDonutChart.h"
#include "ui/charts/MonthlyStackedChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/components/AutoCategorizeDialog.h"
#include "ui/components/ButtonText.h"
#include "ui/components/Cards.h"
#include "ui/components/OpenCategoryButton.h"
#include "ui/components/Spinner.h"
#include "ui/components/ToggleSwitch.h"
#include "ui/pages/dashboard/AutoCategorizeCard.h"
#include "ui/pages/dashboard/AutoCategorizeRun.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/Icons.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ui {

namespace {

// Below this width the figure cards stand one under another.
constexpr int kNarrowWidth = 760;
// From this many lines the per-line facts of a new list are made off the GUI thread (about 25 ms
// of work at 50,000 lines, over half a second at a million).
constexpr qsizetype kFactsOffGuiThreadFrom = 50000;

// A thin full-width track filled from the left to a share of its width.
class ShareTrack final : public QWidget
{
public:
    // The percentage becomes a share from 0 to 1 and is clamped, so 150 fills the whole track and
    // a negative value leaves it empty.
    ShareTrack(double percentage, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(percentage / 100.0, 0.0, 1.0))
        , m_color(std::move(color))
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track = rect();
        // Half the height as the radius gives the track round ends.
        const qreal radius = track.height() / 2;
        painter.setBrush(basePalette().muted);
        painter.drawRoundedRect(track, radius, radius);
        if (m_share > 0) {
            QRectF fill = track;
            // The fill is never narrower than it is tall, so a tiny share still shows as a round
            // dot: 0.5% of a 400 px track is 2 px, and it is drawn 6 px wide.
            fill.setWidth(std::max(track.height(), track.width() * m_share));
            painter.setBrush(m_color);
            painter.drawRoundedRect(fill, radius, radius);
        }
    }

private:
    double m_share;
    QColor m_color;
};

QComboBox* filterBox(const QString& objectName, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    // The box widens to its longest entry, and the minimum width keeps short lists from shrinking
    // it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumWidth(140);
    box->setMinimumHeight(34);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// Fills a list with its "all" entry and the options, keeping the chosen value; signals stay quiet.
void fillBox(QComboBox* box, const QString& allLabel, const QStringList& values, const QStringList& labels,
             const QString& current)
{
    // The box is compared by its texts; when the "all" entry and the labels are unchanged, the
    // items stay and only the selection is set.
    QStringList wanted{allLabel};
    wanted += labels;
    QStringList have;
    for (int i = 0; i < box->count(); ++i) {
        have.append(box->itemText(i));
    }
    // Keeps clear, addItem and setCurrentIndex from sending index-change signals while the box is
    // rewritten.
    const QSignalBlocker blocker(box);
    if (have != wanted) {
        box->clear();
        box->addItem(allLabel, analysis::kAllFilter);
        // `labels` is indexed by the positions of `values`, so it must be at least as long.
        for (qsizetype i = 0; i < values.size(); ++i) {
            box->addItem(labels.at(i), values.at(i));
        }
    }
    // A value no longer offered gives -1 from findData, so the box falls back to index 0, the
    // "all" entry.
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

QPushButton* clearButton(const QString& objectName, QWidget* parent)
{
    auto* button =
        new QPushButton(icon(QStringLiteral("x"), basePalette().foreground, 16), QStringLiteral("Clear"), parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

int compareNumbers(double a, double b)
{
    // A three-way comparison for the table's sorters: -1, 1 or 0; when either value is NaN, both
    // tests fail and the pair counts as equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// The constructor makes only the loading state; refresh builds the content once the store has
// data, either at once or in passes.
Dashboard::Dashboard(AppContext& context, const RouteMatch& route, QWidget* parent)
    : Page(context, route, parent)
    , m_tabDirty(4, true)
    , m_rulesRetrainer(new categorization::RulesRetrainer(20'000, this))
{
    setObjectName(QStringLiteral("page-Dashboard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    const BasePalette& p = basePalette();
    auto* loading = new QWidget(m_states);
    loading->setObjectName(QStringLiteral("dashboardLoading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(p.primary, 32, loading), 0, Qt::AlignHCenter);
    loadingLayout->addWidget(
        textLabel(QStringLiteral("Loading transactions..."), loading, 14, false, p.mutedForeground), 0,
        Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    // The loading widget is index 0 of the stack; the content, added when building ends, becomes
    // index 1, which refresh and showListSoon rely on.
    m_states->addWidget(loading);

    // The card counts the rules model's examples.
    connect(m_rulesRetrainer, &categorization::RulesRetrainer::modelReplaced, this,
            &Dashboard::updateAutoCategorizeCard);
    connect(&m_context.theme, &ThemeState::colorThemeChanged, this, [this] {
        // The charts redraw themselves; the top list's tracks and the badges take palette colours.
        paintFigureBadges(); // none until the page is made
        // Hidden tabs would keep their old colours, so every tab is marked dirty and each is
        // redrawn when it is next opened.
        m_tabDirty.fill(true);
        updateAll();
    });
}

Dashboard::~Dashboard() = default;

void Dashboard::refresh()
{
    const persistence::TransactionStore& store = m_context.store;
    // Not loaded yet: the spinner stays and nothing is built.
    if (!store.isLoaded()) {
        m_states->setCurrentIndex(0);
        return;
    }
    if (store.transactions().isEmpty()) {
        // The retrainer is stopped before leaving, so it does no more work on a list that is now
        // empty.
        m_rulesRetrainer->cancel();
        // Leave from the event loop: navigating now would delete this page inside its own call.
        QTimer::singleShot(0, this, [this] { m_context.navigation.navigate(QStringLiteral("/")); });
        return;
    }
    // Only a list that differs from the model's starts this work; a refresh with the same list
    // goes straight to showing the page.
    if (m_model.transactions() != store.transactions()) {
        m_model.setTransactions(store.transactions());
        m_tabDirty.fill(true);
        m_rulesRetrainer->retrain(store.transactions());
        // An edit patches the facts it has; a new or long-changed list needs them made afresh,
        // which at a million lines holds the window for half a second.
        const bool longList = store.transactions().size() >= kFactsOffGuiThreadFrom;
        // A long list with no facts yet gets them on a worker. A long list whose facts were
        // patched by an edit is drawn in timed steps instead.
        if (longList && !m_model.hasFacts()) {
            prepareFactsOffGuiThread();
            buildInPasses(); // done long before the facts
        } else {
            build();
            m_factsPending = false;
            // A long list is drawn over several event-loop passes through showListSoon, and a
            // short one at once.
            longList ? showListSoon() : showList();
        }
    }
    // While facts are still coming, the page stays on its loading state; otherwise this builds any
    // parts that buildInPasses has not reached yet.
    if (!m_factsPending) {
        build(); // what is left of it: the page is shown now
    }
    m_states->setCurrentIndex(m_factsPending ? 0 : 1);
}

void Dashboard::showList()
{
    // Cleared first, which tells a queued showListSoon that the drawing is already done.
    m_drawPending = false;
    updateAll();
    updateAutoCategorizeCard();
    // An open dialog gets the category choices of the new list.
    if (m_autoDialog) {
        m_autoDialog->setAllCategories(categorization::dashboardCategoryOptions(m_model.transactions()));
    }
}

void Dashboard::showListSoon()
{
    // At a million lines the new list (an edit and its patched facts, or the facts made on a
    // worker) takes one pass of the event loop, working out the figures another, and drawing them
    // a third: each stays short, and input is handled between them. A timer, not a posted call:
    // calls posted while posted events are handled run in the same pass.
    if (std::exchange(m_drawPending, true)) {
        return;
    }
    QTimer::singleShot(1, this, [this] {
        if (!m_drawPending) {
            return; // drawn meanwhile
        }
        // The first pass only works out the figures, telling the model whether the Overview tab is
        // the open one.
        m_model.prepareFigures(m_tab == Tab::Overview);
        QTimer::singleShot(1, this, [this] {
            if (m_drawPending) {
                showList();
                // The stack leaves its loading state only when no facts are still being made.
                m_states->setCurrentIndex(m_factsPending ? 0 : 1);
            }
        });
    });
}

void Dashboard::prepareFactsOffGuiThread()
{
    // Each request gets a number, and only the newest one's answer is used.
    const quint64 request = ++m_factsRequest;
    m_factsPending = true;
    // The facts travel in a shared_ptr, so reading the watcher's result copies a pointer and not
    // the facts, and adoptFacts can take them by move.
    auto* watcher = new QFutureWatcher<std::shared_ptr<analysis::DashboardModel::PreparedFacts>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (request != m_factsRequest) {
            return; // a newer list came meanwhile and has its own request
        }
        m_factsPending = false;
        // Unused when the model made its own meanwhile; either way the list is ready to draw.
        m_model.adoptFacts(std::move(*watcher->result()));
        build(); // what is left of it, should the facts come first
        showListSoon();
    });
    // The worker gets its own copy of the list, so the model can change while the facts are made.
    watcher->setFuture(QtConcurrent::run(core::workerPool(), [list = m_model.transactions()] {
        return std::make_shared<analysis::DashboardModel::PreparedFacts>(analysis::DashboardModel::prepareFacts(list));
    }));
}

bool Dashboard::focusSearch()
{
    // Before the page is built there is no search field; false tells the caller that nothing took
    // focus.
    if (!m_built) {
        return false;
    }
    // Switching tabs draws the Transactions tab first if it is dirty; the field then gets focus
    // with its text selected, so typing replaces it.
    setTab(Tab::Transactions);
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
    return true;
}

void Dashboard::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // Nothing is rearranged before the figure cards exist.
    if (!m_figureGrid) {
        return;
    }
    const bool narrow = width() < kNarrowWidth;
    // The cards move only when the width crosses kNarrowWidth, not on every resize.
    if (narrow == m_narrow) {
        return;
    }
    m_narrow = narrow;
    for (QWidget* card : std::as_const(m_figureCards)) {
        m_figureGrid->removeWidget(card);
    }
    for (int i = 0; i < m_figureCards.size(); ++i) {
        // Narrow means one column with card i in row i, and wide means one row with card i in
        // column i; at 700 px the three cards take rows 0, 1 and 2.
        m_figureGrid->addWidget(m_figureCards.at(i), narrow ? i : 0, narrow ? 0 : i);
    }
}

// Builds every part still left in one go; parts already made by buildInPasses are skipped through
// m_builtParts.
void Dashboard::build()
{
    while (buildNextPart()) {
    }
}

void Dashboard::buildInPasses()
{
    // One part per timer tick, so input is handled between parts; it stops once buildNextPart
    // reports the end, even when build finished the rest in the meantime.
    if (!buildNextPart()) {
        return;
    }
    // A timer, not a posted call: calls posted while posted events are handled run in the same pass.
    QTimer::singleShot(1, this, [this] { buildInPasses(); });
}

bool Dashboard::buildNextPart()
{
    if (m_built) {
        return false;
    }
    const auto addTab = [this](QWidget* tab) {
        m_tabs->layout()->addWidget(tab);
        // The new tab's index is the number of tabs added so far, so only the tab that is
        // currently open is added visible.
        tab->setVisible(m_tabPages.size() == static_cast<int>(m_tab));
        m_tabPages.append(tab);
    };
    // After part 0 the content widget carries the vertical layout; m_content is null again once
    // every part is done.
    auto* layout = m_content ? static_cast<QVBoxLayout*>(m_content->layout()) : nullptr;
    // The parts come in this order: the content with its header and figures; then the card, the
    // filters, the tab strip and the tab holder; then one tab per call. The default case adds the
    // last tab and hands the content to the stack.
    switch (m_builtParts++) {
    case 0:
        m_content = new QWidget(m_states);
        m_content->setObjectName(QStringLiteral("dashboardContent"));
        layout = new QVBoxLayout(m_content);
        layout->setContentsMargins(32, 24, 32, 32);
        layout->setSpacing(16);
        layout->addWidget(buildHeader());
        layout->addWidget(buildFigureCards());
        break;
    case 1: {
        layout->addWidget(buildAutoCategorizeCard());
        layout->addWidget(buildFilterBar());
        layout->addWidget(buildTabStrip());
        // Only the open tab is shown, so the page is as tall as that tab and no taller.
        m_tabs = new QWidget(m_content);
        m_tabs->setObjectName(QStringLiteral("dashboardTabs"));
        auto* tabs = new QVBoxLayout(m_tabs);
        tabs->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_tabs);
        layout->addStretch(1);
        break;
    }
    case 2:
        addTab(buildOverviewTab());
        break;
    case 3:
        addTab(buildCategoriesTab());
        break;
    case 4:
        addTab(buildTimelineTab());
        break;
    default:
        addTab(buildTransactionsTab());
        // It becomes stack index 1, and m_content is cleared so that no later call reuses it.
        m_states->addWidget(std::exchange(m_content, nullptr));
        m_built = true;
        // The last part also returns false, so build and buildInPasses stop on the same call that
        // finishes the page.
        return false;
    }
    return true;
}

QWidget* Dashboard::buildHeader()
{
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("dashboardHeader"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    m_headerText = textLabel(QString(), strip, 14, false, basePalette().mutedForeground);
    m_headerText->setObjectName(QStringLiteral("dashboardSummary"));
    layout->addWidget(m_headerText, 1);
    layout->addWidget(buildMenu(strip), 0, Qt::AlignVCenter);
    return strip;
}

QWidget* Dashboard::buildFigureCards()
{
    const BasePalette& p = basePalette();
    auto* holder = new QWidget(this);
    m_figureGrid = new QGridLayout(holder);
    m_figureGrid->setContentsMargins(0, 0, 0, 0);
    m_figureGrid->setSpacing(16);
    // Each entry points at the member that will hold its value label, so the loop fills
    // m_totalValue, m_perMonthValue and m_perTransactionValue.
    struct Figure
    {
        QString objectName, title, icon;
        QLabel** value;
    };
    const Figure figures[] = {
        {QStringLiteral("totalSpendingCard"), QStringLiteral("Total Spending"), QStringLiteral("trending-up"),
         &m_totalValue},
        {QStringLiteral("avgPerMonthCard"), QStringLiteral("Avg per Month"), QStringLiteral("calendar"),
         &m_perMonthValue},
        {QStringLiteral("avgTransactionCard"), QStringLiteral("Avg Transaction"), QStringLiteral("currency-dollar"),
         &m_perTransactionValue},
    };
    for (const Figure& f : figures) {
        auto* card = new QFrame(holder);
        card->setObjectName(f.objectName);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                                .arg(f.objectName, p.card.name(), p.border.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(20, 18, 20, 18);
        row->setSpacing(14);
        auto* badge = new QLabel(card);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        // The icon name is kept on the badge, so paintFigureBadges can draw it again in new
        // colours.
        badge->setProperty("icon", f.icon);
        m_figureBadges.append(badge);
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(f.title, card, 13, false, p.mutedForeground));
        *f.value = textLabel(QString(), card, 24, true);
        (*f.value)->setObjectName(f.objectName + QStringLiteral("Value"));
        texts->addWidget(*f.value);
        row->addLayout(texts, 1);
        m_figureCards.append(card);
    }
    // The cards start in one row, and resizeEvent moves them once the width crosses the narrow
    // limit.
    for (int i = 0; i < m_figureCards.size(); ++i) {
        m_figureGrid->addWidget(m_figureCards.at(i), 0, i);
    }
    paintFigureBadges();
    return holder;
}

QWidget* Dashboard::buildAutoCategorizeCard()
{
    m_autoCard = new AutoCategorizeCard(this);
    // The run uses the same classifier access that the card reads.
    m_autoRun = new AutoCategorizeRun(m_context.store, m_context.notifications, embeddingClassifierAccess(), this);
    connect(m_autoCard, &AutoCategorizeCard::runRequested, this, &Dashboard::runAutoCategorization);
    connect(m_autoRun, &AutoCategorizeRun::runningChanged, this, &Dashboard::updateAutoCategorizeCard);
    connect(m_autoRun, &AutoCategorizeRun::resultReady, this, &Dashboard::openAutoCategorizeDialog);
    // Classifier changes (trained, imported or reset) bring the card's texts up to date.
    if (const EmbeddingClassifierAccess& classifier = embeddingClassifierAccess(); classifier.watch) {
        classifier.watch(this, [this] { updateAutoCategorizeCard(); });
    }
    // Hidden until updateAutoCategorizeCard decides from its texts whether it is shown.
    m_autoCard->hide();
    return m_autoCard;
}

void Dashboard::updateAutoCategorizeCard()
{
    // While a long list's facts are being made, drawing would make them here instead; the list is
    // drawn whole when they arrive.
    if (!m_autoCard || m_factsPending) {
        return;
    }
    const EmbeddingClassifierAccess& classifier = embeddingClassifierAccess();
    categorization::ModelStatusInput models;
    if (classifier.training) {
        if (const std::optional<EmbeddingClassifierAccess::Training> training = classifier.training()) {
            models.classifier = categorization::ModelStatusInput::Classifier{
                analysis::formatRelativeTime(training->trainedAtMs), training->trainedOnCount};
        }
    }
    models.rulesExamples = categorization::getRulesModel().getStats().totalDocuments;
    // The model counts each category's lines already; walking a long list again would cost more.
    qsizetype uncategorized = 0;
    // The model's per-category counts are used only when the model holds the store's list;
    // otherwise the texts are worked out from the store's list itself.
    const bool current = m_model.transactions() == m_context.store.transactions();
    if (current) {
        for (const auto& [key, lines] : m_model.linesPerCategory()) {
            // More than one key can count as uncategorized, so their line counts are added
            // together.
            if (categorization::isUncategorized(key)) {
                uncategorized += lines;
            }
        }
    }
    const categorization::AutoCategorizeCardTexts texts =
        current ? categorization::autoCategorizeCard(m_model.transactions().size(), uncategorized, models)
                : categorization::autoCategorizeCard(m_context.store.transactions(), models);
    m_autoCard->setTexts(texts);
    // The button also waits while a retraining runs; a missing isRetraining counts as none.
    m_autoCard->setBusy(m_autoRun->isRunning(), classifier.isRetraining && classifier.isRetraining());
    m_autoCard->setVisible(texts.shown);
}

AutoCategorizeDialog* Dashboard::autoCategorizeDialog() const
{
    return m_autoDialog;
}

void Dashboard::runAutoCategorization()
{
    if (m_autoRun && !m_autoRun->isRunning()) {
        m_autoRun->start();
    }
}

void Dashboard::openAutoCategorizeDialog()
{
    // A new result replaces what an open dialog shows.
    if (!m_autoDialog) {
        // The dialog is made once and kept, and later results reuse it.
        m_autoDialog = new AutoCategorizeDialog(this);
        persistence::TransactionStore& store = m_context.store;
        Notifications& notifications = m_context.notifications;
        // Each correction made in the dialog changes one line's category in the store and is
        // confirmed with a notification.
        m_autoDialog->setOnUpdateCategory([&store, &notifications](const QString& id, const QString& category) {
            core::TransactionChanges changes;
            changes.setCategory(category);
            store.updateTransaction(id, changes);
            notifications.success(categorization::updatedMessage(category));
        });
    }
    m_autoDialog->setAllCategories(categorization::dashboardCategoryOptions(m_context.store.transactions()));
    m_autoDialog->setResult(m_autoRun->lastResult());
    m_autoDialog->open();
}

QWidget* Dashboard::buildFilterBar()
{
    const BasePalette& p = basePalette();
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("filterBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#filterBar { background: %1; border: 1px solid %2; border-radius: 16px; }")
                           .arg(p.card.name(), p.border.name()));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(QStringLiteral("filter"), p.mutedForeground, 16, bar));
    layout->addWidget(textLabel(QStringLiteral("Filters"), bar, 14, true));

    m_yearBox = filterBox(QStringLiteral("yearFilter"), bar);
    m_monthBox = filterBox(QStringLiteral("monthFilter"), bar);
    m_categoryBox = filterBox(QStringLiteral("categoryFilter"), bar);
    m_categoryBox->setMinimumWidth(170);
    m_institutionBox = filterBox(QStringLiteral("institutionFilter"), bar);
    m_yearBox->setAccessibleName(QStringLiteral("Year"));
    m_monthBox->setAccessibleName(QStringLiteral("Month"));
    m_categoryBox->setAccessibleName(QStringLiteral("Category"));
    m_institutionBox->setAccessibleName(QStringLiteral("Institution"));
    for (QComboBox* box : {m_yearBox, m_monthBox, m_categoryBox, m_institutionBox}) {
        layout->addWidget(box);
    }
    // activated is sent only when the user chooses an item, so refilling the boxes in
    // updateFilterBar never loops back into the filter setters.
    connect(m_yearBox, &QComboBox::activated, this,
            [this](int index) { setYearFilter(m_yearBox->itemData(index).toString()); });
    connect(m_monthBox, &QComboBox::activated, this,
            [this](int index) { setMonthFilter(m_monthBox->itemData(index).toString()); });
    connect(m_categoryBox, &QComboBox::activated, this,
            [this](int index) { setCategoryFilter(m_categoryBox->itemData(index).toString()); });
    connect(m_institutionBox, &QComboBox::activated, this,
            [this](int index) { setInstitutionFilter(m_institutionBox->itemData(index).toString()); });

    auto* paymentsRow = new QHBoxLayout;
    paymentsRow->setSpacing(8);
    m_payments = new ToggleSwitch(bar);
    m_payments->setObjectName(QStringLiteral("paymentsSwitch"));
    m_payments->setAccessibleName(QStringLiteral("Payments"));
    paymentsRow->addWidget(m_payments);
    paymentsRow->addWidget(textLabel(QStringLiteral("Payments"), bar, 14));
    layout->addSpacing(6);
    layout->addLayout(paymentsRow);
    connect(m_payments, &ToggleSwitch::toggled, this, [this](bool on) { setIncludePayments(on); });

    layout->addStretch(1);
    m_clear = clearButton(QStringLiteral("clearFilters"), bar);
    layout->addWidget(m_clear);
    connect(m_clear, &QPushButton::clicked, this, [this] { clearFilters(); });
    return bar;
}

QWidget* Dashboard::buildTabStrip()
{
    const BasePalette& p = basePalette();
    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setStyleSheet(
        QStringLiteral("QFrame#tabStrip { background: %1; border-radius: 10px; }"
                       "QFrame#tabStrip QPushButton { border-radius: 8px; padding: 6px 16px; color: %2; }"
                       "QFrame#tabStrip QPushButton:checked { background: %3; color: %4; }")
            .arg(p.muted.name(), p.mutedForeground.name(), p.card.name(), p.foreground.name()));
    // The Maximum policy keeps the strip as wide as its buttons, and the holder's stretch takes
    // the rest of the row.
    strip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    const QStringList labels{QStringLiteral("Overview"), QStringLiteral("Category Breakdown"),
                             QStringLiteral("Timeline"), QStringLiteral("Transactions")};
    const QStringList names{QStringLiteral("overview"), QStringLiteral("categories"), QStringLiteral("timeline"),
                            QStringLiteral("transactions")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels.at(i), strip);
        button->setObjectName(QStringLiteral("tab-") + names.at(i));
        button->setCheckable(true);
        button->setChecked(i == 0);
        button->setCursor(Qt::PointingHandCursor);
        // The button's index is cast to Tab, so the labels must stay in Tab's order.
        connect(button, &QPushButton::clicked, this, [this, i] { setTab(static_cast<Tab>(i)); });
        layout->addWidget(button);
        m_tabButtons.append(button);
    }
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(strip);
    row->addStretch(1);
    return holder;
}

QWidget* Dashboard::buildOverviewTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("overviewTab"));
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);

    auto* donutCard = new Card(QStringLiteral("spendingByCategoryCard"), QStringLiteral("Spending by Category"), tab);
    m_donut = new CategoryDonutChart(m_context.theme, CategoryDonutChart::kDefaultHeight, donutCard);
    // Pressing a slice filters the whole page to that category.
    m_donut->setCategoryClickHandler([this](const QString& category) { filterToCategory(category); });
    donutCard->body()->addWidget(m_donut);
    grid->addWidget(donutCard, 0, 0);

    m_topCard = new Card(QStringLiteral("topCategoriesCard"), QStringLiteral("Top Categories"), tab);
    m_topCard->setTitleHint(QStringLiteral("click to filter"));
    m_topList = new QWidget(m_topCard);
    m_topRows = new QVBoxLayout(m_topList);
    m_topRows->setContentsMargins(0, 0, 0, 0);
    m_topRows->setSpacing(12);
    m_topCard->body()->addWidget(m_topList);
    m_topEmpty = textLabel(QStringLiteral("No data to display"), m_topCard, 14, false, basePalette().mutedForeground);
    m_topEmpty->setAlignment(Qt::AlignCenter);
    // As tall as the donut, so the two cards line up when the list is empty.
    m_topEmpty->setMinimumHeight(CategoryDonutChart::kDefaultHeight);
    m_topCard->body()->addWidget(m_topEmpty);
    m_topCard->body()->addStretch(1);
    grid->addWidget(m_topCard, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    m_stackedCard =
        new Card(QStringLiteral("monthlyByCategoryCard"), QStringLiteral("Monthly Spending by Category"), tab);
    m_stackedCard->setCaption(QStringLiteral("Top 6 categories stacked per month"));
    m_chartYearBox = filterBox(QStringLiteral("chartYear"), m_stackedCard);
    m_chartYearBox->setAccessibleName(QStringLiteral("Chart year"));
    m_stackedCard->titleRow()->addWidget(m_chartYearBox);
    connect(m_chartYearBox, &QComboBox::activated, this, [this](int index) {
        // The chart year is apart from the page filters: only the Overview is redrawn, and the
        // other tabs are not marked dirty.
        m_model.setChartYearChoice(m_chartYearBox->itemData(index).toString());
        updateOverview();
    });
    m_stacked = new MonthlyStackedChart(m_context.theme, MonthlyStackedChart::kDefaultHeight, m_stackedCard);
    m_stacked->setCategoryClickHandler([this](const QString& category) { filterToCategory(category); });
    m_stackedCard->body()->addWidget(m_stacked);
    grid->addWidget(m_stackedCard, 1, 0, 1, 2);
    return tab;
}

QWidget* Dashboard::buildCategoriesTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("categoriesTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(QStringLiteral("allCategoriesCard"), QStringLiteral("All Categories"), tab);
    m_bars = new CategoryBarChart(m_context.theme, CategoryBarChart::kDefaultHeight, card);
    card->body()->addWidget(m_bars);
    layout->addWidget(card);
    return tab;
}

QWidget* Dashboard::buildTimelineTab()
{
    const BasePalette& p = basePalette();
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("timelineTab"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* card = new Card(QStringLiteral("spendingOverTimeCard"), QStringLiteral("Spending Over Time"), tab);
    card->setCaption(QStringLiteral("Monthly totals · click any month to see its transactions"));
    m_area = new SpendingAreaChart(m_context.theme, SpendingAreaChart::kDefaultHeight, card);
    m_area->setMonthClickHandler([this](const QString& month) {
        // The model turns the press into a highlighted month, possibly none, and the page scrolls
        // to the detail card only when a month is set.
        m_model.pressMonth(month);
        m_area->setHighlightedMonth(m_model.highlightedMonth());
        updateMonthDetail();
        if (!m_model.highlightedMonth().isEmpty()) {
            scrollToMonthDetail();
        }
    });
    card->body()->addWidget(m_area);
    layout->addWidget(card);

    m_monthCard = new Card(QStringLiteral("monthDetailCard"), QString(), tab);
    m_monthTitle = m_monthCard->titleLabel();
    m_monthTitle->setObjectName(QStringLiteral("monthDetailTitle"));
    m_monthSummary = textLabel(QString(), m_monthCard, 13, false, p.mutedForeground);
    m_monthSummary->setObjectName(QStringLiteral("monthDetailSummary"));
    m_monthCard->titleRow()->insertWidget(1, m_monthSummary, 0, Qt::AlignBottom);
    auto* clear = clearButton(QStringLiteral("clearMonth"), m_monthCard);
    m_monthCard->titleRow()->addWidget(clear);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_model.clearHighlightedMonth();
        // Clearing the month empties the chart's highlight too, and updateMonthDetail then hides
        // the card and empties its table.
        m_area->setHighlightedMonth(QString());
        updateMonthDetail();
    });

    m_monthTable = new SortableTable(m_monthCard);
    m_monthTable->setObjectName(QStringLiteral("monthTable"));
    m_monthTable->setRowBatch(kLongTableRowBatch);
    m_monthTable->setEmptyMessage(QStringLiteral("No transactions for this month"));
    // Every column and renderer reads rows through m_monthLines, which updateMonthDetail replaces
    // together with the row count.
    const auto at = [this](int row) -> const core::Transaction& { return m_monthLines.at(row); };
    m_monthTable->setColumns({
        {QStringLiteral("date"),
         QStringLiteral("Date"),
         true,
         [at](int a, int b) { return compareNumbers(double(at(a).date()), double(at(b).date())); },
         false,
         {},
         0},
        {QStringLiteral("description"),
         QStringLiteral("Description"),
         true,
         [at](int a, int b) { return analysis::compareText(at(a).description(), at(b).description()); },
         false,
         {},
         3},
        {QStringLiteral("category"),
         QStringLiteral("Category"),
         true,
         [at](int a, int b) { return analysis::compareText(at(a).category(), at(b).category()); },
         false,
         {},
         1},
        {QStringLiteral("amount"),
         QStringLiteral("Amount"),
         true,
         [at](int a, int b) { return compareNumbers(at(a).amount(), at(b).amount()); },
         true,
         {},
         1},
    });
    m_monthTable->setDefaultSort(QStringLiteral("date"), QStringLiteral("desc"));
    m_monthTable->setRowKey([this](int row) { return m_monthLines.at(row).id(); });
    m_monthTable->setRowRenderer([this](int row) { return monthDetailRow(row); });
    m_monthCard->body()->addWidget(m_monthTable);
    m_monthCard->hide();
    layout->addWidget(m_monthCard);
    return tab;
}

QList<QWidget*> Dashboard::monthDetailRow(int row)
{
    const core::Transaction& t = m_monthLines.at(row);
    const BasePalette& p = basePalette();
    return {
        textLabel(analysis::formatDate(t.date()), nullptr),
        descriptionCell(t, nullptr),
        textLabel(analysis::categoryKey(t), nullptr, 14, false, t.category().isEmpty() ? p.mutedForeground : QColor()),
        amountLabel(t.amount(), nullptr),
    };
}

void Dashboard::setTab(Tab tab)
{
    m_tab = tab;
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons.at(i)->setChecked(i == static_cast<int>(tab));
    }
    // Only the other tabs are hidden here; the chosen tab is shown after updateTab has drawn it.
    for (int i = 0; i < m_tabPages.size(); ++i) {
        if (i != static_cast<int>(tab)) {
            m_tabPages.at(i)->hide();
        }
    }
    // Drawn before it is shown: a widget shown inside a visible one lays out its parents again at
    // once, so a table filled while visible would be laid out again for every cell it gets.
    updateTab();
    // While the page is built in passes the chosen tab may not exist yet, and addTab shows it when
    // it is made.
    if (static_cast<int>(tab) < m_tabPages.size()) {
        m_tabPages.at(static_cast<int>(tab))->show();
    }
}

void Dashboard::setYearFilter(const QString& year)
{
    // Each setter reports whether the filter changed, so an unchanged value redraws nothing.
    if (m_model.setYear(year)) {
        afterFilterChange();
    }
}

void Dashboard::setMonthFilter(const QString& month)
{
    if (m_model.setMonth(month)) {
        afterFilterChange();
    }
}

void Dashboard::setCategoryFilter(const QString& category)
{
    if (m_model.setCategory(category)) {
        afterFilterChange();
    }
}

void Dashboard::setInstitutionFilter(const QString& institution)
{
    if (m_model.setInstitution(institution)) {
        afterFilterChange();
    }
}

void Dashboard::setSearchText(const QString& text)
{
    // The field is set with its signals blocked, so its own handler does not set the search a
    // second time.
    if (m_search && m_search->text() != text) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(text);
    }
    if (m_model.setSearch(text)) {
        afterFilterChange();
    }
}

void Dashboard::setIncludePayments(bool on)
{
    // The switch is set with its signals blocked, so its toggled handler does not call back in
    // here.
    if (m_payments && m_payments->isChecked() != on) {
        const QSignalBlocker blocker(m_payments);
        m_payments->setChecked(on);
    }
    if (m_model.setIncludePayments(on)) {
        afterFilterChange();
    }
}

void Dashboard::clearFilters()
{
    if (m_model.clearFilters()) {
        afterFilterChange();
    }
}

void Dashboard::filterToCategory(const QString& category)
{
    setCategoryFilter(category);
    // The notification is sent even when the category was already the filter.
    m_context.notifications.success(analysis::filteredToMessage(category));
}

void Dashboard::afterFilterChange()
{
    // Every tab shows filtered figures, so all are marked dirty; only the open one is redrawn now.
    m_tabDirty.fill(true);
    updateAll();
}

void Dashboard::updateAll()
{
    if (!m_built || m_factsPending) {
        return;
    }
    m_headerText->setText(m_model.headerText());
    updateFigureCards();
    updateFilterBar();
    updateTab();
}

void Dashboard::updateFigureCards()
{
    m_totalValue->setText(analysis::formatCurrency(m_model.total()));
    m_perMonthValue->setText(analysis::formatCurrency(m_model.averagePerMonth()));
    m_perTransactionValue->setText(analysis::formatCurrency(m_model.averageTransaction()));
}

void Dashboard::paintFigureBadges()
{
    // The badges take the primary colour and chart colours 1 and 2, and value() gives a default
    // colour when the theme has fewer.
    const QList<QColor> colors = {basePalette().primary, m_context.theme.chartColors().value(1),
                                  m_context.theme.chartColors().value(2)};
    // Before buildFigureCards there are no badges, so a theme change then paints nothing.
    for (int i = 0; i < m_figureBadges.size(); ++i) {
        QLabel* badge = m_figureBadges.at(i);
        QColor tint = colors.at(i);
        tint.setAlphaF(0.12f);
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(tint.name(QColor::HexArgb)));
        badge->setPixmap(iconPixmap(badge->property("icon").toString(), colors.at(i), 22, devicePixelRatioF()));
    }
}

void Dashboard::updateFilterBar()
{
    const analysis::DashboardFilters& f = m_model.filters();
    const QStringList& years = m_model.yearOptions();
    fillBox(m_yearBox, QStringLiteral("All Years"), years, years, f.year);

    const QStringList months = m_model.monthOptions();
    QStringList monthLabels;
    for (const QString& key : months) {
        monthLabels.append(analysis::formatMonthKey(key));
    }
    fillBox(m_monthBox, QStringLiteral("All Months"), months, monthLabels, f.month);
    // The month box is usable only once a specific year is chosen.
    m_monthBox->setEnabled(f.year != analysis::kAllFilter);

    const QStringList& categories = m_model.categoryOptions();
    fillBox(m_categoryBox, QStringLiteral("All Categories"), categories, categories, f.category);
    const QStringList& institutions = m_model.institutionOptions();
    fillBox(m_institutionBox, QStringLiteral("All Institutions"), institutions, institutions, f.institution);
    // The institution box is hidden when the list names no institution.
    m_institutionBox->setVisible(!institutions.isEmpty());

    {
        const QSignalBlocker blocker(m_payments);
        // Blocked so the toggled signal does not call setIncludePayments again.
        m_payments->setChecked(f.includePayments);
    }
    // The text is set only when it differs, so typing in the field keeps its cursor.
    if (m_search->text() != f.search) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(f.search);
    }
    // The Clear button shows only while anyCleared() holds.
    m_clear->setVisible(f.anyCleared());
}

void Dashboard::updateTab()
{
    // While a list's facts are made elsewhere the page shows its loading state; the tab stays to
    // be drawn when they arrive, rather than making them here and holding the window meanwhile.
    if (!m_built || m_factsPending) {
        return;
    }
    const int index = static_cast<int>(m_tab);
    // A clean tab keeps what it shows, so switching back to it costs nothing.
    if (!m_tabDirty.at(index)) {
        return;
    }
    m_tabDirty[index] = false;
    switch (m_tab) {
    case Tab::Overview:
        updateOverview();
        break;
    case Tab::Categories:
        updateCategoriesTab();
        break;
    case Tab::Timeline:
        updateTimeline();
        break;
    case Tab::Transactions:
        updateTransactions();
        break;
    }
}

void Dashboard::updateOverview()
{
    const QList<analysis::CategoryTotal>& rows = m_model.categoryRows();
    m_donut->setRows(rows);

    // The top list is rebuilt whole: six rows at most.
    while (QLayoutItem* item = m_topRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const BasePalette& p = basePalette();
    // Six rows at most: with 9 categories only the first 6 rows are listed.
    const qsizetype shown = std::min<qsizetype>(rows.size(), 6);
    for (qsizetype k = 0; k < shown; ++k) {
        const analysis::CategoryTotal& row = rows.at(k);
        auto* entry = new QWidget(m_topList);
        entry->setObjectName(QStringLiteral("topCategory"));
        entry->setProperty("category", row.category);
        auto* layout = new QVBoxLayout(entry);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* line = new QHBoxLayout;
        // A tool button: it takes presses anywhere on its text, whatever its style sheet leaves of its bevel.
        auto* name = new QToolButton(entry);
        setLiteralText(name, row.category);
        name->setObjectName(QStringLiteral("topCategoryButton"));
        name->setCursor(Qt::PointingHandCursor);
        name->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border: none; font-weight: 600; color: %1; }"
                                           "QToolButton:hover { background: transparent; color: %2; }")
                                .arg(p.cardForeground.name(), p.primary.name()));
        const QString category = row.category;
        connect(name, &QToolButton::clicked, this, [this, category] {
            setTab(Tab::Overview);
            filterToCategory(category);
        });
        line->addWidget(name);
        line->addWidget(openCategoryButton(category, m_context.navigation, entry));
        line->addStretch(1);
        line->addWidget(textLabel(analysis::formatCurrency(row.total), entry, 14, true));
        layout->addLayout(line);
        const QList<QColor>& palette = m_context.theme.chartColors();
        // The track colours cycle through the chart colours by rank; with 5 colours the sixth row
        // takes the first colour again.
        layout->addWidget(new ShareTrack(row.percentage, palette.value(int(k % palette.size())), entry));
        layout->addWidget(
            textLabel(QStringLiteral("%1 transactions · %2%").arg(row.count).arg(analysis::oneDecimal(row.percentage)),
                      entry, 12, false, p.mutedForeground));
        m_topRows->addWidget(entry);
    }
    m_topList->setVisible(shown > 0);
    m_topEmpty->setVisible(shown == 0);

    const bool offers = m_model.offersChartYears();
    if (offers) {
        const QStringList& years = m_model.yearOptions();
        // The year box is rebuilt each time, with "Latest year" and "All years" ahead of the
        // list's years.
        QStringList values{analysis::kRecentChartYear, analysis::kAllFilter};
        QStringList labels{QStringLiteral("Latest year"), QStringLiteral("All years")};
        values += years;
        labels += years;
        const QSignalBlocker blocker(m_chartYearBox);
        m_chartYearBox->clear();
        for (qsizetype i = 0; i < values.size(); ++i) {
            m_chartYearBox->addItem(labels.at(i), values.at(i));
        }
        // A choice that is no longer offered falls back to the first entry, "Latest year".
        m_chartYearBox->setCurrentIndex(std::max(0, m_chartYearBox->findData(m_model.chartYearChoice())));
    }
    m_chartYearBox->setVisible(offers);
    m_stacked->setData(m_model.stackedChartData());
}

void Dashboard::updateCategoriesTab()
{
    m_bars->setRows(m_model.categoryRows());
}

void Dashboard::updateTimeline()
{
    m_area->setData(m_model.monthRows());
    m_area->setHighlightedMonth(m_model.highlightedMonth());
    updateMonthDetail();
}

void Dashboard::updateMonthDetail()
{
    const QString& month = m_model.highlightedMonth();
    m_monthCard->setVisible(!month.isEmpty());
    if (month != m_monthTableMonth) {
        // Another month, or none: the table opens newest first again. A filter change keeps the
        // month, and with it the sort the user chose.
        m_monthTableMonth = month;
        m_monthTable->restoreDefaultSort();
    }
    // With no month the table is emptied and its lines dropped.
    if (month.isEmpty()) {
        m_monthLines.clear();
        m_monthTable->setRowCount(0);
        return;
    }
    m_monthTitle->setText(analysis::formatMonthKey(month));
    m_monthSummary->setText(m_model.highlightedMonthSummary());
    // The lines are replaced before setRowCount, so the renderer and the sorters read the new
    // month.
    m_monthLines = m_model.highlightedMonthLines();
    m_monthTable->setRowCount(int(m_monthLines.size()));
}

void Dashboard::scrollToMonthDetail()
{
    // Wait for the card's layout, then move smoothly by the least amount that shows it whole.
    QTimer::singleShot(0, this, [this] {
        if (m_monthCard->isVisible()) {
            scrollIntoView(m_monthCard, m_monthCard->rect(), true);
        }
    });
}

void Dashboard::scrollIntoView(QWidget* widget, const QRect& rect, bool animated)
{
    QScrollArea* scroll = nullptr;
    // Looks for the nearest scroll area among the page's ancestors; without one nothing moves.
    for (QWidget* w = parentWidget(); w && !scroll; w = w->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(w);
    }
    if (!scroll || !scroll->widget()) {
        return;
    }
    // The least movement that shows `rect` whole, or its top when it is taller than the view.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int viewport = scroll->viewport()->height();
    // The rectangle is mapped into the scrolled widget's coordinates, which are the scroll bar's
    // units.
    const int top = widget->mapTo(scroll->widget(), rect.topLeft()).y();
    const int bottom = top + rect.height();
    int target = bar->value();
    // With a 600 px view at value 1000 and a card 400 px tall at top 1500: its bottom at 1900 is
    // past 1600, so the target is 1300, and the card ends flush with the bottom edge. At 800 px
    // tall, the top test below brings the target back to 1500.
    if (bottom > target + viewport) {
        target = bottom - viewport;
    }
    if (top < target) {
        target = top;
    }
    // The target is kept within the bar's range, so a card near the end scrolls only as far as the
    // bar allows.
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == bar->value()) {
        return;
    }
    if (!animated) {
        bar->setValue(target);
        return;
    }
    // The animation is parented to the scroll bar and deletes itself when it stops.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ui
