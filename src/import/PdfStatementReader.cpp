/*
 * Turns a PDF statement into transactions: parsePdfStatement gets each page's text items,
 * rebuildLines joins them into lines by baseline and x, and readStatementLines picks a layout.
 * When three lines fit the dated-with-category pattern, readDatedCategory reads every such line.
 * Otherwise SectionedReader walks the lines in order, tracking the current section, the account
 * digits and a heading whose description comes on the next line, with years from
 * inferStatementYear. Both readers share one RecordFactory, which gives every record a fresh id,
 * the detected institution and one clock reading. An empty result still succeeds, with a reason
 * attached.
 */
#include "import/PdfStatementReader.h"

#include "core/Instant.h"
#include "core/LocalTime.h"
#include "import/DateReader.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"
#include "import/TextUtil.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace import {

namespace {

// PCRE's \s knows only ASCII white space; statements also carry no-break and other Unicode spaces.
#define WS "[\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
// Any character but a line break.
#define ANY "[^\\n\\r\\x{2028}\\x{2029}]"

// Builds a regex from UTF-8 text, case-insensitive only when asked, and optimizes it up front
// because each pattern is run against every line.
QRegularExpression pattern(const char* text, bool ignoreCase = false)
{
    QRegularExpression re(QString::fromUtf8(text),
                          ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

// Built once through patterns(); WS and ANY are pasted into these literals by the preprocessor,
// which is why they can be undefined right after.
struct Patterns
{
    // Captures the full date, its month and its year: "Closing Date: 01/15/2024" gives month 1 and
    // year 2024.
    QRegularExpression statementDate =
        pattern("(?:statement|closing|through)" WS "+(?:date)?:?" WS "*((\\d{1,2})\\/\\d{1,2}\\/(\\d{4}))", true);
    // For "12/16/2023 - 01/15/2024", captures 2 and 3 are the end month and end year, so a range
    // is dated by its closing day.
    QRegularExpression dateRange =
        pattern("\\d{1,2}\\/\\d{1,2}\\/(\\d{4})" WS "*[-–]" WS "*(\\d{1,2})\\/\\d{1,2}\\/(\\d{4})");
    QRegularExpression monthYear = pattern("(January|February|March|April|May|June|July|August|September|October|"
                                           "November|December)" WS "+(\\d{4})",
                                           true);
    // Captures 1 to 3 are month, day and two-digit year of the first date, 4 a second date, 5 the
    // description, 6 the amount after "$", 7 the category to the end of the line.
    QRegularExpression datedCategory = pattern("^(\\d{2})\\/(\\d{2})\\/(\\d{2})" WS "+(\\d{2}\\/\\d{2}\\/\\d{2})" WS
                                               "+(" ANY "+?)" WS "+\\$" WS "*(-?[\\d,]+\\.\\d{2})" WS "+(" ANY "+?)$");
    // Four digits after a dash and before a colon, as in a section heading ending "- 1234:".
    QRegularExpression accountDigits = pattern("[-–]" WS "*(\\d{4}):");
    // Only tests that a line opens with a month/day; readLine uses it to decide whether the line
    // after a waiting heading might be a heading itself.
    QRegularExpression headingStart = pattern("^\\d{2}\\/\\d{2}" WS);
    // Post date, transaction date, a reference of word characters, an optional inline description,
    // a "$" amount and an optional "CR" that marks a credit.
    QRegularExpression fullHeading = pattern("^(\\d{2}\\/\\d{2})" WS "+(\\d{2}\\/\\d{2})" WS "+(\\w+)" WS "+(" ANY
                                             "*?)\\$([\\d,]+\\.\\d{2})" WS "*(CR)?$");
    // One date, an optional reference and an amount; the single date serves as both post and
    // transaction date.
    QRegularExpression shortHeading =
        pattern("^(\\d{2}\\/\\d{2})" WS "+(\\w+)?" WS "*\\$([\\d,]+\\.\\d{2})" WS "*(CR)?$");
    // Fallback layout: a date, an optional second date, a description and an amount that may carry
    // a minus and a "$".
    QRegularExpression genericLine = pattern("^(\\d{1,2}\\/\\d{1,2})" WS "+(?:(\\d{1,2}\\/\\d{1,2})" WS "+)?(" ANY
                                             "+?)" WS "+(-?\\$?[\\d,]+\\.\\d{2})$");
    // Run against text already lowered, so the whole-word matches need no case option.
    QRegularExpression institutionWords[6] = {
        pattern("\\bfidelity\\b"), pattern("\\bchase\\b"),    pattern("\\bciti\\b"),
        pattern("\\bamex\\b"),     pattern("\\bdiscover\\b"),
    };
};

// Function-local static: compiled on first use, with initialization that C++ makes thread-safe.
const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

#undef WS
#undef ANY

// Returns 1 to 12 for a full English month name in any case and 0 otherwise; inferStatementYear
// passes that 0 on as an unknown month.
int monthFromName(QStringView name)
{
    static const char* const names[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
    const QString lower = name.toString().toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == QLatin1StringView(names[i])) {
            return i + 1;
        }
    }
    return 0;
}

// Calendar year of a millisecond instant in local time, the year used when no line dates the
// statement.
int localYear(qint64 ms)
{
    return core::toLocal(ms).year;
}

// A number made of the digits of `text` without its commas (and dollar signs, where asked).
std::optional<double> amountOf(QString text, bool dropDollar)
{
    // "1,234.56" becomes "1234.56"; with dropDollar "$1,234.56" does too, and without it any "$"
    // stays for readNumber to judge.
    text.remove(QLatin1Char(','));
    if (dropDollar) {
        text.remove(QLatin1Char('$'));
    }
    return readNumber(text);
}

enum class Section { None, Credits, Debits, Fees, Interest };

// One heading line as printed: amount carries no section sign yet, and isCredit is set when the
// line ends in "CR".
struct Heading
{
    QString postDate;
    QString transDate;
    QString refNum;
    double amount = 0;
    bool isCredit = false;
    QString inlineDescription;
};

class SectionedReader;

// Builds records with the thirteen fields in their canonical order.
class RecordFactory
{
public:
    // Reads the clock once, so every record of one import carries the same date added.
    RecordFactory(const core::Clock& clock, const core::RandomBytes& random, QString institution)
        : m_now(clock.nowMs())
        , m_random(random)
        , m_institution(std::move(institution))
    {
    }

    // Account, month, week and account description stay empty; accountNumber and transactionId may
    // be empty as well.
    core::Transaction make(qint64 date, const QString& description, const QString& category, double amount,
                           const QString& accountNumber, const QString& transactionId) const
    {
        core::Transaction t;
        t.setId(core::generateId(21, m_random))
            .setDate(date)
            .setDescription(description)
            .setCategory(category)
            .setAmount(amount)
            .setAccount(QString())
            .setAccountNumber(accountNumber)
            .setInstitution(m_institution)
            .setMonth(QString())
            .setWeek(QString())
            .setTransactionId(transactionId)
            .setAccountDescription(QString())
            .setDateAdded(m_now);
        return t;
    }

    // The local-day to UTC converter both readers use.
    LocalTime& local() { return m_local; }

private:
    qint64 m_now;
    core::RandomBytes m_random;
    QString m_institution;
    LocalTime m_local;
};

// Lines of the form "01/15/24 01/16/24 DESCRIPTION $ 12.34 Category".
StatementResult readDatedCategory(const QStringList& lines, RecordFactory& factory)
{
    // Every printed amount is negated below, and signFlipped tells the caller so.
    StatementResult result;
    result.signFlipped = true;
    const auto& re = patterns().datedCategory;
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (!m.hasMatch()) {
            continue;
        }
        const auto amount = amountOf(m.captured(6), false);
        if (!amount) {
            continue;
        }
        // The two-digit year is read as 20xx: "01/15/24" gives 2024-01-15; the second date in
        // capture 4 is not used.
        const qint64 days =
            core::daysFromCivil(2000 + m.capturedView(3).toInt(), m.capturedView(1).toInt(), m.capturedView(2).toInt());
        // Local midnight of that day, as UTC milliseconds.
        const qint64 date = factory.local().toUtcMs(days, 0);
        // An empty category becomes "Uncategorized" in the record.
        const QString category = trimmed(m.capturedView(7)).toString();
        result.transactions.append(factory.make(date, trimmed(m.capturedView(5)).toString(),
                                                category.isEmpty() ? QStringLiteral("Uncategorized") : category,
                                                -*amount, QString(), QString()));
    }
    return result;
}

class SectionedReader
{
public:
    // year supplies the year, and the month that steers yearFor, for lines that print only
    // month/day.
    SectionedReader(RecordFactory& factory, StatementYear year)
        : m_factory(factory)
        , m_year(year)
    {
    }

