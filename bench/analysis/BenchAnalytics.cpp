// Times the Analytics page's figures on a generated list of 100,000 lines: recurring-charge
// detection and every figure after a filter change, and how long the GUI thread is held while the
// page opens on such a list and its filters change. Runs offscreen; exits with 1 when a budget is
// missed.
#include "GuiStallProbe.h"
#include "SampleLedger.h"
#include "SampleSubscriptions.h"
#include "analysis/AnalyticsModel.h"
#include "analysis/Recurring.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/pages/analytics/Analytics.h"
#include "ui/shell/App.h"
#include "ui/theme/AppStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// The budget is checked against the slowest measured run, not the median, so a single slow filter
// change is enough to fail the run.
constexpr double kFigureBudgetMs = 50;
constexpr double kStallBudgetMs = 50;

// Times in milliseconds for a set of runs. cpuMedian stays at -1 when no processor time was
// measured, and report then leaves out the processor column; the page steps below build {stall,
// stall} and so never print it.
struct Timing
{
    double median = 0;
    double worst = 0;
    double cpuMedian = -1; // processor time of this process, for a machine busy with other work
};

// std::clock gives processor time used by the process, which does not grow while other processes
// hold the machine, unlike the elapsed timer beside it.
double cpuMs()
{
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Runs every step in order, round after round, so each step starts from the state the step before
// it left. Wall and processor samples are sorted separately, so cpuMedian need not come from the
// same run as median. With six steps and three rounds there are 18 samples; median is ms[9], the
// upper of the two middle ones.
Timing timeEach(const std::vector<std::function<void()>>& steps, int rounds = 3)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& step : steps) {
            QElapsedTimer timer;
            const double cpuStart = cpuMs();
            timer.start();
            step();
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(cpuMs() - cpuStart);
        }
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2]};
}

