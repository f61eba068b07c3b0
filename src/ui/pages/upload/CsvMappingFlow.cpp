/*
 * Runs the files of an intake that need hand mapping through the mapping dialog one at a time,
 * taking each from the front of the outcome's list of files to map. Each mapped file's reading is
 * added to the outcome, and its chosen layout is saved under its header key. Accepting a dialog
 * queues the next file, and once none remain the finished signal carries the whole outcome.
 * Rejecting a dialog emits cancelled and opens no further dialog.
 */
#include "ui/pages/upload/CsvMappingFlow.h"

#include "persistence/SavedCsvLayouts.h"
#include "ui/components/CsvMappingDialog.h"

#include <QDebug>

namespace ui {

CsvMappingFlow::CsvMappingFlow(IntakeOutcome outcome, persistence::SavedCsvLayouts* layouts, QWidget* dialogParent)
    : QObject(dialogParent)
    , m_outcome(std::move(outcome))
    , m_layouts(layouts)
    , m_dialogParent(dialogParent)
{
}

void CsvMappingFlow::start()
{
    next();
}

void CsvMappingFlow::next()
{
    // An empty list ends the flow. This also happens when start is called with nothing to map:
    // finished is then emitted at once with the outcome unchanged.
    if (m_outcome.toMap.isEmpty()) {
        emit finished(m_outcome);
        return;
    }
    const IntakeOutcome::ToMap file = m_outcome.toMap.takeFirst();
    qInfo().noquote() << "Mapping the columns of" << file.name << "by hand:" << file.reason;
    m_dialog = new CsvMappingDialog(
        file.name, import::CsvMapping(file.bytes),
        QStringLiteral("We couldn't tell what the columns of this file hold. Choose them below; the preview shows the "
                       "first rows as they will be imported. Files with the same header row will be read this way "
                       "from now on."),
        m_dialogParent);
    connect(m_dialog, &CsvMappingDialog::mapped, this,
            [this, name = file.name, bytes = file.bytes](const import::CsvLayout& layout, const QString& headerKey,
                                                         const import::StatementResult& result) {
                // Parallel to `lines`, so the import's record and its left-out lines name this file.
                addFileRead(m_outcome, name, bytes, true, result);
                // A hand-mapped file states no institution, so the outcome as a whole no longer
                // counts as stating one, and the upload page then detects or asks for the bank.
                m_outcome.institutionStated = false;
                // An empty header key saves nothing. A failed save still keeps the file's lines
                // and only reports why through layoutNotSaved.
                if (m_layouts && !headerKey.isEmpty()) {
                    if (const core::Status saved = m_layouts->save(headerKey, layout); !saved) {
                        emit layoutNotSaved(saved.error());
                    }
                }
            });
    // Answered before closing: the next file waits until this dialog is gone.
    connect(m_dialog, &QDialog::accepted, this, &CsvMappingFlow::next, Qt::QueuedConnection);
    // After cancelled, m_outcome still holds the files not yet mapped, and nothing in this flow
    // emits finished.
    connect(m_dialog, &QDialog::rejected, this, &CsvMappingFlow::cancelled);
    m_dialog->open();
}

} // namespace ui