    StatementResult read(const QStringList& lines)
    {
        // Lines go through strictly in order, since a line's meaning depends on the section and
        // waiting heading left by earlier lines.
        for (const QString& line : lines) {
            readLine(line);
        }
        StatementResult result;
        result.transactions = std::move(m_out);
        return result;
    }

private:
    void readLine(const QString& line)
    {
        const QString lower = line.toLower();
        // A section heading switches the section and drops any heading still waiting for a
        // description.
        if (readSectionHeading(line, lower)) {
            m_pending.reset();
            return;
        }
        // Noise such as page footers, totals and column titles also drops a waiting heading, so a
        // description never comes from across a page break.
        if (isNoise(line, lower)) {
            m_pending.reset();
            return;
        }
        // Lines before the first section heading are ignored.
        if (m_section == Section::None) {
            return;
        }
        // The line after a heading without inline description becomes that heading's description,
        // unless the line starts with a month/day and parses as a heading itself; then it is read
        // as a new heading below.
        if (m_pending) {
            const Heading taken = *std::exchange(m_pending, std::nullopt);
            if (!(patterns().headingStart.match(line).hasMatch() && readHeading(line))) {
                addFromHeading(taken, line);
                return;
            }
        }
        if (const auto heading = readHeading(line)) {
            // A heading with its description inline makes a record at once; one without waits in
            // m_pending for the next line.
            if (heading->inlineDescription.isEmpty()) {
                m_pending = heading;
            } else {
                addFromHeading(*heading, heading->inlineDescription);
            }
            return;
        }
        // Lines that are no heading fall through to the one-line generic layout.
        readGenericLine(line);
    }

