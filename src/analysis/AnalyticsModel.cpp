/*
 * Builds the analytics page's figures in two stages. makeAnalyticsBase drops payments and
 * transfers from the committed list and stores, per kept line, its local year, month and weekday
 * and small interned numbers for its description, category and institution.
 * computeAnalyticsFigures then applies the year and institution filters in one pass over those
 * arrays, filling the ranked tables, month and year-over-year rows, recurring charges and insight
 * cards. AnalyticsModel holds the list, filters, base and figures, built lazily or adopted from
 * runAnalyticsJob results. A list change bumps one generation and a filter change another, so
 * adopt refuses results made for older state, and figures for recent filters are reused.
 */
#include "analysis/AnalyticsModel.h"

#include "analysis/Aggregation.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "core/WorkerPool.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace analysis {

namespace {

// The ranked tables are cut to these many rows after sorting.
constexpr qsizetype kMerchantRows = 15;
constexpr qsizetype kCategoryRows = 10;
constexpr qsizetype kInstitutionRows = 10;

// Weekday spend is indexed by the stored weekday value and labelled from this table at the same
// index, so weekday 0 is shown as Sunday.
const std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The small number standing for `text` in `names`, adding it on first sight.
int internText(const QString& text, QHash<QString, int>& index, QStringList& names)
{
    // Numbers are given in first-seen order: "A", "B", "A" give 0, 1, 0. Each number indexes
    // `names`.
    auto it = index.constFind(text);
    if (it == index.constEnd()) {
        it = index.insert(text, int(names.size()));
        names.append(text);
    }
    return *it;
}

// "+6.0%" for a rise, "-4.2%" for a fall.
QString signedPercent(double pct)
{
    // Only rises get a "+"; a fall keeps the minus sign of the number itself, and zero gets
    // neither.
    return (pct > 0 ? QStringLiteral("+") : QString()) + oneDecimal(pct) + QStringLiteral("%");
}

int compareNumbers(double a, double b)
{
    // A three-way result. Values that are neither less nor greater, NaN included, compare equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Rows of a total per key, largest first with ties in first-seen order, cut to `limit`.
template <typename Row> void rankAndCut(QList<Row>& rows, qsizetype limit, double Row::*by)
{
    // Equal totals keep first-seen order because the sort is stable. The tail past `limit` is then
    // dropped.
    std::stable_sort(rows.begin(), rows.end(), [by](const Row& a, const Row& b) { return a.*by > b.*by; });
    if (rows.size() > limit) {
        rows.resize(limit);
    }
}

// References only, so building the category-change card copies nothing. spending and monthOfLine
// are parallel: entry k of each describes the same line.
struct InsightInputs
{
    const AnalyticsBase& base;
    const std::vector<qsizetype>& spending; // base positions of the filtered spending lines
    const std::vector<int>& monthOfLine;    // year * 12 + month - 1, per spending line
    const AnalyticsFigures& figures;
};

std::optional<Insight> vsAverageInsight(const AnalyticsFigures& f)
{
    const QList<SpendMonth>& months = f.monthRows;
    const qsizetype n = months.size();
    // Four months are needed: the last and the three before it.
    if (n < 4) {
        return std::nullopt;
    }
    const SpendMonth& last = months.back();
    // Totals of 300, 300 and 300 followed by 330 give an average of 300 and a change of +10%,
    // which yields a red card with the above-average note.
    const double avg = (months[n - 4].total + months[n - 3].total + months[n - 2].total) / 3;
    // An average of zero would be a division by zero, so no card is made.
    if (avg == 0) {
        return std::nullopt;
    }
    const double pct = (last.total - avg) / avg * 100;
    Insight card{InsightKind::VsAverage,
                 pct > 0 ? InsightTone::Red : InsightTone::Green,
                 pct > 0 ? QStringLiteral("trending-up") : QStringLiteral("trending-down"),
                 QStringLiteral("vs 3-month avg"),
                 signedPercent(pct),
                 last.monthName + QStringLiteral(": ") + formatCurrency(last.total) + QStringLiteral(" vs avg ") +
                     formatCurrency(avg),
                 {}};
    // Changes within ±5% count as in line with the average.
    if (pct > 5) {
        card.note = QStringLiteral("Spending is running above your recent average — worth reviewing what drove it.");
    } else if (pct < -5) {
        card.note = QStringLiteral("Spending is down from your recent average. Good work.");
    } else {
        card.note = QStringLiteral("Spending is in line with your recent average.");
    }
    return card;
}

std::optional<Insight> categoryChangeInsight(const InsightInputs& in)
{
    const QList<SpendMonth>& months = in.figures.monthRows;
    if (months.size() < 2) {
        return std::nullopt;
    }
    // The month rows hold exactly the month keys of the spending lines, oldest first.
    const auto monthNumber = [](const QString& key) {
        // Parses the row's "YYYY-MM" text back into the same number as monthOfLine: "2024-03"
        // gives 24290.
        return QStringView(key).left(4).toInt() * 12 + QStringView(key).mid(5).toInt() - 1;
    };
    // Month rows exist only for months with spending, so "previous" is the latest earlier month
    // that had any. It is not always the calendar month before.
    const int lastMonth = monthNumber(months.back().month);
    const int previousMonth = monthNumber(months[months.size() - 2].month);
    // Category spend of each of the two months, categories in first-seen order.
    struct Spend
    {
        int category;
        double amount;
    };
    // Only two months' categories are gathered, so short lists with linear lookups suffice.
    QList<Spend> last;
    QList<Spend> previous;
    const auto add = [](QList<Spend>& list, int category, double amount) {
        for (Spend& s : list) {
            if (s.category == category) {
                s.amount += amount;
                return;
            }
        }
        list.append({category, amount});
    };
    for (size_t k = 0; k < in.spending.size(); ++k) {
        const int month = in.monthOfLine[k];
        // Lines from any other month are skipped.
        if (month != lastMonth && month != previousMonth) {
            continue;
        }
        const qsizetype i = in.spending[k];
        add(month == lastMonth ? last : previous, in.base.category[size_t(i)], spendOf(in.base.lines[i]));
    }
    const auto amountIn = [](const QList<Spend>& list, int category) {
        for (const Spend& s : list) {
            if (s.category == category) {
                return s.amount;
            }
        }
        return 0.0;
    };
    struct Candidate
    {
        int category;
        double last;
        double previous;
        double pct;
    };
    std::optional<Candidate> best;
    const auto consider = [&best](int category, double lastAmount, double previousAmount) {
        if (lastAmount == 0 && previousAmount == 0) {
            return;
        }
        // Going from 50 to 80 gives +60%. A category with nothing the month before counts as
        // +100%, and one that dropped to nothing gives -100%.
        const double pct = previousAmount > 0 ? (lastAmount - previousAmount) / previousAmount * 100 : 100;
        // Only a strictly larger swing replaces the best. Ties go to the first considered:
        // last-month categories in first-seen order, then previous-only ones.
        if (!best || std::abs(pct) > std::abs(best->pct)) {
            best = Candidate{category, lastAmount, previousAmount, pct};
        }
    };
    for (const Spend& s : std::as_const(last)) {
        consider(s.category, s.amount, amountIn(previous, s.category));
    }
    // Categories seen only in the previous month are considered with a last-month amount of 0.
    for (const Spend& s : std::as_const(previous)) {
        if (!std::any_of(last.begin(), last.end(), [&s](const Spend& l) { return l.category == s.category; })) {
            consider(s.category, 0, s.amount);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    const QString& name = in.base.categories.at(best->category);
    const bool up = best->pct > 0;
    // A rise gets an amber card and a fall a green one. The stronger note is used only above +20%.
    return Insight{
        InsightKind::CategoryChange,
        up ? InsightTone::Amber : InsightTone::Green,
        up ? QStringLiteral("trending-up") : QStringLiteral("trending-down"),
        (up ? QStringLiteral("Biggest spike") : QStringLiteral("Biggest drop")) + QStringLiteral(" last month"),
        name,
        signedPercent(best->pct) + QStringLiteral(" \u00A0") + formatCurrency(best->previous) + QStringLiteral(" → ") +
            formatCurrency(best->last),
        best->pct > 20 ? name + QStringLiteral(" jumped significantly — one-off or a habit change?")
                       : name + QStringLiteral(" had the largest relative change last month."),
    };
}

std::optional<Insight> topMerchantInsight(const AnalyticsFigures& f)
{
    // `!(x > 0)` rejects zero and NaN totals alike. The first merchant row is the largest after
    // ranking.
    if (f.merchantTotals.isEmpty() || !(f.totalSpend > 0)) {
        return std::nullopt;
    }
    const MerchantTotal& top = f.merchantTotals.front();
    const double pct = top.total / f.totalSpend * 100;
    return Insight{
        InsightKind::TopMerchant,
        InsightTone::Primary,
        QStringLiteral("map-pin"),
        QStringLiteral("Top merchant"),
        top.merchant,
        oneDecimal(pct) + QStringLiteral("% of total · ") + formatCurrency(top.total),
        pct > 15 ? QStringLiteral("High concentration — a single merchant is driving a large share of spend.")
                 : QStringLiteral("Spending is reasonably distributed across merchants."),
    };
}

std::optional<Insight> peakDayInsight(const AnalyticsFigures& f)
{
    const WeekdayTotal* peak = nullptr;
    for (const WeekdayTotal& row : f.weekdayRows) {
        // Only a strictly greater total replaces the peak, so the earliest weekday in table order
        // wins ties. All zeros give no card.
        if (!peak || row.total > peak->total) {
            peak = &row;
        }
    }
    if (!peak || peak->total == 0) {
        return std::nullopt;
    }
    return Insight{
        InsightKind::PeakDay,
        InsightTone::PrimarySoft,
        QStringLiteral("clock"),
        QStringLiteral("Peak spending day"),
        peak->day,
        formatCurrency(peak->total) + QStringLiteral(" total · ") + formatCurrency(peak->avg) +
            QStringLiteral(" avg/transaction"),
        QStringLiteral("You spend the most on ") + peak->day +
            QStringLiteral("s. Good to know if you're trying to reduce impulse purchases."),
    };
}

std::optional<Insight> priceIncreasesInsight(const AnalyticsFigures& f)
{
    qsizetype count = 0;
    double extra = 0;
    QStringList merchants;
    for (const RecurringCharge& r : f.recurring) {
        if (r.priceIncreased) {
            ++count;
            // The extra is the sum, over raised charges, of their current amount minus their first
            // amount.
            extra += r.amount - r.firstAmount;
            merchants.append(r.merchant);
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return Insight{
        InsightKind::PriceIncreases,
        InsightTone::Destructive,
        QStringLiteral("alert-triangle"),
        QStringLiteral("Price increases"),
        QString::number(count) + QStringLiteral(" subscription") + pluralS(count),
        QStringLiteral("+") + formatCurrency(extra) + QStringLiteral("/period extra vs original price"),
        merchants.join(QStringLiteral(", ")) + QStringLiteral(" — check if still worth it at the new price."),
    };
}

std::optional<Insight> largestTransactionInsight(const AnalyticsFigures& f)
{
    if (!f.largestLine) {
        return std::nullopt;
    }
    const core::Transaction& t = *f.largestLine;
    return Insight{
        InsightKind::LargestTransaction,
        InsightTone::Muted,
        QStringLiteral("calendar"),
        QStringLiteral("Largest transaction"),
        formatCurrency(spendOf(t)),
        t.description(),
        formatDate(t.date()) + QStringLiteral(" · ") +
            (t.category().isEmpty() ? QStringLiteral("Uncategorized") : t.category()),
    };
}

} // namespace

// LargestTransaction breaks out to the return after the switch, so every path returns a name.
QString insightKindName(InsightKind kind)
{
    switch (kind) {
    case InsightKind::VsAverage:
        return QStringLiteral("vsAverage");
    case InsightKind::CategoryChange:
        return QStringLiteral("categoryChange");
    case InsightKind::TopMerchant:
        return QStringLiteral("topMerchant");
    case InsightKind::PeakDay:
        return QStringLiteral("peakDay");
    case InsightKind::PriceIncreases:
        return QStringLiteral("priceIncreases");
    case InsightKind::LargestTransaction:
        break;
    }
    return QStringLiteral("largestTransaction");
}

AnalyticsBase makeAnalyticsBase(const core::TransactionList& committed)
{
    AnalyticsBase base;
    // Payments and transfers are removed here, so no filter can bring them back.
    base.lines = excludePaymentsAndTransfers(committed);
    const auto n = static_cast<size_t>(base.lines.size());
    // Each per-line vector runs parallel to base.lines, index for index.
    base.year.reserve(n);
    base.month.reserve(n);
    base.weekday.reserve(n);
    base.description.reserve(n);
    base.category.reserve(n);
    base.institution.reserve(n);
    QHash<QString, int> descriptions;
    QHash<QString, int> categories;
    QHash<QString, int> institutions;
    QSet<int> years;
    for (const core::Transaction& t : std::as_const(base.lines)) {
        // One zone conversion per line, done once here rather than on every filter change.
        const core::LocalDateTime local = core::toLocal(t.date());
        base.year.push_back(local.year);
        base.month.push_back(qint8(local.month));
        base.weekday.push_back(qint8(local.dayOfWeek));
        years.insert(local.year);
        base.description.push_back(internText(t.description(), descriptions, base.descriptions));
        base.category.push_back(internText(categoryKey(t), categories, base.categories));
        base.institution.push_back(internText(t.institution(), institutions, base.institutions));
    }
    // Years are listed newest first: {2023, 2025, 2024} give "2025", "2024", "2023".
    QList<int> yearList(years.begin(), years.end());
    std::sort(yearList.begin(), yearList.end(), std::greater<>());
    for (int year : yearList) {
        base.yearOptions.append(QString::number(year));
    }
    for (const QString& institution : std::as_const(base.institutions)) {
        // An empty institution is never offered as a filter option.
        if (!institution.isEmpty()) {
            base.institutionOptions.append(institution);
        }
    }
    // The sort is by code unit, so "Zeta" comes before "alpha".
    std::sort(base.institutionOptions.begin(), base.institutionOptions.end()); // by UTF-16 code unit
    // Computed once per distinct description rather than once per line.
    base.merchantKeys = merchantKeysOf(base.descriptions);
    return base;
}

AnalyticsFigures computeAnalyticsFigures(const AnalyticsBase& base, const AnalyticsFilters& filters)
{
    AnalyticsFigures f;
    f.filters = filters;

    // The filters as numbers: a year text that no line's year is written as matches nothing.
    const bool anyYear = filters.year == kAllFilter;
    // The year text must be exactly how a year number is written. "2025" matches its lines;
    // "02025" parses to 2025 but is written differently, so it matches nothing, and "abc" fails to
    // parse.
    int wantedYear = 0;
    bool yearPossible = anyYear;
    if (!anyYear) {
        bool ok = false;
        wantedYear = filters.year.toInt(&ok);
        yearPossible = ok && QString::number(wantedYear) == filters.year;
    }
    const bool anyInstitution = filters.institution == kAllFilter;
    // An institution that no line has gives -1, and the loop below is then skipped.
    const int wantedInstitution = anyInstitution ? -1 : int(base.institutions.indexOf(filters.institution));

    const qsizetype n = base.lines.size();
    std::vector<qsizetype> spending;
    std::vector<int> monthOfLine; // per spending line
    // The per-text tables are indexed by the base's interned numbers and sized to the number of
    // distinct texts.
    std::vector<double> merchantSpend(size_t(base.descriptions.size()), 0.0);
    std::vector<int> merchantOrder; // descriptions by first spend
    std::vector<double> categorySpend(size_t(base.categories.size()), 0.0);
    std::vector<int> categoryCount(size_t(base.categories.size()), 0);
    std::vector<int> categoryOrder;
    std::vector<double> institutionSpend(size_t(base.institutions.size()), 0.0);
    std::vector<int> institutionOrder;
    std::array<double, 7> daySpend{};
    std::array<int, 7> dayCount{};
    QHash<int, double> monthSpend; // year * 12 + month - 1
    QHash<int, std::array<double, 12>> yearMonthSpend;
    // -1 means no spending line was seen yet.
    qsizetype largest = -1;
    double largestSpend = 0;

    // With no filter the filtered list is the base's own: shared, not copied line by line.
    const bool everyLine = anyYear && anyInstitution;
    if (everyLine) {
        f.filtered = base.lines;
    }
    // When neither filter can match, the loop is skipped and every figure stays empty.
    if (yearPossible && (anyInstitution || wantedInstitution >= 0)) {
        for (qsizetype i = 0; i < n; ++i) {
            const auto at = size_t(i);
            if ((!anyYear && base.year[at] != wantedYear) ||
                (!anyInstitution && base.institution[at] != wantedInstitution)) {
                continue;
            }
            const core::Transaction& t = base.lines[i];
            if (!everyLine) {
                f.filtered.append(t);
            }
            // A year row is made for every filtered line's year, even one with only income, so the
            // year-over-year table lists that year.
            auto yearRow = yearMonthSpend.find(base.year[at]);
            if (yearRow == yearMonthSpend.end()) {
                yearRow = yearMonthSpend.insert(base.year[at], std::array<double, 12>{});
            }
            // Zero, positive and NaN amounts are not spending: they count in the filtered list but
            // not in the figures.
            if (!(t.amount() < 0)) {
                continue;
            }
            const double spend = -t.amount();
            const int month = base.year[at] * 12 + base.month[at] - 1;
            spending.push_back(i);
            monthOfLine.push_back(month);
            f.totalSpend += spend;

            // A spend is above zero, so a total of zero means a key not seen yet.
            const auto d = size_t(base.description[at]);
            if (merchantSpend[d] == 0) {
                merchantOrder.push_back(int(d));
            }
            merchantSpend[d] += spend;
            const auto c = size_t(base.category[at]);
            // Categories detect first sight by their count, which is raised for spending lines
            // only.
            if (categoryCount[c] == 0) {
                categoryOrder.push_back(int(c));
            }
            categorySpend[c] += spend;
            ++categoryCount[c];
            const auto inst = size_t(base.institution[at]);
            if (institutionSpend[inst] == 0) {
                institutionOrder.push_back(int(inst));
            }
            institutionSpend[inst] += spend;
            daySpend[size_t(base.weekday[at])] += spend;
            ++dayCount[size_t(base.weekday[at])];
            monthSpend[month] += spend;
            (*yearRow)[size_t(base.month[at] - 1)] += spend;
            // A strict comparison keeps the earliest of equally large lines.
            if (spend > largestSpend) {
                largest = i;
                largestSpend = spend;
            }
        }
    }

    // Merchants, category averages and institutions: ranked, ties in first-seen order.
    for (int d : merchantOrder) {
        // Merchant rows are keyed by description text.
        f.merchantTotals.append({base.descriptions.at(d), merchantSpend[size_t(d)]});
    }
    rankAndCut(f.merchantTotals, kMerchantRows, &MerchantTotal::total);
    for (int c : categoryOrder) {
        const auto at = size_t(c);
        // Three lines totalling 90 average 30. The count is at least 1 for every category in
        // categoryOrder.
        f.categoryAverages.append({base.categories.at(c), categorySpend[at] / categoryCount[at], categoryCount[at]});
    }
    rankAndCut(f.categoryAverages, kCategoryRows, &CategoryAverage::avg);
    // Lines without an institution are totalled together as "Other", wherever that name falls.
    {
        QList<InstitutionTotal> rows;
        for (int inst : institutionOrder) {
            const QString& name = base.institutions.at(inst);
            // Empty institutions and any institution literally named "Other" merge into one row.
            const QString label = name.isEmpty() ? QStringLiteral("Other") : name;
            auto same = std::find_if(rows.begin(), rows.end(),
                                     [&label](const InstitutionTotal& r) { return r.institution == label; });
            if (same == rows.end()) {
                rows.append({label, institutionSpend[size_t(inst)]});
            } else {
                same->total += institutionSpend[size_t(inst)];
            }
        }
        f.institutionRows = rows;
        rankAndCut(f.institutionRows, kInstitutionRows, &InstitutionTotal::total);
    }

    for (size_t k = 0; k < kDays.size(); ++k) {
        // A weekday with no spending averages 0 instead of dividing by zero.
        f.weekdayRows.append({QString::fromLatin1(kDays[k]), daySpend[k], daySpend[k] / std::max(dayCount[k], 1)});
    }

    QList<int> months = monthSpend.keys();
    std::sort(months.begin(), months.end());
    for (int month : months) {
        SpendMonth row;
        // The key is turned back into text: 24290 gives 24290 / 12 = 2024 and 24290 % 12 + 1 = 3,
        // so "2024-03".
        row.month = QStringLiteral("%1-%2")
                        .arg(month / 12, 4, 10, QLatin1Char('0'))
                        .arg(month % 12 + 1, 2, 10, QLatin1Char('0'));
        row.monthName = formatMonthKey(row.month);
        row.total = monthSpend.value(month);
        if (!f.monthRows.isEmpty()) {
            const double previous = f.monthRows.back().total;
            // The change is measured against the previous row, which may be an earlier month than
            // the calendar one before.
            row.change = previous == 0 ? 0 : (row.total - previous) / previous * 100;
        }
        f.monthRows.append(row);
    }

    // Years are sorted oldest first. Each of the twelve rows below carries one value per year, 0
    // where that month had no spending.
    f.yearList = yearMonthSpend.keys();
    std::sort(f.yearList.begin(), f.yearList.end());
    for (int m = 0; m < 12; ++m) {
        YoYRow row{shortMonthName(m + 1), {}};
        for (int year : std::as_const(f.yearList)) {
            row.values.append({QString::number(year), yearMonthSpend.value(year)[size_t(m)]});
        }
        f.yearOverYear.append(row);
    }

    if (largest >= 0) {
        f.largestLine = base.lines[largest];
    }

    // Recurring charges are detected over the filtered spending lines only.
    f.recurring = detectRecurringCharges(base.lines, base.description, base.merchantKeys, spending);
    RecurringSummary& s = f.recurringSummary;
    s.count = f.recurring.size();
    for (const RecurringCharge& r : std::as_const(f.recurring)) {
        // The monthly projection counts biweekly twice and weekly 4.33 times. Annual and irregular
        // charges add only to the annual projection.
        switch (r.frequency) {
        case Frequency::Monthly:
            s.projectedMonthly += r.amount;
            break;
        case Frequency::Biweekly:
            s.projectedMonthly += r.amount * 2;
            break;
        case Frequency::Weekly:
            s.projectedMonthly += r.amount * 4.33;
            break;
        case Frequency::Annual:
        case Frequency::Irregular:
            break;
        }
        s.projectedAnnual += r.projectedAnnualCost;
        s.totalRealSpend += r.totalRealSpend;
    }

    // Insights are made only when some line passed the filters, and they are appended in this
    // fixed order whenever each produces a card.
    if (!f.filtered.isEmpty()) {
        const InsightInputs inputs{base, spending, monthOfLine, f};
        for (std::optional<Insight> card :
             {vsAverageInsight(f), categoryChangeInsight(inputs), topMerchantInsight(f), peakDayInsight(f),
              priceIncreasesInsight(f), largestTransactionInsight(f)}) {
            if (card) {
                f.insights.append(std::move(*card));
            }
        }
    }
    return f;
}

QString monthChangeText(double change)
{
    // No change gives no text. Otherwise an arrow shows the direction and the number is shown
    // without its sign.
    if (change == 0) {
        return {};
    }
    return (change > 0 ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + oneDecimal(std::abs(change)) +
           QStringLiteral("% vs prev month");
}

QList<SubscriptionGroup> subscriptionGroups(const QList<RecurringCharge>& records)
{
    // Groups appear in this fixed order. Each lists the indices of its records, and groups left
    // empty are removed.
    QList<SubscriptionGroup> groups{
        {Frequency::Monthly, QStringLiteral("Monthly"), QStringLiteral("Proj. Monthly"), {}},
        {Frequency::Annual, QStringLiteral("Annual"), QStringLiteral("Proj. Annual"), {}},
        {Frequency::Weekly, QStringLiteral("Weekly"), QStringLiteral("Proj. Weekly"), {}},
        {Frequency::Biweekly, QStringLiteral("Bi-Weekly"), QStringLiteral("Proj. Bi-Weekly"), {}},
        {Frequency::Irregular, QStringLiteral("Irregular"), QStringLiteral("Proj. Annual"), {}},
    };
    for (int i = 0; i < records.size(); ++i) {
        for (SubscriptionGroup& g : groups) {
            if (g.frequency == records[i].frequency) {
                g.records.append(i);
            }
        }
    }
    groups.removeIf([](const SubscriptionGroup& g) { return g.records.isEmpty(); });
    return groups;
}

double projectionCell(const RecurringCharge& record)
{
    // Irregular charges show their annual projection, matching their "Proj. Annual" heading.
    return record.frequency == Frequency::Irregular ? record.projectedAnnualCost : record.amount;
}

QString priceRiseText(const RecurringCharge& record)
{
    return QStringLiteral("Was ") + formatCurrency(record.firstAmount) + QStringLiteral(" → now ") +
           formatCurrency(record.amount);
}

QString priceRisePercentText(const RecurringCharge& record)
{
    // A first amount of 0 would divide by zero, so the text shows "0.0".
    const QString pct = record.firstAmount == 0
                            ? QStringLiteral("0.0")
                            : oneDecimal((record.amount - record.firstAmount) / record.firstAmount * 100);
    return QStringLiteral("+") + pct + QStringLiteral("% increase");
}

AnalyticsResult runAnalyticsJob(const AnalyticsJob& job)
{
    AnalyticsResult result;
    result.listGeneration = job.listGeneration;
    result.generation = job.generation;
    // A base carried by the job is reused. Otherwise it is built from the job's own copy of the
    // list. The generations are echoed back for adopt to check.
    result.base = job.base ? job.base : std::make_shared<const AnalyticsBase>(makeAnalyticsBase(job.committed));
    result.figures = std::make_shared<const AnalyticsFigures>(computeAnalyticsFigures(*result.base, job.filters));
    return result;
}

bool AnalyticsModel::setTransactions(const core::TransactionList& committed)
{
    // An equal list is ignored only once the list generation exceeds 1. Calls before that bump the
    // generation even for an equal list.
    if (committed == m_committed && m_listGeneration > 1) {
        return false;
    }
    m_committed = committed;
    ++m_listGeneration;
    // The base and figures describe the old list, so they are dropped before figures are
    // recomputed.
    releaseFiguresAside();
    invalidateFigures();
    return true;
}

AnalyticsModel::~AnalyticsModel()
{
    releaseFiguresAside();
    core::releaseOnWorker(std::move(m_committed));
}

void AnalyticsModel::releaseFiguresAside()
{
    // With nothing held, no release is queued.
    if (!m_base && !m_figures && m_recentFigures.empty()) {
        return;
    }
    // std::exchange leaves each member empty and hands the old values to releaseInBackground
    // together.
    core::releaseInBackground(std::tuple{std::exchange(m_base, nullptr), std::exchange(m_figures, nullptr),
                                         std::exchange(m_recentFigures, {})});
}

bool AnalyticsModel::setYear(const QString& year)
{
    // The same year is no change, and the false result tells the caller there is nothing to
    // redraw.
    if (year == m_filters.year) {
        return false;
    }
    m_filters.year = year;
    invalidateFigures();
    return true;
}

bool AnalyticsModel::setInstitution(const QString& institution)
{
    if (institution == m_filters.institution) {
        return false;
    }
    m_filters.institution = institution;
    invalidateFigures();
    return true;
}

bool AnalyticsModel::clearFilters()
{
    if (m_filters.isCleared()) {
        return false;
    }
    m_filters = AnalyticsFilters{};
    invalidateFigures();
    return true;
}

void AnalyticsModel::invalidateFigures()
{
    // Bumping the generation makes adopt refuse results computed for the old filters.
    ++m_generation;
    m_figures.reset();
    // Figures remembered for these exact filters are reused at once, so adopt will not replace
    // them.
    const auto recent = std::find_if(m_recentFigures.begin(), m_recentFigures.end(),
                                     [this](const auto& figures) { return figures->filters == m_filters; });
    if (recent != m_recentFigures.end()) {
        m_figures = *recent;
    }
}

void AnalyticsModel::remember(std::shared_ptr<const AnalyticsFigures> figures)
{
    // Users flip between a few filters and back to none: the figures of the last few stay at hand.
    constexpr size_t kRecentFigures = 6;
    // Any entry for the same filters is replaced. The newest goes first, and the oldest is dropped
    // past six.
    std::erase_if(m_recentFigures, [&figures](const auto& held) { return held->filters == figures->filters; });
    m_recentFigures.insert(m_recentFigures.begin(), std::move(figures));
    if (m_recentFigures.size() > kRecentFigures) {
        m_recentFigures.pop_back();
    }
}

const AnalyticsBase& AnalyticsModel::base()
{
    if (!m_base) {
        // Built synchronously on the calling thread when no job result supplied one.
        m_base = std::make_shared<const AnalyticsBase>(makeAnalyticsBase(m_committed));
    }
    return *m_base;
}

const AnalyticsFigures& AnalyticsModel::figures()
{
    if (!m_figures) {
        // Computed synchronously when no adopted or remembered figures exist.
        m_figures = std::make_shared<const AnalyticsFigures>(computeAnalyticsFigures(base(), m_filters));
        remember(m_figures);
    }
    return *m_figures;
}

bool AnalyticsModel::isReady() const
{
    return m_figures != nullptr;
}

AnalyticsJob AnalyticsModel::job() const
{
    // The job carries copies of the list and filters, the base if any, and both generations.
    return {m_committed, m_base, m_filters, m_listGeneration, m_generation};
}

bool AnalyticsModel::adopt(const AnalyticsResult& result)
{
    // A result made for an older list is refused entirely.
    if (result.listGeneration != m_listGeneration) {
        return false;
    }
    // The base depends only on the list, so it is kept even when the figures are for stale
    // filters.
    if (!m_base) {
        m_base = result.base;
    }
    // Figures are taken only for the current filters and only if none are held yet, such as when a
    // remembered entry was already reused.
    if (result.generation == m_generation && !m_figures) {
        m_figures = result.figures;
        remember(m_figures);
    }
    return isReady();
}

const QStringList& AnalyticsModel::yearOptions()
{
    return base().yearOptions;
}

const QStringList& AnalyticsModel::institutionOptions()
{
    return base().institutionOptions;
}

bool AnalyticsModel::showsYearFilter()
{
    // The filter is shown only when there is a real choice, meaning more than one option.
    return yearOptions().size() > 1;
}

bool AnalyticsModel::showsInstitutionFilter()
{
    return institutionOptions().size() > 1;
}

bool AnalyticsModel::showsFilterRow()
{
    return showsYearFilter() || showsInstitutionFilter();
}

TableSort AnalyticsModel::groupSort(Frequency frequency) const
{
    // Tables with no stored sort use real spend, descending.
    return m_groupSorts.value(int(frequency), TableSort{QStringLiteral("realSpend"), QStringLiteral("desc")});
}

void AnalyticsModel::pressGroupHeader(Frequency frequency, const QString& key)
{
    static const QStringList sortable{QStringLiteral("merchant"),    QStringLiteral("amount"),
                                      QStringLiteral("projCost"),    QStringLiteral("realSpend"),
                                      QStringLiteral("lastCharged"), QStringLiteral("occurrences")};
    // Keys outside this list are ignored.
    if (!sortable.contains(key)) {
        return;
    }
    TableSort sort = groupSort(frequency);
    // Pressing the current key flips its direction. A new key always starts descending.
    if (sort.key == key) {
        sort.dir = sort.dir == QLatin1StringView("asc") ? QStringLiteral("desc") : QStringLiteral("asc");
    } else {
        sort = {key, QStringLiteral("desc")};
    }
    m_groupSorts.insert(int(frequency), sort);
}

QList<int> AnalyticsModel::sortedGroupRows(const SubscriptionGroup& group)
{
    const QList<RecurringCharge>& records = figures().recurring;
    const TableSort sort = groupSort(group.frequency);
    // Three-way comparison by the group's sort key. Any key not matched above sorts by the number
    // of occurrences.
    const auto compare = [&records, &sort](int a, int b) -> int {
        const RecurringCharge& x = records.at(a);
        const RecurringCharge& y = records.at(b);
        if (sort.key == QLatin1StringView("merchant")) {
            return compareText(x.merchant, y.merchant);
        }
        if (sort.key == QLatin1StringView("amount")) {
            return compareNumbers(x.amount, y.amount);
        }
        if (sort.key == QLatin1StringView("projCost")) {
            return compareNumbers(x.projectedAnnualCost, y.projectedAnnualCost);
        }
        if (sort.key == QLatin1StringView("realSpend")) {
            return compareNumbers(x.totalRealSpend, y.totalRealSpend);
        }
        if (sort.key == QLatin1StringView("lastCharged")) {
            return compareNumbers(double(x.lastCharged), double(y.lastCharged));
        }
        return compareNumbers(double(x.transactions.size()), double(y.transactions.size()));
    };
    const bool descending = sort.dir == QLatin1StringView("desc");
    QList<int> rows = group.records;
    // The stable sort keeps equal rows in record order. Descending flips the comparison, not the
    // list.
    std::stable_sort(rows.begin(), rows.end(), [&compare, descending](int a, int b) {
        const int c = compare(a, b);
        return descending ? c > 0 : c < 0;
    });
    return rows;
}

} // namespace analysis
