/*
 * Reads OFX bank, credit card and investment statements, in either SGML or XML form, into
 * transactions. parseOfxStatement first finds where the <OFX> element opens. It decodes the bytes
 * by the charset the header declares, or as UTF-16 when the file starts with a byte-order mark. It
 * then builds a Document: a flat vector of Nodes linked by indices, with an unnamed root at index
 * 0. It checks the sign-on status and visits each statement aggregate. Every STMTTRN becomes a
 * transaction through readOfxDay, readOfxAmount and describeLine; trades in investment lists are
 * only counted, so the notes can say what was left out.
 */
#include "import/OfxStatementReader.h"

#include "core/Instant.h"
#include "import/LocalTime.h"
#include "import/NumberReader.h"
#include "import/StatementText.h"
#include "import/TextUtil.h"

#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace import {

namespace {

// One element of the document. A leaf carries a value; an aggregate carries children.
struct Node
{
    // Upper-cased tag name, without attributes.
    QString name;
    QString value;
    // Index into the document's node vector; -1 only for the root.
    qsizetype parent = -1;
    // Child indices in document order.
    QList<qsizetype> children;
};

// The aggregates a statement is built of. In SGML an element whose value is empty looks like an
// aggregate that is never closed; one that is not a known aggregate is taken for that empty leaf
// when an enclosing end tag closes it, and what followed it becomes its parent's again.
bool isKnownAggregate(const QString& name)
{
    // Aggregates listed here keep their children when an enclosing end tag closes them. Any other
    // element left open is turned into an empty leaf.
    static const QSet<QString> names = {
        QStringLiteral("OFX"),
        QStringLiteral("SIGNONMSGSRSV1"),
        QStringLiteral("SONRS"),
        QStringLiteral("STATUS"),
        QStringLiteral("FI"),
        QStringLiteral("BANKMSGSRSV1"),
        QStringLiteral("STMTTRNRS"),
        QStringLiteral("STMTRS"),
        QStringLiteral("BANKACCTFROM"),
        QStringLiteral("CCACCTFROM"),
        QStringLiteral("INVACCTFROM"),
        QStringLiteral("BANKTRANLIST"),
        QStringLiteral("STMTTRN"),
        QStringLiteral("PAYEE"),
        QStringLiteral("CREDITCARDMSGSRSV1"),
        QStringLiteral("CCSTMTTRNRS"),
        QStringLiteral("CCSTMTRS"),
        QStringLiteral("INVSTMTMSGSRSV1"),
        QStringLiteral("INVSTMTTRNRS"),
        QStringLiteral("INVSTMTRS"),
        QStringLiteral("INVTRANLIST"),
        QStringLiteral("INVBANKTRAN"),
        QStringLiteral("LEDGERBAL"),
        QStringLiteral("AVAILBAL"),
    };
    return names.contains(name);
}

QString decodeEntities(QStringView text)
{
    // Text without "&" needs no scan and is returned as it is.
    if (!text.contains(u'&')) {
        return text.toString();
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'&') {
            out.append(c);
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i + 1);
        // SGML files often carry a bare "&" ("AT&T"): what does not form an entity stays as it is.
        if (semicolon < 0 || semicolon - i > 10) {
            out.append(c);
            continue;
        }
        const QStringView entity = text.mid(i + 1, semicolon - i - 1);
        char32_t code = 0;
        if (entity == u"amp") {
            code = u'&';
        } else if (entity == u"lt") {
            code = u'<';
        } else if (entity == u"gt") {
            code = u'>';
        } else if (entity == u"quot") {
            code = u'"';
        } else if (entity == u"apos") {
            code = u'\'';
        } else if (entity == u"nbsp") {
            code = u' ';
        } else if (entity.startsWith(u'#')) {
            bool ok = false;
            // Numeric references may be hexadecimal ("&#x41;") or decimal ("&#65;").
            const uint value = entity.startsWith(u"#x") || entity.startsWith(u"#X") ? entity.mid(2).toUInt(&ok, 16)
                                                                                    : entity.mid(1).toUInt(&ok, 10);
            // Zero, values past U+10FFFF and surrogate code points are refused, so for example
            // "&#0;" stays as written.
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
            }
        }
        // An unknown name such as "&copy;" emits just the "&". Scanning then resumes at the next
        // character, so the rest of the text is kept as written.
        if (code == 0) {
            out.append(c);
            continue;
        }
        out.append(QString::fromUcs4(&code, 1));
        // Pointing i at the semicolon lets the loop's ++i continue after the entity.
        i = semicolon;
    }
    return out;
}

