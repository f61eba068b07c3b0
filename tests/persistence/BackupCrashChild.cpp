// The crash test's child: saves a list that grows by one line per save, with a backup after each,
// until it is killed. Prints "saved <n>" once the list of n lines is stored and backed up. With
// --once it stops by itself after one such save.
#include "BackupCrashRecords.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "persistence/BackupClient.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {
// Each list is backed up under a name one second after the previous one's, so backups keep
// coming under new names and the oldest are pruned.
class StepClock final : public core::Clock
{
public:
    qint64 nowMs() const override { return crashtest::kFirstBackup + step * 1000; }
    qint64 step = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool once = argc == 4 && std::strcmp(argv[3], "--once") == 0;
    if (argc != 3 && !once) {
        std::fprintf(stderr, "usage: %s <storage dir> <data dir> [--once]\n", argv[0]);
        return 2;
    }
    storage::KeyValueStorage kv(QString::fromLocal8Bit(argv[1]));
    host::HostChannel channel;
    host::registerHostCommands(channel, host::BackupFileService::inDirectory(QString::fromLocal8Bit(argv[2])));
    StepClock clock;
    persistence::BackupClient client(channel, clock);
    persistence::TransactionStore store(kv, clock);
    persistence::StoreHooks hooks;
    persistence::addBackupHooks(hooks, client);
    store.setHooks(hooks);

    const auto grow = [&] {
        const int n = static_cast<int>(store.transactions().size());
        clock.step = n + 1;
        core::TransactionList next = store.transactions();
        next.append(crashtest::line(n));
        store.setTransactions(next);
    };
    QObject::connect(&store, &persistence::TransactionStore::loadedChanged, &app, [&] {
        clock.step = store.transactions().size();
        grow();
    });
    QObject::connect(&client, &persistence::BackupClient::backupFinished, &app, [&](const QString&, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "backup failed\n");
            QCoreApplication::exit(1);
            return;
        }
        std::printf("saved %d\n", static_cast<int>(store.transactions().size()));
        std::fflush(stdout);
        if (once) {
            QCoreApplication::exit(0);
            return;
        }
        grow();
    });
    store.load();
    return app.exec();
}
