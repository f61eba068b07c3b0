// Times a transactions backup on generated data: building the CSV form (on the backup worker),
// writing it through the host's file service, and reading it back as a restore does.
#include "host/BackupFileService.h"
#include "persistence/BackupCsv.h"
#include "persistence/BackupRestore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Builds `count` transactions from a fixed seed, so every run gets the same list; some
// descriptions hold a quote, a comma or non-ASCII letters, which the CSV form has to carry
// through.
core::TransactionList generate(int count)
{
    const QStringList merchants{QStringLiteral("AMAZON MKTPLACE PMTS AMZN.COM/BILL WA"),
                                QStringLiteral("STARBUCKS STORE 12345"),
                                QStringLiteral("SHELL OIL 57442118"),
                                QStringLiteral("TRADER JOE'S #552 QPS"),
                                QStringLiteral("NETFLIX.COM"),
                                QStringLiteral("Joe's \"Famous\" Pizza, Inc"),
                                QStringLiteral("Café Luna – Brooklyn")};
    QRandomGenerator rng(42);
    core::TransactionList list;
    list.reserve(count);
    const qint64 start = 1609459200000; // 2021-01-01
    for (int i = 0; i < count; ++i) {
        core::Transaction t;
        // A day within three years (1095 days) of the start, at five in the morning: a draw of 10
        // gives start + 864,000,000 + 18,000,000 ms.
        const qint64 date = start + static_cast<qint64>(rng.bounded(1095)) * 86400000 + 5 * 3600000;
        t.setId(QStringLiteral("V1StGXR8_Z5jdHi6B-%1").arg(i % 1000, 3, 10, QLatin1Char('0')))
            .setDate(date)
            .setDescription(merchants[rng.bounded(merchants.size())] + QLatin1Char(' ') +
                            QString::number(rng.bounded(1000)))
            .setCategory(QStringLiteral("Shopping"))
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

// Runs `work` `runs` times and returns the middle wall time in milliseconds after sorting; with
// five runs that is index 2. With an even count it takes the upper of the two middle values.
// `runs` must be at least one.
template <typename F> double medianMs(int runs, F&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = 5;
    QTemporaryDir dir;
    const host::BackupFileService service = host::BackupFileService::inDirectory(dir.path());
    const core::TransactionList list = generate(count);

    QString csv;
    // The text from the last run is the one the save step writes.
    const double build = medianMs(runs, [&] { csv = persistence::toBackupCsv(list); });
    int n = 0;
    // Each save goes to a new name through `n++`, so five runs leave transactions_0 to
    // transactions_4 and `n` at 5.
    const double save = medianMs(runs, [&] {
        const core::Status s = service.saveBackup(QStringLiteral("transactions_%1.csv").arg(n++), csv);
        if (!s) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(s.error()));
        }
    });
    // A fixed clock gives the restore the same current time on every run.
    const core::FixedClock clock(1738346645123);
    qsizetype restored = 0;
    const double restore = medianMs(runs, [&] {
        // Reads back the file the last save wrote, n - 1, which is 4 after five saves.
        const auto text = service.loadBackup(QStringLiteral("transactions_%1.csv").arg(n - 1));
        // A failed load counts as zero lines, which makes the exit code 1.
        restored = text ? persistence::readTransactionsBackup(*text, clock).value().size() : 0;
    });
    // The size is that of the UTF-8 bytes, in decimal megabytes.
    std::printf("%d lines, backup %.1f MB\n", count, static_cast<double>(csv.toUtf8().size()) / 1e6);
    std::printf("build CSV form (worker)   %8.1f ms\n", build);
    std::printf("save_backup (atomic)      %8.1f ms\n", save);
    std::printf("load and read back        %8.1f ms (%lld lines)\n", restore, static_cast<long long>(restored));
    return restored == count ? 0 : 1;
}
