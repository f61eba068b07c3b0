#pragma once

#include "core/Transaction.h"
#include "ui/components/CsvMappingDialog.h"
#include "ui/pages/Page.h"

#include <QMenu>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

class CategoryEditor;
class DuplicateSection;
class StyledDialog;

// The review of the staged lines of an import: counts, import notes, the monthly spend comparison
// against committed data, a category editor per line, and commit or discard. On arrival it lets the
// rules model fill in confident categories once.
class ImportReview final : public Page
{
    Q_OBJECT
public:
    // What the suggestion pass asks of the rules model; tests put a stand-in in place.
    struct SuggestionModel
    {
        std::function<void(const core::TransactionList&)> train;
        std::function<bool()> isTrained;
        std::function<std::pair<QString, double>(const QString& description)> predict;
    };
    // An empty model (the default) uses the shared rules model.
    static void setSuggestionModel(SuggestionModel model);

    ImportReview(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~ImportReview() override;

    void refresh() override;

    bool suggestionPassDone() const { return m_passDone; }
    // Opens "Discard import?"; the dialog is returned for tests.
    StyledDialog* openDiscardDialog();
    void commit();
    // The folded section of the lines left out as already in the list; hidden when there are none.
    DuplicateSection* duplicateSection() const { return m_duplicates; }
    // "Map columns…": reads a CSV file of the import again with columns chosen by hand. With one CSV
    // file it opens the mapping dialog at once; with several it offers them in a menu first.
    QPushButton* mapColumnsButton() const { return m_mapColumns; }
    QMenu* mapColumnsMenu() const { return m_mapMenu; }
    CsvMappingDialog* mappingDialog() const { return m_mappingDialog; }

private:
    void runSuggestionPass();
    // Sets the categories the rules model is confident of on the staged lines among `lines`.
    void applySuggestions(const SuggestionModel& model, const core::TransactionList& lines);
    void chooseFileToMap();
    void mapColumns(qsizetype source);
    void rebuildComparison();
    void rebuildLines();
    void updateLines();
    QWidget* buildHeader();

    bool m_passDone = false;
    bool m_passStarted = false;
    QStringList m_lineIds; // the staged ids the line table was built for, in staged order

    QLabel* m_subtitle = nullptr;
    QLabel* m_uncategorized = nullptr;
    QPushButton* m_commitTop = nullptr;
    QPushButton* m_commitBottom = nullptr;
    QWidget* m_notesCard = nullptr;
    QLabel* m_notesText = nullptr;
    QVBoxLayout* m_comparisonLayout = nullptr;
    QWidget* m_comparison = nullptr;
    QVBoxLayout* m_linesLayout = nullptr;
    QWidget* m_lines = nullptr;
    QLabel* m_mlBadge = nullptr;
    QWidget* m_mlBadgeRow = nullptr;
    QWidget* m_header = nullptr;
    QList<CategoryEditor*> m_editors;
    QWidget* m_content = nullptr;
    QWidget* m_scroll = nullptr; // holds m_content under the header
    QPointer<StyledDialog> m_discardDialog;
    QPushButton* m_mapColumns = nullptr;
    QPointer<QMenu> m_mapMenu;
    QPointer<CsvMappingDialog> m_mappingDialog;
    DuplicateSection* m_duplicates = nullptr;
};

} // namespace ui