// Parses the text once into m_nodes; every query afterwards walks that vector by index from a
// node.
class Document
{
public:
    explicit Document(QStringView text) { parse(text); }

    // `index` must be a valid node index; there is no bounds check.
    const Node& node(qsizetype index) const { return m_nodes[size_t(index)]; }

    // The first child named `name`, or -1.
    qsizetype child(qsizetype parent, QStringView name) const
    {
        // This is a linear scan where the first match wins, so a repeated element yields its first
        // occurrence.
        for (const qsizetype c : node(parent).children) {
            if (node(c).name == name) {
                return c;
            }
        }
        return -1;
    }

    // The value at a path of child names below `from`; empty when any step is missing.
    QString value(qsizetype from, std::initializer_list<QStringView> path) const
    {
        // For example, value(signOn, {STATUS, CODE}) reads SONRS/STATUS/CODE. An empty path
        // returns the value of `from` itself.
        qsizetype at = from;
        for (const QStringView name : path) {
            at = child(at, name);
            if (at < 0) {
                return {};
            }
        }
        return node(at).value;
    }

    // Every element below `from` whose name is among `names`, in document order; the search does
    // not go into the elements it returns.
    QList<qsizetype> find(qsizetype from, std::initializer_list<QStringView> names) const
    {
        QList<qsizetype> found;
        std::vector<qsizetype> stack;
        const auto& top = node(from).children;
        // Children are pushed in reverse so that popping visits them in document order.
        for (auto it = top.rbegin(); it != top.rend(); ++it) {
            stack.push_back(*it);
        }
        while (!stack.empty()) {
            const qsizetype at = stack.back();
            stack.pop_back();
            const Node& n = node(at);
            if (std::find(names.begin(), names.end(), QStringView(n.name)) != names.end()) {
                found.append(at);
                // A matched element is not descended into, so an element of the same name nested
                // inside it is not returned separately.
                continue;
            }
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
                stack.push_back(*it);
            }
        }
        return found;
    }

