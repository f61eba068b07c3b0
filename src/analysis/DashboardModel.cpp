#include "analysis/DashboardModel.h"

#include "analysis/ChartData.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "core/WorkerPool.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

QString monthKeyOf(int number) // 202403
{
    return QStringLiteral("%1-%2")
        .arg(number / 100, 4, 10, QLatin1Char('0'))
        .arg(number % 100, 2, 10, QLatin1Char('0'));
}

// The index of a category key, counting one more line of it; a key not seen yet goes last.
int countCategory(QHash<QString, int>& index, QStringList& names, std::vector<qsizetype>& lines, const QString& key)
{
    auto it = index.constFind(key);
    if (it == index.constEnd()) {
        it = index.insert(key, int(names.size()));
        names.append(key);
        lines.push_back(0);
    }
    ++lines[static_cast<size_t>(*it)];
    return *it;
}

// The category keys some line has, by UTF-16 code unit.
QStringList usedCategories(const QStringList& names, const std::vector<qsizetype>& lines)
{
    QStringList used;
    used.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (lines[static_cast<size_t>(i)] > 0) {
            used.append(names.at(i));
        }
    }
    std::sort(used.begin(), used.end());
    return used;
}

// The index of a text among the lower-cased ones, adding it when it is new.
int loweredIndex(QHash<QString, int>& index, QStringList& lowered, const QString& text)
{
    auto it = index.constFind(text);
    if (it == index.constEnd()) {
        it = index.insert(text, int(lowered.size()));
        lowered.append(text.toLower());
    }
    return *it;
}

// Appends the text's lower case as UTF-8. A UTF-8 text holds another exactly where their characters
// do, and takes half the memory to search through.
void appendLowered(std::string& out, const QString& text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray lowered = text.toLower().toUtf8();
        out.append(lowered.constData(), static_cast<size_t>(lowered.size()));
        return;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        out.push_back(static_cast<char>(u >= u'A' && u <= u'Z' ? u + 32 : u));
    }
}

// Where `needle` first stands in `text` at or after `from`, or -1: compared as they are (the
// search texts are lowered beforehand). Sixteen places are tried at once, by their first and last
// bytes, before the bytes between are compared.
qsizetype findText(std::string_view text, qsizetype from, std::string_view needle)
{
    const auto m = static_cast<qsizetype>(needle.size());
    const qsizetype lastStart = static_cast<qsizetype>(text.size()) - m;
    const char* t = text.data();
    const char* n = needle.data();
    const auto middleMatches = [&](qsizetype at) { return m < 3 || std::equal(n + 1, n + m - 1, t + at + 1); };
    qsizetype p = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i last = _mm_set1_epi8(n[m - 1]);
    for (; p + 16 <= lastStart + 1; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p + m - 1));
        auto mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const qsizetype at = p + std::countr_zero(mask);
            if (middleMatches(at)) {
                return at;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; p <= lastStart; ++p) {
        if (t[p] == n[0] && t[p + m - 1] == n[m - 1] && middleMatches(p)) {
            return p;
        }
    }
    return -1;
}

} // namespace

QCollator textCollator()
{
    // The full comparison: letters first, then accents, then case ("a" before "A" before "b").
    return QCollator{QLocale(QLocale::English, QLocale::UnitedStates)};
}

int compareText(const QString& a, const QString& b)
{
    thread_local const QCollator collator = textCollator();
    return collator.compare(a, b);
}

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
    // One entry per committed line, so that filtering and totals never visit the records themselves.
    std::vector<int> months; // 202403
    std::vector<bool> payment;
    std::vector<int> category; // into categoryNames
    std::vector<double> amount;
    std::vector<qint64> date;
    QStringList categoryNames;            // the category keys, first seen first
    QHash<QString, int> categoryIndex;    // into categoryNames
    std::vector<qsizetype> categoryLines; // by categoryNames: how many lines have it
    QStringList years;
    QHash<int, QStringList> monthsOfYear; // oldest first
    QStringList categories;
    QStringList institutions;
    // Built on the first search.
    bool loweredReady = false;
    std::string loweredDescriptions;         // every description lower-cased, as UTF-8, one after another
    std::vector<qsizetype> descriptionStart; // where each line's description starts; one more at the end
    std::vector<int> rawCategory;            // into loweredCategories: the category as stored, "" too
    QStringList loweredCategories;
    QHash<QString, int> rawCategoryIndex; // into loweredCategories
    std::vector<int> institution;         // into loweredInstitutions
    QStringList loweredInstitutions;
    // Built on the first sort by description.
    std::vector<QCollatorSortKey> descriptionKeys;
};

