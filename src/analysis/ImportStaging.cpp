/*
 * Prepares an intake of statement files for review. It builds duplicate keys, keeps only the
 * parsed lines that the duplicate verdicts let through, finds and applies an institution name, and
 * checks file names. It also composes the messages shown during an import. The functions share no
 * state; kStatementExtensions is the one list that both the name check and the file-chooser filter
 * read, so the two always accept the same extensions.
 */
#include "analysis/ImportStaging.h"

#include "analysis/DuplicateVerdicts.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "core/NumberText.h"

#include <algorithm>
#include <array>

namespace analysis {

QString duplicateKey(const core::Transaction& t)
{
    // A line with a bank id is keyed by that id alone; the fingerprint is built only when the id
    // is empty.
    if (!t.transactionId().isEmpty()) {
        return QStringLiteral("id:") + t.transactionId();
    }
    // The local calendar day: the day the statement dates the line on, which the export form
    // writes and reading it back gives again.
    return QStringLiteral("fp:") + core::localIsoDay(t.date()) + QLatin1Char('_') + t.description() + QLatin1Char('_') +
           core::jsNumberText(t.amount());
}

core::TransactionList newLines(const core::TransactionList& committed, const core::TransactionList& parsed)
{
    // Verdicts are read by the position of each parsed line, so duplicateVerdicts must return one
    // verdict per line of `parsed`, in the same order.
    const std::vector<DuplicateVerdict> verdicts = duplicateVerdicts(committed, parsed);
    core::TransactionList kept;
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        if (verdicts[static_cast<size_t>(i)].kept()) {
            kept.append(parsed[i]);
        }
    }
    return kept;
}

QStringList knownInstitutions(const core::TransactionList& committed)
{
    // The set drops repeats as they are met, and the sort below then sets the final order. For
    // example, "bank", "Apex", "Bank" gives "Apex", "Bank", "bank".
    QSet<QString> seen;
    QStringList names;
    for (const auto& t : committed) {
        const QString& name = t.institution();
        if (!name.isEmpty() && name != QLatin1StringView("Other") && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    // QString's ordering compares UTF-16 code units, upper case before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

QString detectedInstitution(const core::TransactionList& lines)
{
    QString found;
    for (const auto& t : lines) {
        const QString& name = t.institution();
        // Blank names and repeats of the name already found are passed over. Only a second,
        // different name ends the search: "A", "", "A" gives "A", while "A", "B" gives an empty
        // result.
        if (name.isEmpty() || name == found) {
            continue;
        }
        if (!found.isEmpty()) {
            return {};
        }
        found = name;
    }
    return found;
}

core::TransactionList withInstitution(core::TransactionList lines, const QString& name)
{
    // An empty name leaves each line's own institution in place rather than blanking it.
    if (name.isEmpty()) {
        return lines;
    }
    for (auto& t : lines) {
        t.setInstitution(name);
    }
    return lines;
}

QString signFlipNote()
{
    return QStringLiteral("This statement format lists expenses as positive numbers and payments as negative — "
                          "we've auto-flipped the signs so expenses are negative to match the rest of your data.");
}

QString loadedMessage(qsizetype count, const QStringList& notes)
{
    QString text = QStringLiteral("Loaded %1 transactions").arg(count);
    if (!notes.isEmpty()) {
        text += QStringLiteral(" · ") + notes.join(QStringLiteral(" · "));
    }
    return text;
}

QString foundMessage(qsizetype count)
{
    return QStringLiteral("Found %1 new transaction%2 to review").arg(count).arg(pluralS(count));
}

bool isPdfFileName(const QString& name)
{
    return name.endsWith(QLatin1StringView(".pdf"), Qt::CaseInsensitive);
}

namespace {

constexpr std::array<QLatin1StringView, 5> kStatementExtensions = {
    QLatin1StringView("csv"), QLatin1StringView("pdf"), QLatin1StringView("ofx"),
    QLatin1StringView("qfx"), QLatin1StringView("qif"),
};

} // namespace

bool isStatementFileName(const QString& name)
{
    // Only the last dot counts, so "2024.03.csv" is checked as "csv". A name ending in a dot has
    // an empty extension and matches nothing.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return false;
    }
    const QStringView extension = QStringView(name).mid(dot + 1);
    return std::any_of(kStatementExtensions.begin(), kStatementExtensions.end(),
                       [&](QLatin1StringView known) { return extension.compare(known, Qt::CaseInsensitive) == 0; });
}

QString statementFileFilter()
{
    // File choosers match patterns with their letter case: "*.[cC][sS][vV]" takes "a.Csv" too.
    QStringList patterns;
    // Each extension becomes one bracketed pattern per letter; the patterns are joined by spaces,
    // as in "Statements (*.[cC][sS][vV] *.[pP][dD][fF] ...)".
    for (const QLatin1StringView extension : kStatementExtensions) {
        QString pattern = QStringLiteral("*.");
        for (const char c : extension) {
            const QChar letter = QLatin1Char(c);
            pattern += u'[' + letter + letter.toUpper() + u']';
        }
        patterns << pattern;
    }
    return QStringLiteral("Statements (") + patterns.join(u' ') + u')';
}

QString pleaseUploadMessage()
{
    return QStringLiteral("Please upload CSV, PDF, OFX, QFX or QIF files");
}

QString fileNote(const QString& fileName, const QString& note)
{
    return fileName + QStringLiteral(": ") + note;
}

} // namespace analysis
