#include "persistence/BackupRestore.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "import/CsvStatementParser.h"
#include "persistence/BackupClient.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <nlohmann/json.hpp>

namespace persistence {

namespace {
// The three answers the offer waits for.
struct Gathered
{
    int waiting = 3;
    std::optional<QString> transactions;
    std::optional<QString> rules;
    core::Result<QString> dir = core::Result<QString>::failure({});
};

// Runs the look at the stored list; its owner waits for it, so the storage is never read after
// the interface is gone.
class StoredListCheck final : public QObject
{
public:
    explicit StoredListCheck(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("restoreOfferCheck"));
        m_pool.setMaxThreadCount(1);
    }
    ~StoredListCheck() override { m_pool.waitForDone(); }
    QThreadPool& pool() { return m_pool; }

private:
    QThreadPool m_pool;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

bool hasStoredTransactions(storage::KeyValueStorage& storage)
{
    const auto stored = storage.readUtf8(QString::fromLatin1(kTransactionsKey));
    if (!stored || !stored.value()) {
        return false;
    }
    const QByteArray& text = **stored;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i == text.size() || text[i] != '[') {
        return false;
    }
    ++i;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i == text.size() || text[i] == ']') {
        return false;
    }
    return nlohmann::json::accept(text.cbegin(), text.cend());
}

void findRestoreOffer(storage::KeyValueStorage& storage, BackupClient* client, QObject* context,
                      std::function<void(std::optional<RestoreOffer>)> done)
{
    if (!client) {
        done(std::nullopt);
        return;
    }
    QPointer<QObject> guard(context);
    QPointer<BackupClient> clientGuard(client);
    // The stored list may be large: it is looked at off the GUI thread.
    auto* check = new StoredListCheck(context);
    QPointer<StoredListCheck> checkGuard(check);
    std::ignore = QtConcurrent::run(&check->pool(), [&storage, guard, checkGuard, clientGuard, done = std::move(done)] {
        const bool stored = hasStoredTransactions(storage);
        QMetaObject::invokeMethod(
            guard.data(),
            [stored, guard, checkGuard, clientGuard, done] {
                if (checkGuard) {
                    checkGuard->deleteLater();
                }
                if (!guard) {
                    return;
                }
                if (stored || !clientGuard) {
                    done(std::nullopt);
                    return;
                }
                auto gathered = std::make_shared<Gathered>();
                const auto finish = [gathered, guard, done] {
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
                    done(std::move(offer));
                };
                clientGuard->loadLatestBackup(QString(kTransactionsKind),
                                              [gathered, finish](std::optional<QString> text) {
                                                  gathered->transactions = std::move(text);
                                                  finish();
                                              });
                clientGuard->loadLatestBackup(QString(kRulesKind), [gathered, finish](std::optional<QString> text) {
                    gathered->rules = std::move(text);
                    finish();
                });
                clientGuard->getBackupDir([gathered, finish](core::Result<QString> dir) {
                    gathered->dir = std::move(dir);
                    finish();
                });
            },
            Qt::QueuedConnection);
    });
}

core::Result<core::TransactionList> readTransactionsBackup(const QString& text, const core::Clock& clock)
{
    return import::parseTransactionsCsv(text, clock);
}

core::Status restoreRulesBackup(const QString& text)
{
    return categorization::importRulesModelJson(categorization::getRulesModel(), text.toUtf8());
}

} // namespace persistence
