#pragma once

#include "analysis/Aggregation.h"
#include "analysis/ChartData.h"
#include "core/Transaction.h"

#include <QCollator>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace analysis {

// The value of a filter that lets every line through.
inline const QString kAllFilter = QStringLiteral("all");

struct DashboardFilters
{
    QString year = kAllFilter;        // "all" or a four-digit year
    QString month = kAllFilter;       // "all" or a month key
    QString category = kAllFilter;    // "all" or a category key
    QString institution = kAllFilter; // "all" or an institution
    QString search;
    bool includePayments = false;

    // True when "Clear" has something to clear (the Payments switch is not its business).
    bool anyCleared() const;
    bool operator==(const DashboardFilters&) const = default;
};

enum class DashboardSortColumn { Date, Amount, Description };
enum class SortDirection { Asc, Desc };

inline constexpr qsizetype kDashboardPageSize = 50;

// Chart year choices besides a year of their own.
inline const QString kRecentChartYear = QStringLiteral("recent");

// Everything the Dashboard shows, derived from the committed list and the page's own state, without
// any widget. Derived values are computed when first asked for and kept until an input changes, so
// that a page asks only for what its open tab draws.
class DashboardModel final
{
    struct LineFacts;

public:
    DashboardModel();
    ~DashboardModel();
    DashboardModel(const DashboardModel&) = delete;
    DashboardModel& operator=(const DashboardModel&) = delete;

    // The committed list. Selected ids that no longer exist leave the selection; the page number is
    // brought back within range.
    void setTransactions(const core::TransactionList& transactions);
    const core::TransactionList& transactions() const { return m_all; }

    // The per-line facts every figure starts from. They are made when first needed; for a long
    // list they can be made beforehand on any thread and handed over, so that the GUI thread
    // does not wait on them.
    class PreparedFacts
    {
    public:
        PreparedFacts();
        PreparedFacts(PreparedFacts&&) noexcept;
        PreparedFacts& operator=(PreparedFacts&&) noexcept;
        ~PreparedFacts();

    private:
        friend class DashboardModel;
        core::TransactionList m_list;
        std::unique_ptr<LineFacts> m_facts;
    };
    static PreparedFacts prepareFacts(const core::TransactionList& transactions);
    // Takes facts prepared for the list held now. Facts of another list, or facts when the model
    // has its own already, are left unused (false).
    bool adoptFacts(PreparedFacts&& prepared);
    bool hasFacts() const;
    // Works out the figures of the filtered lines (and, with `charts`, the overview's chart data)
    // now, so that drawing them later costs no pass over a long list.
    void prepareFigures(bool charts) const;

    // Filters. Each setter returns whether anything changed; a change takes the table back to page 1.
    const DashboardFilters& filters() const { return m_filters; }
    bool setYear(const QString& year); // also drops a month filter that the new year does not hold
    bool setMonth(const QString& month);
    bool setCategory(const QString& category);
    bool setInstitution(const QString& institution);
    bool setSearch(const QString& search);
    bool setIncludePayments(bool on);
    // Year, month, category, institution and search back to nothing.
    bool clearFilters();

    // Option lists, from the whole committed list.
    const QStringList& yearOptions() const;        // newest first
    QStringList monthOptions() const;              // the year filter's months, oldest first
    const QStringList& categoryOptions() const;    // by character code
    const QStringList& institutionOptions() const; // non-empty, by character code

    // How many committed lines each category key has, in no particular order; keys of no line may
    // be there with 0.
    QList<std::pair<QString, qsizetype>> linesPerCategory() const;

    // The filtered list and what is drawn from it.
    const core::TransactionList& filtered() const;
    qsizetype filteredCount() const;
    const QList<CategoryTotal>& categoryRows() const;
    const QList<MonthlyTotal>& monthRows() const;
    double total() const;
    std::optional<DateRange> range() const;
    double averagePerMonth() const;
    double averageTransaction() const;
    // "12 of 40 transactions · Jan 5, 2024 - Mar 1, 2024"
    QString headerText() const;