    bool readSectionHeading(const QString& line, const QString& lower)
    {
        // Order matters: a colon line naming both payments and credits is Credits before the fees
        // test is reached, and "interest charged" must be the whole lowered line. Account digits
        // are kept from the latest heading that shows them.
        const bool colon = line.contains(QLatin1Char(':'));
        Section section = Section::None;
        if (colon && lower.contains(QLatin1StringView("payments")) && lower.contains(QLatin1StringView("credits"))) {
            section = Section::Credits;
        } else if (colon && lower.contains(QLatin1StringView("purchases")) &&
                   lower.contains(QLatin1StringView("debits"))) {
            section = Section::Debits;
        } else if (colon && lower.contains(QLatin1StringView("fees"))) {
            section = Section::Fees;
        } else if (lower == QLatin1StringView("interest charged")) {
            section = Section::Interest;
        } else {
            return false;
        }
        m_section = section;
        const auto digits = patterns().accountDigits.match(line);
        if (digits.hasMatch()) {
            m_accountDigits = digits.captured(1);
        }
        return true;
    }

    static bool isNoise(const QString& line, const QString& lower)
    {
        static const QLatin1StringView phrases[] = {
            QLatin1StringView("continued on"), QLatin1StringView("total this period"),
            QLatin1StringView("total fees"),   QLatin1StringView("total interest"),
            QLatin1StringView("year-to-date"), QLatin1StringView("elan financial"),
            QLatin1StringView("post trans"),   QLatin1StringView("post date"),
        };
        // Lines shorter than five characters and lines opening with "page " are noise.
        if (lower.startsWith(QLatin1StringView("page ")) || line.size() < 5) {
            return true;
        }
        for (const auto phrase : phrases) {
            if (lower.contains(phrase)) {
                return true;
            }
        }
        // Column titles, such as a line opening with "date" that also mentions "ref", are noise.
        return lower.startsWith(QLatin1StringView("date")) &&
               (lower.contains(QLatin1StringView("ref")) ||
                lower.contains(QLatin1StringView("transaction description")));
    }

    static std::optional<Heading> readHeading(const QString& line)
    {
        const auto& p = patterns();
        // The full form is tried first; a line fitting neither form, or an amount readNumber
        // rejects, gives nothing.
        if (const auto m = p.fullHeading.match(line); m.hasMatch()) {
            const auto amount = amountOf(m.captured(5), false);
            if (!amount) {
                return std::nullopt;
            }
            return Heading{m.captured(1), m.captured(2),           m.captured(3),
                           *amount,       m.capturedLength(6) > 0, trimmed(m.capturedView(4)).toString()};
        }
        if (const auto m = p.shortHeading.match(line); m.hasMatch()) {
            const auto amount = amountOf(m.captured(3), false);
            if (!amount) {
                return std::nullopt;
            }
            return Heading{m.captured(1), m.captured(1), m.captured(2), *amount, m.capturedLength(4) > 0, QString()};
        }
        return std::nullopt;
    }