struct DashboardModel::Cache
{
    std::optional<LineFacts> facts;
    bool filteredValid = false;
    std::optional<core::TransactionList> filtered;
    std::optional<StackedChartData> stacked;
    std::optional<QList<CategoryTotal>> categoryRows;
    std::optional<QList<MonthlyTotal>> monthRows;
    std::optional<double> total;
    std::optional<std::optional<DateRange>> range;
    std::optional<qsizetype> monthCount;
    std::optional<qsizetype> outgoing;
    // The committed-list positions of the table page shown, and the page they were made for.
    std::optional<std::vector<qsizetype>> pageLines;
    qsizetype pageLinesPage = 0;
    std::vector<qsizetype> filteredSource; // position in the committed list of each filtered line
};

DashboardModel::DashboardModel()
    : m_cache(std::make_unique<Cache>())
{
}

DashboardModel::~DashboardModel() = default;

void DashboardModel::setTransactions(const core::TransactionList& transactions)
{
    const bool patched = m_cache->facts && patchFacts(transactions);
    core::releaseOnWorker(std::exchange(m_all, transactions));
    if (!patched) {
        m_cache->facts.reset();
    }
    invalidateFiltered();

    // Selections are a handful of lines, lists up to millions: look for the selected ids only.
    if (!m_selection.isEmpty()) {
        QSet<QString> present;
        present.reserve(m_selection.size());
        for (const core::Transaction& t : std::as_const(m_all)) {
            if (m_selection.contains(t.id())) {
                present.insert(t.id());
            }
        }
        m_selection = std::move(present);
    }
    // The page is brought back within range where it is read: the page count needs the facts,
    // which for a long list may be being made elsewhere just now.
}

const DashboardModel::LineFacts& DashboardModel::facts() const
{
    if (!m_cache->facts) {
        fillFacts(m_cache->facts.emplace(), m_all);
    }
    return *m_cache->facts;
}

DashboardModel::PreparedFacts::PreparedFacts() = default;
DashboardModel::PreparedFacts::PreparedFacts(PreparedFacts&&) noexcept = default;
DashboardModel::PreparedFacts& DashboardModel::PreparedFacts::operator=(PreparedFacts&&) noexcept = default;
DashboardModel::PreparedFacts::~PreparedFacts() = default;

DashboardModel::PreparedFacts DashboardModel::prepareFacts(const core::TransactionList& transactions)
{
    PreparedFacts prepared;
    prepared.m_list = transactions;
    prepared.m_facts = std::make_unique<LineFacts>();
    fillFacts(*prepared.m_facts, transactions);
    return prepared;
}

bool DashboardModel::adoptFacts(PreparedFacts&& prepared)
{
    // The same list shares its data, so this is a pointer comparison, not a walk over the lines.
    if (m_cache->facts || !prepared.m_facts || prepared.m_list != m_all) {
        return false;
    }
    m_cache->facts.emplace(std::move(*prepared.m_facts));
    prepared.m_facts.reset();
    invalidateFiltered();
    return true;
}

bool DashboardModel::hasFacts() const
{
    return m_cache->facts.has_value();
}

void DashboardModel::prepareFigures(bool charts) const
{
    (void)range();
    (void)averagePerMonth();
    (void)averageTransaction();
    if (charts) {
        (void)categoryRows();
        (void)stackedChartData();
    }
}