private:
    qsizetype add(qsizetype parent, QString name)
    {
        // Nodes are only ever appended, so indices stay valid. `parent` must already exist.
        const auto index = qsizetype(m_nodes.size());
        m_nodes.push_back(Node{std::move(name), {}, parent, {}});
        m_nodes[size_t(parent)].children.append(index);
        return index;
    }

    // An element left open until an enclosing end tag: an empty leaf, unless it is an aggregate.
    void closeImplicitly(qsizetype index)
    {
        Node& n = m_nodes[size_t(index)];
        // When the element has no children there is nothing to hoist. When it is a known
        // aggregate, its children stay with it.
        if (isKnownAggregate(n.name) || n.children.isEmpty()) {
            return;
        }
        // For example, in SGML "<MEMO>" with no value is opened, and "<NAME>Shop" lands inside it.
        // When "</STMTTRN>" closes MEMO, MEMO becomes an empty leaf and NAME moves up to STMTTRN.
        // Because the element is its parent's latest child, appending the moved children keeps
        // document order.
        const QList<qsizetype> moved = std::exchange(n.children, {});
        Node& parent = m_nodes[size_t(n.parent)];
        for (const qsizetype c : moved) {
            m_nodes[size_t(c)].parent = n.parent;
        }
        parent.children.append(moved);
    }

    void parse(QStringView text)
    {
        // The root sits at open[0] and is never popped, because the end-tag search stops at k > 1.
        m_nodes.push_back(Node{});
        std::vector<qsizetype> open{0};
        // Remembers the leaf that was just given a value, so that its optional end tag can be
        // absorbed.
        qsizetype lastLeaf = -1;
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = text.indexOf(u'<', i);
            if (lt < 0) {
                break;
            }
            if (text.mid(lt, 4) == u"<!--") {
                const qsizetype end = text.indexOf(u"-->", lt + 4);
                // A comment with no "-->" ends the parse.
                i = end < 0 ? n : end + 3;
                continue;
            }
            const qsizetype gt = text.indexOf(u'>', lt + 1);
            if (gt < 0) {
                break;
            }
            const qsizetype innerLt = text.indexOf(u'<', lt + 1);
            if (innerLt >= 0 && innerLt < gt) {
                // A stray "<" in text: start again from the next one.
                i = innerLt;
                continue;
            }
            i = gt + 1;
            QStringView tag = trimmed(text.mid(lt + 1, gt - lt - 1));
            if (tag.startsWith(u'?') || tag.startsWith(u'!')) {
                continue; // XML declarations, processing instructions, doctype
            }
            const bool closing = tag.startsWith(u'/');
            if (closing) {
                tag = trimmed(tag.mid(1));
            }
            const bool selfClosing = !closing && tag.endsWith(u'/');
            if (selfClosing) {
                tag.chop(1);
            }
            qsizetype nameEnd = 0;
            while (nameEnd < tag.size() && !isSpace(tag[nameEnd].unicode())) {
                ++nameEnd;
            }
            // Upper-casing makes lowercase XML tags match the upper-case names used in lookups.
            // Attributes after the name are dropped.
            const QString name = tag.left(nameEnd).toString().toUpper();
            if (name.isEmpty()) {
                continue;
            }
            if (closing) {
                // The end tag a leaf may have (always in XML, sometimes in SGML).
                if (lastLeaf >= 0 && node(lastLeaf).name == name) {
                    lastLeaf = -1;
                    continue;
                }
                lastLeaf = -1;
                size_t k = open.size();
                // Searches from the innermost open element outward for one of the same name.
                while (k > 1 && node(open[k - 1]).name != name) {
                    --k;
                }
                if (k <= 1) {
                    // An end tag that matches no open element is ignored and leaves the stack as
                    // it was.
                    continue; // closes nothing that is open
                }
                // Elements opened inside the matched one are closed implicitly first, innermost
                // first.
                while (open.size() > k) {
                    closeImplicitly(open.back());
                    open.pop_back();
                }
                open.pop_back();
                continue;
            }
            qsizetype next = text.indexOf(u'<', i);
            if (next < 0) {
                next = n;
            }
            // An element's value is the trimmed text up to the next "<".
            const QStringView value = trimmed(text.mid(i, next - i));
            const qsizetype index = add(open.back(), name);
            lastLeaf = -1;
            if (selfClosing) {
                // A self-closing element stays an empty leaf and is never opened.
                continue;
            }
            // An element with a value is a leaf and is not pushed. Parsing resumes at the next
            // tag.
            if (!value.isEmpty()) {
                m_nodes[size_t(index)].value = decodeEntities(value);
                lastLeaf = index;
                i = next;
                continue;
            }
            // Statements nest a dozen levels deep; past the limit an element is taken for an empty
            // leaf, so that no input makes the closing of elements slow.
            if (open.size() < kMaxDepth) {
                open.push_back(index);
            }
        }
    }

    static constexpr size_t kMaxDepth = 64;

    std::vector<Node> m_nodes;
};

