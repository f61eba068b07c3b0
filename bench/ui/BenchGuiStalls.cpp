// How long the GUI thread is held by each step a user takes once the stored list has loaded, on a
// generated list of 1,000,000 lines (ten years, random order): the start itself, filter changes,
// category edits, and opening every page of the window. A timer that should fire every
// millisecond measures how late it comes; a step is also timed as a call. Runs offscreen; exits
// with 1 when a step holds the thread longer than the budget.
//
//   bench_gui_stalls [LINES [STEP...]]   (STEP: the start of a step's name, to run only those steps,
//                                         e.g. under a profiler)
#include "GuiStallProbe.h"
#include "SampleLedger.h"
#include "SampleSubscriptions.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/pages/Categories.h"
#include "ui/pages/analytics/Analytics.h"
#include "ui/pages/category/CategoryDetail.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/App.h"
#include "ui/theme/AppStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <time.h>

namespace {

constexpr double kStallBudgetMs = 50;
// Work a step leaves queued or timed (a save, a redraw, a deferred refresh) counts too.
constexpr int kQuietMs = 400;

core::TransactionList ledger(int lines)
{
    core::TransactionList list = sample::subscriptionLines(120);
    list += sample::householdLedger(std::max(1, lines - int(list.size())), 120);
    std::mt19937 rng(11);
    std::shuffle(list.begin(), list.end(), rng);
    return list;
}

struct Probe
{
    ui::App& shell;
    QList<QByteArray> only; // empty: every step
    bool ok = true;

    // Runs `step`, then measures until `done` holds and the loop has been quiet for a while.
    void measure(const char* what, const std::function<void()>& step, const std::function<bool()>& done = {})
    {
        if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [what](const QByteArray& prefix) {
                return QByteArray(what).startsWith(prefix);
            })) {
            return;
        }
        // The step's start on the monotonic clock, to cut a profile (perf record -k CLOCK_MONOTONIC) by step.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "step %s at %lld.%09ld\n", what, static_cast<long long>(now.tv_sec), now.tv_nsec);
        QElapsedTimer timer;
        timer.start();
        step();
        const double call = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double wait = bench::longestStallSettled(
            done ? done : [] { return true; }, kQuietMs);
        const double stall = std::max(call, wait);
        const bool fine = stall < kStallBudgetMs;
        ok &= fine;
        std::printf("%-56s longest stall %8.1f ms  (call %8.1f ms, budget %.0f ms) %s\n", what, stall, call,
                    kStallBudgetMs, fine ? "ok" : "MISSED");
        std::fflush(stdout);
    }

    ui::Dashboard* dashboard() const { return qobject_cast<ui::Dashboard*>(shell.currentPage()); }

    void open(const char* what, const QString& location, const std::function<bool()>& done = {})
    {
        measure(
            what, [&] { shell.navigation().navigate(location); }, done);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ui::applyAppStyle(app);
    const int lines = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 1'000'000;

    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    {
        const core::TransactionList list = ledger(lines);
        std::printf("lines: %lld\n", static_cast<long long>(list.size()));
        core::ByteBuffer text;
        core::serializeTransactions(list, text);
        if (const core::Status s = kv.writeUtf8(QString::fromLatin1(persistence::kTransactionsKey), text.view()); !s) {
            std::fprintf(stderr, "cannot write the list: %s\n", qPrintable(s.error()));
            return 2;
        }
    }

    // Where the program starts: the first page waits for the list, then moves on to the Dashboard.
    ui::App shell(ui::AppEnvironment(kv), QStringLiteral("/"));
    shell.resize(1400, 900);
    shell.show();
    Probe probe{shell, {}};
    for (int i = 2; i < argc; ++i) {
        probe.only.append(QByteArray(argv[i]));
    }
    probe.only.append(QByteArrayLiteral("start"));
    if (probe.only.size() == 1) {
        probe.only.clear();
    }
    QElapsedTimer loading;
    loading.start();
    // Drawn means with its figures: a long list's per-line facts are made on a worker after the load,
    // and the steps below would otherwise take the drawing that follows them as their own.
    probe.measure(
        "start: load, then the Dashboard drawn", [&] { shell.start(); },
        [&] { return shell.store().isLoaded() && probe.dashboard() && !probe.dashboard()->isPreparing(); });
    std::printf("start: loaded after %lld ms\n", static_cast<long long>(loading.elapsed()));
    if (!probe.dashboard()) {
        std::fprintf(stderr, "the Dashboard did not open\n");
        return 2;
    }

    using Tab = ui::Dashboard::Tab;
    const auto dashboard = [&probe] { return probe.dashboard(); };
    probe.measure("dashboard: year filter", [&] { dashboard()->setYearFilter(QStringLiteral("2025")); });
    probe.measure("dashboard: category filter", [&] { dashboard()->setCategoryFilter(QStringLiteral("Groceries")); });
    probe.measure("dashboard: payments switch", [&] { dashboard()->setIncludePayments(true); });
    probe.measure("dashboard: search", [&] { dashboard()->setSearchText(QStringLiteral("cafe")); });
    probe.measure("dashboard: clear filters", [&] { dashboard()->clearFilters(); });
    for (const auto& [tab, name] : {std::pair{Tab::Categories, "dashboard: category breakdown tab"},
                                    std::pair{Tab::Timeline, "dashboard: timeline tab"},
                                    std::pair{Tab::Transactions, "dashboard: transactions tab"}}) {
        probe.measure(name, [&, tab] { dashboard()->setTab(tab); });
    }
    probe.measure("dashboard: year filter, transactions open",
                  [&] { dashboard()->setYearFilter(QStringLiteral("2024")); });
    probe.measure("dashboard: overview tab", [&] { dashboard()->setTab(Tab::Overview); });

    // A category edit from the table: one line, then every line of that description.
    const core::Transaction first = shell.store().transactions().constFirst();
    // An edit is done once the Dashboard has drawn it, its facts made again if it needed them.
    const auto drawn = [&probe] { return probe.dashboard() && !probe.dashboard()->isPreparing(); };
    probe.measure(
        "category edit: one line",
        [&] {
            core::TransactionChanges changes;
            changes.setCategory(QStringLiteral("Travel"));
            shell.store().updateTransaction(first.id(), changes);
        },
        drawn);
    probe.measure(
        "category edit: every line of a description",
        [&] {
            core::TransactionChanges changes;
            changes.setCategory(QStringLiteral("Dining"));
            shell.store().bulkUpdateByDescription(first.description(), changes);
        },
        drawn);

    probe.open("open: analytics", QStringLiteral("/analytics"), [&] {
        auto* page = qobject_cast<ui::Analytics*>(shell.currentPage());
        return page && !page->isComputing();
    });
    probe.open("open: categories", QStringLiteral("/categories"), [&] {
        auto* page = qobject_cast<ui::Categories*>(shell.currentPage());
        return page && !page->isComputing();
    });
    probe.open("open: a category's page", QStringLiteral("/category/Groceries"), [&] {
        auto* page = qobject_cast<ui::CategoryDetail*>(shell.currentPage());
        return page && !page->isComputing();
    });
    probe.open("open: import", QStringLiteral("/import"));
    probe.open("open: import review", QStringLiteral("/import-review"));
    probe.open("open: a page that does not exist", QStringLiteral("/nowhere"));
    probe.open("open: dashboard", QStringLiteral("/dashboard"));

    const auto [rss, peak] = bench::memoryMiB();
    std::printf("memory: %.0f MiB now, peak %.0f MiB\n", rss, peak);
    shell.store().waitForWrites();
    return probe.ok ? 0 : 1;
}
