#include "analysis/ImportStaging.h"

#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "core/NumberText.h"

#include <algorithm>

namespace analysis {

QString duplicateKey(const core::Transaction& t)
{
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
    QSet<QString> known;
    known.reserve(committed.size());
    for (const auto& t : committed) {
        known.insert(duplicateKey(t));
    }
    core::TransactionList kept;
    for (const auto& t : parsed) {
        if (!known.contains(duplicateKey(t))) {
            kept.append(t);
        }
    }
    return kept;
}

QStringList knownInstitutions(const core::TransactionList& committed)
{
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

bool isStatementFileName(const QString& name)
{
    return isPdfFileName(name) || name.endsWith(QLatin1StringView(".csv"), Qt::CaseInsensitive);
}

} // namespace analysis