    void readGenericLine(const QString& line)
    {
        const auto m = patterns().genericLine.match(line);
        if (!m.hasMatch()) {
            return;
        }
        // Sign by section: Credits positive, Debits negative, other sections keep the printed
        // sign, so "-$25.00" under Fees stays -25.00 and "$25.00" under Debits becomes -25.00.
        const auto printed = amountOf(m.captured(4), true);
        if (!printed) {
            return;
        }
        double amount = *printed;
        if (m_section == Section::Credits) {
            amount = std::fabs(amount);
        } else if (m_section == Section::Debits) {
            amount = -std::fabs(amount);
        }
        // The transaction date is preferred over the posting date when both are printed.
        const QString transDate = m.capturedLength(2) > 0 ? m.captured(2) : m.captured(1);
        add(transDate, trimmed(m.capturedView(3)).toString(), amount, QString());
    }

    void addFromHeading(const Heading& heading, const QString& description)
    {
        // Debits, fees and interest negate the printed amount; a CR mark then makes it positive in
        // any section: 40.00 CR under Debits goes to -40.00 and back to 40.00.
        double amount = heading.amount;
        if (m_section == Section::Debits || m_section == Section::Fees || m_section == Section::Interest) {
            amount = -amount;
        }
        if (heading.isCredit) {
            amount = std::fabs(amount);
        }
        add(heading.transDate, description, amount, heading.refNum);
    }

    void add(const QString& monthDay, const QString& description, double amount, const QString& reference)
    {
        // Builds "MM/DD/YYYY" for readDate; a date it rejects drops the line without a record.
        const auto date =
            readDate(QString(monthDay + QLatin1Char('/') + QString::number(yearFor(monthDay))), m_factory.local());
        if (!date) {
            return;
        }
        m_out.append(
            m_factory.make(*date, description, QStringLiteral("Uncategorized"), amount, m_accountDigits, reference));
    }

    // A statement that spans the turn of a year prints December and January lines side by side:
    // each line takes the year that puts its month nearest to the month the statement is dated.
    int yearFor(const QString& monthDay) const
    {
        // Without a known statement month every line takes the statement year.
        if (m_year.month < 1 || m_year.month > 12) {
            return m_year.year;
        }
        const int month = QStringView(monthDay).left(monthDay.indexOf(QLatin1Char('/'))).toInt();
        if (month < 1 || month > 12) {
            return m_year.year;
        }
        // Months counted from year zero: for a statement dated January 2024, a "12/..." line is 11
        // months off in 2024 but 1 month off in 2023, so 2023 wins; a tie keeps the statement year
        // since only a strictly nearer year replaces it.
        const int reference = m_year.year * 12 + m_year.month - 1;
        int best = m_year.year;
        for (const int year : {m_year.year - 1, m_year.year + 1}) {
            if (std::abs(year * 12 + month - 1 - reference) < std::abs(best * 12 + month - 1 - reference)) {
                best = year;
            }
        }
        return best;
    }

    RecordFactory& m_factory;
    StatementYear m_year;
    // Set only by readSectionHeading; None until the first heading.
    Section m_section = Section::None;
    QString m_accountDigits;
    // A heading that still waits for its description line.
    std::optional<Heading> m_pending;
    // Records collected so far, moved out by read.
    core::TransactionList m_out;
};

constexpr double kFarthestOnPage = 1e7;

} // namespace

// Items on the same rounded baseline form one line, joined by single spaces in x order;
// stable_sort keeps extraction order for items at the same x. Lines empty after trimming are
// dropped, and pages follow one another in order.
QStringList rebuildLines(const QList<PageText>& pages)
{
    QStringList lines;
    for (const PageText& page : pages) {
        // Baselines rounded to whole units, halves upwards; the top of the page comes first.
        std::map<qint64, std::vector<const TextItem*>, std::greater<>> rows;
        for (const TextItem& item : page) {
            // No page is ten million units across (PDF viewers stop at about 14,400); an item
            // placed further out is not on the page, and its y might not fit a whole number.
            if (!(std::fabs(item.x) <= kFarthestOnPage && std::fabs(item.y) <= kFarthestOnPage)) {
                continue;
            }
            // floor(y + 0.5) rounds halves upward: 99.5 goes to 100 and -0.5 to 0.
            rows[static_cast<qint64>(std::floor(item.y + 0.5))].push_back(&item);
        }
        for (auto& [y, items] : rows) {
            std::stable_sort(items.begin(), items.end(),
                             [](const TextItem* a, const TextItem* b) { return a->x < b->x; });
            QString line;
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0) {
                    line += QLatin1Char(' ');
                }
                line += items[i]->text;
            }
            const QStringView trimmedLine = trimmed(line);
            if (!trimmedLine.isEmpty()) {
                lines.append(trimmedLine.toString());
            }
        }
    }
    return lines;
}

