#pragma once

#include "analysis/ImportRecord.h"
#include "core/Clock.h"
#include "core/CurrentInstance.h"
#include "core/Result.h"
#include "core/Transaction.h"
#include "persistence/SavedCsvLayouts.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HostChannel;
}
namespace categorization {
struct RulesModelExport;
}

namespace persistence {

struct StoreHooks;

inline constexpr QLatin1StringView kTransactionsKind{"transactions"};
inline constexpr QLatin1StringView kRulesKind{"rules"};
inline constexpr QLatin1StringView kImportsKind{"imports"};
inline constexpr QLatin1StringView kLayoutsKind{"layouts"};

// The interface's side of the backup files: the four backup commands of the host, and the backups
// made of the committed list and of the rules model. Exists only when there is a host.
//
// Backups are built off the GUI thread, one at a time, and handed to the host in the order they
// were asked for; the host runs its commands in that order too, so a newer backup never lands
// before an older one. Every failure is swallowed (and logged): a failed backup disturbs nobody
// and the next change simply writes the next one.
class BackupClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupClient)
public:
    BackupClient(host::HostChannel& channel, const core::Clock& clock = core::Clock::system(),
                 QObject* parent = nullptr);
    // Hands every backup already built or being built to the host; the host finishes them.
    ~BackupClient() override;

    // The host commands; each callback runs on the GUI thread once the host has answered.
    void saveBackup(const QString& filename, const QString& content, std::function<void(core::Status)> done = {});
    void loadBackup(const QString& filename, std::function<void(core::Result<QString>)> done);
    void listBackups(const QString& prefix, std::function<void(core::Result<QStringList>)> done);
    void getBackupDir(std::function<void(core::Result<QString>)> done);

    // A transactions backup of `transactions`; an empty list is never backed up, so that it
    // cannot push a backup holding transactions out.
    void backupTransactions(const core::TransactionList& transactions);
    // A rules backup of an exported rules model.
    void backupRules(const categorization::RulesModelExport& record);
    // An import history backup; an empty history is never backed up.
    void backupImports(const analysis::ImportRecords& records);
    // A backup of the saved CSV column layouts, an empty list too: it stands for layouts removed.
    void backupLayouts(const SavedCsvLayoutList& layouts);
    // The text of the newest file whose name begins with `kind`, or nothing when there is none or
    // it cannot be read.
    void loadLatestBackup(const QString& kind, std::function<void(std::optional<QString>)> done);
    void requestLegacyMigration();
    // Deletes every backup file, after the backups asked for before it have been written.
    void deleteAllBackups();

    // Backups asked for and not yet answered by the host.
    int pendingBackups() const { return m_pending; }

signals:
    // After the host has answered each backup write.
    void backupFinished(const QString& filename, bool ok);

private:
    struct Built
    {
        QString filename;
        QString content;
        bool deleteAll = false; // not a backup: the request to delete every backup
    };
    void build(QString filename, std::function<QString()> content);
    void sendBuilt();
    void send(const Built& backup);

    host::HostChannel& m_channel;
    const core::Clock& m_clock;
    QThreadPool m_builder;
    QMutex m_builtMutex;
    std::vector<Built> m_built; // built, not yet handed to the host; guarded by m_builtMutex
    int m_pending = 0;
};

using BackupClientScope = core::CurrentInstance<BackupClient>::Scope;
// The client the shell has put in place, or null when the interface runs without its host.
BackupClient* findBackupClient();

// Fills the store's calls out to the backups: every saved list is backed up, and the rules model is
// refilled from the newest rules backup at start.
void addBackupHooks(StoreHooks& hooks, BackupClient& client);

} // namespace persistence
