#pragma once

#include <QWidget>

class QLabel;

namespace persistence {
class ImportHistory;
class TransactionStore;
} // namespace persistence

namespace ui {

// The strip across the top of the window that tells what the store's storage status says: while
// nothing is being saved, why, with "Retry" and "Open data folder"; after a damaged data file was
// set aside, its name, until dismissed. Hidden while there is nothing to tell.
class StorageBanner final : public QWidget
{
    Q_OBJECT
public:
    // The import history, when given, is watched as the store is: when it cannot be saved either,
    // the strip says so, and "Retry" tries both.
    explicit StorageBanner(persistence::TransactionStore& store, QWidget* parent = nullptr,
                           persistence::ImportHistory* imports = nullptr);

private:
    void update();
    void openDataFolder();

    persistence::TransactionStore& m_store;
    persistence::ImportHistory* m_imports = nullptr;
    QWidget* m_notSaving = nullptr;
    QLabel* m_notSavingText = nullptr;
    QWidget* m_keptAside = nullptr;
    QLabel* m_keptAsideText = nullptr;
    QString m_dismissedFile;
};

} // namespace ui
