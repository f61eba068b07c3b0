#pragma once

#include "persistence/SavedCsvLayouts.h"

#include <QFrame>

class QVBoxLayout;

namespace ui {

// "Saved layouts": the CSV column layouts remembered by header row, each with a button that
// deletes it. The page hides the card while there are none.
class SavedLayoutsCard final : public QFrame
{
    Q_OBJECT
public:
    explicit SavedLayoutsCard(QWidget* parent = nullptr);
    void setLayouts(const persistence::SavedCsvLayoutList& layouts);

signals:
    void deleteRequested(const QString& headerKey);

private:
    QVBoxLayout* m_rows = nullptr;
};

} // namespace ui
