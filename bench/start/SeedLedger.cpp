// Writes a generated household ledger in the program's own stored form: as a JSON file, or into
// the storage of the data directory the program would use. Lines span ten years and come in
// random order, as years of imports from several cards do.
//
//   bench_seed_ledger LINES --json FILE
//   bench_seed_ledger LINES --store [DIR]   (without DIR: the program's own data directory)
#include "SampleLedger.h"
#include "core/TransactionJson.h"
#include "host/Identity.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {
core::TransactionList ledger(int lines)
{
    core::TransactionList list = sample::householdLedger(lines, 120);
    // Imported some days after the purchase.
    for (qsizetype i = 0; i < list.size(); ++i) {
        list[i].setDateAdded(list[i].date() + 86'400'000LL * (1 + i % 30));
    }
    std::mt19937 rng(11);
    std::shuffle(list.begin(), list.end(), rng);
    list.resize(std::min<qsizetype>(list.size(), lines));
    return list;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    host::applyIdentity(app);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LINES --json FILE | --store [DIR]\n", argv[0]);
        return 2;
    }
    const int lines = std::max(1, QByteArray(argv[1]).toInt());
    const QByteArray mode = argv[2];
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const core::TransactionList list = ledger(lines);
    core::ByteBuffer text;
    core::serializeTransactions(list, text);
    if (mode == "--json" && !target.isEmpty()) {
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(text.view().data(), static_cast<qint64>(text.view().size())) < 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    } else if (mode == "--store") {
        storage::KeyValueStorage kv(target);
        if (const core::Status s = kv.writeUtf8(QString::fromLatin1(persistence::kTransactionsKey), text.view()); !s) {
            std::fprintf(stderr, "cannot store: %s\n", qPrintable(s.error()));
            return 1;
        }
        std::printf("%s\n", qPrintable(kv.directory()));
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    std::fprintf(stderr, "%lld lines, %.1f MB\n", static_cast<long long>(list.size()),
                 static_cast<double>(text.view().size()) / 1e6);
    return 0;
}