void DashboardModel::fillFacts(LineFacts& f, const core::TransactionList& all)
{
    // The search's lowered texts are a third of the work and fill fields of their own: for a long
    // list they are made on a second thread meanwhile, into facts of their own (fields side by
    // side, filled from two threads at once, would share cache lines). That thread gives way to the
    // GUI thread: on two cores it takes the second one only while the window is idle.
    constexpr qsizetype kSearchAsideFrom = 50'000;
    std::future<LineFacts> search;
    if (all.size() >= kSearchAsideFrom) {
        search = std::async(std::launch::async, [&all] {
            core::lowerThreadPriority();
            LineFacts made;
            prepareSearch(made, all);
            return made;
        });
    }
    const qsizetype n = all.size();
    const auto size = static_cast<size_t>(n);
    f.months.reserve(size);
    f.payment.reserve(size);
    f.category.reserve(size);
    f.amount.reserve(size);
    f.date.reserve(size);
    QSet<int> years;
    QSet<int> months;
    QSet<QString> institutions;
    for (const core::Transaction& t : all) {
        const core::LocalDateTime local = core::toLocal(t.date());
        const int month = local.year * 100 + local.month;
        f.months.push_back(month);
        f.payment.push_back(isPaymentOrTransfer(t));
        f.category.push_back(countCategory(f.categoryIndex, f.categoryNames, f.categoryLines, categoryKey(t)));
        f.amount.push_back(t.amount());
        f.date.push_back(t.date());
        years.insert(local.year);
        months.insert(month);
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
    f.categories = usedCategories(f.categoryNames, f.categoryLines);
    f.institutions = QStringList(institutions.begin(), institutions.end());
    std::sort(f.institutions.begin(), f.institutions.end());
    // Ready for the first search now, while the page opens, rather than on the first key press.
    if (search.valid()) {
        takeSearch(f, search.get());
    } else {
        prepareSearch(f, all);
    }
}

void DashboardModel::takeSearch(LineFacts& f, LineFacts&& made)
{
    f.loweredDescriptions = std::move(made.loweredDescriptions);
    f.descriptionStart = std::move(made.descriptionStart);
    f.rawCategory = std::move(made.rawCategory);
    f.loweredCategories = std::move(made.loweredCategories);
    f.rawCategoryIndex = std::move(made.rawCategoryIndex);
    f.institution = std::move(made.institution);
    f.loweredInstitutions = std::move(made.loweredInstitutions);
    f.loweredReady = made.loweredReady;
}

bool DashboardModel::patchFacts(const core::TransactionList& next)
{
    // An edit changes a few lines of a long list in place; working the facts out for every line
    // again would hold the window for as long as the first time. Anything else starts afresh.
    if (next.size() != m_all.size()) {
        return false;
    }
    const qsizetype most = std::max<qsizetype>(256, m_all.size() / 8);
    std::vector<qsizetype> changed;
    // Unchanged lines share their record with the list held: a record is one pointer to shared
    // data, so runs of the two arrays that are the same bytes hold the same records.
    static_assert(sizeof(core::Transaction) == sizeof(void*));
    constexpr qsizetype kRun = 256;
    for (qsizetype start = 0; start < m_all.size(); start += kRun) {
        const qsizetype end = std::min(m_all.size(), start + kRun);
        if (std::memcmp(static_cast<const void*>(m_all.constData() + start),
                        static_cast<const void*>(next.constData() + start),
                        static_cast<size_t>(end - start) * sizeof(core::Transaction)) == 0) {
            continue;
        }
        // An edit of every line of a description leaves a few changed records in each run.
        for (qsizetype i = start; i < end; ++i) {
            if (std::memcmp(static_cast<const void*>(m_all.constData() + i),
                            static_cast<const void*>(next.constData() + i), sizeof(core::Transaction)) == 0) {
                continue;
            }
            // A record of its own: patched even when it holds the same values, which costs less
            // than comparing them.
            const core::Transaction& before = m_all.at(i);
            const core::Transaction& after = next.at(i);
            // Dates and institutions make option lists that a single line can shorten.
            if (before.date() != after.date() || before.institution() != after.institution()) {
                return false;
            }
            changed.push_back(i);
            if (qsizetype(changed.size()) > most) {
                return false;
            }
        }
    }
    LineFacts& f = *m_cache->facts;
    bool categoriesChanged = false;
    const QCollator collator = textCollator();
    for (const qsizetype i : changed) {
        const auto at = static_cast<size_t>(i);
        const core::Transaction& before = m_all.at(i);
        const core::Transaction& after = next.at(i);
        f.payment[at] = isPaymentOrTransfer(after);
        f.amount[at] = after.amount();
        const int oldCategory = f.category[at];
        const int newCategory = countCategory(f.categoryIndex, f.categoryNames, f.categoryLines, categoryKey(after));
        --f.categoryLines[static_cast<size_t>(oldCategory)];
        f.category[at] = newCategory;
        categoriesChanged |= newCategory != oldCategory;
        if (f.loweredReady) {
            f.rawCategory[at] = loweredIndex(f.rawCategoryIndex, f.loweredCategories, after.category());
        }
        if (before.description() == after.description()) {
            continue;
        }
        if (!f.descriptionKeys.empty()) {
            f.descriptionKeys[at] = collator.sortKey(after.description());
        }
        if (f.loweredReady) {
            std::string lowered;
            appendLowered(lowered, after.description());
            const qsizetype start = f.descriptionStart[at];
            if (static_cast<qsizetype>(lowered.size()) == f.descriptionStart[at + 1] - start) {
                f.loweredDescriptions.replace(static_cast<size_t>(start), lowered.size(), lowered);
            } else {
                clearSearch(f); // made again on the next search
            }
        }
    }
    if (categoriesChanged) {
        f.categories = usedCategories(f.categoryNames, f.categoryLines);
    }
    return true;
}

void DashboardModel::clearSearch(LineFacts& f)
{
    f.loweredReady = false;
    f.loweredDescriptions = std::string(); // its memory too
    f.descriptionStart.clear();
    f.rawCategory.clear();
    f.loweredCategories.clear();
    f.rawCategoryIndex.clear();
    f.institution.clear();
    f.loweredInstitutions.clear();
}

void DashboardModel::invalidateFiltered()
{
    Cache& c = *m_cache;
    c.filteredValid = false;
    c.filtered.reset();
    c.stacked.reset();
    c.filteredSource.clear();
    c.categoryRows.reset();
    c.monthRows.reset();
    c.total.reset();
    c.range.reset();
    c.monthCount.reset();
    c.outgoing.reset();
    c.pageLines.reset();
}

void DashboardModel::resetPage()
{
    m_page = 1;
}

void DashboardModel::prepareSearch(LineFacts& f, const core::TransactionList& all)
{
    const auto size = static_cast<size_t>(all.size());
    f.descriptionStart.reserve(size + 1);
    f.rawCategory.reserve(size);
    f.institution.reserve(size);
    QHash<QString, int> institutions;
    for (const core::Transaction& t : all) {
        f.descriptionStart.push_back(static_cast<qsizetype>(f.loweredDescriptions.size()));
        appendLowered(f.loweredDescriptions, t.description());
        f.rawCategory.push_back(loweredIndex(f.rawCategoryIndex, f.loweredCategories, t.category()));
        f.institution.push_back(loweredIndex(institutions, f.loweredInstitutions, t.institution()));
    }
    f.descriptionStart.push_back(static_cast<qsizetype>(f.loweredDescriptions.size()));
    f.loweredReady = true;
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
    const int category = byCategory ? int(f.categoryNames.indexOf(filter.category)) : -1;

    if (bySearch && !f.loweredReady) {
        prepareSearch(f, m_all);
    }
    // Categories and institutions are few: test each once.
    std::vector<bool> categoryHit;
    std::vector<bool> institutionHit;
    if (bySearch) {
        for (const QString& text : std::as_const(f.loweredCategories)) {
            categoryHit.push_back(text.contains(search));
        }
        for (const QString& text : std::as_const(f.loweredInstitutions)) {
            institutionHit.push_back(text.contains(search));
        }
    }
    // The lowered descriptions lie end to end in one text: one search through it finds the lines
    // holding the text far sooner than a search of each line's part. A find that runs over the end
    // of its line is not one; the search goes on from the next character.
    std::vector<char> descriptionHit;
    if (bySearch) {
        descriptionHit.assign(static_cast<size_t>(m_all.size()), 0);
        const std::string_view descriptions(f.loweredDescriptions);
        const QByteArray needle = search.toUtf8();
        const std::vector<qsizetype>& starts = f.descriptionStart;
        auto line = starts.begin();
        for (qsizetype from = 0;;) {
            const qsizetype found =
                findText(descriptions, from, std::string_view(needle.constData(), static_cast<size_t>(needle.size())));
            if (found < 0) {
                break;
            }
            while (*(line + 1) <= found) { // the line holding it: finds are near each other, a walk beats a bisection
                ++line;
            }
            const qsizetype end = *(line + 1);
            if (found + needle.size() <= end) {
                descriptionHit[static_cast<size_t>(line - starts.begin())] = 1;
                from = end;
            } else {
                from = found + 1;
            }
        }
    }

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
        if (byCategory && f.category[at] != category) {
            continue;
        }
        if (byInstitution && m_all.at(i).institution() != filter.institution) {
            continue;
        }
        if (bySearch && !categoryHit[static_cast<size_t>(f.rawCategory[at])] &&
            !institutionHit[static_cast<size_t>(f.institution[at])] && !descriptionHit[at]) {
            continue;
        }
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
    if (!m_cache->filtered) {
        core::TransactionList& lines = m_cache->filtered.emplace();
        lines.reserve(qsizetype(m_cache->filteredSource.size()));
        for (const qsizetype i : m_cache->filteredSource) {
            lines.append(m_all.at(i));
        }
    }
    return *m_cache->filtered;
}

QList<std::pair<QString, qsizetype>> DashboardModel::linesPerCategory() const
{
    const LineFacts& f = facts();
    QList<std::pair<QString, qsizetype>> counts;
    counts.reserve(f.categoryNames.size());
    for (qsizetype i = 0; i < f.categoryNames.size(); ++i) {
        counts.append({f.categoryNames.at(i), f.categoryLines[static_cast<size_t>(i)]});
    }
    return counts;
}

qsizetype DashboardModel::filteredCount() const
{
    computeFiltered();
    return qsizetype(m_cache->filteredSource.size());
}

// The totals below add the same amounts in the same order as the functions over records do
// (totalsByCategory, totalsByMonth, totalSpending), so they give the same figures to the last bit.
namespace {

QList<CategoryTotal> categoryTotals(const std::vector<qsizetype>& lines, const std::vector<int>& category,
                                    const std::vector<double>& amount, const QStringList& names)
{
    // Summed by category number, in line order; the rows list categories by first appearance.
    std::vector<double> total(static_cast<size_t>(names.size()), 0.0);
    std::vector<int> count(static_cast<size_t>(names.size()), 0);
    std::vector<int> seen;
    for (const qsizetype i : lines) {
        const auto c = static_cast<size_t>(category[static_cast<size_t>(i)]);
        if (count[c]++ == 0) {
            seen.push_back(static_cast<int>(c));
        }
        const double a = amount[static_cast<size_t>(i)];
        total[c] += a < 0 ? -a : 0.0;
    }
    QList<CategoryTotal> rows;
    rows.reserve(static_cast<qsizetype>(seen.size()));
    for (const int c : seen) {
        rows.append({names.at(c), total[static_cast<size_t>(c)], count[static_cast<size_t>(c)], 0});
    }
    finishCategoryTotals(rows);
    return rows;
}

// A month (yyyymm) as a count of months, so that months follow each other as numbers.
int monthSerial(int month)
{
    return (month / 100) * 12 + month % 100 - 1;
}

// The first and the last month the lines fall in, as serials; `lines` must not be empty.
std::pair<int, int> monthSpan(const std::vector<qsizetype>& lines, const std::vector<int>& months)
{
    int first = monthSerial(months[static_cast<size_t>(lines.front())]);
    int last = first;
    for (const qsizetype i : lines) {
        const int m = monthSerial(months[static_cast<size_t>(i)]);
        first = std::min(first, m);
        last = std::max(last, m);
    }
    return {first, last};
}

// Month rows, and for each the category index of each of its CategoryAmount entries.
QList<MonthlyTotal> monthTotals(const std::vector<qsizetype>& lines, const std::vector<int>& months,
                                const std::vector<int>& category, const std::vector<double>& amount,
                                const QStringList& names, QList<std::vector<int>>* categoryIndexes = nullptr)
{
    QList<MonthlyTotal> rows;
    QList<std::vector<int>> indexes;
    if (lines.empty()) {
        return rows;
    }
    // Months as positions in the span the lines cover and categories as columns of a small table,
    // so that a line costs no lookup: this runs over every line at each change of a filter.
    const auto [first, last] = monthSpan(lines, months);
    // Sums go to a flat month x category table first: a line costs two additions and no list
    // access. They are added in line order, as the rows below list them, by first appearance.
    const auto columns = static_cast<size_t>(names.size());
    const auto span = static_cast<size_t>(last - first + 1);
    std::vector<qsizetype> rowOfMonth(span, -1);
    std::vector<int> monthOfRow;
    std::vector<double> monthSpend(span, 0.0);
    std::vector<double> cellSpend(span * columns, 0.0);
    std::vector<char> cellSeen(span * columns, 0);
    for (const qsizetype i : lines) {
        const auto at = static_cast<size_t>(i);
        const int month = months[at];
        const auto slot = static_cast<size_t>(monthSerial(month) - first);
        if (rowOfMonth[slot] < 0) {
            rowOfMonth[slot] = static_cast<qsizetype>(monthOfRow.size());
            monthOfRow.push_back(month);
            indexes.append(std::vector<int>());
        }
        const double a = amount[at];
        const double spend = a < 0 ? -a : 0.0;
        monthSpend[slot] += spend;
        const int c = category[at];
        const size_t cell = slot * columns + static_cast<size_t>(c);
        if (!cellSeen[cell]) {
            cellSeen[cell] = 1;
            indexes[rowOfMonth[slot]].push_back(c);
        }
        cellSpend[cell] += spend;
    }
    rows.reserve(static_cast<qsizetype>(monthOfRow.size()));
    for (size_t row = 0; row < monthOfRow.size(); ++row) {
        const int month = monthOfRow[row];
        const auto slot = static_cast<size_t>(monthSerial(month) - first);
        MonthlyTotal total{monthKeyOf(month), monthSpend[slot], {}};
        const std::vector<int>& entries = indexes[static_cast<qsizetype>(row)];
        total.categories.reserve(static_cast<qsizetype>(entries.size()));
        for (const int c : entries) {
            total.categories.append({names.at(c), cellSpend[slot * columns + static_cast<size_t>(c)]});
        }
        rows.append(std::move(total));
    }
    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return rows[a].month < rows[b].month; });
    QList<MonthlyTotal> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype i : order) {
        sorted.append(std::move(rows[i]));
        if (categoryIndexes) {
            categoryIndexes->append(std::move(indexes[i]));
        }
    }
    return sorted;
}

} // namespace

