#pragma once

#include "categorization/CategoriesPageModel.h"
#include "ui/pages/Page.h"

#include <QFutureWatcher>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ui {

// "/categories": every category of the committed list as a card, with search, sorting, merge,
// rename, delete, moving a description and compaction. The rules and the texts come from
// CategoriesPageModel; this widget draws it and hands each resulting list to the store.
//
// The summaries of a long list are built on a worker thread. Until the first arrive, a spinner
// stands where the cards go; while those of a changed list are on their way, the cards of the list
// before stay, disabled.
class Categories final : public Page
{
    Q_OBJECT
public:
    Categories(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~Categories() override;

    void refresh() override;
    // True while summaries are being built on the worker thread.
    bool isComputing() const;
    // Committed lists of at least this many lines are summarised on the worker.
    static constexpr qsizetype kBackgroundLines = 5000;
    bool focusSearch() override;
    const categorization::CategoriesPageModel& model() const { return m_model; }

    // The actions behind the buttons of a card, reachable without the pointer.
    void openMerge();
    void openRename(const QString& name);
    void openDelete(const QString& name);
    void openMove(const QString& category, const QString& description);
    void openCompaction(const QString& category);

private:
    struct Summaries
    {
        core::TransactionList from;
        QList<categorization::CategorySummary> summaries;
    };
    void startJob();
    void jobFinished();
    void showSummaries();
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
    QWidget* m_loading = nullptr; // until the first summaries are there
    QWidget* m_cards = nullptr;
    QFutureWatcher<Summaries> m_watcher;
    bool m_jobUnderWay = false; // until its result has been looked at
};

} // namespace ui
