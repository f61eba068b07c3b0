#pragma once

#include "categorization/CategoryPrediction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace categorization {

// A category to give one committed line, by id.
struct CategoryUpdate
{
    QString id;
    QString category;
    bool operator==(const CategoryUpdate&) const = default;
};

// The results dialog of an automatic run, apart from its widgets: the entries still to be settled,
// the one being edited by hand with its input, and every text the dialog shows. Settling an entry
// returns the updates to make, in order; the dialog hands them to its host.
class AutoCategorizeReview final
{
public:
    struct Entry
    {
        quint64 key; // stable while the entry is listed
        FailedCategorization failed;
    };

    // A new result replaces the remaining list completely and closes the input; none shows nothing.
    void setResult(std::optional<AutoCategorizeResult> result);
    bool hasResult() const { return m_result.has_value(); }
    const std::optional<AutoCategorizeResult>& result() const { return m_result; }
    const QList<Entry>& remaining() const { return m_remaining; }
    const Entry* entry(quint64 key) const;

    // The names offered while typing, in their order.
    void setAllCategories(QStringList names) { m_allCategories = std::move(names); }
    const QStringList& allCategories() const { return m_allCategories; }

    // Texts; each is empty when the dialog does not show it.
    QString description() const;     // "Model trained on 12 categorized transactions"
    QString successMessage() const;  // "✓ Successfully auto-categorized 3 transactions"
    QString allDoneMessage() const;  // "✓ All transactions have been categorized!"
    bool showsNotEnoughData() const; // the warning box
    QString notEnoughDataDetail() const;
    bool showsReviewList() const;
    QString reviewHeading() const; // "Transactions Requiring Manual Review (2)"
    QString closeLabel() const;    // "Done" or "Close"
    // "Dining (45.2%)" for an entry with a suggestion and a non-zero confidence.
    static std::optional<QString> suggestionBadge(const FailedCategorization& entry);

    // Applies `category` to the entry and to its companions (the other remaining entries with the
    // same description, trimmed and ignoring letter case), and removes them from the list. Nothing
    // happens when the category is blank or the entry is gone.
    QList<CategoryUpdate> apply(quint64 key, const QString& category);
    QList<CategoryUpdate> acceptSuggestion(quint64 key);

    // The hand input. Only one entry is edited at a time; starting another closes the first.
    std::optional<quint64> editing() const { return m_editing; }
    void startEditing(quint64 key); // the input holds the suggestion, or nothing
    void cancelEditing();
    const QString& input() const { return m_input; }
    void setInput(const QString& text);
    // Up to five names of allCategories that contain the input, ignoring letter case; none while the
    // input is empty.
    QStringList inputSuggestions() const;
    // Enter and the confirm button: applies the input; when it was applied the input closes.
    QList<CategoryUpdate> confirmInput();
    // A name pressed under the input: it goes into the input and is applied at once.
    QList<CategoryUpdate> pickSuggestion(const QString& name);

private:
    std::optional<AutoCategorizeResult> m_result;
    QList<Entry> m_remaining;
    quint64 m_nextKey = 1;
    QStringList m_allCategories;
    std::optional<quint64> m_editing;
    QString m_input;
};

} // namespace categorization
