#pragma once

#include "categorization/CategoriesPageModel.h"
#include "ui/pages/Page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ui {

// "/categories": every category of the committed list as a card, with search, sorting, merge,
// rename, delete, moving a description and compaction. The rules and the texts come from
// CategoriesPageModel; this widget draws it and hands each resulting list to the store.
class Categories final : public Page
{
    Q_OBJECT
public:
    Categories(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);

    void refresh() override;
    bool focusSearch() override;
    const categorization::CategoriesPageModel& model() const { return m_model; }

    // The actions behind the buttons of a card, reachable without the pointer.
    void openMerge();
    void openRename(const QString& name);
    void openDelete(const QString& name);
    void openMove(const QString& category, const QString& description);
    void openCompaction(const QString& category);

private:
    void rebuildCards();
    QWidget* buildCard(const categorization::CategorySummary& summary, int colorIndex, QWidget* parent);
    QWidget* buildDescriptions(const categorization::CategorySummary& summary, QWidget* parent);
    // Replaces the committed list and posts the message with its "Undo".
    void apply(categorization::PageOperation operation);

    categorization::CategoriesPageModel m_model;
    QLabel* m_countBadge = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_sort = nullptr;
    QToolButton* m_direction = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QWidget* m_cards = nullptr;
};

} // namespace ui
