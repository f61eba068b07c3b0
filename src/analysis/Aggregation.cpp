/*
 * Computes spending figures from transaction lists. A line's spend is the size of an outgoing
 * amount, and lines whose description or category holds a payment or transfer phrase can be left
 * out. totalsByCategory and totalsByMonth each feed every line to a SpendingTotals that keeps only
 * their own figure, then take its finished rows, so both paths share one set of sums.
 * SpendingTotals keeps rows in first-seen order, with hashes from key to row position.
 * takeByCategory ranks the rows by spend and takeByMonth sorts them by month text.
 */
#include "analysis/Aggregation.h"

#include "core/LocalTime.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace analysis {

namespace {
// The phrases that mark a payment or a transfer. Longer phrases that contain a shorter one
// ("credit card payment", "online transfer", …) match exactly when the shorter one does, so only
// the shortest forms are searched. They are UTF-16 like the text searched: a Latin-1 needle
// would be widened into a new string at every search, once per phrase and line.
constexpr std::array<QStringView, 7> kDescriptionPhrases = {
    QStringView(u"payment"), QStringView(u"autopay"),    QStringView(u"auto pay"), QStringView(u"transfer"),
    QStringView(u"xfer"),    QStringView(u"withdrawal"), QStringView(u"payoff"),
};
// Categories are checked against only these two phrases, while descriptions are checked against
// all seven.
constexpr std::array<QStringView, 2> kCategoryPhrases = {
    QStringView(u"payment"),
    QStringView(u"transfer"),
};

// Whether the lower-cased text contains one of the phrases. Only ASCII letters are folded: the
// phrases are ASCII, and the one non-ASCII letter whose lower case form holds an ASCII letter
// of them (U+0130, "i" and a combining dot) can never be followed by the phrase's next letter.
template <size_t N> bool containsAny(QStringView text, const std::array<QStringView, N>& phrases)
{
    // Most texts fit in this stack buffer, so no allocation is made per line. A 300-character
    // description is longer than 256 and is lowered into a heap copy instead.
    constexpr qsizetype kInline = 256;
    char16_t inlineBuffer[kInline];
    std::unique_ptr<char16_t[]> heap;
    char16_t* lowered = inlineBuffer;
    if (text.size() > kInline) {
        heap = std::make_unique<char16_t[]>(static_cast<size_t>(text.size()));
        lowered = heap.get();
    }
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = in[i];
        // Adding 32 maps 'A'..'Z' onto 'a'..'z', so 'P' becomes 'p'. Every other code unit passes
        // through unchanged.
        lowered[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    const QStringView view(lowered, text.size());
    // The search itself is case-sensitive; it matches regardless of case only because the text was
    // lowered above.
    return std::any_of(phrases.begin(), phrases.end(), [view](QStringView phrase) { return view.contains(phrase); });
}

QString monthKeyOf(int year, int month)
{
    // Year 2024 and month 3 give "2024-03". Zero padding makes four-digit-year keys sort in
    // calendar order as text, which takeByMonth relies on.
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return QString::fromLatin1(buf, n);
}

const QString& uncategorized()
{
    // A single static string is returned, so an empty category does not build new text for each
    // line.
    static const QString text = QStringLiteral("Uncategorized");
    return text;
}
} // namespace

QString categoryKey(const core::Transaction& t)
{
    return t.category().isEmpty() ? uncategorized() : t.category();
}

bool isPaymentOrTransfer(const core::Transaction& t)
{
    return containsAny(t.description(), kDescriptionPhrases) || containsAny(t.category(), kCategoryPhrases);
}

core::TransactionList excludePaymentsAndTransfers(const core::TransactionList& transactions)
{
    core::TransactionList kept;
    kept.reserve(transactions.size());
    for (const core::Transaction& t : transactions) {
        if (!isPaymentOrTransfer(t)) {
            kept.append(t);
        }
    }
    return kept;
}

QList<CategoryTotal> totalsByCategory(const core::TransactionList& transactions, bool includeAll)
{
    SpendingTotals totals(includeAll, SpendingTotals::ByCategory);
    for (const core::Transaction& t : transactions) {
        totals.add(t);
    }
    return totals.takeByCategory();
}

void finishCategoryTotals(QList<CategoryTotal>& rows)
{
    // Totals of 30 and 10 give shares of 75 and 25. When the sum is zero, every share is set to 0
    // rather than divided by zero.
    double sum = 0;
    for (const CategoryTotal& row : rows) {
        sum += row.total;
    }
    for (CategoryTotal& row : rows) {
        row.percentage = sum == 0 ? 0 : row.total / sum * 100;
    }
    // The stable sort keeps rows of equal spend in first-seen order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CategoryTotal& a, const CategoryTotal& b) { return a.total > b.total; });
}

double MonthlyTotal::categoryAmount(const QString& category) const
{
    // Linear lookup; a category absent from the month gives 0.
    for (const CategoryAmount& c : categories) {
        if (c.category == category) {
            return c.amount;
        }
    }
    return 0;
}

QList<MonthlyTotal> totalsByMonth(const core::TransactionList& transactions, bool includeAll)
{
    SpendingTotals totals(includeAll, SpendingTotals::ByMonth);
    for (const core::Transaction& t : transactions) {
        totals.add(t);
    }
    return totals.takeByMonth();
}

void SpendingTotals::add(const core::Transaction& t)
{
    m_range = m_range ? DateRange{std::min(m_range->start, t.date()), std::max(m_range->end, t.date())}
                      : DateRange{t.date(), t.date()};
    // The date range was widened before this check, so a left-out payment still counts toward
    // dateRange().
    if (!m_includeAll && isPaymentOrTransfer(t)) {
        return;
    }
    // Income gives a spend of 0 but still creates its category and month rows and raises the
    // category's count.
    const double spend = spendOf(t);
    m_spending += spend;
    const QString category = categoryKey(t);
    if (m_figures & ByCategory) {
        auto it = m_categoryIndex.constFind(category);
        if (it == m_categoryIndex.constEnd()) {
            // The hash maps a category to its row position in m_categories. A new row starts at
            // zero and is filled just below.
            it = m_categoryIndex.insert(category, m_categories.size());
            m_categories.append({category, 0, 0, 0});
        }
        CategoryTotal& categoryRow = m_categories[*it];
        categoryRow.total += spend;
        ++categoryRow.count;
    }
    if (!(m_figures & ByMonth)) {
        return;
    }

    const core::LocalDateTime local = core::toLocal(t.date());
    // March 2024 gives 2024 * 12 + 2 = 24290. Each month has a distinct integer, so month text is
    // built only when a new month appears.
    const int key = local.year * 12 + local.month - 1;
    auto monthIt = m_monthIndex.constFind(key);
    if (monthIt == m_monthIndex.constEnd()) {
        monthIt = m_monthIndex.insert(key, m_months.size());
        m_months.append({monthKeyOf(local.year, local.month), 0, {}});
    }
    MonthlyTotal& row = m_months[*monthIt];
    row.total += spend;
    // Each month usually holds few categories, so a linear scan keeps its list in first-seen order
    // without a second hash.
    auto entry = std::find_if(row.categories.begin(), row.categories.end(),
                              [&category](const CategoryAmount& c) { return c.category == category; });
    if (entry == row.categories.end()) {
        row.categories.append({category, 0});
        entry = row.categories.end() - 1;
    }
    entry->amount += spend;
}

QList<CategoryTotal> SpendingTotals::takeByCategory()
{
    // The rows are moved out, so the accumulator keeps no copy of them.
    QList<CategoryTotal> rows = std::move(m_categories);
    finishCategoryTotals(rows);
    return rows;
}

QList<MonthlyTotal> SpendingTotals::takeByMonth()
{
    QList<MonthlyTotal> rows = std::move(m_months);
    // The rows were gathered in the order their months first appeared, which follows the line
    // order. They are sorted here by their "YYYY-MM" text.
    std::sort(rows.begin(), rows.end(), [](const MonthlyTotal& a, const MonthlyTotal& b) { return a.month < b.month; });
    return rows;
}

double totalSpending(const core::TransactionList& transactions, bool includeAll)
{
    double sum = 0;
    for (const core::Transaction& t : transactions) {
        // Sums directly, without a SpendingTotals, since no rows are wanted.
        if (includeAll || !isPaymentOrTransfer(t)) {
            sum += spendOf(t);
        }
    }
    return sum;
}

std::optional<DateRange> dateRange(const core::TransactionList& transactions)
{
    // With no lines there is no range. Otherwise the first line seeds both ends.
    if (transactions.isEmpty()) {
        return std::nullopt;
    }
    DateRange range{transactions.front().date(), transactions.front().date()};
    for (const core::Transaction& t : transactions) {
        range.start = std::min(range.start, t.date());
        range.end = std::max(range.end, t.date());
    }
    return range;
}

QString monthKey(qint64 ms)
{
    const core::LocalDateTime local = core::toLocal(ms);
    return monthKeyOf(local.year, local.month);
}

} // namespace analysis