// The charset the header declares: SGML "ENCODING:UTF-8" or "CHARSET:1252", XML encoding="...".
QByteArray declaredCharset(QByteArrayView header)
{
    // One pattern covers both the SGML header pairs and the XML attribute. If a kind appears more
    // than once, its last match wins.
    static const QRegularExpression pair(QStringLiteral(R"((ENCODING|CHARSET)\s*[:=]\s*"?([A-Za-z0-9_.:-]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QByteArray encoding;
    QByteArray charset;
    const QString text = QString::fromLatin1(header);
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QByteArray value = match.captured(2).toLatin1().toUpper();
        (match.captured(1).compare(QLatin1StringView("ENCODING"), Qt::CaseInsensitive) == 0 ? encoding : charset) =
            value;
    }
    // The UTF-8 spellings and "UNICODE" are all reported as UTF-8.
    if (encoding == "UTF-8" || encoding == "UTF8" || encoding == "UNICODE") {
        return QByteArrayLiteral("UTF-8");
    }
    // Any other ENCODING counts only when no CHARSET is given. So SGML "ENCODING:USASCII" with
    // "CHARSET:1252" yields "1252".
    if (!encoding.isEmpty() && encoding != "USASCII" && encoding != "US-ASCII" && charset.isEmpty()) {
        return encoding; // XML's encoding="windows-1252"
    }
    return charset;
}

// Where the <OFX> element opens, or -1.
qsizetype ofxStart(QByteArrayView bytes)
{
    // Every "<" with at least three bytes after it is tried. "OFX" must match case-insensitively
    // and be followed by ">", white space or the end of the data, so a tag such as "<OFXX>" is
    // passed over.
    for (qsizetype at = bytes.indexOf('<'); at >= 0 && at + 4 <= bytes.size(); at = bytes.indexOf('<', at + 1)) {
        if (bytes.sliced(at + 1, 3).compare("OFX", Qt::CaseInsensitive) != 0) {
            continue;
        }
        const qsizetype after = at + 4;
        if (after == bytes.size() || bytes[after] == '>' || isSpace(char16_t(uchar(bytes[after])))) {
            return at;
        }
    }
    return -1;
}

bool isAsciiDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!isDigit(c.unicode())) {
            return false;
        }
    }
    return true;
}

// Non-digits are dropped before the last four digits are taken, so "12-3456-78" gives "5678".
// Fewer than four digits come back whole.
QString lastFourDigits(const QString& accountId)
{
    QString digits;
    for (const QChar c : accountId) {
        if (isDigit(c.unicode())) {
            digits.append(c);
        }
    }
    return digits.right(4);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString statusText(const QString& code, const QString& message)
{
    return message.isEmpty() ? QStringLiteral("code %1").arg(code) : QStringLiteral("code %1: %2").arg(code, message);
}

} // namespace

// Only the first eight characters, YYYYMMDD, are read. Any time of day or zone after them is
// ignored, and the result is the core::daysFromCivil day number.
std::optional<qint64> readOfxDay(QStringView text)
{
    text = trimmed(text);
    if (text.size() < 8 || !isAsciiDigits(text.first(8))) {
        return std::nullopt;
    }
    const int year = text.first(4).toInt();
    const int month = text.mid(4, 2).toInt();
    const int day = text.mid(6, 2).toInt();
    if (month < 1 || month > 12 || day < 1 || year < 1) {
        return std::nullopt;
    }
    // Converting the day number back and comparing the day refuses impossible dates. For example,
    // 20240230 comes back as a different day of the month and is refused; the same check refuses
    // days above 31.
    const core::CivilDate back = core::civilFromDays(core::daysFromCivil(year, month, day));
    if (back.day != day) {
        return std::nullopt; // 30 February and the like
    }
    return core::daysFromCivil(year, month, day);
}

std::optional<double> readOfxAmount(QStringView text)
{
    QString clean;
    for (const QChar c : trimmed(text)) {
        if (!isSpace(c.unicode())) {
            clean.append(c);
        }
    }
    // A single leading "+" is removed; "+-5" and "++5" are refused.
    if (clean.startsWith(u'+')) {
        clean.remove(0, 1);
        if (clean.startsWith(u'-') || clean.startsWith(u'+')) {
            return std::nullopt;
        }
    }
    const qsizetype comma = clean.lastIndexOf(u',');
    const qsizetype dot = clean.lastIndexOf(u'.');
    if (comma >= 0 && dot >= 0) {
        // Both: the later one is the decimal separator, the other groups thousands.
        const QChar group = comma > dot ? u'.' : u',';
        clean.remove(group);
        clean.replace(u',', u'.');
    } else if (comma >= 0) {
        // A lone comma is taken as the decimal point, so "12,50" reads as 12.5. Several commas
        // with no point, as in "1,234,567", are refused.
        if (clean.count(u',') > 1) {
            return std::nullopt;
        }
        clean.replace(u',', u'.');
    }
    // readNumber needs the whole cleaned text to be one number, so stray letters make the line
    // unreadable.
    const auto value = readNumber(clean);
    if (!value) {
        return std::nullopt;
    }
    return *value;
}

