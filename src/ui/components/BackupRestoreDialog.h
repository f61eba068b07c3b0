#pragma once

#include "core/Clock.h"
#include "persistence/BackupRestore.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace persistence {
class BackupClient;
class ImportHistory;
class SavedCsvLayouts;
class TransactionStore;
} // namespace persistence

namespace ui {

class Notifications;

// The offer, made at start when the store is empty, to bring back the newest backups: the
// transactions (with their import history) into the store, the rules into the rules model, the
// saved column layouts into `layouts`. The dialog names each thing it will bring back.
// A failed restore is reported and leaves the dialog open to try again; what was restored stays,
// and a retry restores only what failed.
class BackupRestoreDialog final : public QDialog
{
    Q_OBJECT
public:
    // The import history backup of the offer, when there is one, is restored into `imports` with the
    // transactions.
    BackupRestoreDialog(persistence::RestoreOffer offer, persistence::TransactionStore& store,
                        Notifications& notifications, const core::Clock& clock, QWidget* parent = nullptr,
                        persistence::ImportHistory* imports = nullptr, persistence::SavedCsvLayouts* layouts = nullptr);

    const persistence::RestoreOffer& offer() const { return m_offer; }
    bool isRestoring() const { return m_restoring; }

public slots:
    void restore();
    // Closing while a restore runs would leave its result nowhere to go; it is refused until then.
    void reject() override;

private:
    void setRestoring(bool restoring);
    // Replaces the committed list, once the store has read the stored one.
    void applyTransactions(const core::TransactionList& transactions);
    void restoreRules();
    void restoreLayouts();
    void fail(const QString& message);

    persistence::RestoreOffer m_offer;
    persistence::TransactionStore& m_store;
    persistence::ImportHistory* m_imports = nullptr;
    persistence::SavedCsvLayouts* m_layouts = nullptr;
    Notifications& m_notifications;
    const core::Clock& m_clock;
    bool m_restoring = false;
    bool m_transactionsRestored = false;
    bool m_rulesRestored = false;
    QPushButton* m_skip = nullptr;
    QPushButton* m_restore = nullptr;
};

// Looks for backups to offer (only with a client, and only when the stored list is empty) and
// opens the dialog over `parent` when there are some.
void offerBackupRestore(QWidget* parent, persistence::BackupClient* client, persistence::TransactionStore& store,
                        Notifications& notifications, const core::Clock& clock,
                        persistence::ImportHistory* imports = nullptr, persistence::SavedCsvLayouts* layouts = nullptr);

} // namespace ui
