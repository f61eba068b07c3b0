#pragma once

#include "ui/components/CsvMappingDialog.h"
#include "ui/pages/upload/UploadIntake.h"

#include <QObject>
#include <QPointer>

namespace persistence {
class SavedCsvLayouts;
}

namespace ui {

// Takes the CSV files of an intake that were left for mapping through the mapping dialog, one
// after the other. Each mapped file's lines join the intake's lines, and its layout is saved under
// its header row. Cancelling any dialog drops the whole intake, so nothing of it is staged.
class CsvMappingFlow final : public QObject
{
    Q_OBJECT
public:
    CsvMappingFlow(IntakeOutcome outcome, persistence::SavedCsvLayouts* layouts, QWidget* dialogParent);
    // Opens the dialog of the first file.
    void start();
    // The dialog open now; null between files and after the last.
    CsvMappingDialog* dialog() const { return m_dialog; }

signals:
    // Every file was mapped: the intake with their lines, and nothing left to map.
    void finished(const ui::IntakeOutcome& outcome);
    void cancelled();
    // A layout was used but could not be saved; `why` in plain words.
    void layoutNotSaved(const QString& why);

private:
    void next();

    IntakeOutcome m_outcome;
    persistence::SavedCsvLayouts* m_layouts;
    QWidget* m_dialogParent;
    QPointer<CsvMappingDialog> m_dialog;
};

} // namespace ui