const QList<CategoryTotal>& DashboardModel::categoryRows() const
{
    if (!m_cache->categoryRows) {
        computeFiltered();
        const LineFacts& f = facts();
        m_cache->categoryRows = categoryTotals(m_cache->filteredSource, f.category, f.amount, f.categoryNames);
    }
    return *m_cache->categoryRows;
}

const QList<MonthlyTotal>& DashboardModel::monthRows() const
{
    if (!m_cache->monthRows) {
        computeFiltered();
        const LineFacts& f = facts();
        m_cache->monthRows = monthTotals(m_cache->filteredSource, f.months, f.category, f.amount, f.categoryNames);
    }
    return *m_cache->monthRows;
}

double DashboardModel::total() const
{
    if (!m_cache->total) {
        computeFiltered();
        const LineFacts& f = facts();
        double sum = 0;
        for (const qsizetype i : m_cache->filteredSource) {
            const double a = f.amount[static_cast<size_t>(i)];
            sum += a < 0 ? -a : 0.0;
        }
        m_cache->total = sum;
    }
    return *m_cache->total;
}

std::optional<DateRange> DashboardModel::range() const
{
    if (m_cache->range) {
        return *m_cache->range;
    }
    computeFiltered();
    const auto& lines = m_cache->filteredSource;
    if (lines.empty()) {
        return m_cache->range.emplace(std::nullopt);
    }
    const LineFacts& f = facts();
    DateRange r{f.date[static_cast<size_t>(lines.front())], f.date[static_cast<size_t>(lines.front())]};
    for (const qsizetype i : lines) {
        r.start = std::min(r.start, f.date[static_cast<size_t>(i)]);
        r.end = std::max(r.end, f.date[static_cast<size_t>(i)]);
    }
    return m_cache->range.emplace(r);
}

