// Times the Dashboard on a generated list of 100,000 lines: what a filter change recomputes (the
// view model alone, then the page with its open tab drawn) and switching tabs, with the memory the
// process holds. Runs offscreen; exits with 1 when a budget is missed.
#include "GuiStallProbe.h"
#include "SampleLedger.h"
#include "analysis/ChartData.h"
#include "analysis/DashboardModel.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/charts/SortableTable.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/App.h"
#include "ui/theme/AppStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Filter changes, in the model or on the page, must stay under 30 ms. A tab switch, which redraws
// the tab, gets 100 ms.
constexpr double kFilterBudgetMs = 30;
constexpr double kTabBudgetMs = 100;

struct Timing
{
    double median = 0;
    double worst = 0;
};

// Same scheme as the other benchmarks without processor time. With the page's two rounds of six
// changes there are 12 samples, so median is ms[6].
Timing timeEach(const std::vector<std::function<void()>>& steps, int rounds = 3)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& step : steps) {
            QElapsedTimer timer;
            timer.start();
            step();
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

bool report(const char* what, Timing t, double budget)
{
    // A worst time equal to the budget counts as missed.
    const bool ok = t.worst < budget;
    std::printf("%-52s median %7.2f ms  worst %7.2f ms  (budget %.0f ms) %s\n", what, t.median, t.worst, budget,
                ok ? "ok" : "MISSED");
    return ok;
}

// What the page asks of the model after a filter change, with the overview open.
void touchOverview(const analysis::DashboardModel& model)
{
    (void)model.headerText();
    (void)model.averagePerMonth();
    (void)model.averageTransaction();
    (void)analysis::shapeDonut(model.categoryRows());
    (void)model.stackedChartData();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ui::applyAppStyle(app);
    // Memory is sampled three times: at start, after the list is generated and with the page open.
    // Only the start, list and final readings and the final peak are printed.
    const auto [rssStart, peakStart] = bench::memoryMiB();

    // Arguments for profiling: a number of lines, and "model" to stop after the view model.
    const int lines = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 100'000;
    const bool modelOnly = argc > 2 && QByteArray(argv[2]) == "model";
    // The ledger is asked for the count minus 96, so the printed count is what it actually
    // returned.
    const core::TransactionList list = sample::householdLedger(lines - 24 * 4);
    std::printf("lines: %lld\n", static_cast<long long>(list.size()));
    const auto [rssList, peakList] = bench::memoryMiB();
    bool ok = true;

    // The view model alone.
    {
        analysis::DashboardModel model;
        QElapsedTimer timer;
        timer.start();
        // The timer covers setTransactions and yearOptions together. touchOverview is then run
        // once untimed, so the timed changes start from warm data.
        model.setTransactions(list);
        (void)model.yearOptions();
        std::printf("model: first look at a new list                      %7.2f ms\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
        touchOverview(model);
        // Each filter is set and then set back to all or empty, with a month chosen while a year
        // is set. Eleven changes over three rounds give 33 samples, median ms[16].
        const std::vector<std::function<void()>> changes = {
            [&] { model.setCategory(QStringLiteral("Groceries")), touchOverview(model); },
            [&] { model.setCategory(analysis::kAllFilter), touchOverview(model); },
            [&] { model.setYear(QStringLiteral("2025")), touchOverview(model); },
            [&] { model.setMonth(QStringLiteral("2025-06")), touchOverview(model); },
            [&] { model.setYear(analysis::kAllFilter), touchOverview(model); },
            [&] { model.setIncludePayments(true), touchOverview(model); },
            [&] { model.setIncludePayments(false), touchOverview(model); },
            [&] { model.setInstitution(QStringLiteral("Chase")), touchOverview(model); },
            [&] { model.setInstitution(analysis::kAllFilter), touchOverview(model); },
            [&] { model.setSearch(QStringLiteral("whole")), touchOverview(model); },
            [&] { model.setSearch(QString()), touchOverview(model); },
        };
        ok &= report("model: filter change, overview data", timeEach(changes), kFilterBudgetMs);
        // These read pageRows instead of the overview data, timing the table's page under filter
        // changes against the same budget.
        const std::vector<std::function<void()>> tableChanges = {
            [&] { model.setCategory(QStringLiteral("Dining")), (void)model.pageRows(); },
            [&] { model.setCategory(analysis::kAllFilter), (void)model.pageRows(); },
            [&] { model.setSearch(QStringLiteral("cafe")), (void)model.pageRows(); },
            [&] { model.setSearch(QString()), (void)model.pageRows(); },
        };
        ok &= report("model: filter change, table page", timeEach(tableChanges), kFilterBudgetMs);
        // Sorting by description builds every line's collation key once; later sorts reuse them.
        QElapsedTimer sortTimer;
        // The first sort is timed alone and only printed. It is kept out of the sort-change
        // samples below, which are also printed without a budget, so neither affects ok.
        sortTimer.start();
        model.pressSortHeader(analysis::DashboardSortColumn::Description);
        (void)model.pageRows();
        std::printf("model: first sort by description                     %7.2f ms\n",
                    static_cast<double>(sortTimer.nsecsElapsed()) / 1e6);
        const std::vector<std::function<void()>> sorts = {
            [&] { model.pressSortHeader(analysis::DashboardSortColumn::Amount), (void)model.pageRows(); },
            [&] { model.pressSortHeader(analysis::DashboardSortColumn::Description), (void)model.pageRows(); },
            [&] { model.pressSortHeader(analysis::DashboardSortColumn::Date), (void)model.pageRows(); },
        };
        const Timing sorting = timeEach(sorts);
        std::printf("model: sort change, table page                       median %7.2f ms  worst %7.2f ms\n",
                    sorting.median, sorting.worst);
    }

    if (modelOnly) {
        return ok ? 0 : 1;
    }

    // The page, as the program shows it.
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    // The list is saved under the transactions key in a temporary folder for the shell to load. A
    // failed write exits with 2.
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
    // Until the page has its figures: a long list's per-line facts are made on a worker after the
    // load, and a page still waiting for them draws nothing, which would time nothing below.
    const auto dashboard = [&shell] { return qobject_cast<ui::Dashboard*>(shell.currentPage()); };
    // The wait ends once the store is loaded, the current page is a Dashboard and its model has
    // facts, or after 60 s. If the page still has no facts by then, the run exits with 2 rather
    // than timing an empty page.
    while (!(shell.store().isLoaded() && dashboard() && dashboard()->model().hasFacts()) &&
           loading.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    auto* page = dashboard();
    if (!page || !page->model().hasFacts()) {
        std::fprintf(stderr, "the Dashboard did not open\n");
        return 2;
    }
    QCoreApplication::processEvents();
    // settle runs a single pass over pending events, so only work already posted by a setter falls
    // inside its timing.
    const auto settle = [] { QCoreApplication::processEvents(); };

    using Tab = ui::Dashboard::Tab;
    for (Tab tab : {Tab::Overview, Tab::Categories, Tab::Timeline, Tab::Transactions}) {
        // names is indexed by static_cast<int>(tab), so its order has to follow the order of the
        // Tab values.
        const char* names[] = {"overview", "category breakdown", "timeline", "transactions"};
        page->setTab(tab);
        settle();
        // The transactions table draws a fresh page of rows a few per pass: open means all drawn.
        if (auto* table = page->findChild<ui::SortableTable*>(QStringLiteral("transactionsTable"))) {
            QElapsedTimer drawing;
            drawing.start();
            while (table->drawnRowCount() < table->rowCount() && drawing.elapsed() < 5'000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        const std::vector<std::function<void()>> changes = {
            [&] { page->setCategoryFilter(QStringLiteral("Groceries")), settle(); },
            [&] { page->setCategoryFilter(analysis::kAllFilter), settle(); },
            [&] { page->setYearFilter(QStringLiteral("2025")), settle(); },
            [&] { page->setYearFilter(analysis::kAllFilter), settle(); },
            [&] { page->setIncludePayments(true), settle(); },
            [&] { page->setIncludePayments(false), settle(); },
        };
        const QByteArray what = QByteArray("page: filter change, ") + names[static_cast<int>(tab)] + " open";
        ok &= report(what.constData(), timeEach(changes, 2), kFilterBudgetMs);
    }

    // Each tab opened after a filter change, so that it has to draw itself again.
    std::vector<std::function<void()>> switches;
    for (Tab tab : {Tab::Categories, Tab::Timeline, Tab::Transactions, Tab::Overview}) {
        // tab is captured by value because the loop variable ends with each pass; page is captured
        // by reference.
        switches.push_back([&, tab] {
            page->setTab(tab);
            settle();
        });
    }
    std::vector<double> ms;
    for (int round = 0; round < 3; ++round) {
        for (const auto& step : switches) {
            // The search text is empty in rounds 0 and 2 and "a" in round 1, and is settled before
            // the timer starts, so only the tab switch is timed. Twelve samples give median ms[6].
            page->setSearchText(round % 2 ? QStringLiteral("a") : QString());
            settle();
            QElapsedTimer timer;
            timer.start();
            step();
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    ok &= report("page: switching tabs", {ms[ms.size() / 2], ms.back()}, kTabBudgetMs);

    const auto [rssEnd, peakEnd] = bench::memoryMiB();
    std::printf("memory: %.0f MiB at start, %.0f MiB with the list, %.0f MiB with the page open (peak %.0f MiB)\n",
                rssStart, rssList, rssEnd, peakEnd);
    // Pending writes finish before shell, kv and the temporary folder are destroyed on return.
    shell.store().waitForWrites();
    return ok ? 0 : 1;
}
