#include "persistence/BackupRestore.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "import/CsvStatementParser.h"
#include "persistence/BackupClient.h"
#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"

#include <QPointer>

#include <memory>

namespace persistence {

namespace {
// The four answers the offer waits for.
struct Gathered
{
    int waiting = 4;
    std::optional<QString> transactions;
    std::optional<QString> rules;
    std::optional<QString> imports;
    core::Result<QString> dir = core::Result<QString>::failure({});
};

// The cells of each record of a CSV text as the backup writer quotes them: a quoted cell may hold
// commas, doubled quotes and line breaks.
std::vector<QStringList> csvRecords(QStringView text)
{
    std::vector<QStringList> records;
    QStringList cells;
    QString cell;
    bool quoted = false;
    bool any = false;
    const auto endRecord = [&] {
        cells.append(cell);
        cell.clear();
        if (any || cells.size() > 1 || !cells.first().isEmpty()) {
            records.push_back(cells);
        }
        cells.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            cells.append(cell);
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            endRecord();
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !cells.isEmpty()) {
        endRecord();
    }
    return records;
}

void gatherOffer(BackupClient& client, QPointer<QObject> guard, std::function<void(std::optional<RestoreOffer>)> done)
{
    auto gathered = std::make_shared<Gathered>();
    const auto finish = [gathered, guard, done = std::move(done)] {
        if (--gathered->waiting > 0 || !guard) {
            return;
        }
        if (!gathered->dir) {
            qWarning("backups: no backup directory: %s", qPrintable(gathered->dir.error()));
            done(std::nullopt);
            return;
        }
        RestoreOffer offer;
        offer.hasTransactions = gathered->transactions && !gathered->transactions->isEmpty();
        offer.hasRules = gathered->rules && !gathered->rules->isEmpty();
        if (!offer.hasTransactions && !offer.hasRules) {
            done(std::nullopt);
            return;
        }
        offer.backupDir = *gathered->dir;
        offer.transactionsContent = gathered->transactions.value_or(QString());
        offer.rulesContent = gathered->rules.value_or(QString());
        offer.importsContent = gathered->imports.value_or(QString());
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
    client.getBackupDir([gathered, finish](core::Result<QString> dir) {
        gathered->dir = std::move(dir);
        finish();
    });
}
} // namespace

void findRestoreOffer(TransactionStore& store, BackupClient* client, QObject* context,
                      std::function<void(std::optional<RestoreOffer>)> done)
{
    if (!client) {
        done(std::nullopt);
        return;
    }
    QPointer<QObject> guard(context);
    QPointer<BackupClient> clientGuard(client);
    // The store reads the stored list anyway; its answer saves reading it a second time.
    auto decide = [&store, guard, clientGuard, done = std::move(done)] {
        if (!guard) {
            return;
        }
        if (store.storedListHeldLines() || !clientGuard) {
            done(std::nullopt);
            return;
        }
        gatherOffer(*clientGuard, guard, done);
    };
    if (store.isLoaded()) {
        decide();
        return;
    }
    QObject::connect(&store, &TransactionStore::loadedChanged, context, std::move(decide), Qt::SingleShotConnection);
}

core::Result<core::TransactionList> readTransactionsBackup(const QString& text, const core::Clock& clock)
{
    return import::parseTransactionsCsv(text, clock);
}

QStringList backupLineIds(const QString& backupCsv, const core::TransactionList& restored)
{
    QStringList ids(restored.size());
    const std::vector<QStringList> records = csvRecords(backupCsv);
    if (records.empty()) {
        return ids;
    }
    const qsizetype idColumn = records.front().indexOf(QStringLiteral("id"));
    const qsizetype amountColumn = records.front().indexOf(QStringLiteral("amount"));
    if (idColumn < 0 || amountColumn < 0) {
        return ids;
    }
    // The reader keeps the rows in order and drops only rows it cannot use, so each restored line
    // is the next row with its amount.
    size_t row = 1;
    for (qsizetype i = 0; i < restored.size(); ++i) {
        for (; row < records.size(); ++row) {
            bool ok = false;
            const double amount = records[row].value(amountColumn).toDouble(&ok);
            if (ok && amount == restored[i].amount()) {
                ids[i] = records[row].value(idColumn);
                ++row;
                break;
            }
        }
    }
    return ids;
}

core::Result<analysis::ImportRecords> readImportsBackup(const QString& importsJson, const QString& backupCsv,
                                                        const core::TransactionList& restored)
{
    const QByteArray text = importsJson.toUtf8();
    auto parsed = analysis::parseImportRecords(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed) {
        return core::Result<analysis::ImportRecords>::failure(parsed.error());
    }
    return remapRecordIds(std::move(parsed->records), restored, backupLineIds(backupCsv, restored));
}

core::Status restoreRulesBackup(const QString& text)
{
    return categorization::importRulesModelJson(categorization::getRulesModel(), text.toUtf8());
}

} // namespace persistence
