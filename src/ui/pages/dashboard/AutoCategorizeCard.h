#pragma once

#include "categorization/AutoCategorizeCard.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace ui {

// The Dashboard's "Auto-Categorize Transactions" card: what the models know, a warning when the
// AI model lags behind the list, and the run's button.
class AutoCategorizeCard final : public QFrame
{
    Q_OBJECT
public:
    explicit AutoCategorizeCard(QWidget* parent);

    void setTexts(const categorization::AutoCategorizeCardTexts& texts);
    // The button reads "Categorizing…" during a run and waits while a run or a retraining goes on.
    void setBusy(bool running, bool retraining);

signals:
    void runRequested();

private:
    QLabel* m_status = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_run = nullptr;
};

} // namespace ui
