/*
 * Sends the backup commands to the host over a HostChannel and builds backup files off the GUI
 * thread. Each command goes through callHost, and its callback runs on the GUI thread when the
 * reply finishes. A backup takes this path: build runs its content function on the single-thread
 * m_builder pool, the result is pushed onto m_built under m_builtMutex, and a queued sendBuilt on
 * the GUI thread drains m_built and passes each entry to send, which issues save_backup or
 * delete_backups. Because the pool has one thread, entries reach m_built, and so the host, in the
 * order they were requested. m_pending rises when a job is queued and falls when the host answers
 * its write or deletion. addBackupHooks connects the store's hooks to these calls.
 */
#include "persistence/BackupClient.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesModelExport.h"
#include "core/WorkerPool.h"
#include "host/HostChannel.h"
#include "persistence/BackupCsv.h"
#include "persistence/TransactionStore.h"

#include <QJsonArray>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace persistence {

namespace {
// Builds the ASCII command and argument names with a Latin-1 conversion.
QString name(const char* text)
{
    return QString::fromLatin1(text);
}

// Calls `command` and hands the answer, on the GUI thread, to `done`, unless `context` is gone.
void callHost(host::HostChannel& channel, QObject* context, const QString& command, const host::HostArgs& args,
              std::function<void(host::HostReply&)> done)
{
    // The reply's finished signal is connected with `context` as receiver, so if the context is
    // destroyed first, Qt drops the connection and `done` never runs; otherwise `done` runs in the
    // context's thread.
    host::HostReply* reply = channel.call(command, args);
    QObject::connect(reply, &host::HostReply::finished, context, [reply, done = std::move(done)] {
        // A caller may pass no callback; the answer is then ignored.
        if (done) {
            done(*reply);
        }
    });
}
} // namespace

BackupClient* findBackupClient()
{
    return core::CurrentInstance<BackupClient>::find();
}