const StackedChartData& DashboardModel::stackedChartData() const
{
    if (m_cache->stacked) {
        return *m_cache->stacked;
    }
    computeFiltered();
    const LineFacts& f = facts();
    const std::optional<int> year = chartYear();
    std::vector<qsizetype> lines;
    lines.reserve(m_cache->filteredSource.size());
    for (const qsizetype i : m_cache->filteredSource) {
        const auto at = static_cast<size_t>(i);
        if (!f.payment[at] && (!year || f.months[at] / 100 == *year)) {
            lines.push_back(i);
        }
    }
    const QList<MonthlyTotal> months = monthTotals(lines, f.months, f.category, f.amount, f.categoryNames);
    m_cache->stacked = months.isEmpty()
                           ? StackedChartData()
                           : shapeMonthlyStacked(months, categoryTotals(lines, f.category, f.amount, f.categoryNames));
    return *m_cache->stacked;
}

double DashboardModel::averagePerMonth() const
{
    // Only the number of months is needed here: counted without summing every line into them.
    qsizetype months = 0;
    if (m_cache->monthRows) {
        months = m_cache->monthRows->size();
    } else if (m_cache->monthCount) {
        months = *m_cache->monthCount;
    } else {
        computeFiltered();
        const LineFacts& f = facts();
        const auto& lines = m_cache->filteredSource;
        if (!lines.empty()) {
            const auto [first, last] = monthSpan(lines, f.months);
            std::vector<char> seen(static_cast<size_t>(last - first + 1), 0);
            for (const qsizetype i : lines) {
                char& mark = seen[static_cast<size_t>(monthSerial(f.months[static_cast<size_t>(i)]) - first)];
                months += mark == 0 ? 1 : 0;
                mark = 1;
            }
        }
        m_cache->monthCount = months;
    }
    return total() / static_cast<double>(months == 0 ? 1 : months);
}

