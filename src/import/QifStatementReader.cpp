/*
 * Reads QIF text in two passes. The first walks the lines, gathers the raw fields of each
 * transaction record from bank, card, cash and asset or liability sections, and tags each record
 * with the account named by the last closed !Account entry. The second pass looks at every
 * gathered date and amount to settle, once for the whole file, the day-or-month order and the
 * decimal mark. Each record is then read into a transaction. Records without a readable date or
 * amount are counted in a note rather than failing the file.
 */
#include "import/QifStatementReader.h"

#include "core/Instant.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"
#include "import/OfxStatementReader.h"
#include "import/StatementText.h"
#include "import/TextUtil.h"

#include <QList>

namespace import {

namespace {

// The three numbers of a date as written, before its order is known.
struct DateParts
{
    // For a year-first date these are year, month and day; otherwise they are the first two
    // numbers as written, then the year already widened to four digits.
    int first = 0;
    int second = 0;
    int third = 0;
    bool yearFirst = false;
    bool ok = false;
};

// Spaces are dropped, and apostrophes, hyphens and dots all become slashes, so "1/5'24",
// "01.05.2024" and "2024-01-05" each split into three fields; " 1/ 5/24" becomes "1/5/24", giving
// 1, 5 and 2024.
DateParts splitDate(QStringView text)
{
    DateParts parts;
    QString clean;
    bool apostrophe = false;
    for (const QChar c : text) {
        if (isSpace(c.unicode())) {
            continue; // " 1/ 5/24", "1/5' 4"
        }
        if (c == u'\'') {
            apostrophe = true;
            clean.append(u'/');
        } else if (c == u'-' || c == u'.') {
            clean.append(u'/');
        } else {
            clean.append(c);
        }
    }
    const QList<QStringView> fields = QStringView(clean).split(u'/');
    if (fields.size() != 3) {
        return parts;
    }
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QStringView f = fields[i];
        if (f.isEmpty() || f.size() > 4) {
            return parts;
        }
        for (const QChar c : f) {
            if (!isDigit(c.unicode())) {
                return parts;
            }
        }
        values[i] = f.toInt();
    }
    if (fields[0].size() == 4) {
        parts.yearFirst = true;
        parts.first = values[0];
        parts.second = values[1];
        parts.third = values[2];
    } else {
        parts.first = values[0];
        parts.second = values[1];
        int year = values[2];
        // Two-digit years without an apostrophe pivot at 50: "1/5/98" gives 1998 and "1/5/24"
        // gives 2024. Three- and four-digit years are kept as written.
        if (fields[2].size() <= 2) {
            // Quicken writes years from 2000 on after an apostrophe ("1/5'24", "1/5' 4").
            year += apostrophe || year < 50 ? 2000 : 1900;
        }
        parts.third = year;
    }
    parts.ok = true;
    return parts;
}

// Months and days out of range are rejected first. The day is then kept only when converting its
// day number back yields the same day of the month, which turns away a day such as 30 in February.
std::optional<qint64> dayOf(int year, int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || year < 1) {
        return std::nullopt;
    }
    const qint64 days = core::daysFromCivil(year, month, day);
    if (core::civilFromDays(days).day != day) {
        return std::nullopt;
    }
    return days;
}

// One transaction record as written, before dates and amounts are read.
struct Record
{
    QString date;
    QString amount;   // T
    QString amountU;  // U
    QString payee;    // P
    QString memo;     // M
    QString category; // L
    QString number;   // N
    // One category serves the whole transaction; the $ amounts of all splits are kept so they can
    // be totalled when T and U are unreadable.
    QString split;    // the first S
    QStringList splitAmounts;
    QString account;
    bool any = false;
};

// "Groceries:Food/Class" is "Groceries:Food"; "[Savings]" is a transfer to that account.
QString categoryOf(const QString& field)
{
    const QString text = trimmed(field).toString();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        const QString account = trimmed(text.mid(1, close < 0 ? -1 : close - 1)).toString();
        return account.isEmpty() ? QStringLiteral("Transfer") : QStringLiteral("Transfer: ") + account;
    }
    // indexOf gives -1 when there is no slash, and left(-1) keeps the whole text; an empty result,
    // as from "/Class", becomes "Uncategorized".
    const QString category = trimmed(text.left(text.indexOf(u'/'))).toString();
    return category.isEmpty() ? QStringLiteral("Uncategorized") : category;
}

// Whether an amount text ends in a decimal comma ("1.234,56", "12,5") or point, or neither.
int decimalVote(QStringView amount)
{
    const qsizetype comma = amount.lastIndexOf(u',');
    const qsizetype dot = amount.lastIndexOf(u'.');
    const qsizetype last = qMax(comma, dot);
    if (last < 0) {
        return 0;
    }
    // Only one or two digits after the last separator make it a decimal mark: "1.234,56" votes
    // comma (+1), "12.5" votes point (-1), and "1,234" abstains because three digits follow.
    const qsizetype after = amount.size() - last - 1;
    if (after < 1 || after > 2) {
        return 0;
    }
    return last == comma ? 1 : -1;
}