BackupClient::BackupClient(host::HostChannel& channel, const core::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_clock(clock)
{
    // One thread means builds run one at a time in request order. That is what keeps the entries
    // in m_built, and the writes to the host, in the order they were asked for.
    m_builder.setMaxThreadCount(1);
    // A negative expiry keeps the single thread alive instead of letting it expire and restart
    // between backups.
    m_builder.setExpiryTimeout(-1);
}

BackupClient::~BackupClient()
{
    // Blocks until every queued build has pushed its result, so m_built is complete before
    // sendBuilt runs. Callbacks of the calls made from here use this object as context, so none
    // runs after destruction.
    m_builder.waitForDone();
    // What the builder posted back is dropped with this object; send it now, in order.
    sendBuilt();
}

void BackupClient::saveBackup(const QString& filename, const QString& content, std::function<void(core::Status)> done)
{
    callHost(m_channel, this, name("save_backup"), {{name("filename"), filename}, {name("content"), content}},
             [done = std::move(done)](host::HostReply& reply) {
                 if (done) {
                     // Success or failure is all the callback gets; a failure carries the host's
                     // error text.
                     done(reply.isError() ? core::Status::failure(reply.errorText()) : core::Status::success());
                 }
             });
}

void BackupClient::loadBackup(const QString& filename, std::function<void(core::Result<QString>)> done)
{
    callHost(m_channel, this, name("load_backup"), {{name("filename"), filename}},
             [done = std::move(done)](host::HostReply& reply) {
                 // There are three outcomes: a host error, a result that is not a string (both
                 // become failures), or the text itself.
                 if (reply.isError()) {
                     done(core::Result<QString>::failure(reply.errorText()));
                 } else if (!reply.result().isString()) {
                     done(core::Result<QString>::failure(name("the host answered something other than a text")));
                 } else {
                     done(reply.result().toString());
                 }
             });
}

void BackupClient::listBackups(const QString& prefix, std::function<void(core::Result<QStringList>)> done)
{
    callHost(m_channel, this, name("list_backups"), {{name("prefix"), prefix}},
             [done = std::move(done)](host::HostReply& reply) {
                 if (reply.isError()) {
                     done(core::Result<QStringList>::failure(reply.errorText()));
                     return;
                 }
                 QStringList names;
                 // A result that is not an array reads as an empty array. Elements that are not
                 // strings become empty names.
                 for (const QJsonValue& v : reply.result().toArray()) {
                     names << v.toString();
                 }
                 done(names);
             });
}

void BackupClient::getBackupDir(std::function<void(core::Result<QString>)> done)
{
    callHost(m_channel, this, name("get_backup_dir"), {}, [done = std::move(done)](host::HostReply& reply) {
        if (reply.isError()) {
            done(core::Result<QString>::failure(reply.errorText()));
        } else {
            done(reply.result().toString());
        }
    });
}

void BackupClient::build(QString filename, std::function<QString()> content)
{
    // Counted on the GUI thread now. The count drops in send's callback once the host has
    // answered.
    ++m_pending;
    // The job runs `content` on the builder thread, so the callers pass functions that capture
    // their data by copy.
    std::ignore = QtConcurrent::run(&m_builder, [this, filename = std::move(filename), content = std::move(content)] {
        core::lowerThreadPriority(); // a backup of a million lines is a second's work nobody waits for
        Built built{filename, content()};
        {
            // sendBuilt may be swapping the vector out on the GUI thread at the same moment.
            QMutexLocker lock(&m_builtMutex);
            m_built.push_back(std::move(built));
        }
        // The client outlives every job (its destructor waits for them and sends what is left).
        QMetaObject::invokeMethod(this, &BackupClient::sendBuilt, Qt::QueuedConnection);
    });
}

void BackupClient::sendBuilt()
{
    // Several queued sendBuilt calls may run, one per job. Each takes whatever has been pushed so
    // far, so a later call can find the vector empty.
    std::vector<Built> ready;
    {
        QMutexLocker lock(&m_builtMutex);
        // The swap holds the lock only briefly. The host calls below are then made without it, so
        // the builder can keep pushing.
        ready.swap(m_built);
    }
    for (const Built& backup : ready) {
        send(backup);
    }
}

void BackupClient::send(const Built& backup)
{
    // This is the marker pushed by deleteAllBackups. It is answered without a backupFinished
    // signal.
    if (backup.deleteAll) {
        callHost(m_channel, this, name("delete_backups"), {}, [this](host::HostReply& reply) {
            --m_pending;
            if (reply.isError()) {
                qWarning("backups: cannot delete the backups: %s", qPrintable(reply.errorText()));
            }
        });
        return;
    }
    // The filename is copied into the callback because `backup` refers into sendBuilt's local
    // vector, which is gone before the host answers.
    saveBackup(backup.filename, backup.content, [this, filename = backup.filename](const core::Status& status) {
        --m_pending;
        if (!status) {
            qWarning("backups: cannot write %s: %s", qPrintable(filename), qPrintable(status.error()));
        }
        // Emitted on failure too, with ok false.
        emit backupFinished(filename, status.ok());
    });
}

void BackupClient::backupTransactions(const core::TransactionList& transactions)
{
    // No job is queued and m_pending is left unchanged.
    if (transactions.isEmpty()) {
        return;
    }
    // The file name is stamped with the time of the request, read on the GUI thread, not with the
    // time the build ends.
    build(backupFileName(QString(kTransactionsKind), name("csv"), m_clock.nowMs()),
          [transactions] { return toBackupCsv(transactions); });
}

void BackupClient::backupRules(const categorization::RulesModelExport& record)
{
    // The JSON is indented by two spaces, non-ASCII is kept as is, and invalid UTF-8 is replaced
    // instead of making dump throw.
    build(backupFileName(QString(kRulesKind), name("json"), m_clock.nowMs()), [record] {
        return QString::fromStdString(
            categorization::toJson(record).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    });
}

void BackupClient::backupImports(const analysis::ImportRecords& records)
{
    if (records.isEmpty()) {
        return;
    }
    build(backupFileName(QString(kImportsKind), name("json"), m_clock.nowMs()),
          [records] { return QString::fromStdString(analysis::serializeImportRecords(records, true)); });
}

void BackupClient::backupLayouts(const SavedCsvLayoutList& layouts)
{
    // Unlike the other kinds, an empty list is still written.
    build(backupFileName(QString(kLayoutsKind), name("json"), m_clock.nowMs()),
          [layouts] { return QString::fromStdString(serializeCsvLayouts(layouts)); });
}

void BackupClient::loadLatestBackup(const QString& kind, std::function<void(std::optional<QString>)> done)
{
    // The kind is passed as the name prefix, so only that kind's backups are listed.
    listBackups(kind, [this, kind, done = std::move(done)](const core::Result<QStringList>& names) {
        if (!names) {
            qWarning("backups: cannot list the %s backups: %s", qPrintable(kind), qPrintable(names.error()));
            // A listing failure is logged and then reported exactly like having no backups.
            done(std::nullopt);
            return;
        }
        if (names->isEmpty()) {
            done(std::nullopt);
            return;
        }
        // The first name the host lists is taken as the newest.
        const QString newest = names->first();
        loadBackup(newest, [newest, done](const core::Result<QString>& text) {
            if (!text) {
                qWarning("backups: cannot read %s: %s", qPrintable(newest), qPrintable(text.error()));
                done(std::nullopt);
                return;
            }
            done(*text);
        });
    });
}

void BackupClient::deleteAllBackups()
{
    // Through the builder, so that a backup still being built cannot land after the deletion.
    ++m_pending;
    // The job goes onto the same one-thread pool, so it runs after every build queued before it,
    // and its marker lands in m_built behind their results.
    std::ignore = QtConcurrent::run(&m_builder, [this] {
        {
            QMutexLocker lock(&m_builtMutex);
            // Empty filename and content, with deleteAll set.
            m_built.push_back({QString(), QString(), true});
        }
        QMetaObject::invokeMethod(this, &BackupClient::sendBuilt, Qt::QueuedConnection);
    });
}

void BackupClient::requestLegacyMigration()
{
    // This command is not counted in m_pending, and a failure is only logged.
    callHost(m_channel, this, name("migrate_legacy_backups"), {}, [](host::HostReply& reply) {
        if (reply.isError()) {
            qWarning("backups: legacy migration failed: %s", qPrintable(reply.errorText()));
        }
    });
}

void addBackupHooks(StoreHooks& hooks, BackupClient& client)
{
    // Each hook holds a reference to `client`, so the hooks must not be called after the client is
    // destroyed.
    hooks.eraseBackups = [&client] { client.deleteAllBackups(); };
    hooks.backupWriter = [&client](const core::TransactionList& list) { client.backupTransactions(list); };
    hooks.loadRulesBackup = [&client] {
        // The guard turns null when the client is destroyed. It is checked when the backup text
        // arrives and is used as the context for the final queued call.
        QPointer<BackupClient> guard(&client);
        client.loadLatestBackup(QString(kRulesKind), [guard](const std::optional<QString>& text) {
            if (!text || !guard) {
                return;
            }
            // A model trained on years of lines takes a moment to read: it is built on a worker and
            // put in place on the GUI thread, where the shared model lives.
            core::runInBackground([guard, bytes = text->toUtf8()] {
                // Imports into a fresh model. A backup that fails to import therefore leaves the
                // model in use untouched.
                auto model = std::make_shared<categorization::NaiveBayesCategorizer>();
                const core::Status imported = categorization::importRulesModelJson(*model, bytes);
                if (!imported) {
                    qWarning("backups: the newest rules backup cannot be imported: %s", qPrintable(imported.error()));
                    return;
                }
                // Queued to the client's thread, where the imported model is moved into the one
                // getRulesModel returns.
                QMetaObject::invokeMethod(
                    guard.data(), [model] { categorization::getRulesModel() = std::move(*model); },
                    Qt::QueuedConnection);
            });
        });
    };
}

} // namespace persistence