double DashboardModel::averageTransaction() const
{
    if (!m_cache->outgoing) {
        computeFiltered();
        const LineFacts& f = facts();
        const auto& lines = m_cache->filteredSource;
        m_cache->outgoing = std::count_if(lines.begin(), lines.end(),
                                          [&f](qsizetype i) { return f.amount[static_cast<size_t>(i)] < 0; });
    }
    const qsizetype outgoing = *m_cache->outgoing;
    return outgoing == 0 ? 0.0 : total() / static_cast<double>(outgoing);
}

QString DashboardModel::headerText() const
{
    QString text = QStringLiteral("%1 of %2 transactions").arg(filteredCount()).arg(m_all.size());
    if (const auto r = range()) {
        text += QStringLiteral(" · ") + formatDate(r->start) + QStringLiteral(" - ") + formatDate(r->end);
    }
    return text;
}

void DashboardModel::setChartYearChoice(const QString& choice)
{
    if (m_chartYearChoice != choice) {
        m_chartYearChoice = choice;
        m_cache->stacked.reset();
    }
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
    computeFiltered();
    const LineFacts& f = facts();
    for (const qsizetype i : m_cache->filteredSource) {
        if (f.months[static_cast<size_t>(i)] == month) {
            lines.append(m_all.at(i));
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
    m_cache->pageLines.reset();
    resetPage();
}

void DashboardModel::pressSortHeader(DashboardSortColumn column)
{
    const bool flip = m_sortColumn == column && m_sortDirection == SortDirection::Asc;
    setSort(column, flip ? SortDirection::Desc : SortDirection::Asc);
}

namespace {

// Puts into [first, last) of the range, in order, what sorting all of it by `less` would put there,
// and leaves the rest in no particular order: a page of a long list costs about one pass over it,
// where sorting the whole list costs many.
template <typename It, typename Less> void orderRanks(It begin, It end, qsizetype first, qsizetype last, Less less)
{
    const qsizetype size = end - begin;
    first = std::clamp<qsizetype>(first, 0, size);
    last = std::clamp<qsizetype>(last, first, size);
    if (first == last) {
        return;
    }
    if (first > 0) {
        std::nth_element(begin, begin + first, end, less);
    }
    std::partial_sort(begin + first, begin + last, end, less);
}

} // namespace

const std::vector<qsizetype>& DashboardModel::pageLines() const
{
    const qsizetype shown = page();
    if (m_cache->pageLines && m_cache->pageLinesPage == shown) {
        return *m_cache->pageLines;
    }
    computeFiltered();
    auto& f = const_cast<LineFacts&>(facts());
    const auto& source = m_cache->filteredSource;
    const qsizetype first = (shown - 1) * kDashboardPageSize;
    const qsizetype last = std::min<qsizetype>(first + kDashboardPageSize, qsizetype(source.size()));
    const bool desc = m_sortDirection == SortDirection::Desc;
    std::vector<qsizetype> lines;
    // Every order is total: equal keys go by position in the committed list, so equal lines keep
    // their order and a page never depends on how the others happen to be arranged.
    const auto byNumber = [&](const auto& values) {
        // Numbers are ordered beside their lines, in one array: comparisons then never reach into
        // the facts, which a list in random order scatters across memory.
        using Value = typename std::decay_t<decltype(values)>::value_type;
        std::vector<std::pair<Value, qsizetype>> keyed;
        keyed.reserve(source.size());
        for (const qsizetype i : source) {
            keyed.emplace_back(values[static_cast<size_t>(i)], i);
        }
        orderRanks(keyed.begin(), keyed.end(), first, last, [desc](const auto& a, const auto& b) {
            if (a.first < b.first || b.first < a.first) {
                return desc ? b.first < a.first : a.first < b.first;
            }
            return a.second < b.second;
        });
        for (qsizetype r = first; r < last; ++r) {
            lines.push_back(keyed[static_cast<size_t>(r)].second);
        }
    };
    switch (m_sortColumn) {
    case DashboardSortColumn::Date:
        byNumber(f.date);
        break;
    case DashboardSortColumn::Amount:
        byNumber(f.amount);
        break;
    case DashboardSortColumn::Description: {
        if (f.descriptionKeys.empty() && !m_all.isEmpty()) {
            const QCollator collator = textCollator();
            f.descriptionKeys.reserve(static_cast<size_t>(m_all.size()));
            for (const core::Transaction& t : m_all) {
                f.descriptionKeys.push_back(collator.sortKey(t.description()));
            }
        }
        std::vector<qsizetype> order(source);
        orderRanks(order.begin(), order.end(), first, last, [&f, desc](qsizetype a, qsizetype b) {
            const QCollatorSortKey& x = f.descriptionKeys[static_cast<size_t>(a)];
            const QCollatorSortKey& y = f.descriptionKeys[static_cast<size_t>(b)];
            const int c = desc ? y.compare(x) : x.compare(y);
            return c != 0 ? c < 0 : a < b;
        });
        lines.assign(order.begin() + first, order.begin() + last);
        break;
    }
    }
    m_cache->pageLinesPage = shown;
    m_cache->pageLines = std::move(lines);
    return *m_cache->pageLines;
}

qsizetype DashboardModel::pageCount() const
{
    const qsizetype total = filteredCount();
    return std::max<qsizetype>(1, (total + kDashboardPageSize - 1) / kDashboardPageSize);
}

qsizetype DashboardModel::page() const
{
    return std::clamp<qsizetype>(m_page, 1, pageCount());
}

void DashboardModel::setPage(qsizetype page)
{
    m_page = std::clamp<qsizetype>(page, 1, pageCount());
}

core::TransactionList DashboardModel::pageRows() const
{
    core::TransactionList rows;
    for (const qsizetype i : pageLines()) {
        rows.append(m_all.at(i));
    }
    return rows;
}

bool DashboardModel::showsFooter() const
{
    return filteredCount() > kDashboardPageSize;
}

QString DashboardModel::showingText() const
{
    const qsizetype total = filteredCount();
    const qsizetype shown = page();
    const qsizetype first = (shown - 1) * kDashboardPageSize + 1;
    const qsizetype last = std::min(shown * kDashboardPageSize, total);
    return QStringLiteral("Showing %1–%2 of %3").arg(first).arg(last).arg(total);
}

QString DashboardModel::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(page()).arg(pageCount());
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
