#pragma once

#include "analysis/ChartData.h"
#include "analysis/DashboardModel.h"
#include "analysis/Recurring.h"
#include "core/Transaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace analysis {

// The two filters of the Analytics page; "all" lets every line through.
struct AnalyticsFilters
{
    QString year = kAllFilter;
    QString institution = kAllFilter;
    bool isCleared() const { return year == kAllFilter && institution == kAllFilter; }
    bool operator==(const AnalyticsFilters&) const = default;
};

struct MerchantTotal
{
    QString merchant; // the exact description
    double total = 0;
};

struct CategoryAverage
{
    QString category;
    double avg = 0;
    int count = 0;
};

struct SpendMonth
{
    QString month;     // "2024-03"
    QString monthName; // "Mar 2024"
    double total = 0;
    double change = 0; // percent against the previous month present; 0 for the first
};

struct WeekdayTotal
{
    QString day; // "Sunday" … "Saturday"
    double total = 0;
    double avg = 0; // per spending line of that day
};

struct InstitutionTotal
{
    QString institution; // "Other" for lines without one
    double total = 0;
};

struct RecurringSummary
{
    qsizetype count = 0;
    double projectedMonthly = 0;
    double projectedAnnual = 0;
    double totalRealSpend = 0;
};

enum class InsightKind { VsAverage, CategoryChange, TopMerchant, PeakDay, PriceIncreases, LargestTransaction };
// "vsAverage", "categoryChange", "topMerchant", "peakDay", "priceIncreases", "largestTransaction"
QString insightKindName(InsightKind kind);

// The colour of an insight card's border and symbol.
enum class InsightTone { Red, Green, Amber, Primary, PrimarySoft, Destructive, Muted };

// One insight card, its texts uncut.
struct Insight
{
    InsightKind kind;
    InsightTone tone;
    QString icon;
    QString label;
    QString value;
    QString detail;
    QString note;
};

// What the page works from, made once per committed list: the lines without payments and
// transfers, each line's local calendar facts, and the filters' options.
struct AnalyticsBase
{
    core::TransactionList lines;
    std::vector<int> year;
    std::vector<qint8> month;   // 1..12
    std::vector<qint8> weekday; // 0 = Sunday
    // Small numbers standing for each line's description, category key and institution, so that
    // totals over a filter add into arrays instead of hashing texts.
    std::vector<int> description;
    std::vector<int> category;
    std::vector<int> institution;
    QStringList descriptions;
    QStringList categories;
    QStringList institutions;       // as written; empty included
    QStringList yearOptions;        // newest first
    QStringList institutionOptions; // non-empty, by character code
    MerchantKeys merchantKeys;      // of `descriptions`
};

AnalyticsBase makeAnalyticsBase(const core::TransactionList& committed);

// Everything the page shows for one choice of filters.
struct AnalyticsFigures
{
    AnalyticsFilters filters;
    core::TransactionList filtered;
    double totalSpend = 0;
    QList<MerchantTotal> merchantTotals;     // the first 15
    QList<CategoryAverage> categoryAverages; // the first 10
    QList<SpendMonth> monthRows;
    QList<int> yearList; // oldest first
    QList<YoYRow> yearOverYear;
    QList<WeekdayTotal> weekdayRows;         // Sunday first
    QList<InstitutionTotal> institutionRows; // the first 10
    std::optional<core::Transaction> largestLine;
    QList<RecurringCharge> recurring;
    RecurringSummary recurringSummary;
    QList<Insight> insights; // in the page's order; none for an empty filtered list
};

AnalyticsFigures computeAnalyticsFigures(const AnalyticsBase& base, const AnalyticsFilters& filters);

// "↑ 12.3% vs prev month", "↓ 4.0% vs prev month"; empty when the change is 0.
QString monthChangeText(double change);

// The frequency groups of the subscription tables.
struct SubscriptionGroup
{
    Frequency frequency;
    QString title;            // "Monthly"
    QString projectionHeader; // "Proj. Monthly"
    QList<int> records;       // positions in the records, in detection order
};

