#pragma once

#include "analysis/DashboardModel.h"
#include "ui/pages/Page.h"
#include "ui/pages/dashboard/DashboardMenu.h"
#include "ui/pages/dashboard/DashboardMenuActions.h"

#include <QPointer>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace categorization {
class RulesRetrainer;
}

namespace ui {

class AutoCategorizeCard;
class AutoCategorizeDialog;
class AutoCategorizeRun;
class Card;
class CategoryBarChart;
class CategoryDonutChart;
class MonthlyStackedChart;
class SortableTable;
class SpendingAreaChart;
class StyledDialog;
class ToggleSwitch;

// The main working page over the committed list: a summary line, three figure cards, filters and
// four tabs (overview, category breakdown, timeline, transactions). Everything it shows comes from
// a DashboardModel; the widgets draw that model and forward presses to it.
class Dashboard final : public Page
{
    Q_OBJECT
public:
    enum class Tab { Overview, Categories, Timeline, Transactions };

    Dashboard(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~Dashboard() override;

    void refresh() override;
    // Opens the Transactions tab, whose search field takes the focus.
    bool focusSearch() override;

    const analysis::DashboardModel& model() const { return m_model; }
    // True while the figures of a long list are being made elsewhere and the page shows its loading
    // state, and while an edit of a long list waits to be drawn.
    bool isPreparing() const { return m_factsPending || m_drawPending; }
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // The filters, as their controls set them.
    void setYearFilter(const QString& year);
    void setMonthFilter(const QString& month);
    void setCategoryFilter(const QString& category);
    void setInstitutionFilter(const QString& institution);
    void setSearchText(const QString& text);
    void setIncludePayments(bool on);
    void clearFilters();
    // A category chosen from a chart or the top list: filter to it and say so.
    void filterToCategory(const QString& category);

    StyledDialog* openMergeDialog();
    StyledDialog* openDeleteDialog();
    // The "Advanced" menu and the confirmation of its "Reset All Data".
    DashboardMenu* advancedMenu() const { return m_menu; }
    StyledDialog* openResetDialog();
    void runMenuEntry(DashboardMenu::Entry entry);
    // "Retrain AI Model" on the committed list, when the interface offers a retraining.
    void retrainAiModel();
    // Replaces the system's file dialogs of the menu's actions; empty ones restore them. For tests.
    static void setFileDialogs(FileDialogs dialogs);

    // "Run Auto-Categorization"; the results dialog opens when it ends.
    void runAutoCategorization();
    const AutoCategorizeRun* autoCategorizeRun() const { return m_autoRun; }
    AutoCategorizeDialog* autoCategorizeDialog() const;
    // Redraws the auto-categorisation card, e.g. when a retraining starts or ends.
    void updateAutoCategorizeCard();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes the page's widgets: all at once, or the next part of them (false once all are made).
    // A long list's facts take a worker half a second, and the page is made a part per pass of the
    // event loop meanwhile: made at once it holds the window ~40 ms.
    void build();
    bool buildNextPart();
    void buildInPasses();
    QWidget* buildHeader();
    DashboardMenu* buildMenu(QWidget* parent);
    void updateRetrainEntry();
    QWidget* buildFigureCards();
    QWidget* buildAutoCategorizeCard();
    void openAutoCategorizeDialog();
    QWidget* buildFilterBar();
    QWidget* buildTabStrip();
    QWidget* buildOverviewTab();
    QWidget* buildCategoriesTab();
    QWidget* buildTimelineTab();
    QWidget* buildTransactionsTab();

    // Draws what the model's current state changes: the header, the cards, the filter bar and the
    // open tab; the other tabs are drawn when they are opened.
    void updateAll();
    // Draws a list whose facts are made, and the parts that depend on the list.
    void showList();
    void showListSoon();
    void prepareFactsOffGuiThread();
    void updateFilterBar();
    void updateFigureCards();
    void paintFigureBadges(); // in the theme's colours
    void updateTab();
    void updateOverview();
    void updateCategoriesTab();
    void updateTimeline();
    void updateMonthDetail();
    void updateTransactions();
    void updateSelectionTools();
    void afterFilterChange();
    void scrollToMonthDetail();
    // Scrolls the page's scroll area by the least amount that shows `rect` of `widget`.
    void scrollIntoView(QWidget* widget, const QRect& rect, bool animated);
    // After a page change: the table's header and first row come into view.
    void revealTableTop();
    QList<QWidget*> transactionRow(int row);
    bool updateTransactionRow(int row, const QList<QWidget*>& cells);
    QList<QWidget*> monthDetailRow(int row);

    analysis::DashboardModel m_model;
    Tab m_tab = Tab::Overview;
    bool m_built = false;
    int m_builtParts = 0;
    QWidget* m_content = nullptr; // the page below the loading state, while it is made
    bool m_updating = false;
    QList<bool> m_tabDirty;
    core::TransactionList m_pageRows;
    QStringList m_editorCategories; // what the category editors of the table offer
    core::TransactionList m_monthLines;
    QString m_monthTableMonth; // the month the detail table was last given

    QStackedWidget* m_states = nullptr; // loading, content
    QLabel* m_headerText = nullptr;
    QGridLayout* m_figureGrid = nullptr;
    bool m_narrow = false; // figure cards one under another
    QList<QWidget*> m_figureCards;
    QLabel* m_totalValue = nullptr;
    QLabel* m_perMonthValue = nullptr;
    QLabel* m_perTransactionValue = nullptr;
    QList<QLabel*> m_figureBadges;

    QComboBox* m_yearBox = nullptr;
    QComboBox* m_monthBox = nullptr;
    QComboBox* m_categoryBox = nullptr;
    QComboBox* m_institutionBox = nullptr;
    ToggleSwitch* m_payments = nullptr;
    QPushButton* m_clear = nullptr;

    QList<QPushButton*> m_tabButtons;
    QWidget* m_tabs = nullptr;
    QList<QWidget*> m_tabPages;

    CategoryDonutChart* m_donut = nullptr;
    Card* m_topCard = nullptr;
    QVBoxLayout* m_topRows = nullptr;
    QWidget* m_topList = nullptr;
    QLabel* m_topEmpty = nullptr;
    Card* m_stackedCard = nullptr;
    QComboBox* m_chartYearBox = nullptr;
    MonthlyStackedChart* m_stacked = nullptr;

    CategoryBarChart* m_bars = nullptr;

    SpendingAreaChart* m_area = nullptr;
    Card* m_monthCard = nullptr;
    QLabel* m_monthTitle = nullptr;
    QLabel* m_monthSummary = nullptr;
    SortableTable* m_monthTable = nullptr;

    QLineEdit* m_search = nullptr;
    QWidget* m_selectionTools = nullptr;
    QLabel* m_selectedText = nullptr;
    QPushButton* m_mergeButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    SortableTable* m_table = nullptr;
    QCheckBox* m_pageBox = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_showingText = nullptr;
    QLabel* m_pageText = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_noneFound = nullptr;

    categorization::RulesRetrainer* m_rulesRetrainer = nullptr;
    // The facts of a long list are made on a worker while the page shows its loading state; each
    // request has its number, and only the newest one's result is shown.
    quint64 m_factsRequest = 0;
    bool m_factsPending = false;
    bool m_drawPending = false; // an edit of a long list is drawn in a pass of the event loop of its own
    AutoCategorizeCard* m_autoCard = nullptr;
    AutoCategorizeRun* m_autoRun = nullptr;
    QPointer<AutoCategorizeDialog> m_autoDialog;

    QPointer<StyledDialog> m_mergeDialog;
    QPointer<StyledDialog> m_deleteDialog;

    DashboardMenu* m_menu = nullptr;
    std::unique_ptr<DashboardMenuActions> m_menuActions;
    QPointer<StyledDialog> m_resetDialog;
};

} // namespace ui
