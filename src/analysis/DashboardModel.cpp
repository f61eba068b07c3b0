#include "analysis/DashboardModel.h"

#include "analysis/Formats.h"
#include "core/LocalTime.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace analysis {

namespace {

// A month as one number, 202403 for "2024-03"; 0 for a text that is no month key.
int monthNumber(const QString& key)
{
    if (key.size() != 7 || key.at(4) != u'-') {
        return 0;
    }
    bool yearOk = false;
    bool monthOk = false;
    const int year = QStringView(key).left(4).toInt(&yearOk);
    const int month = QStringView(key).mid(5).toInt(&monthOk);
    return yearOk && monthOk && month >= 1 && month <= 12 ? year * 100 + month : 0;
}

QString monthKeyOf(int number)
{
    return QStringLiteral("%1-%2")
        .arg(number / 100, 4, 10, QLatin1Char('0'))
        .arg(number % 100, 2, 10, QLatin1Char('0'));
}

// Text comparison as a person expects it, the same on every machine.
QCollator makeCollator()
{
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

bool DashboardFilters::anyCleared() const
{
    return year != kAllFilter || month != kAllFilter || category != kAllFilter || institution != kAllFilter ||
           !search.isEmpty();
}

QString filteredToMessage(const QString& category)
{
    return QStringLiteral("Filtered to ") + category;
}

// What every filter pass needs of a line, worked out once per committed list.
struct DashboardModel::LineFacts
{
    std::vector<int> months; // 202403
    std::vector<bool> payment;
    QStringList categoryKeys;
    QStringList years;
    QHash<int, QStringList> monthsOfYear; // oldest first
    QStringList categories;
    QStringList institutions;
    // Built on the first search.
    bool loweredReady = false;
    QStringList loweredDescription, loweredCategory, loweredInstitution;
    // Built on the first sort by description.
    std::vector<QCollatorSortKey> descriptionKeys;
};

struct DashboardModel::Cache
{
    std::optional<LineFacts> facts;
    bool filteredValid = false;
    core::TransactionList filtered;
    std::optional<QList<CategoryTotal>> categoryRows;
    std::optional<QList<MonthlyTotal>> monthRows;
    std::optional<double> total;
    std::optional<QList<qsizetype>> sorted;
    std::vector<qsizetype> filteredSource; // position in the committed list of each filtered line
};

DashboardModel::DashboardModel()
    : m_cache(std::make_unique<Cache>())
{
}

DashboardModel::~DashboardModel() = default;

void DashboardModel::setTransactions(const core::TransactionList& transactions)
{
    m_all = transactions;
    m_cache->facts.reset();
    invalidateFiltered();

    QSet<QString> present;
    present.reserve(m_all.size());
    for (const core::Transaction& t : std::as_const(m_all)) {
        present.insert(t.id());
    }
    for (auto it = m_selection.begin(); it != m_selection.end();) {
        it = present.contains(*it) ? std::next(it) : m_selection.erase(it);
    }
    setPage(m_page);
}

const DashboardModel::LineFacts& DashboardModel::facts() const
{
    if (m_cache->facts) {
        return *m_cache->facts;
    }
    LineFacts& f = m_cache->facts.emplace();
    const qsizetype n = m_all.size();
    f.months.reserve(n);
    f.payment.reserve(n);
    f.categoryKeys.reserve(n);
    QSet<int> years;
    QSet<int> months;
    QSet<QString> categories;
    QSet<QString> institutions;
    for (const core::Transaction& t : m_all) {
        const core::LocalDateTime local = core::toLocal(t.date());
        const int month = local.year * 100 + local.month;
        f.months.push_back(month);
        f.payment.push_back(isPaymentOrTransfer(t));
        f.categoryKeys.append(categoryKey(t));
        years.insert(local.year);
        months.insert(month);
        categories.insert(f.categoryKeys.back());
        if (!t.institution().isEmpty()) {
            institutions.insert(t.institution());
        }
    }
    QList<int> yearList(years.begin(), years.end());
    std::sort(yearList.begin(), yearList.end(), std::greater<>());
    for (int year : yearList) {
        f.years.append(QString::number(year));
    }
    QList<int> monthList(months.begin(), months.end());
    std::sort(monthList.begin(), monthList.end());
    for (int month : monthList) {
        f.monthsOfYear[month / 100].append(monthKeyOf(month));
    }
    f.categories = QStringList(categories.begin(), categories.end());
    std::sort(f.categories.begin(), f.categories.end()); // by UTF-16 code unit
    f.institutions = QStringList(institutions.begin(), institutions.end());
    std::sort(f.institutions.begin(), f.institutions.end());
    return f;
}

void DashboardModel::invalidateFiltered()
{
    Cache& c = *m_cache;
    c.filteredValid = false;
    c.filtered.clear();
    c.filteredSource.clear();
    c.categoryRows.reset();
    c.monthRows.reset();
    c.total.reset();
    c.sorted.reset();
}

void DashboardModel::resetPage()
{
    m_page = 1;
}

void DashboardModel::computeFiltered() const
{
    Cache& c = *m_cache;
    if (c.filteredValid) {
        return;
    }
    auto& f = const_cast<LineFacts&>(facts());
    const DashboardFilters& filter = m_filters;
    const bool byYear = filter.year != kAllFilter;
    const bool byMonth = filter.month != kAllFilter;
    const bool byCategory = filter.category != kAllFilter;
    const bool byInstitution = filter.institution != kAllFilter;
    const QString search = filter.search.toLower();
    const bool bySearch = !search.isEmpty();
    // A filter value no line can have lets nothing through; keep the comparison cheap otherwise.
    bool yearOk = false;
    const int year = filter.year.toInt(&yearOk);
    const int month = monthNumber(filter.month);

    if (bySearch && !f.loweredReady) {
        const qsizetype n = m_all.size();
        f.loweredDescription.reserve(n);
        f.loweredCategory.reserve(n);
        f.loweredInstitution.reserve(n);
        for (const core::Transaction& t : m_all) {
            f.loweredDescription.append(t.description().toLower());
            f.loweredCategory.append(t.category().toLower());
            f.loweredInstitution.append(t.institution().toLower());
        }
        f.loweredReady = true;
    }

    c.filtered.reserve(m_all.size());
    c.filteredSource.reserve(static_cast<size_t>(m_all.size()));
    for (qsizetype i = 0; i < m_all.size(); ++i) {
        const auto at = static_cast<size_t>(i);
        if (!filter.includePayments && f.payment[at]) {
            continue;
        }
        if (byYear && (!yearOk || f.months[at] / 100 != year)) {
            continue;
        }
        if (byMonth && f.months[at] != month) {
            continue;
        }
        if (byCategory && f.categoryKeys.at(i) != filter.category) {
            continue;
        }
        const core::Transaction& t = m_all.at(i);
        if (byInstitution && t.institution() != filter.institution) {
            continue;
        }
        if (bySearch && !f.loweredDescription.at(i).contains(search) && !f.loweredCategory.at(i).contains(search) &&
            !f.loweredInstitution.at(i).contains(search)) {
            continue;
        }
        c.filtered.append(t);
        c.filteredSource.push_back(i);
    }
    c.filteredValid = true;
}

bool DashboardModel::setYear(const QString& year)
{
    if (m_filters.year == year) {
        return false;
    }
    m_filters.year = year;
    // A month of another year would go on filtering unseen, since the month list then cannot show it.
    if (m_filters.month != kAllFilter && !m_filters.month.startsWith(year + u'-')) {
        m_filters.month = kAllFilter;
    }
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::setMonth(const QString& month)
{
    if (m_filters.month == month) {
        return false;
    }
    m_filters.month = month;
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::setCategory(const QString& category)
{
    if (m_filters.category == category) {
        return false;
    }
    m_filters.category = category;
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::setInstitution(const QString& institution)
{
    if (m_filters.institution == institution) {
        return false;
    }
    m_filters.institution = institution;
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::setSearch(const QString& search)
{
    if (m_filters.search == search) {
        return false;
    }
    m_filters.search = search;
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::setIncludePayments(bool on)
{
    if (m_filters.includePayments == on) {
        return false;
    }
    m_filters.includePayments = on;
    invalidateFiltered();
    resetPage();
    return true;
}

bool DashboardModel::clearFilters()
{
    DashboardFilters cleared;
    cleared.includePayments = m_filters.includePayments;
    if (cleared == m_filters) {
        return false;
    }
    m_filters = cleared;
    invalidateFiltered();
    resetPage();
    return true;
}

const QStringList& DashboardModel::yearOptions() const
{
    return facts().years;
}

QStringList DashboardModel::monthOptions() const
{
    if (m_filters.year == kAllFilter) {
        return {};
    }
    bool ok = false;
    const int year = m_filters.year.toInt(&ok);
    return ok ? facts().monthsOfYear.value(year) : QStringList();
}

const QStringList& DashboardModel::categoryOptions() const
{
    return facts().categories;
}

const QStringList& DashboardModel::institutionOptions() const
{
    return facts().institutions;
}

const core::TransactionList& DashboardModel::filtered() const
{
    computeFiltered();
    return m_cache->filtered;
}

const QList<CategoryTotal>& DashboardModel::categoryRows() const
{
    if (!m_cache->categoryRows) {
        m_cache->categoryRows = totalsByCategory(filtered(), true);
    }
    return *m_cache->categoryRows;
}

const QList<MonthlyTotal>& DashboardModel::monthRows() const
{
    if (!m_cache->monthRows) {
        m_cache->monthRows = totalsByMonth(filtered(), true);
    }
    return *m_cache->monthRows;
}

double DashboardModel::total() const
{
    if (!m_cache->total) {
        m_cache->total = totalSpending(filtered(), true);
    }
    return *m_cache->total;
}

std::optional<DateRange> DashboardModel::range() const
{
    return dateRange(filtered());
}

double DashboardModel::averagePerMonth() const
{
    const qsizetype months = monthRows().size();
    return total() / static_cast<double>(months == 0 ? 1 : months);
}

double DashboardModel::averageTransaction() const
{
    const auto& lines = filtered();
    const auto outgoing =
        std::count_if(lines.begin(), lines.end(), [](const core::Transaction& t) { return t.amount() < 0; });
    return outgoing == 0 ? 0.0 : total() / static_cast<double>(outgoing);
}

QString DashboardModel::headerText() const
{
    QString text = QStringLiteral("%1 of %2 transactions").arg(filtered().size()).arg(m_all.size());
    if (const auto r = range()) {
        text += QStringLiteral(" · ") + formatDate(r->start) + QStringLiteral(" - ") + formatDate(r->end);
    }
    return text;
}

void DashboardModel::setChartYearChoice(const QString& choice)
{
    m_chartYearChoice = choice;
}

std::optional<int> DashboardModel::chartYear() const
{
    bool ok = false;
    if (m_filters.year != kAllFilter) {
        const int year = m_filters.year.toInt(&ok);
        return ok ? std::optional<int>(year) : std::nullopt;
    }
    if (m_chartYearChoice == kRecentChartYear) {
        const QStringList& years = yearOptions();
        return years.isEmpty() ? std::nullopt : std::optional<int>(years.front().toInt());
    }
    if (m_chartYearChoice == kAllFilter) {
        return std::nullopt;
    }
    const int year = m_chartYearChoice.toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

core::TransactionList DashboardModel::chartTransactions() const
{
    const std::optional<int> year = chartYear();
    const core::TransactionList& lines = filtered();
    if (!year) {
        return lines;
    }
    const LineFacts& f = facts();
    core::TransactionList kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (f.months[static_cast<size_t>(m_cache->filteredSource[static_cast<size_t>(i)])] / 100 == *year) {
            kept.append(lines.at(i));
        }
    }
    return kept;
}

bool DashboardModel::offersChartYears() const
{
    return m_filters.year == kAllFilter && yearOptions().size() > 1;
}

void DashboardModel::pressMonth(const QString& monthKey)
{
    m_highlightedMonth = m_highlightedMonth == monthKey ? QString() : monthKey;
}

void DashboardModel::clearHighlightedMonth()
{
    m_highlightedMonth.clear();
}

core::TransactionList DashboardModel::highlightedMonthLines() const
{
    core::TransactionList lines;
    const int month = monthNumber(m_highlightedMonth);
    if (month == 0) {
        return lines;
    }
    const core::TransactionList& source = filtered();
    const LineFacts& f = facts();
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (f.months[static_cast<size_t>(m_cache->filteredSource[static_cast<size_t>(i)])] == month) {
            lines.append(source.at(i));
        }
    }
    return lines;
}

QString DashboardModel::highlightedMonthSummary() const
{
    const core::TransactionList lines = highlightedMonthLines();
    double spent = 0;
    for (const core::Transaction& t : lines) {
        spent += spendOf(t);
    }
    return QStringLiteral("%1 transaction%2 · %3 spent")
        .arg(lines.size())
        .arg(pluralS(lines.size()), formatCurrency(spent));
}

void DashboardModel::setSort(DashboardSortColumn column, SortDirection direction)
{
    if (m_sortColumn == column && m_sortDirection == direction) {
        return;
    }
    m_sortColumn = column;
    m_sortDirection = direction;
    m_cache->sorted.reset();
    resetPage();
}

void DashboardModel::pressSortHeader(DashboardSortColumn column)
{
    const bool flip = m_sortColumn == column && m_sortDirection == SortDirection::Asc;
    setSort(column, flip ? SortDirection::Desc : SortDirection::Asc);
}

const QList<qsizetype>& DashboardModel::sortedIndexes() const
{
    if (m_cache->sorted) {
        return *m_cache->sorted;
    }
    const core::TransactionList& lines = filtered();
    QList<qsizetype> order(lines.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const bool desc = m_sortDirection == SortDirection::Desc;
    // Each comparison below orders a before b only when it must, so equal lines keep their order.
    switch (m_sortColumn) {
    case DashboardSortColumn::Date: {
        std::vector<qint64> dates(static_cast<size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            dates[static_cast<size_t>(i)] = lines.at(i).date();
        }
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const qint64 x = dates[static_cast<size_t>(a)];
            const qint64 y = dates[static_cast<size_t>(b)];
            return desc ? y < x : x < y;
        });
        break;
    }
    case DashboardSortColumn::Amount: {
        std::vector<double> amounts(static_cast<size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            amounts[static_cast<size_t>(i)] = lines.at(i).amount();
        }
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const double x = amounts[static_cast<size_t>(a)];
            const double y = amounts[static_cast<size_t>(b)];
            return desc ? y < x : x < y;
        });
        break;
    }
    case DashboardSortColumn::Description: {
        auto& f = const_cast<LineFacts&>(facts());
        if (f.descriptionKeys.empty() && !m_all.isEmpty()) {
            const QCollator collator = makeCollator();
            f.descriptionKeys.reserve(static_cast<size_t>(m_all.size()));
            for (const core::Transaction& t : m_all) {
                f.descriptionKeys.push_back(collator.sortKey(t.description()));
            }
        }
        const auto& source = m_cache->filteredSource;
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QCollatorSortKey& x = f.descriptionKeys[static_cast<size_t>(source[static_cast<size_t>(a)])];
            const QCollatorSortKey& y = f.descriptionKeys[static_cast<size_t>(source[static_cast<size_t>(b)])];
            return desc ? y.compare(x) < 0 : x.compare(y) < 0;
        });
        break;
    }
    }
    m_cache->sorted = std::move(order);
    return *m_cache->sorted;
}

qsizetype DashboardModel::pageCount() const
{
    const qsizetype total = filtered().size();
    return std::max<qsizetype>(1, (total + kDashboardPageSize - 1) / kDashboardPageSize);
}

void DashboardModel::setPage(qsizetype page)
{
    m_page = std::clamp<qsizetype>(page, 1, pageCount());
}

core::TransactionList DashboardModel::pageRows() const
{
    const QList<qsizetype>& order = sortedIndexes();
    const core::TransactionList& lines = filtered();
    core::TransactionList rows;
    const qsizetype first = (m_page - 1) * kDashboardPageSize;
    const qsizetype last = std::min(first + kDashboardPageSize, order.size());
    for (qsizetype i = first; i < last; ++i) {
        rows.append(lines.at(order.at(i)));
    }
    return rows;
}

bool DashboardModel::showsFooter() const
{
    return filtered().size() > kDashboardPageSize;
}

QString DashboardModel::showingText() const
{
    const qsizetype total = filtered().size();
    const qsizetype first = (m_page - 1) * kDashboardPageSize + 1;
    const qsizetype last = std::min(m_page * kDashboardPageSize, total);
    return QStringLiteral("Showing %1–%2 of %3").arg(first).arg(last).arg(total);
}

QString DashboardModel::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page).arg(pageCount());
}