StatementYear inferStatementYear(const QStringList& lines, int currentYear)
{
    // Each line is tried against the three patterns in order, and the first line that fits any of
    // them decides, even when a later line holds a more specific date. The fallback month 0 makes
    // yearFor keep every line in currentYear.
    const auto& p = patterns();
    for (const QString& line : lines) {
        if (const auto m = p.statementDate.match(line); m.hasMatch()) {
            return {m.capturedView(3).toInt(), m.capturedView(2).toInt()};
        }
        if (const auto m = p.dateRange.match(line); m.hasMatch()) {
            return {m.capturedView(3).toInt(), m.capturedView(2).toInt()};
        }
        if (const auto m = p.monthYear.match(line); m.hasMatch()) {
            return {m.capturedView(2).toInt(), monthFromName(m.capturedView(1))};
        }
    }
    return {currentYear, 0};
}

QString detectInstitution(const QStringList& lines)
{
    // Only the first forty lines, joined and lowered, are searched; names are tested in the fixed
    // order below and the first hit wins, and no hit leaves the institution empty.
    const QString text = lines.mid(0, 40).join(QLatin1Char(' ')).toLower();
    const auto& words = patterns().institutionWords;
    const auto contains = [&text](const char* s) { return text.contains(QLatin1StringView(s)); };
    const auto word = [&words, &text](int index) { return words[index].match(text).hasMatch(); };
    if (contains("elan financial")) {
        return QStringLiteral("Elan Financial");
    }
    if (word(0)) {
        return QStringLiteral("Fidelity");
    }
    if (word(1)) {
        return QStringLiteral("Chase");
    }
    if (word(2) || contains("citibank")) {
        return QStringLiteral("Citi");
    }
    if (contains("capital one")) {
        return QStringLiteral("Capital One");
    }
    if (contains("american express") || word(3)) {
        return QStringLiteral("American Express");
    }
    if (contains("bank of america")) {
        return QStringLiteral("Bank of America");
    }
    if (word(4)) {
        return QStringLiteral("Discover");
    }
    if (contains("wells fargo")) {
        return QStringLiteral("Wells Fargo");
    }
    if (contains("us bank") || contains("u.s. bank")) {
        return QStringLiteral("US Bank");
    }
    return QString();
}

StatementResult readStatementLines(const QStringList& lines, const core::Clock& clock, const core::RandomBytes& random)
{
    RecordFactory factory(clock, random, detectInstitution(lines));
    int datedLines = 0;
    StatementResult result;
    for (const QString& line : lines) {
        // Counting stops at the third matching line; readDatedCategory then reads every matching
        // line of the statement, those before the third as well.
        if (patterns().datedCategory.match(line).hasMatch() && ++datedLines == 3) {
            result = readDatedCategory(lines, factory);
            result.layout = QStringLiteral("dated lines with categories");
            break;
        }
    }
    // Fewer than three dated lines falls back to the sectioned layout, dated by the statement's
    // own lines or the local year.
    if (datedLines < 3) {
        result = SectionedReader(factory, inferStatementYear(lines, localYear(clock.nowMs()))).read(lines);
        result.layout = QStringLiteral("sections by card");
    }
    // An empty result is not a failure: the reason says whether there was no text at all or how
    // many lines fit no layout.
    if (result.transactions.isEmpty()) {
        result.noLinesReason = lines.isEmpty() ? QStringLiteral("no text on any page (a scanned statement?)")
                                               : QStringLiteral("none of its %1 lines of text fits a known "
                                                                "statement layout")
                                                     .arg(lines.size());
    }
    return result;
}

core::Result<StatementResult> parsePdfStatement(const QByteArray& bytes, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    // Only text extraction can fail here; its error is passed on unchanged.
    auto pages = extractPdfText(bytes);
    if (!pages) {
        return core::Result<StatementResult>::failure(pages.error());
    }
    return readStatementLines(rebuildLines(*pages), clock, random);
}

} // namespace import
