#pragma once

#include "analysis/ImportRecord.h"
#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace persistence {

class BackupClient;
class SavedCsvLayouts;
class TransactionStore;

// What the restore offer found: the newest backup texts of each kind that hold something.
struct RestoreOffer
{
    bool hasTransactions = false;
    bool hasRules = false;
    QString backupDir;
    QString transactionsContent;
    QString rulesContent;
    // The newest import history backup, restored with the transactions; empty when there is none.
    QString importsContent;
    // The newest backup of the saved CSV column layouts, offered when it holds a layout and none
    // is stored.
    bool hasLayouts = false;
    QString layoutsContent;
};

// Looks, once at start, for something to offer: nothing when there is no client, when the store
// found stored data, when the backup directory cannot be named, or when no kind has a non-empty
// backup. Layouts count only with `layouts` given and none stored in it. Decides once the store
// has loaded. `done` runs once on the GUI thread, with nothing when there is nothing to offer,
// unless `context` is gone by then; `layouts` must live as long as `context`.
void findRestoreOffer(TransactionStore& store, BackupClient* client, QObject* context,
                      std::function<void(std::optional<RestoreOffer>)> done, const SavedCsvLayouts* layouts = nullptr);

// The transactions of a backup, read back as they were written (see fromBackupCsv()): each line
// keeps the id it had, so the import history backed up beside it still names its lines.
core::Result<core::TransactionList> readTransactionsBackup(const QString& text, const core::Clock& clock);

// An import history backup. Its records name the lines by the ids the transactions backup keeps.
core::Result<analysis::ImportRecords> readImportsBackup(const QString& importsJson);

// Replaces the rules model by a rules backup.
core::Status restoreRulesBackup(const QString& text);

// Replaces the saved CSV column layouts by a layouts backup; the number of layouts restored.
core::Result<qsizetype> restoreLayoutsBackup(const QString& text, SavedCsvLayouts& layouts);

} // namespace persistence