// Groups in the order monthly, annual, weekly, bi-weekly, irregular; groups without records left out.
QList<SubscriptionGroup> subscriptionGroups(const QList<RecurringCharge>& records);
// What the projection column shows: the yearly projection for an irregular charge, the charge itself
// (the cost of one period) otherwise.
double projectionCell(const RecurringCharge& record);
// "Was $9.99 → now $12.49" and "+25.0% increase", for the price badge's hover text.
QString priceRiseText(const RecurringCharge& record);
QString priceRisePercentText(const RecurringCharge& record);

// A job that works out the page's figures away from the GUI thread: the base of the list when it
// is not made yet, then the figures of the filters.
struct AnalyticsJob
{
    core::TransactionList committed;
    std::shared_ptr<const AnalyticsBase> base; // null: make it from `committed`
    AnalyticsFilters filters;
    quint64 listGeneration = 0;
    quint64 generation = 0;
};

struct AnalyticsResult
{
    std::shared_ptr<const AnalyticsBase> base;
    std::shared_ptr<const AnalyticsFigures> figures;
    quint64 listGeneration = 0;
    quint64 generation = 0;
};

AnalyticsResult runAnalyticsJob(const AnalyticsJob& job);

// The Analytics page without widgets: the committed list, the two filters, the figures made from
// them (only when one of them changes; the figures of the last few filters of the same list are
// kept) and the sort of each subscription table.
class AnalyticsModel final
{
public:
    AnalyticsModel() = default;
    ~AnalyticsModel();
    AnalyticsModel(const AnalyticsModel&) = delete;
    AnalyticsModel& operator=(const AnalyticsModel&) = delete;

    // Returns whether the list differs from the one held.
    bool setTransactions(const core::TransactionList& committed);
    const core::TransactionList& transactions() const { return m_committed; }

    const AnalyticsFilters& filters() const { return m_filters; }
    bool setYear(const QString& year);
    bool setInstitution(const QString& institution);
    bool clearFilters();

    // The figures of the current list and filters, worked out here when they are not at hand.
    const AnalyticsBase& base();
    const AnalyticsFigures& figures();
    // Whether figures() is at hand without working anything out.
    bool isReady() const;

    // Working the figures out elsewhere: a job for the current inputs, and taking its result.
    // adopt() keeps what still fits the inputs (the base when only a filter changed since) and
    // returns whether the figures are now ready.
    AnalyticsJob job() const;
    bool adopt(const AnalyticsResult& result);

    // Option lists and the filter row; they need the base.
    const QStringList& yearOptions();
    const QStringList& institutionOptions();
    bool showsYearFilter();
    bool showsInstitutionFilter();
    bool showsFilterRow();
    bool showsClearFilters() const { return !m_filters.isCleared(); }

    // Subscription tables: each keeps its own sort, "realSpend" descending to start. A press on the
    // current column flips it; a press on another sortable column sorts by it descending.
    TableSort groupSort(Frequency frequency) const;
    void pressGroupHeader(Frequency frequency, const QString& key);
    // The group's record positions in the order shown.
    QList<int> sortedGroupRows(const SubscriptionGroup& group);

private:
    // Takes the figures of the current filters from the recent ones when they are there.
    void invalidateFigures();
    void remember(std::shared_ptr<const AnalyticsFigures> figures);
    // Lets go of the base and the figures on a worker: freeing those of a million lines holds the
    // calling thread ~40 ms.
    void releaseFiguresAside();

    core::TransactionList m_committed;
    AnalyticsFilters m_filters;
    quint64 m_listGeneration = 1;
    quint64 m_generation = 1;
    std::shared_ptr<const AnalyticsBase> m_base;
    std::shared_ptr<const AnalyticsFigures> m_figures;
    std::vector<std::shared_ptr<const AnalyticsFigures>> m_recentFigures; // newest first, this list's only
    QHash<int, TableSort> m_groupSorts;
};

} // namespace analysis
