#pragma once

#include "categorization/AutoCategorizeReview.h"
#include "ui/components/StyledDialog.h"

#include <QHash>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui {

class ReviewEntryCard;

// "Auto-Categorization Results": the outcome of an automatic run, and the lines it left open, each
// settled by accepting its suggestion or typing a category. Draws an AutoCategorizeReview and hands
// every change to its host through onUpdateCategory, line by line. Closing it undoes nothing.
//
// A long review list is built as it is scrolled, a screenful ahead.
class AutoCategorizeDialog final : public StyledDialog
{
    Q_OBJECT
public:
    // Called with a line's id and its new category.
    using UpdateCategory = std::function<void(const QString& id, const QString& category)>;

    explicit AutoCategorizeDialog(QWidget* parent);

    void setResult(std::optional<categorization::AutoCategorizeResult> result);
    void setAllCategories(const QStringList& names);
    void setOnUpdateCategory(UpdateCategory handler) { m_onUpdate = std::move(handler); }

    const categorization::AutoCategorizeReview& review() const { return m_review; }
    // The card of a remaining entry, once it has been built.
    QWidget* card(quint64 key) const;

    // The ways of settling an entry, as the cards' buttons call them.
    void acceptSuggestion(quint64 key);
    void startEditing(quint64 key);
    void cancelEditing();
    void setInput(const QString& text);
    void confirmInput();
    void pickSuggestion(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void settle(const QList<categorization::CategoryUpdate>& updates);
    void rebuild();
    void updateTexts();
    void updateEditing();
    // Builds cards until the list reaches a screenful below what is shown, or the end.
    void fillList();
    void dropSettledCards();

    categorization::AutoCategorizeReview m_review;
    UpdateCategory m_onUpdate;

    QLabel* m_categorizedValue = nullptr;
    QLabel* m_remainingValue = nullptr;
    QLabel* m_trainingValue = nullptr;
    QLabel* m_success = nullptr;
    QLabel* m_allDone = nullptr;
    QWidget* m_warning = nullptr;
    QLabel* m_warningDetail = nullptr;
    QLabel* m_heading = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_close = nullptr;
    // The cards built so far: always those of the first remaining entries.
    QHash<quint64, ReviewEntryCard*> m_cards;
    std::optional<quint64> m_shownEditing;
};

} // namespace ui
