/*
 * Holds the state behind the results dialog. setResult turns each failure into an Entry keyed from
 * a counter that is never reset, so keys from an earlier result never match new entries. The text
 * getters read only m_result and m_remaining. Every way of settling an entry goes through apply:
 * it removes the entry and its same-description companions, returns their updates, and closes the
 * hand input when the edited entry is gone.
 */
#include "categorization/AutoCategorizeReview.h"

#include "categorization/CategoryEditing.h"
#include "categorization/FixedText.h"

namespace categorization {

namespace {
// Only a count of exactly 1 keeps the word bare; 0 or 2 give "transactions".
QString plural(qint64 count, const QString& word)
{
    return count == 1 ? word : word + u's';
}
} // namespace

void AutoCategorizeReview::setResult(std::optional<AutoCategorizeResult> result)
{
    m_result = std::move(result);
    // Clearing the list and the editing state together means no old key stays editable.
    m_remaining.clear();
    m_editing.reset();
    m_input.clear();
    if (m_result) {
        for (const FailedCategorization& failed : std::as_const(m_result->failed)) {
            // m_nextKey keeps rising across results, so a stale key finds no entry.
            m_remaining.append({m_nextKey++, failed});
        }
    }
}

// This is a linear search, and the pointer points into m_remaining, so it is no longer valid once
// apply reassigns that list.
const AutoCategorizeReview::Entry* AutoCategorizeReview::entry(quint64 key) const
{
    for (const Entry& e : m_remaining) {
        if (e.key == key) {
            return &e;
        }
    }
    return nullptr;
}

QString AutoCategorizeReview::description() const
{
    if (!m_result) {
        return {};
    }
    return QStringLiteral("Model trained on %1 categorized transactions").arg(m_result->trainingDataCount);
}

QString AutoCategorizeReview::successMessage() const
{
    // A run that categorised nothing shows no success line.
    if (!m_result || m_result->categorized <= 0) {
        return {};
    }
    const int n = m_result->categorized;
    return QStringLiteral("✓ Successfully auto-categorized %1 ").arg(n) + plural(n, QStringLiteral("transaction"));
}

QString AutoCategorizeReview::allDoneMessage() const
{
    // "All done" needs a run with enough training lines and nothing left; with too few lines, the
    // not-enough-data box shows instead.
    if (!m_result || !m_remaining.isEmpty() || m_result->trainingDataCount < kMinTrainingLines) {
        return {};
    }
    return QStringLiteral("✓ All transactions have been categorized!");
}

bool AutoCategorizeReview::showsNotEnoughData() const
{
    return m_result && m_result->trainingDataCount < kMinTrainingLines;
}

QString AutoCategorizeReview::notEnoughDataDetail() const
{
    if (!showsNotEnoughData()) {
        return {};
    }
    const int t = m_result->trainingDataCount;
    // With 3 training lines this asks for 2 more "transactions"; with 4, for 1 "transaction".
    const int missing = kMinTrainingLines - t;
    return QStringLiteral("The model needs at least 5 categorized transactions to learn patterns. You currently "
                          "have %1. Please manually categorize %2 more ")
               .arg(t)
               .arg(missing) +
           plural(missing, QStringLiteral("transaction")) + QStringLiteral(" and try again.");
}

bool AutoCategorizeReview::showsReviewList() const
{
    // Whenever there is a result with enough training lines, exactly one of this list and
    // allDoneMessage shows.
    return m_result && !m_remaining.isEmpty() && m_result->trainingDataCount >= kMinTrainingLines;
}

QString AutoCategorizeReview::reviewHeading() const
{
    if (!showsReviewList()) {
        return {};
    }
    return QStringLiteral("Transactions Requiring Manual Review (%1)").arg(m_remaining.size());
}

QString AutoCategorizeReview::closeLabel() const
{
    // This does not look at m_result, so with no result the label is "Done".
    return m_remaining.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Close");
}

std::optional<QString> AutoCategorizeReview::suggestionBadge(const FailedCategorization& entry)
{
    // A missing suggestion, a missing confidence or a zero confidence gives no badge; Dining at
    // 0.452 gives "Dining (45.2%)".
    if (!entry.suggestedCategory || !entry.confidence || *entry.confidence == 0) {
        return std::nullopt;
    }
    return *entry.suggestedCategory + QStringLiteral(" (") + fixedText(*entry.confidence * 100, 1) +
           QStringLiteral("%)");
}

QList<CategoryUpdate> AutoCategorizeReview::apply(quint64 key, const QString& category)
{
    const QString trimmed = category.trimmed();
    const Entry* target = entry(key);
    if (trimmed.isEmpty() || !target) {
        return {};
    }
    // Companions are matched on the trimmed, lower-cased description. A blank description matches
    // nothing (see the check below), so entries with blank descriptions settle one at a time.
    const QString description = target->failed.transaction.description().trimmed().toLower();
    // The target's update comes first and companions follow in list order; the target pointer is
    // read before m_remaining is replaced.
    QList<CategoryUpdate> updates{{target->failed.transaction.id(), trimmed}};
    QList<Entry> kept;
    for (const Entry& e : std::as_const(m_remaining)) {
        if (e.key == key) {
            continue;
        }
        if (!description.isEmpty() && e.failed.transaction.description().trimmed().toLower() == description) {
            updates.append({e.failed.transaction.id(), trimmed});
            continue;
        }
        kept.append(e);
    }
    m_remaining = std::move(kept);
    // If the edited entry was the target or one of its companions, the input closes.
    if (m_editing && !entry(*m_editing)) {
        cancelEditing();
    }
    return updates;
}

QList<CategoryUpdate> AutoCategorizeReview::acceptSuggestion(quint64 key)
{
    const Entry* target = entry(key);
    // An entry without a suggestion yields nothing, and a suggestion that is blank after trimming
    // yields nothing through apply.
    if (!target || !target->failed.suggestedCategory) {
        return {};
    }
    return apply(key, *target->failed.suggestedCategory);
}

void AutoCategorizeReview::startEditing(quint64 key)
{
    const Entry* target = entry(key);
    if (!target) {
        return;
    }
    m_editing = key;
    // The input starts as the suggestion. Setting m_editing replaces any earlier edit, which
    // closes it.
    m_input = target->failed.suggestedCategory.value_or(QString());
}

void AutoCategorizeReview::cancelEditing()
{
    m_editing.reset();
    m_input.clear();
}

void AutoCategorizeReview::setInput(const QString& text)
{
    m_input = text;
}

QStringList AutoCategorizeReview::inputSuggestions() const
{
    if (!m_editing) {
        return {};
    }
    // With no current category to leave out, the inline editor's rule is this one.
    return categorySuggestions(m_allCategories, m_input, QString());
}

QList<CategoryUpdate> AutoCategorizeReview::confirmInput()
{
    if (!m_editing) {
        return {};
    }
    const quint64 key = *m_editing;
    // When apply returns nothing (blank input or a gone entry), the input stays open for
    // correction.
    QList<CategoryUpdate> updates = apply(key, m_input);
    if (!updates.isEmpty()) {
        cancelEditing();
    }
    return updates;
}

QList<CategoryUpdate> AutoCategorizeReview::pickSuggestion(const QString& name)
{
    if (!m_editing) {
        return {};
    }
    // The picked name replaces whatever was typed, even when the apply that follows does nothing.
    m_input = name;
    return confirmInput();
}

} // namespace categorization
