#pragma once

#include "core/Timers.h"
#include "persistence/ImportHistory.h"
#include "ui/pages/Page.h"
#include "ui/pages/upload/CsvMappingFlow.h"
#include "ui/pages/upload/UploadInstitutionDialog.h"
#include "ui/pages/upload/UploadIntake.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ui {

class DuplicateSection;
class SavedLayoutsCard;
class UploadBackdrop;

// The drop card of the import page: counts drag-enter and drag-leave so that moving over its
// children does not end the dragging state, and hands the dropped files on.
class UploadDropCard final : public QFrame
{
    Q_OBJECT
public:
    explicit UploadDropCard(QWidget* parent = nullptr);
    bool isDragging() const { return m_dragging; }
    // While refusing, drags are not accepted (an intake is running).
    void setRefusing(bool refusing) { m_refusing = refusing; }

signals:
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDragging(bool dragging);

    int m_depth = 0;
    bool m_dragging = false;
    bool m_refusing = false;
};

// The import page: the first-run form on "/" and the add-statements form on "/import". Takes
// statement files from a drop or the file chooser, reads them on a worker thread, lets the user
// confirm the institution, and then replaces the committed list (first import) or stages the new
// lines for review.
class Upload final : public Page
{
    Q_OBJECT
public:
    // Asks the user for statement files; returns the chosen paths (none when cancelled).
    using FileChooser = std::function<QStringList(QWidget* parent)>;
    // Replaces the system file chooser; an empty function restores it. For tests.
    static void setFileChooser(FileChooser chooser);

    Upload(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~Upload() override;

    void refresh() override;
    bool openFiles() override;

    bool isAddStatementsForm() const { return m_addStatements; }
    bool isProcessing() const { return m_processing; }
    // Takes files in as a drop or the chooser does; refused while an intake runs.
    void takeFiles(const QStringList& paths);
    UploadInstitutionDialog* institutionDialog() const { return m_dialog; }
    // Shown when every line of an intake was already in the list; "Show the lines" opens it.
    DuplicateSection* leftOutSection() const { return m_leftOutSection; }
    // The mapping of CSV files left to map by hand, while it runs.
    CsvMappingFlow* mappingFlow() const { return m_mappingFlow; }
    SavedLayoutsCard* savedLayoutsCard() const { return m_layoutsCard; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildContinueCard();
    QWidget* buildDropCard();
    QWidget* buildInfoCard();
    QWidget* buildLeftOutCard();
    void importAnyway(const QString& lineId);
    void chooseFiles();
    void showFormOnceKnown();
    void setProcessing(bool processing);
    void intakeFinished(const IntakeOutcome& outcome);
    void openInstitutionDialog(const QString& detected);
    void mapColumns(const IntakeOutcome& outcome);
    void showSavedLayouts();
    // By value: the lines may be the page's own parsed lines, which staging clears. `onLines`: the
    // institution was set on every line.
    void stage(core::TransactionList lines, QStringList notes, const QString& institution = {}, bool onLines = false);
    // Moves on to `location` after `ms`, unless the page is gone by then.
    void navigateLater(int ms, const QString& location);

    static constexpr int kReviewDelayMs = 600;
    static constexpr int kDashboardDelayMs = 800;

    bool m_addStatements = false;
    bool m_processing = false;
    core::TransactionList m_parsedLines;
    QStringList m_parsedNotes;
    QList<analysis::ImportedFile> m_parsedFiles;
    QList<qsizetype> m_parsedCounts;
    QList<persistence::PendingImport::Source> m_parsedSources;
    // The intake whose every line was already in the list, while its lines are shown here.
    std::optional<persistence::PendingImport> m_allLeftOut;
    bool m_leftOutStaged = false; // a line of it was imported anyway
    // Bumped by each intake, so that a result of an intake that is no longer wanted is dropped.
    quint64 m_intake = 0;

    // On "/": a quiet loading state until the stored list is known to be empty, then the form.
    QStackedWidget* m_states = nullptr;
    UploadBackdrop* m_backdrop = nullptr;
    UploadDropCard* m_dropCard = nullptr;
    QWidget* m_infoWrap = nullptr;
    QWidget* m_leftOutWrap = nullptr;
    QPushButton* m_showLines = nullptr;
    DuplicateSection* m_leftOutSection = nullptr;
    QPushButton* m_selectButton = nullptr;
    QPushButton* m_continueCard = nullptr; // back to a review left open
    QWidget* m_continueWrap = nullptr;
    QString m_selectText;
    QPointer<UploadInstitutionDialog> m_dialog;
    QPointer<CsvMappingFlow> m_mappingFlow;
    SavedLayoutsCard* m_layoutsCard = nullptr;
    std::unique_ptr<core::OneShotTimer> m_navigateLater;
};

} // namespace ui
