#include "analysis/CategoryDetailModel.h"

#include "analysis/Formats.h"

#include <QHash>
#include <QUrl>

#include <algorithm>

namespace analysis {

namespace {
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
    return decoded.contains(QChar::ReplacementCharacter) && !segment.contains(QChar::ReplacementCharacter) ? segment
                                                                                                           : decoded;
}

QString categoryLocation(const QString& name)
{
    return QStringLiteral("/category/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString CategoryDetail::headerText() const
{
    // The count is of every line, income included, and the word stays plural.
    return QString::number(lines.size()) + QStringLiteral(" transactions · ") + formatCurrency(totalSpent) +
           QStringLiteral(" total");
}

int CategoryDetail::merchantChartHeight() const
{
    return std::max(200, 36 * int(topMerchants.size()));
}

CategoryDetail categoryDetail(const core::TransactionList& committed, const QString& name)
{
    CategoryDetail d;
    d.name = name;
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
        if (!(t.amount() < 0)) {
            continue;
        }
        const double spend = -t.amount();
        ++d.spendingCount;
        d.totalSpent += spend;
        auto it = merchantIndex.constFind(t.description());
        if (it == merchantIndex.constEnd()) {
            it = merchantIndex.insert(t.description(), d.topMerchants.size());
            d.topMerchants.append({t.description(), 0});
        }
        d.topMerchants[*it].total += spend;
    }
    d.averageTransaction = d.spendingCount > 0 ? d.totalSpent / double(d.spendingCount) : 0;
    d.averagePerMonth = d.monthRows.isEmpty() ? 0 : d.totalSpent / double(d.monthRows.size());
    std::stable_sort(d.topMerchants.begin(), d.topMerchants.end(),
                     [](const MerchantTotal& a, const MerchantTotal& b) { return a.total > b.total; });
    if (d.topMerchants.size() > 10) {
        d.topMerchants.resize(10);
    }
    return d;
}

} // namespace analysis
