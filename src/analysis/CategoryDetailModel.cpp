/*
 * Gathers what the category detail page shows: it turns a route segment back into a category name
 * and a name into its location, collects the category's lines other than payments and transfers
 * with their spend figures and top merchants, and ranks each line's date, description and amount
 * once. `categoryDetail` builds the `LineSortKeys` last, from the final `lines`, so the positions
 * `order()` returns index `d.lines` directly.
 */
#include "analysis/CategoryDetailModel.h"

#include "analysis/DashboardModel.h"
#include "analysis/Formats.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <numeric>

namespace analysis {

namespace {
// Gives 0 to 15 for a hex digit of either case, -1 for anything else.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}
} // namespace

QString categoryNameFromRoute(const QString& segment)
{
    // Escapes become bytes, everything else its own UTF-8; a "%" without two hex digits is itself.
    QByteArray bytes;
    bytes.reserve(segment.size());
    for (qsizetype i = 0; i < segment.size();) {
        // An escape needs two hex digits after the "%": "Food%20%26%20Drink" decodes to "Food &
        // Drink", while "50%" or "%zz" keep their "%" as written.
        if (segment[i] == u'%' && i + 2 < segment.size() && hexValue(segment[i + 1].unicode()) >= 0 &&
            hexValue(segment[i + 2].unicode()) >= 0) {
            bytes += char(hexValue(segment[i + 1].unicode()) * 16 + hexValue(segment[i + 2].unicode()));
            i += 3;
            continue;
        }
        // Copy up to the next "%" as UTF-8.
        qsizetype next = segment.indexOf(u'%', i + 1);
        if (next < 0) {
            next = segment.size();
        }
        bytes += QStringView(segment).mid(i, next - i).toUtf8();
        i = next;
    }
    const QString decoded = QString::fromUtf8(bytes);
    // Escapes that do not form valid UTF-8, such as a lone "%FF", turn into replacement
    // characters; the segment is then returned as written, unless it held a replacement character
    // itself.
    return decoded.contains(QChar::ReplacementCharacter) && !segment.contains(QChar::ReplacementCharacter) ? segment
                                                                                                           : decoded;
}

QString categoryLocation(const QString& name)
{
    // Every byte outside the unreserved set is escaped from the name's UTF-8, so
    // `categoryNameFromRoute` on the part after "/category/" gives the name back.
    return QStringLiteral("/category/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

LineSortKeys::LineSortKeys(const core::TransactionList& lines)
{
    const auto count = static_cast<size_t>(lines.size());
    m_dates.reserve(count);
    m_amounts.reserve(count);
    m_descriptionRanks.reserve(count);
    // Each distinct description gets a number in the order it is first met, so the costly text
    // comparison runs over distinct texts only.
    QHash<QString, int> distinctIndex;
    QList<QString> distinct;
    for (const core::Transaction& t : lines) {
        m_dates.push_back(double(t.date()));
        m_amounts.push_back(t.amount());
        auto it = distinctIndex.constFind(t.description());
        if (it == distinctIndex.constEnd()) {
            it = distinctIndex.insert(t.description(), int(distinct.size()));
            distinct.append(t.description());
        }
        m_descriptionRanks.push_back(*it);
    }
    // Rank the distinct texts once; texts the collation holds equal share a rank, so that their
    // lines stay in list order as they would under the comparison itself.
    std::vector<int> byText(static_cast<size_t>(distinct.size()));
    std::iota(byText.begin(), byText.end(), 0);
    std::stable_sort(byText.begin(), byText.end(),
                     [&distinct](int a, int b) { return compareText(distinct.at(a), distinct.at(b)) < 0; });
    std::vector<int> rankOf(byText.size());
    int rank = 0;
    for (size_t i = 0; i < byText.size(); ++i) {
        // A new rank starts only where neighbours differ under `compareText`: for sorted texts A,
        // A', B with A and A' held equal, the ranks are 0, 0, 1.
        if (i > 0 && compareText(distinct.at(byText[i - 1]), distinct.at(byText[i])) != 0) {
            ++rank;
        }
        rankOf[static_cast<size_t>(byText[i])] = rank;
    }
    // Swaps each line's first-met number for its rank.
    for (int& r : m_descriptionRanks) {
        r = rankOf[static_cast<size_t>(r)];
    }
}

QList<int> LineSortKeys::order(const QString& column, const QString& dir) const
{
    // Positions start in list order; an unknown column returns them unchanged, and any `dir` other
    // than "desc" sorts ascending.
    QList<int> order(qsizetype(m_dates.size()));
    std::iota(order.begin(), order.end(), 0);
    const bool descending = dir == QLatin1String("desc");
    const auto sortBy = [&order, descending](const auto& keys) {
        // The same algorithm and the same answers as the comparison of two lines gives, so the
        // same order, ties included.
        if (descending) {
            std::stable_sort(order.begin(), order.end(),
                             [&keys](int a, int b) { return keys[size_t(b)] < keys[size_t(a)]; });
        } else {
            std::stable_sort(order.begin(), order.end(),
                             [&keys](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        }
    };
    if (column == QLatin1String("date")) {
        sortBy(m_dates);
    } else if (column == QLatin1String("description")) {
        sortBy(m_descriptionRanks);
    } else if (column == QLatin1String("amount")) {
        sortBy(m_amounts);
    }
    return order;
}

QString CategoryDetail::headerText() const
{
    // The count is of every line, income included, and the word stays plural.
    return QString::number(lines.size()) + QStringLiteral(" transactions · ") + formatCurrency(totalSpent) +
           QStringLiteral(" total");
}

int CategoryDetail::merchantChartHeight() const
{
    // 36 per merchant with a floor of 200: 3 merchants give 200, 10 give 360.
    return std::max(200, 36 * int(topMerchants.size()));
}

CategoryDetail categoryDetail(const core::TransactionList& committed, const QString& name)
{
    CategoryDetail d;
    d.name = name;
    // An empty name gives a detail with no lines and zero figures.
    if (name.isEmpty()) {
        return d;
    }
    for (const core::Transaction& t : committed) {
        if (t.category() == name && !isPaymentOrTransfer(t)) {
            d.lines.append(t);
        }
    }
    d.monthRows = totalsByMonth(d.lines, true);
    QHash<QString, qsizetype> merchantIndex;
    for (const core::Transaction& t : std::as_const(d.lines)) {
        // Only negative amounts count as spending; `!(x < 0)` also passes over NaN. Income stays
        // in `lines` but adds nothing here.
        if (!(t.amount() < 0)) {
            continue;
        }
        const double spend = -t.amount();
        ++d.spendingCount;
        d.totalSpent += spend;
        auto it = merchantIndex.constFind(t.description());
        if (it == merchantIndex.constEnd()) {
            // Each new description appends a zero total and records its position, so later lines
            // add into that entry.
            it = merchantIndex.insert(t.description(), d.topMerchants.size());
            d.topMerchants.append({t.description(), 0});
        }
        d.topMerchants[*it].total += spend;
    }
    d.averageTransaction = d.spendingCount > 0 ? d.totalSpent / double(d.spendingCount) : 0;
    // The total is spread over the month rows present: 300 spent across 3 rows gives 100.
    d.averagePerMonth = d.monthRows.isEmpty() ? 0 : d.totalSpent / double(d.monthRows.size());
    // The stable sort keeps first-met order among equal totals before the list is cut to 10.
    std::stable_sort(d.topMerchants.begin(), d.topMerchants.end(),
                     [](const MerchantTotal& a, const MerchantTotal& b) { return a.total > b.total; });
    if (d.topMerchants.size() > 10) {
        d.topMerchants.resize(10);
    }
    d.sortKeys = LineSortKeys(d.lines);
    return d;
}

} // namespace analysis
