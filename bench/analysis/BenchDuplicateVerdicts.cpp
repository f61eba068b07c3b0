// Times the duplicate verdicts of an import and the data of the review's table of lines left out:
// 10,000 new lines against a list of 1,000,000, half of them already in the list (some by
// reference id, most by day, description and amount). Exits with 1 when the budget is missed.
#include "SampleLedger.h"
#include "analysis/DuplicateVerdicts.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr double kBudgetMs = 200;
constexpr int kCommitted = 1'000'000;
constexpr int kIncoming = 10'000;
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("generating %d committed lines...\n", kCommitted);
    core::TransactionList committed = sample::householdLedger(kCommitted, 120);
    // Every 50th committed line carries the bank's reference.
    for (qsizetype i = 0; i < committed.size(); i += 50) {
        committed[i].setTransactionId(QStringLiteral("REF%1").arg(i));
    }
    // The new statement: every other line repeats a committed one, spread over the whole list;
    // the rest are new lines with the amounts and descriptions of known ones on other days.
    core::TransactionList incoming;
    incoming.reserve(kIncoming);
    for (int i = 0; i < kIncoming; ++i) {
        core::Transaction t = committed[(qsizetype(i) * 997'331) % committed.size()];
        t.setId(QStringLiteral("new%1").arg(i));
        if (i % 2 == 1) {
            t.setDate(t.date() + 3 * 86'400'000LL);
            t.setTransactionId(QString());
        }
        incoming.append(t);
    }

    std::vector<double> wall;
    std::vector<double> cpu;
    qsizetype leftOut = 0;
    qsizetype reasonChars = 0;
    for (int round = 0; round < 7; ++round) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer timer;
        timer.start();
        const analysis::SortedLines sorted =
            analysis::sortNewLines(committed, incoming, {QStringLiteral("new.csv")}, {qsizetype(kIncoming)});
        // The table's texts: each row's reason.
        for (const auto& left : sorted.leftOut) {
            reasonChars += analysis::reasonText(left).size();
        }
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
        leftOut = sorted.leftOut.size();
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const bool ok = wall[wall.size() / 2] < kBudgetMs;
    std::printf("verdicts and left-out table, %d new against %d: median %.1f ms  worst %.1f ms  (budget %.0f ms) %s"
                "  [processor time, median %.1f ms]\n",
                kIncoming, kCommitted, wall[wall.size() / 2], wall.back(), kBudgetMs, ok ? "ok" : "MISSED",
                cpu[cpu.size() / 2]);
    std::printf("lines left out: %lld of %d (%lld reason characters)\n", static_cast<long long>(leftOut), kIncoming,
                static_cast<long long>(reasonChars));
    return ok ? 0 : 1;
}