void DashboardModel::toggleSelected(const QString& id)
{
    if (!m_selection.remove(id)) {
        m_selection.insert(id);
    }
}

void DashboardModel::clearSelection()
{
    m_selection.clear();
}

bool DashboardModel::pageAllSelected() const
{
    const core::TransactionList rows = pageRows();
    return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(),
                                          [this](const core::Transaction& t) { return m_selection.contains(t.id()); });
}

void DashboardModel::setPageSelected(bool selected)
{
    for (const core::Transaction& t : pageRows()) {
        if (selected) {
            m_selection.insert(t.id());
        } else {
            m_selection.remove(t.id());
        }
    }
}

QString DashboardModel::selectedText() const
{
    return QStringLiteral("%1 selected").arg(m_selection.size());
}

QString DashboardModel::deleteButtonText() const
{
    return QStringLiteral("Delete (%1)").arg(m_selection.size());
}

core::TransactionList DashboardModel::mergeCandidates() const
{
    core::TransactionList candidates;
    for (const core::Transaction& t : filtered()) {
        if (m_selection.contains(t.id())) {
            candidates.append(t);
        }
    }
    return candidates;
}

QString DashboardModel::defaultKeepId() const
{
    for (const core::Transaction& t : filtered()) {
        if (m_selection.contains(t.id())) {
            return t.id();
        }
    }
    return {};
}

