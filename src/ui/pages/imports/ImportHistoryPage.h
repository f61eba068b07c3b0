#pragma once

#include "analysis/ImportRecord.h"
#include "ui/pages/Page.h"

#include <QPointer>
#include <QSet>

class QVBoxLayout;

namespace ui {

class StyledDialog;

// The import history on "/imports": every import, newest first, with its date, files,
// institution and counts. A record opens to its lines, and "Undo this import" takes the lines it
// added that are still in the list out again, after saying how many there are and how many were
// edited since; the notification that follows has "Undo" to bring them back.
class ImportHistoryPage final : public Page
{
    Q_OBJECT
public:
    ImportHistoryPage(AppContext& context, const RouteMatch& route, QWidget* parent = nullptr);
    ~ImportHistoryPage() override;

    void refresh() override;

    // Opens or folds a record's lines.
    void setRecordOpen(const QString& recordId, bool open);
    // Opens the confirmation of "Undo this import"; returned for tests.
    StyledDialog* openUndoDialog(const QString& recordId);

private:
    QWidget* buildRecord(const analysis::ImportRecord& record, QWidget* parent);
    QWidget* buildLines(const analysis::ImportRecord& record, QWidget* parent);
    void undo(const QString& recordId);

    QVBoxLayout* m_list = nullptr;
    QWidget* m_records = nullptr;
    QSet<QString> m_open;
    QPointer<StyledDialog> m_undoDialog;
};

} // namespace ui