// The check is strictly under: a worst time equal to the budget counts as missed.
bool report(const char* what, Timing t, double budget)
{
    const bool ok = t.worst < budget;
    std::printf("%-52s median %7.2f ms  worst %7.2f ms  (budget %.0f ms) %s", what, t.median, t.worst, budget,
                ok ? "ok" : "MISSED");
    if (t.cpuMedian >= 0) {
        std::printf("  [processor time, median %.2f ms]", t.cpuMedian);
    }
    std::printf("\n");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is set only when none is given, so a run can still be shown on a
    // display by setting QT_QPA_PLATFORM.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ui::applyAppStyle(app);

    // A first argument that is not a number reads as 0 and is raised to the floor of 1,000 lines.
    // The second argument "model" stops the run after the model timings.
    const int lines = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 100'000;
    const bool modelOnly = argc > 2 && QByteArray(argv[2]) == "model";
    // The ledger is asked for the requested count minus the subscription lines and 96 more, so the
    // printed total is what the two generators actually returned.
    core::TransactionList list = sample::subscriptionLines(24);
    list += sample::householdLedger(int(lines - list.size() - 24 * 4));
    std::printf("lines: %lld\n", static_cast<long long>(list.size()));
    bool ok = true;

    {
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        const QList<analysis::RecurringCharge> records = analysis::detectRecurringCharges(list);
        std::printf("recurring charges over the whole list: %lld records  %7.2f ms (processor %.2f ms)\n",
                    static_cast<long long>(records.size()), static_cast<double>(timer.nsecsElapsed()) / 1e6,
                    cpuMs() - cpuStart);
    }

    // The model: the base once per list, then the figures after each filter change.
    {
        analysis::AnalyticsModel model;
        // base() is timed on its own. figures() is then called once untimed, so the first timed
        // change does not also pay for the unfiltered figures.
        model.setTransactions(list);
        QElapsedTimer timer;
        timer.start();
        (void)model.base();
        std::printf("model: base of a new list (worker thread)            %7.2f ms\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
        (void)model.figures();
        // touch reads the figures and every subscription group's sorted rows, so a timed change
        // covers what the page reads afterwards, not only the setter.
        const auto touch = [&model] {
            const analysis::AnalyticsFigures& f = model.figures();
            for (const analysis::SubscriptionGroup& g : analysis::subscriptionGroups(f.recurring)) {
                (void)model.sortedGroupRows(g);
            }
        };
        const std::vector<std::function<void()>> changes = {
            [&] { model.setYear(QStringLiteral("2025")), touch(); },
            [&] { model.setInstitution(QStringLiteral("Chase")), touch(); },
            [&] { model.setYear(analysis::kAllFilter), touch(); },
            [&] { model.setInstitution(analysis::kAllFilter), touch(); },
            [&] { model.setYear(QStringLiteral("2026")), touch(); },
            [&] { model.clearFilters(), touch(); },
        };
        ok &= report("model: filter change, every figure", timeEach(changes), kFigureBudgetMs);
        // The same choices with nothing kept from earlier ones: what a choice costs the first time.
        const analysis::AnalyticsBase& base = model.base();
        // Each returned step computes figures from the shared base with nothing kept between
        // calls, so all three rounds pay the full cost. The strings are copied into the step. base
        // refers into model, which lives until the end of this block.
        const auto afresh = [&base](QString year, QString institution) {
            return [&base, year, institution] {
                const analysis::AnalyticsFigures f = analysis::computeAnalyticsFigures(base, {year, institution});
                (void)analysis::subscriptionGroups(f.recurring);
            };
        };
        const std::vector<std::function<void()>> fresh = {
            afresh(QStringLiteral("2025"), analysis::kAllFilter),
            afresh(QStringLiteral("2025"), QStringLiteral("Chase")),
            afresh(analysis::kAllFilter, QStringLiteral("Chase")),
            afresh(analysis::kAllFilter, analysis::kAllFilter),
            afresh(QStringLiteral("2026"), analysis::kAllFilter),
        };
        ok &= report("model: filter change, every figure, worked out afresh", timeEach(fresh), kFigureBudgetMs);
    }
    // With "model" given, the exit code still reflects the model budgets.
    if (modelOnly) {
        return ok ? 0 : 1;
    }

    // The page, as the program shows it: opening it and changing filters must leave the GUI
    // thread free, however long the figures take.
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    // The list is saved under the transactions key in a temporary folder so the shell loads it as
    // a saved list. A failed write exits with 2, apart from the 1 that a missed budget gives.
    if (!kv.write(QString::fromLatin1(persistence::kTransactionsKey),
                  QString::fromStdString(core::serializeTransactions(list)))) {
        std::fprintf(stderr, "cannot write the list\n");
        return 2;
    }
    ui::App shell(ui::AppEnvironment(kv), QStringLiteral("/dashboard"));
    shell.resize(1400, 900);
    shell.show();
    shell.start();
    QElapsedTimer loading;
    loading.start();
    // Events are pumped for up to 60 s while the store loads; on timeout the run goes on
    // regardless.
    while (!shell.store().isLoaded() && loading.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();

    ui::Analytics* page = nullptr;
    bool shown = false;
    const auto current = [&shell]() { return qobject_cast<ui::Analytics*>(shell.currentPage()); };
    QElapsedTimer opening;
    opening.start();
    shell.navigation().navigate(QStringLiteral("/analytics"));
    double stall = bench::longestStall([&] {
        // current() is looked up only until the page is found, so the signal is connected once.
        // isReady covers figures that were already shown before the connection.
        if (!page && (page = current())) {
            QObject::connect(page, &ui::Analytics::figuresShown, page, [&shown] { shown = true; });
            shown = page->model().isReady();
        }
        return shown;
    });
    std::printf("page: opened with figures after %lld ms\n", static_cast<long long>(opening.elapsed()));
    // The single stall serves as both median and worst.
    ok &= report("page: opening, longest GUI-thread stall", {stall, stall}, kStallBudgetMs);
    for (auto step : std::vector<std::function<void()>>{
             [&] { page->setYearFilter(QStringLiteral("2025")); },
             [&] { page->setTab(ui::Analytics::Tab::Insights); },
             [&] { page->setInstitutionFilter(QStringLiteral("Chase")); },
             [&] { page->setTab(ui::Analytics::Tab::Merchants); },
             [&] { page->clearFilters(); },
             [&] { page->setTab(ui::Analytics::Tab::Comparisons); },
         }) {
        shown = false;
        QElapsedTimer timer;
        timer.start();
        step();
        // The setter's own duration is kept apart from the wait, and the larger of the two is
        // reported. A setter that blocks the GUI thread therefore counts even when nothing is
        // computing after it returns.
        const double call = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double wait = bench::longestStall([&] { return !page->isComputing(); });
        stall = std::max(call, wait);
        ok &= report("page: filter or tab change, longest GUI-thread stall", {stall, stall}, kStallBudgetMs);
    }
    // Pending writes finish before shell, kv and the temporary folder are destroyed on return.
    shell.store().waitForWrites();
    return ok ? 0 : 1;
}