    // The stacked chart's year.
    const QString& chartYearChoice() const { return m_chartYearChoice; }
    void setChartYearChoice(const QString& choice); // "recent", "all" or a year
    // The year the stacked chart is restricted to; none for no restriction.
    std::optional<int> chartYear() const;
    core::TransactionList chartTransactions() const;
    // The stacked chart's bars over chartTransactions(), as shapeMonthlyStacked makes them.
    const StackedChartData& stackedChartData() const;
    // Whether the card offers the chart year list.
    bool offersChartYears() const;

    // The timeline's highlighted month: a press on it clears it, a press on another month takes it.
    const QString& highlightedMonth() const { return m_highlightedMonth; }
    void pressMonth(const QString& monthKey);
    void clearHighlightedMonth();
    core::TransactionList highlightedMonthLines() const; // filtered-list order
    QString highlightedMonthSummary() const;             // "3 transactions · $42.10 spent"

    // The table.
    DashboardSortColumn sortColumn() const { return m_sortColumn; }
    SortDirection sortDirection() const { return m_sortDirection; }
    void setSort(DashboardSortColumn column, SortDirection direction);
    // A press on a sortable header: "desc" when that column is sorted "asc", "asc" otherwise.
    void pressSortHeader(DashboardSortColumn column);
    qsizetype page() const;
    qsizetype pageCount() const;
    void setPage(qsizetype page);
    core::TransactionList pageRows() const;
    bool showsFooter() const;
    QString showingText() const; // "Showing 101–120 of 120"
    QString pageText() const;    // "Page 3 of 3"

    // The selection: ids, kept across filters, sorting and pages.
    const QSet<QString>& selection() const { return m_selection; }
    void toggleSelected(const QString& id);
    void clearSelection();
    bool pageAllSelected() const;
    void setPageSelected(bool selected);
    QString selectedText() const; // "3 selected"
    QString deleteButtonText() const;

    // Merge: the selected lines that pass the filters, in filtered-list order, and the first of them
    // as the line kept unless the user picks another.
    core::TransactionList mergeCandidates() const;
    QString defaultKeepId() const;
    QString mergeButtonText() const;
    // The committed list without the selected lines but `keepId`; and the message saying so.
    core::TransactionList listAfterMerge(const QString& keepId) const;
    QString mergedMessage() const;

    QString deleteTitle() const;
    core::TransactionList listAfterDelete() const;
    QString deletedMessage() const;

private:
    void invalidateFiltered();
    void resetPage();
    const LineFacts& facts() const;
    // Positions in the committed list of the lines on the page shown, in the table's order.
    const std::vector<qsizetype>& pageLines() const;
    void computeFiltered() const;
    static void fillFacts(LineFacts& facts, const core::TransactionList& transactions);
    static void prepareSearch(LineFacts& facts, const core::TransactionList& transactions);
    static void clearSearch(LineFacts& facts);
    static void takeSearch(LineFacts& facts, LineFacts&& made);
    // Brings the facts of the list held up to `next`, when it is the same list with a few lines
    // changed; returns false when they are to be made afresh.
    bool patchFacts(const core::TransactionList& next);

    core::TransactionList m_all;
    DashboardFilters m_filters;
    QString m_chartYearChoice = kRecentChartYear;
    QString m_highlightedMonth;
    DashboardSortColumn m_sortColumn = DashboardSortColumn::Date;
    SortDirection m_sortDirection = SortDirection::Desc;
    qsizetype m_page = 1;
    QSet<QString> m_selection;

    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

// "Filtered to Groceries"
QString filteredToMessage(const QString& category);

// Text order as a person expects it, the same on every machine.
QCollator textCollator();
int compareText(const QString& a, const QString& b);

} // namespace analysis