QString DashboardModel::mergeButtonText() const
{
    const qsizetype others = m_selection.size() - 1;
    return QStringLiteral("Keep selected, delete %1 other%2").arg(others).arg(pluralS(others));
}

core::TransactionList DashboardModel::listAfterMerge(const QString& keepId) const
{
    core::TransactionList kept;
    kept.reserve(m_all.size());
    for (const core::Transaction& t : m_all) {
        if (t.id() == keepId || !m_selection.contains(t.id())) {
            kept.append(t);
        }
    }
    return kept;
}

QString DashboardModel::mergedMessage() const
{
    const qsizetype others = m_selection.size() - 1;
    return QStringLiteral("Merged — kept 1, deleted %1 duplicate%2").arg(others).arg(pluralS(others));
}

QString DashboardModel::deleteTitle() const
{
    return QStringLiteral("Delete %1 transaction%2?").arg(m_selection.size()).arg(pluralS(m_selection.size()));
}

core::TransactionList DashboardModel::listAfterDelete() const
{
    core::TransactionList kept;
    kept.reserve(m_all.size());
    for (const core::Transaction& t : m_all) {
        if (!m_selection.contains(t.id())) {
            kept.append(t);
        }
    }
    return kept;
}

QString DashboardModel::deletedMessage() const
{
    return QStringLiteral("Deleted %1 transaction%2").arg(m_selection.size()).arg(pluralS(m_selection.size()));
}

} // namespace analysis