QString describeLine(const QString& name, const QString& memo)
{
    const QString n = trimmed(name).toString();
    const QString m = trimmed(memo).toString();
    // When the memo is empty or repeats the name, the name alone is used.
    if (m.isEmpty() || m.compare(n, Qt::CaseInsensitive) == 0) {
        return n;
    }
    // A memo that extends the name, such as name "ACME" with memo "ACME STORE 12", is used on its
    // own.
    if (n.isEmpty() || m.startsWith(n, Qt::CaseInsensitive)) {
        return m;
    }
    if (n.contains(m, Qt::CaseInsensitive)) {
        return n;
    }
    // Otherwise both are joined, for example "ACME - Refund".
    return n + QStringLiteral(" - ") + m;
}

core::Result<StatementResult> parseOfxStatement(QByteArrayView bytes, const core::Clock& clock,
                                                const core::RandomBytes& random)
{
    using R = core::Result<StatementResult>;
    if (looksBinary(bytes)) {
        return R::failure(QStringLiteral("not an OFX statement: the file is not text"));
    }
    // UTF-16 files are decoded before the header is looked for; every other charset keeps ASCII
    // where it is.
    const bool utf16 = bytes.size() >= 2 && ((uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) ||
                                             (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF));
    QString text;
    if (utf16) {
        text = decodeStatementText(bytes);
        const qsizetype start = text.indexOf(QLatin1StringView("<OFX"), 0, Qt::CaseInsensitive);
        if (start < 0) {
            return R::failure(QStringLiteral("not an OFX statement: there is no <OFX> element"));
        }
        text = text.mid(start);
    } else {
        const qsizetype start = ofxStart(bytes);
        if (start < 0) {
            return R::failure(QStringLiteral("not an OFX statement: there is no <OFX> element"));
        }
        // The charset is looked for only in the header bytes before <OFX>.
        text = decodeStatementText(bytes.sliced(start), declaredCharset(bytes.first(start)));
    }

    const Document doc(text);
    // Only the first SONRS counts; without one, the status check and the institution name are both
    // skipped.
    const qsizetype signOn = doc.find(0, {u"SONRS"}).value(0, -1);
    QString institution;
    if (signOn >= 0) {
        const QString code = doc.value(signOn, {u"STATUS", u"CODE"}).trimmed();
        // A non-zero status code fails the whole import; an empty code passes.
        if (!code.isEmpty() && code != QLatin1StringView("0")) {
            return R::failure(QStringLiteral("the bank refused the sign-on (%1)")
                                  .arg(statusText(code, doc.value(signOn, {u"STATUS", u"MESSAGE"}))));
        }
        institution = doc.value(signOn, {u"FI", u"ORG"}).trimmed();
    }

    const QList<qsizetype> statements = doc.find(0, {u"STMTRS", u"CCSTMTRS", u"INVSTMTRS"});
    if (statements.isEmpty()) {
        // When there are no statements, the response wrappers' status codes are checked to explain
        // why.
        for (const qsizetype response : doc.find(0, {u"STMTTRNRS", u"CCSTMTTRNRS", u"INVSTMTTRNRS"})) {
            const QString code = doc.value(response, {u"STATUS", u"CODE"}).trimmed();
            if (!code.isEmpty() && code != QLatin1StringView("0")) {
                return R::failure(QStringLiteral("the bank answered with an error and sent no statement (%1)")
                                      .arg(statusText(code, doc.value(response, {u"STATUS", u"MESSAGE"}))));
            }
        }
        return R::failure(QStringLiteral("the file holds no statement: the bank's response is empty"));
    }

    StatementResult result;
    result.institutionStated = !institution.isEmpty();
    LocalTime local;
    const qint64 now = clock.nowMs();
    qsizetype skipped = 0;
    qsizetype trades = 0;
    // This stays true only when every statement is an investment statement.
    bool onlyInvestment = true;
    for (const qsizetype statement : statements) {
        const bool investment = doc.node(statement).name == QLatin1StringView("INVSTMTRS");
        onlyInvestment = onlyInvestment && investment;
        QString accountId;
        // The first of the three account aggregates that has a non-empty ACCTID supplies the
        // account.
        for (const auto* from : {u"BANKACCTFROM", u"CCACCTFROM", u"INVACCTFROM"}) {
            accountId = doc.value(statement, {from, u"ACCTID"}).trimmed();
            if (!accountId.isEmpty()) {
                break;
            }
        }
        const QString accountNumber = lastFourDigits(accountId);
        if (investment) {
            // Only direct children of INVTRANLIST are counted. Every one of them except
            // INVBANKTRAN, DTSTART and DTEND counts as a trade.
            const qsizetype list = doc.child(statement, u"INVTRANLIST");
            if (list >= 0) {
                for (const qsizetype c : doc.node(list).children) {
                    const QString& name = doc.node(c).name;
                    if (name != QLatin1StringView("INVBANKTRAN") && name != QLatin1StringView("DTSTART") &&
                        name != QLatin1StringView("DTEND")) {
                        ++trades;
                    }
                }
            }
        }
        // find() descends into INVBANKTRAN, so an investment statement's cash lines are read here
        // as well.
        for (const qsizetype line : doc.find(statement, {u"STMTTRN"})) {
            const auto day = readOfxDay(doc.value(line, {u"DTPOSTED"}));
            const auto amount = readOfxAmount(doc.value(line, {u"TRNAMT"}));
            if (!day || !amount) {
                ++skipped;
                continue;
            }
            // When NAME is empty or blank, the name nested in PAYEE is used instead.
            QString name = doc.value(line, {u"NAME"});
            if (trimmed(name).isEmpty()) {
                name = doc.value(line, {u"PAYEE", u"NAME"});
            }
            QString description = describeLine(name, doc.value(line, {u"MEMO"}));
            // The fallbacks go in order: "Check 1024" from CHECKNUM, then TRNTYPE, then "(no
            // payee)".
            if (description.isEmpty()) {
                const QString check = doc.value(line, {u"CHECKNUM"}).trimmed();
                description =
                    check.isEmpty() ? doc.value(line, {u"TRNTYPE"}).trimmed() : QStringLiteral("Check ") + check;
            }
            if (description.isEmpty()) {
                description = QStringLiteral("(no payee)");
            }
            core::Transaction t;
            // Each line is dated at local midnight of its posting day, through the LocalTime
            // shared by all lines.
            t.setId(core::generateId(21, random))
                .setDate(local.toUtcMs(*day, 0))
                .setDescription(description)
                .setCategory(QStringLiteral("Uncategorized"))
                .setAmount(*amount);
            // Account number, institution and FITID are set only when the file supplies them.
            if (!accountNumber.isEmpty()) {
                t.setAccountNumber(accountNumber);
            }
            if (!institution.isEmpty()) {
                t.setInstitution(institution);
            }
            const QString fitid = doc.value(line, {u"FITID"}).trimmed();
            if (!fitid.isEmpty()) {
                t.setTransactionId(fitid);
            }
            t.setDateAdded(now);
            result.transactions.append(t);
        }
    }
    // This fails only when every statement was an investment statement, nothing was read or
    // skipped, and trades were seen.
    if (onlyInvestment && result.transactions.isEmpty() && skipped == 0 && trades > 0) {
        return R::failure(QStringLiteral("an investment statement without cash lines: trades and holdings are not "
                                         "read, only bank, credit card and cash lines"));
    }
    if (skipped > 0) {
        result.notes.append(
            QStringLiteral("Skipped %1 line%2 without a posting date or amount").arg(skipped).arg(plural(skipped)));
    }
    if (trades > 0 && !result.transactions.isEmpty()) {
        result.notes.append(
            QStringLiteral("Left out %1 investment trade%2: only cash lines are read").arg(trades).arg(plural(trades)));
    }
    // An empty result still succeeds; this reason says whether lines were skipped or none were
    // listed.
    if (result.transactions.isEmpty()) {
        result.noLinesReason = skipped > 0 ? QStringLiteral("every line lacks a posting date or amount")
                                           : QStringLiteral("the statement lists no transactions");
    }
    return result;
}

} // namespace import