// The separator not chosen as the decimal mark is dropped as a thousands group, along with blanks,
// apostrophes and dollar signs; with a decimal comma, "1.234,56" becomes "1234.56".
std::optional<double> readAmount(QStringView text, bool decimalComma)
{
    QString clean;
    for (const QChar c : text) {
        if (isSpace(c.unicode()) || c == u'\'' || c == u'$') {
            continue;
        }
        if (c == (decimalComma ? u'.' : u',')) {
            continue; // groups thousands
        }
        clean.append(c == u',' ? u'.' : c);
    }
    if (clean.startsWith(u'+')) {
        clean.remove(0, 1);
    }
    if (clean.isEmpty()) {
        return std::nullopt;
    }
    return readNumber(clean);
}

enum class Section { None, Transactions, Accounts, Investment, Other };

Section sectionOf(QStringView type)
{
    const QString t = trimmed(type).toString().toLower();
    if (t == QLatin1StringView("bank") || t == QLatin1StringView("ccard") || t == QLatin1StringView("cash") ||
        t == QLatin1StringView("oth a") || t == QLatin1StringView("oth l")) {
        return Section::Transactions;
    }
    if (t == QLatin1StringView("invst") || t == QLatin1StringView("port")) {
        return Section::Investment;
    }
    return Section::Other;
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

// Example: "05/01/24" splits into 5, 1 and 2024, which is 5 January 2024 read day-first and 1 May
// 2024 read month-first.
std::optional<qint64> readQifDay(QStringView text, bool dayFirst)
{
    const DateParts parts = splitDate(text);
    if (!parts.ok) {
        return std::nullopt;
    }
    if (parts.yearFirst) {
        return dayOf(parts.first, parts.second, parts.third);
    }
    return dayFirst ? dayOf(parts.third, parts.second, parts.first) : dayOf(parts.third, parts.first, parts.second);
}

core::Result<StatementResult> parseQifStatement(QByteArrayView bytes, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    using R = core::Result<StatementResult>;
    if (looksBinary(bytes)) {
        return R::failure(QStringLiteral("not a QIF file: the file is not text"));
    }
    const QString text = decodeStatementText(bytes);

    QList<Record> records;
    Record current;
    Section section = Section::None;
    QString account;
    QString pendingAccount;
    bool headerSeen = false;
    bool optionDayFirst = false;
    qsizetype investmentSections = 0;
    // Closes the record in progress. It is kept only inside a transactions section and only when
    // some field was seen, and it is reset either way. This runs at each ^, at each ! line and
    // after the last line, so a record whose ^ is missing is still kept.
    auto finish = [&] {
        if (section == Section::Transactions && current.any) {
            current.account = account;
            records.append(current);
        }
        current = Record{};
    };

    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        // Lines end at either \n or \r; a \r\n pair leaves an empty line between, which the
        // empty-line check skips.
        while (end < n && text[end] != u'\n' && text[end] != u'\r') {
            ++end;
        }
        const QStringView line = trimmed(QStringView(text).mid(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(u'!')) {
            finish();
            const QStringView header = trimmed(line.mid(1));
            if (header.startsWith(u"Type:", Qt::CaseInsensitive)) {
                headerSeen = true;
                section = sectionOf(header.mid(5));
                if (section == Section::Investment) {
                    ++investmentSections;
                }
            } else if (header.compare(u"Account", Qt::CaseInsensitive) == 0) {
                headerSeen = true;
                section = Section::Accounts;
            } else if (header.startsWith(u"Option:", Qt::CaseInsensitive)) {
                const QStringView option = trimmed(header.mid(7));
                if (option.compare(u"DMY", Qt::CaseInsensitive) == 0) {
                    optionDayFirst = true;
                } else if (option.compare(u"MDY", Qt::CaseInsensitive) == 0) {
                    optionDayFirst = false;
                }
            }
            // "!Clear:AutoSwitch" and other switches change nothing that is read here.
            continue;
        }
        const QChar code = line[0];
        const QString value = trimmed(line.mid(1)).toString();
        // An account name takes effect only when its entry is closed by ^. It then applies to
        // every later transactions section until another entry closes.
        if (section == Section::Accounts) {
            if (code == u'N') {
                pendingAccount = value;
            } else if (code == u'^') {
                account = pendingAccount;
                pendingAccount.clear();
            }
            continue;
        }
        if (section != Section::Transactions) {
            continue;
        }
        switch (code.unicode()) {
        case u'^':
            finish();
            continue;
        case u'D':
            current.date = value;
            break;
        case u'T':
            current.amount = value;
            break;
        case u'U':
            current.amountU = value;
            break;
        case u'P':
            current.payee = value;
            break;
        case u'M':
            current.memo = value;
            break;
        case u'L':
            current.category = value;
            break;
        case u'N':
            current.number = value;
            break;
        case u'S':
            if (current.split.isEmpty()) {
                // An S line with no text is stored as a single blank. Later S lines therefore
                // cannot replace it, and categoryOf turns it into "Uncategorized" instead of
                // falling back to the L category.
                current.split = value.isEmpty() ? QStringLiteral(" ") : value;
            }
            break;
        case u'$':
            current.splitAmounts.append(value);
            break;
        default:
            // C (cleared), A (address), E (split memo), % and the rest change nothing read here.
            break;
        }
        // Every field code except ^ reaches this line, the ignored ones too, so a record holding
        // only a C line is kept and later counted as skipped.
        current.any = true;
    }
    finish();

    if (!headerSeen) {
        return R::failure(QStringLiteral("not a QIF file: there is no !Type line"));
    }
    // Only files with investment sections and no transactions fail; a mixed file succeeds, with a
    // note for the investment sections.
    if (records.isEmpty() && investmentSections > 0) {
        return R::failure(QStringLiteral("the file holds investment accounts only, which are not read: only bank, "
                                         "credit card, cash and asset or liability accounts are"));
    }

    // Day or month first: a first number above 12 says day-first, a second one above 12 says
    // month-first; with neither, an "!Option:DMY" line decides, else month-first.
    bool firstOver12 = false;
    bool secondOver12 = false;
    int decimalVotes = 0;
    for (const Record& r : std::as_const(records)) {
        const DateParts parts = splitDate(r.date);
        if (parts.ok && !parts.yearFirst) {
            firstOver12 = firstOver12 || parts.first > 12;
            secondOver12 = secondOver12 || parts.second > 12;
        }
        for (const QString& a : {r.amount, r.amountU}) {
            decimalVotes += decimalVote(a);
        }
        for (const QString& a : r.splitAmounts) {
            decimalVotes += decimalVote(a);
        }
    }
    // Example: dates "13/02/24" and "03/02/24" set only firstOver12, so the file reads day-first.
    // If one record has "13/02/24" and another "02/13/24", both flags are set and the option line
    // decides.
    const bool dayFirst = firstOver12 != secondOver12 ? firstOver12 : optionDayFirst;
    const bool decimalComma = decimalVotes > 0;

    StatementResult result;
    LocalTime local;
    const qint64 now = clock.nowMs();
    qsizetype skipped = 0;
    for (const Record& r : std::as_const(records)) {
        const auto day = readQifDay(r.date, dayFirst);
        // U is read only when T is empty, not when T is present but unreadable.
        std::optional<double> amount = readAmount(r.amount.isEmpty() ? r.amountU : r.amount, decimalComma);
        // Example: $ lines "-20.00" and "-5.50" give -25.5; a single unreadable split leaves the
        // record without an amount.
        if (!amount && !r.splitAmounts.isEmpty()) {
            double total = 0;
            bool ok = true;
            for (const QString& a : r.splitAmounts) {
                const auto part = readAmount(a, decimalComma);
                ok = ok && part.has_value();
                total += part.value_or(0);
            }
            if (ok) {
                amount = total;
            }
        }
        if (!day || !amount) {
            ++skipped;
            continue;
        }
        QString description = describeLine(r.payee, r.memo);
        if (description.isEmpty()) {
            description = r.number.isEmpty() ? QStringLiteral("(no payee)") : r.number;
        }
        const QString category = categoryOf(r.split.isEmpty() ? r.category : r.split);
        core::Transaction t;
        t.setId(core::generateId(21, random))
            .setDate(local.toUtcMs(*day, 0))
            .setDescription(description)
            .setCategory(category)
            .setAmount(*amount);
        if (!r.account.isEmpty()) {
            t.setAccount(r.account);
        }
        t.setDateAdded(now);
        result.transactions.append(t);
    }
    if (skipped > 0) {
        result.notes.append(
            QStringLiteral("Skipped %1 line%2 without a readable date or amount").arg(skipped).arg(plural(skipped)));
    }
    if (investmentSections > 0) {
        result.notes.append(QStringLiteral("Skipped %1 investment section%2: only bank, card, cash and asset accounts "
                                           "are read")
                                .arg(investmentSections)
                                .arg(plural(investmentSections)));
    }
    // An empty result still succeeds; the reason tells apart records that were gathered but
    // unreadable from no records gathered at all.
    if (result.transactions.isEmpty()) {
        result.noLinesReason = skipped > 0 ? QStringLiteral("every line lacks a readable date or amount")
                                           : QStringLiteral("no transaction in a bank, card or cash section");
    }
    return result;
}

} // namespace import
