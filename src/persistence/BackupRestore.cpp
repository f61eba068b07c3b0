/*
 * Builds the start-up restore offer and applies each part of it once the user takes it.
 * findRestoreOffer waits until the transaction store has loaded. Only when the stored list held no
 * lines does gatherOffer ask the backup client for the newest backup of four kinds and for the
 * backup directory. The five callbacks share one Gathered record, and the last one to arrive
 * builds the offer. The read and restore functions hand each backup text to its own parser or
 * model and pass any failure on unchanged.
 */
#include "persistence/BackupRestore.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "persistence/BackupClient.h"
#include "persistence/BackupCsv.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"

#include <QPointer>

#include <memory>

namespace persistence {

namespace {
// The five answers the offer waits for.
struct Gathered
{
    // Counts down once per answer, four from loadLatestBackup and one from getBackupDir, and the
    // offer is built when it reaches zero.
    int waiting = 5;
    std::optional<QString> transactions;
    std::optional<QString> rules;
    std::optional<QString> imports;
    std::optional<QString> layouts;
    // Starts as a failure with an empty message until getBackupDir answers.
    core::Result<QString> dir = core::Result<QString>::failure({});
};

// A layouts backup worth offering: it holds a layout, and there is nowhere it would replace one.
bool offersLayouts(const std::optional<QString>& text, const SavedCsvLayouts* stored)
{
    // No store to restore into, or a store that already holds a layout, means no offer, so a
    // restore never replaces layouts the user has.
    if (!text || text->isEmpty() || !stored || !stored->layouts().isEmpty()) {
        return false;
    }
    // Parsed here only to check that it holds at least one layout; an unreadable backup is logged
    // and not offered.
    const auto parsed = parseCsvLayouts(text->toUtf8());
    if (!parsed) {
        qWarning("backups: the newest layouts backup cannot be read: %s", qPrintable(parsed.error()));
        return false;
    }
    return !parsed->isEmpty();
}

void gatherOffer(BackupClient& client, QPointer<QObject> guard, std::function<void(std::optional<RestoreOffer>)> done,
                 const SavedCsvLayouts* layouts)
{
    // Shared by every callback, so the counter and the texts live on after this function returns,
    // until the last answer.
    auto gathered = std::make_shared<Gathered>();
    const auto finish = [gathered, guard, layouts, done = std::move(done)] {
        // Every answer decrements, even after the context is gone, so the count stays right
        // whatever order the answers come in; only the last answer goes on, and only while the
        // context lives.
        if (--gathered->waiting > 0 || !guard) {
            return;
        }
        // Without a backup directory nothing is offered, even when backup texts were found.
        if (!gathered->dir) {
            qWarning("backups: no backup directory: %s", qPrintable(gathered->dir.error()));
            done(std::nullopt);
            return;
        }
        RestoreOffer offer;
        offer.hasTransactions = gathered->transactions && !gathered->transactions->isEmpty();
        offer.hasRules = gathered->rules && !gathered->rules->isEmpty();
        offer.hasLayouts = offersLayouts(gathered->layouts, layouts);
        if (!offer.hasTransactions && !offer.hasRules && !offer.hasLayouts) {
            done(std::nullopt);
            return;
        }
        offer.backupDir = *gathered->dir;
        // The imports text does not make an offer on its own; it is carried along to be restored
        // with the transactions.
        offer.transactionsContent = gathered->transactions.value_or(QString());
        offer.rulesContent = gathered->rules.value_or(QString());
        offer.importsContent = gathered->imports.value_or(QString());
        // layoutsContent stays empty unless the layouts are offered.
        if (offer.hasLayouts) {
            offer.layoutsContent = *gathered->layouts;
        }
        done(std::move(offer));
    };
    client.loadLatestBackup(QString(kTransactionsKind), [gathered, finish](std::optional<QString> text) {
        gathered->transactions = std::move(text);
        finish();
    });
    client.loadLatestBackup(QString(kRulesKind), [gathered, finish](std::optional<QString> text) {
        gathered->rules = std::move(text);
        finish();
    });
    client.loadLatestBackup(QString(kImportsKind), [gathered, finish](std::optional<QString> text) {
        gathered->imports = std::move(text);
        finish();
    });
    client.loadLatestBackup(QString(kLayoutsKind), [gathered, finish](std::optional<QString> text) {
        gathered->layouts = std::move(text);
        finish();
    });
    client.getBackupDir([gathered, finish](core::Result<QString> dir) {
        gathered->dir = std::move(dir);
        finish();
    });
}
} // namespace

void findRestoreOffer(TransactionStore& store, BackupClient* client, QObject* context,
                      std::function<void(std::optional<RestoreOffer>)> done, const SavedCsvLayouts* layouts)
{
    if (!client) {
        done(std::nullopt);
        return;
    }
    // The guards let the deferred decision notice that the context or the client was destroyed
    // while the store was still loading.
    QPointer<QObject> guard(context);
    QPointer<BackupClient> clientGuard(client);
    // The store reads the stored list anyway; its answer saves reading it a second time.
    auto decide = [&store, guard, clientGuard, layouts, done = std::move(done)] {
        if (!guard) {
            return;
        }
        // Stored lines mean there is nothing to restore; a client destroyed in the meantime also
        // ends with no offer.
        if (store.storedListHeldLines() || !clientGuard) {
            done(std::nullopt);
            return;
        }
        gatherOffer(*clientGuard, guard, done, layouts);
    };
    if (store.isLoaded()) {
        decide();
        return;
    }
    // Single-shot and tied to `context`: the decision runs at most once, and Qt drops the
    // connection if the context goes first. `store` is captured by reference, so it must outlive
    // the connection.
    QObject::connect(&store, &TransactionStore::loadedChanged, context, std::move(decide), Qt::SingleShotConnection);
}

core::Result<core::TransactionList> readTransactionsBackup(const QString& text, const core::Clock& clock)
{
    return fromBackupCsv(text, clock);
}

core::Result<analysis::ImportRecords> readImportsBackup(const QString& importsJson)
{
    const QByteArray text = importsJson.toUtf8();
    // Only the records are returned; the parse result's other fields are not looked at here.
    auto parsed = analysis::parseImportRecords(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed) {
        return core::Result<analysis::ImportRecords>::failure(parsed.error());
    }
    return std::move(parsed->records);
}

core::Status restoreRulesBackup(const QString& text)
{
    // The backup is imported into the shared model that getRulesModel() returns.
    return categorization::importRulesModelJson(categorization::getRulesModel(), text.toUtf8());
}

core::Result<qsizetype> restoreLayoutsBackup(const QString& text, SavedCsvLayouts& layouts)
{
    auto parsed = parseCsvLayouts(text.toUtf8());
    if (!parsed) {
        return core::Result<qsizetype>::failure(parsed.error());
    }
    // The stored layouts are replaced only after the whole text has parsed, so an unreadable
    // backup leaves them untouched.
    if (const core::Status written = layouts.replaceAll(*parsed); !written) {
        return core::Result<qsizetype>::failure(written.error());
    }
    return parsed->size();
}

} // namespace persistence
