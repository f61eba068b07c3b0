// Times the stored form of the committed list on generated data: serialising and writing it,
// reading and parsing it back, and how long a save holds the GUI thread.
#include "core/Identifier.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {
core::TransactionList generate(int count)
{
    const QStringList merchants{QStringLiteral("AMAZON MKTPLACE PMTS AMZN.COM/BILL WA"), QStringLiteral("STARBUCKS STORE 12345"),
                                QStringLiteral("SHELL OIL 57442118"), QStringLiteral("TRADER JOE'S #552 QPS"),
                                QStringLiteral("NETFLIX.COM"), QStringLiteral("UBER   *TRIP HELP.UBER.COM"),
                                QStringLiteral("CITY OF SEATTLE PARKING"), QStringLiteral("Café Luna – Brooklyn")};
    const QStringList categories{QStringLiteral("Shopping"), QStringLiteral("Dining"), QStringLiteral("Gas"),
                                 QStringLiteral("Groceries"), QStringLiteral("Subscriptions"), QStringLiteral("Travel"),
                                 QStringLiteral("Uncategorized")};
    QRandomGenerator rng(42);
    core::TransactionList list;
    list.reserve(count);
    const qint64 start = 1609459200000; // 2021-01-01
    for (int i = 0; i < count; ++i) {
        core::Transaction t;
        const qint64 date = start + static_cast<qint64>(rng.bounded(1095)) * 86400000 + 5 * 3600000;
        t.setId(core::generateId())
            .setDate(date)
            .setDescription(merchants[rng.bounded(merchants.size())] + QLatin1Char(' ') + QString::number(rng.bounded(1000)))
            .setCategory(categories[rng.bounded(categories.size())])
            .setAmount(-static_cast<double>(rng.bounded(100000)) / 100.0)
            .setAccount(QStringLiteral("Credit Card"))
            .setAccountNumber(QStringLiteral("4321"))
            .setInstitution(QStringLiteral("Chase"))
            .setMonth(QString())
            .setWeek(QString())
            .setTransactionId(QStringLiteral("24692164%1").arg(i))
            .setAccountDescription(QString())
            .setDateAdded(date + 86400000);
        list.append(t);
    }
    return list;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The median wall time of `runs` runs; the median processor time of this thread goes to `cpuMs`,
// which stays meaningful when other work shares the cores.
template <typename F>
double medianMs(int runs, F&& work, double* cpuMs = nullptr)
{
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    if (cpuMs) {
        *cpuMs = cpu[cpu.size() / 2];
    }
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count < 1) {
        std::fprintf(stderr, "usage: %s [LINES]  (default 100000)\n", argv[0]);
        return 2;
    }
    const int runs = 7;
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    const QString key = QString::fromLatin1(persistence::kTransactionsKey);
    const core::TransactionList list = generate(count);

    // As the store's writer does: one buffer, reused from save to save.
    core::ByteBuffer buffer;
    double serializeCpu = 0;
    const double serialize = medianMs(runs, [&] { core::serializeTransactions(list, buffer); }, &serializeCpu);
    const std::string json(buffer.view());
    const QByteArray bytes(json.data(), static_cast<qsizetype>(json.size()));
    // Each write differs from the stored value, as a real save does: SQLite skips pages whose
    // content did not change, which would flatter an unchanged list.
    core::TransactionList changing = list;
    int round = 0;
    const auto touch = [&] {
        core::Transaction changes;
        changes.setCategory(QStringLiteral("Changed %1").arg(++round));
        changing[0].merge(changes);
    };
    // The write alone: each round's text is made before its timer starts.
    std::vector<double> writes;
    for (int i = 0; i < runs; ++i) {
        touch();
        core::serializeTransactions(changing, buffer);
        QElapsedTimer timer;
        timer.start();
        if (!kv.writeUtf8(key, buffer.view())) {
            qFatal("write failed");
        }
        writes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(writes.begin(), writes.end());
    const double write = writes[writes.size() / 2];
    double serializeAndWriteCpu = 0;
    const double serializeAndWrite = medianMs(runs, [&] {
        touch();
        core::serializeTransactions(changing, buffer);
        if (!kv.writeUtf8(key, buffer.view())) {
            qFatal("write failed");
        }
    }, &serializeAndWriteCpu);
    if (!kv.writeUtf8(key, bytes)) {
        qFatal("write failed");
    }
    core::TransactionList back;
    double readAndParseCpu = 0;
    // Every round's list is kept until the end: at start nothing is freed while the list is read,
    // and freeing a previous list inside the timed round would be counted against reading.
    QList<core::TransactionList> kept;
    const double readAndParse = medianMs(runs, [&] {
        // A fresh buffer each time, as at start.
        core::ByteBuffer text;
        if (!kv.readInto(key, text).value()) {
            qFatal("read failed");
        }
        kept.append(core::parseStoredTransactions(text.view(), 0).value().transactions);
    }, &readAndParseCpu);
    back = kept.last();
    kept.clear();
    if (back != list) {
        qFatal("the list did not survive the round trip");
    }
    const double read = medianMs(runs, [&] {
        core::ByteBuffer text;
        std::ignore = kv.readInto(key, text);
    });
    const double parse =
        medianMs(runs, [&] { kept.append(core::parseStoredTransactions(bytes, 0).value().transactions); });
    kept.clear();

    // The GUI thread's share of a save: the change itself (detaching from a snapshot the writer
    // may still hold) and queuing the snapshot.
    persistence::TransactionStore store(kv, core::Clock::system());
    store.load();
    while (!store.isLoaded()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    store.setTransactions(list);
    QCoreApplication::processEvents();
    double worstGuiMs = 0;
    double worstGuiCpuMs = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        core::Transaction changes;
        changes.setCategory(QStringLiteral("Dining"));
        store.updateTransaction(list[i * 97].id(), changes);
        const double change = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents(); // runs the queued save request
        Q_UNUSED(change);
        worstGuiMs = std::max(worstGuiMs, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        worstGuiCpuMs = std::max(worstGuiCpuMs, threadCpuMs() - cpuStart);
        store.waitForWrites();
        QCoreApplication::processEvents();
    }

    std::printf("lines: %d, stored form: %.1f MB\n", count, static_cast<double>(json.size()) / 1e6);
    std::printf("                            wall        cpu (this thread)\n");
    std::printf("serialise:                 %8.1f ms %8.1f ms\n", serialize, serializeCpu);
    std::printf("write (SQLite, WAL, FULL): %8.1f ms\n", write);
    std::printf("serialise + write:         %8.1f ms %8.1f ms  (goal < 150 ms)\n", serializeAndWrite, serializeAndWriteCpu);
    std::printf("read:                      %8.1f ms\n", read);
    std::printf("parse:                     %8.1f ms\n", parse);
    std::printf("read + parse:              %8.1f ms  (goal < 150 ms)\n", read + parse);
    // The first read of a process also pays the kernel's first touch of every page the list takes,
    // which on some virtual machines costs more than the parse itself.
    std::printf("read + parse into memory never used before: %.1f ms wall, %.1f ms cpu\n", readAndParse,
                readAndParseCpu);
    std::printf("GUI thread per save, worst of 20: %.2f ms wall, %.2f ms cpu  (goal < 16 ms)\n", worstGuiMs, worstGuiCpuMs);
    return 0;
}
