/*
 * Drives the dashboard page inside a whole App started on a temporary key-value store that is
 * seeded with a serialized transaction list. PageFixture builds and shows that App at
 * "/dashboard". Tests wait with ready() until the store has loaded and the summary label exists,
 * and reach widgets by object name. They then act through clicks or the page's setters, and check
 * the summary text, card values, the model's filters and selection, the store's ids in order, and
 * the notifications shown. The fixture waits for the store's pending writes before it destroys the
 * App, and a screenshot run is skipped unless its output directory is set in the environment.
 */
#include "SampleLedger.h"
#include "ShownText.h"
#include "analysis/Formats.h"
#include "core/TransactionJson.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/charts/CategoryDonutChart.h"
#include "ui/charts/MonthlyStackedChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/components/CategoryEditor.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <utility>

using namespace Qt::StringLiterals;
using ui::Dashboard;

namespace {

// Milliseconds since the epoch for a local date, at noon unless another hour is given.
qint64 local(int y, int m, int d, int h = 12)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0)).toMSecsSinceEpoch();
}

// An empty category is left unset, which gives the uncategorized line u1.
core::Transaction line(const QString& id, qint64 date, const QString& description, double amount,
                       const QString& category, const QString& institution = u"Chase"_s)
{
    core::Transaction t;
    t.setId(id).setDate(date).setDescription(description).setAmount(amount).setInstitution(institution);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    return t;
}

// Eight lines; p1 is a +400 payment that the page leaves out by default, and the seven spends
// total 50+30+70+45+40+12+20 = 267 from January to March. g3's description differs from g1's and
// g2's only in case.
core::TransactionList smallList()
{
    return {
        line(u"g1"_s, local(2024, 1, 4), u"Corner Grocer"_s, -50, u"Groceries"_s),
        line(u"d1"_s, local(2024, 1, 9), u"Thai Orchid"_s, -30, u"Dining"_s, u"Amex"_s),
        line(u"p1"_s, local(2024, 1, 20), u"PAYMENT THANK YOU"_s, 400, u"Payment"_s),
        line(u"g2"_s, local(2024, 2, 3), u"Corner Grocer"_s, -70, u"Groceries"_s),
        line(u"d2"_s, local(2024, 2, 14), u"Thai Orchid"_s, -45, u"Dining"_s, u"Amex"_s),
        line(u"t1"_s, local(2024, 3, 2), u"Fuel Stop"_s, -40, u"Transport"_s),
        line(u"u1"_s, local(2024, 3, 5), u"Mystery Shop"_s, -12, QString()),
        line(u"g3"_s, local(2024, 3, 8), u"corner grocer"_s, -20, u"Groceries"_s),
    };
}

struct PageFixture
{
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<ui::App> app;

    explicit PageFixture(const core::TransactionList& list = smallList(), QSize size = {1400, 900})
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        // The list is written under the store's transactions key before the App exists, so start()
        // loads it.
        [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                        QString::fromStdString(core::serializeTransactions(list)));
        app = std::make_unique<ui::App>(ui::AppEnvironment(*kv), u"/dashboard"_s);
        app->resize(size);
        app->show();
        app->start();
    }
    ~PageFixture()
    {
        // Pending writes are waited for first, so none is still running when the App goes; the
        // store and the directory are destroyed after it, in reverse order of declaration.
        app->store().waitForWrites();
        app.reset();
    }

    Dashboard* page() const { return qobject_cast<Dashboard*>(app->currentPage()); }
    // True only once the store has loaded, the current page is a Dashboard and its summary label
    // has been built; tests poll this with QTRY_VERIFY.
    bool ready() const
    {
        return app->store().isLoaded() && page() && page()->findChild<QLabel*>(u"dashboardSummary"_s);
    }
    QString summary() const { return page()->findChild<QLabel*>(u"dashboardSummary"_s)->text(); }
    template <typename W> W* find(const QString& objectName) const { return page()->findChild<W*>(objectName); }
    bool notified(const QString& text) const
    {
        const auto& shown = app->notifications().shown();
        return std::any_of(shown.begin(), shown.end(), [&](const ui::Notification& n) { return n.text == text; });
    }
    ui::StyledDialog* dialog(const QString& objectName) const
    {
        // Only a visible dialog of that name is returned, so one that has closed but still exists
        // as a child reads as none.
        for (auto* d : app->findChildren<ui::StyledDialog*>(objectName)) {
            if (d->isVisible()) {
                return d;
            }
        }
        return nullptr;
    }
    QStringList ids() const
    {
        QStringList out;
        // Ids come in store order, which lets tests check both which lines remain and their order.
        for (const auto& t : app->store().transactions()) {
            out << t.id();
        }
        return out;
    }
    QCheckBox* rowBox(const QString& id) const
    {
        auto* table = find<ui::SortableTable>(u"transactionsTable"_s);
        // Only a visible box whose rowKey is the line's id is returned, so a click on it reaches
        // the screen; the result is null until the table has drawn that row.
        for (QCheckBox* box : table->findChildren<QCheckBox*>(u"selectRow"_s)) {
            if (box->property("rowKey").toString() == id && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
};

} // namespace

class TestDashboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void emptyListGoesToImport();
    void headerCardsAndFilters();
    void donutSliceFilters();
    void stackedSegmentFilters();
    void topCategoryButtonFilters();
    void timelineMonthDetail();
    void clearLeavesPaymentsSwitch();
    void selectAndMerge();
    void mergeKeepsAnotherChoice();
    void ampersandsShowAsThemselves();
    void selectAndDelete();
    void pagingFooter();
    void inlineCategoryChange_data();
    void inlineCategoryChange();
    void longListDrawsWhenItsFactsArrive();
    void tabOpenedWhileFactsAreMadeWaitsForThem();
    void screenshots();
};

// A long list's facts are made off the GUI thread while the page shows its loading state; once they
// arrive the page draws what a model that made its own draws. An edit after that keeps the page
// drawn (the facts are patched, not made again).
void TestDashboard::longListDrawsWhenItsFactsArrive()
{
    core::TransactionList list;
    for (int i = 0; i < 60000; ++i) {
        // 60000 lines spread over five years, twelve months and 28 days, with 300 shop names and
        // amounts from -1 to -7; every third line is Groceries, the rest Dining.
        list.append(line(u"l%1"_s.arg(i), local(2020 + i % 5, 1 + i % 12, 1 + i % 28), u"Shop %1"_s.arg(i % 300),
                         -1.0 - i % 7, i % 3 == 0 ? u"Groceries"_s : u"Dining"_s));
    }
    PageFixture f(list);
    QTRY_VERIFY(f.ready());
    auto* loading = f.find<QWidget>(u"dashboardLoading"_s);
    QVERIFY(loading);
    // A model given the same list makes its facts directly and is the reference for what the page
    // must show.
    analysis::DashboardModel fresh;
    fresh.setTransactions(f.app->store().transactions());
    QTRY_COMPARE(f.summary(), fresh.headerText());
    QVERIFY(!loading->isVisible());
    QCOMPARE(f.find<QLabel>(u"totalSpendingCardValue"_s)->text(), analysis::formatCurrency(fresh.total()));

    // l1 (i = 1) is Dining; moving it to Groceries changes the category totals, and the reference
    // is remade from the updated store to compare.
    f.app->store().updateTransaction(u"l1"_s, core::TransactionChanges().setCategory(u"Groceries"_s));
    fresh.setTransactions(f.app->store().transactions());
    QTRY_COMPARE(f.find<QLabel>(u"dashboardSummary"_s)->text(), fresh.headerText());
    QTRY_COMPARE(f.page()->model().categoryRows().first().total, fresh.categoryRows().first().total);
    QVERIFY(!loading->isVisible());
}

// Opening a tab while the facts are still being made must not make them on the GUI thread, which
// at a million lines holds the window for seconds: the tab is drawn when they arrive.
void TestDashboard::tabOpenedWhileFactsAreMadeWaitsForThem()
{
    // The worker threads are held busy, so that the facts stay on their way for as long as needed.
    QSemaphore hold;
    QThreadPool* pool = core::workerPool();
    // One blocking task per pool thread, so the facts' work finds no free thread until the
    // semaphore is released.
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([&hold] { hold.acquire(); });
    }
    core::TransactionList list;
    for (int i = 0; i < 60000; ++i) {
        list.append(line(u"l%1"_s.arg(i), local(2020 + i % 5, 1 + i % 12, 1 + i % 28), u"Shop %1"_s.arg(i % 300),
                         -1.0 - i % 7, i % 3 == 0 ? u"Groceries"_s : u"Dining"_s));
    }
    PageFixture f(list);
    // Let go before the fixture goes, also when a check fails: it waits for the workers' writes.
    bool held = true;
    // std::exchange releases the workers only if the test body has not already done so, so the
    // permits are never given twice.
    const auto letGo = qScopeGuard([&] {
        if (std::exchange(held, false)) {
            hold.release(pool->maxThreadCount());
        }
        pool->waitForDone(); // nothing waits on the semaphore any more when it goes
    });
    QTRY_VERIFY(f.ready());
    auto* loading = f.find<QWidget>(u"dashboardLoading"_s);
    QVERIFY(loading->isVisible());
    f.page()->setTab(Dashboard::Tab::Transactions);
    // Opening a tab while the facts are pending leaves hasFacts false, which shows they were not
    // made on the GUI thread.
    QVERIFY(!f.page()->model().hasFacts());
    QVERIFY(loading->isVisible());

    // Releasing the workers lets the facts arrive; held is cleared next, so the guard does not
    // release again.
    hold.release(pool->maxThreadCount());
    held = false;
    QTRY_VERIFY(!loading->isVisible());
    QCOMPARE(f.page()->tab(), Dashboard::Tab::Transactions);
    analysis::DashboardModel fresh;
    fresh.setTransactions(f.app->store().transactions());
    auto* table = f.find<ui::SortableTable>(u"transactionsTable"_s);
    // A page holds 50 rows; the first and last rows that the reference puts on the page must both
    // have drawn checkboxes.
    QTRY_COMPARE(table->drawnRowCount(), 50);
    QVERIFY(f.rowBox(fresh.pageRows().front().id()));
    QVERIFY(f.rowBox(fresh.pageRows().back().id()));
}

void TestDashboard::emptyListGoesToImport()
{
    // An empty list makes the app leave the dashboard for "/".
    PageFixture f(core::TransactionList{});
    QTRY_COMPARE(f.app->navigation().location(), u"/"_s);
}

void TestDashboard::headerCardsAndFilters()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    // "7 of 8" leaves out the payment p1; the cards show 267 in all, 267 / 3 months = 89.00 a
    // month, and 267 / 7 lines = 38.142… shown as 38.14.
    QCOMPARE(f.summary(), u"7 of 8 transactions · Jan 4, 2024 - Mar 8, 2024"_s);
    QCOMPARE(f.find<QLabel>(u"totalSpendingCardValue"_s)->text(), u"$267.00"_s);
    QCOMPARE(f.find<QLabel>(u"avgPerMonthCardValue"_s)->text(), u"$89.00"_s);
    QCOMPARE(f.find<QLabel>(u"avgTransactionCardValue"_s)->text(), u"$38.14"_s);

    auto* year = f.find<QComboBox>(u"yearFilter"_s);
    auto* month = f.find<QComboBox>(u"monthFilter"_s);
    QCOMPARE(year->itemText(0), u"All Years"_s);
    QVERIFY(!month->isEnabled());
    QVERIFY(!f.find<QPushButton>(u"clearFilters"_s)->isVisible());
    // setCurrentIndex does not emit activated, which QComboBox sends only for user choices, so the
    // test emits it itself to reach the page's handler.
    year->setCurrentIndex(year->findData(u"2024"_s));
    emit year->activated(year->currentIndex());
    QVERIFY(month->isEnabled());
    // With 2024 chosen the month list has four entries: the one at index 0, then Jan, Feb and Mar
    // 2024.
    QCOMPARE(month->count(), 4);
    QCOMPARE(month->itemText(1), u"Jan 2024"_s);
    QVERIFY(f.find<QPushButton>(u"clearFilters"_s)->isVisible());

    // The payments switch brings the card payment in.
    QTest::mouseClick(f.find<QWidget>(u"paymentsSwitch"_s), Qt::LeftButton);
    QCOMPARE(f.summary(), u"8 of 8 transactions · Jan 4, 2024 - Mar 8, 2024"_s);
    auto* institution = f.find<QComboBox>(u"institutionFilter"_s);
    QVERIFY(institution->isVisible());
    // Amex holds only d1 and d2, so 2 of the 8 lines match, from Jan 9 to Feb 14; "of 8" counts
    // the whole list.
    institution->setCurrentIndex(institution->findData(u"Amex"_s));
    emit institution->activated(institution->currentIndex());
    QCOMPARE(f.summary(), u"2 of 8 transactions · Jan 9, 2024 - Feb 14, 2024"_s);
}

void TestDashboard::donutSliceFilters()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    auto* donut = f.find<ui::CategoryDonutChart>(u"categoryDonutChart"_s);
    QVERIFY(donut);
    // Polled until the chart has laid out the Dining slice.
    QTRY_VERIFY(donut->sliceCenter(u"Dining"_s).has_value());
    // sliceCenter is in the donut's coordinates; mapFrom turns it into those of the chart view's
    // viewport, where the click is sent.
    QTest::mouseClick(donut->chartView()->viewport(), Qt::LeftButton, {},
                      donut->chartView()->viewport()->mapFrom(donut, *donut->sliceCenter(u"Dining"_s)));
    QTRY_COMPARE(f.page()->model().filters().category, u"Dining"_s);
    QVERIFY(f.notified(u"Filtered to Dining"_s));
    QCOMPARE(f.summary(), u"2 of 8 transactions · Jan 9, 2024 - Feb 14, 2024"_s);
    QCOMPARE(f.find<QComboBox>(u"categoryFilter"_s)->currentText(), u"Dining"_s);
}

void TestDashboard::stackedSegmentFilters()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    auto* stacked = f.find<ui::MonthlyStackedChart>(u"monthlyStackedChart"_s);
    QVERIFY(stacked);
    QTRY_VERIFY(stacked->segmentCenter(u"2024-03"_s, u"Transport"_s).has_value());
    const QPoint at = *stacked->segmentCenter(u"2024-03"_s, u"Transport"_s);
    // childAt finds the widget actually under the segment, so the click goes to it, in that
    // widget's own coordinates.
    QWidget* target = stacked->childAt(at);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(stacked, at));
    QTRY_COMPARE(f.page()->model().filters().category, u"Transport"_s);
    QVERIFY(f.notified(u"Filtered to Transport"_s));
}

void TestDashboard::topCategoryButtonFilters()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.page()->setTab(Dashboard::Tab::Timeline);
    f.page()->setTab(Dashboard::Tab::Overview);
    // Several buttons share this object name; only a Groceries button that is visible and has
    // non-empty geometry is taken.
    const auto shownButton = [&f]() -> QAbstractButton* {
        for (auto* button : f.page()->findChildren<QAbstractButton*>(u"topCategoryButton"_s)) {
            if (button->text() == u"Groceries"_s && button->isVisible() && !button->geometry().isEmpty()) {
                return button;
            }
        }
        return nullptr;
    };
    QTRY_VERIFY(shownButton()); // laid out, so that the click lands on it
    QTest::mouseClick(shownButton(), Qt::LeftButton);
    QTRY_COMPARE(f.page()->model().filters().category, u"Groceries"_s);
    QVERIFY(f.notified(u"Filtered to Groceries"_s));
}

void TestDashboard::timelineMonthDetail()
{
    // A window 700 pixels high leaves the month card below the visible part, so the test can check
    // that it is scrolled into view.
    PageFixture g(smallList(), {1400, 700});
    QTRY_VERIFY(g.ready());
    QTest::mouseClick(g.find<QPushButton>(u"tab-timeline"_s), Qt::LeftButton);
    auto* area = g.find<ui::SpendingAreaChart>(u"spendingAreaChart"_s);
    QTRY_VERIFY(area->isVisible() && area->monthPosition(u"2024-02"_s).has_value());
    auto* card = g.find<QWidget>(u"monthDetailCard"_s);
    QVERIFY(!card->isVisible());

    const auto pressMonth = [&](const QString& month) {
        const QPoint at = *area->monthPosition(month);
        QWidget* target = area->childAt(at);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(area, at));
    };
    pressMonth(u"2024-02"_s);
    QTRY_VERIFY(card->isVisible());
    QCOMPARE(g.find<QLabel>(u"monthDetailTitle"_s)->text(), u"Feb 2024"_s);
    // February holds g2 (70) and d2 (45): 2 lines and 115 spent.
    QCOMPARE(g.find<QLabel>(u"monthDetailSummary"_s)->text(), u"2 transactions · $115.00 spent"_s);
    QCOMPARE(area->highlightedMonth(), u"2024-02"_s);
    auto* table = g.find<ui::SortableTable>(u"monthTable"_s);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->sort().key, u"date"_s);
    QCOMPARE(table->sort().dir, u"desc"_s);
    // For each shown row, in shown order, the first visible label with that rowIndex and a
    // non-empty rowKey gives the row's line id.
    const auto shownIds = [&] {
        QStringList ids;
        const auto rows = table->shownRows();
        for (int row : rows) {
            for (auto* cell : table->findChildren<QLabel*>()) {
                if (!cell->isHidden() && cell->property("rowIndex").toInt() == row &&
                    !cell->property("rowKey").toString().isEmpty()) {
                    ids << cell->property("rowKey").toString();
                    break;
                }
            }
        }
        return ids;
    };
    // Date descending puts d2 (Feb 14) before g2 (Feb 3).
    QCOMPARE(shownIds(), (QStringList{u"d2"_s, u"g2"_s}));
    // The card is brought into view.
    auto* scroll = g.app->findChild<QScrollArea*>(u"pageScroll"_s);
    QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
    // Either the whole card is visible, or the card is taller than the viewport and cannot be.
    QTRY_VERIFY(card->visibleRegion().boundingRect().height() == card->height() ||
                card->height() > scroll->viewport()->height());

    // The highlight survives a filter change.
    g.page()->setCategoryFilter(u"Dining"_s);
    // Under the Dining filter only d2 is left in February.
    QCOMPARE(g.find<QLabel>(u"monthDetailSummary"_s)->text(), u"1 transaction · $45.00 spent"_s);
    g.page()->setCategoryFilter(u"all"_s);

    // Pressing the highlighted month again closes the card and clears the highlight.
    pressMonth(u"2024-02"_s);
    QTRY_VERIFY(!card->isVisible());
    QVERIFY(area->highlightedMonth().isEmpty());

    // Another month opens newest first, whatever sort the last one was left in; so does a month
    // chosen after "Clear".
    for (const bool clearFirst : {false, true}) {
        // The amount sort is chosen first on each pass, so the newest-first checks below show that
        // the sort was reset.
        table->pressHeader(u"amount"_s);
        QCOMPARE(table->sort().key, u"amount"_s);
        if (clearFirst) {
            QTest::mouseClick(g.find<QPushButton>(u"clearMonth"_s), Qt::LeftButton);
            QVERIFY(!card->isVisible());
        }
        pressMonth(u"2024-03"_s);
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(table->sort().key, u"date"_s);
        QCOMPARE(table->sort().dir, u"desc"_s);
        // March newest first: g3 (Mar 8), u1 (Mar 5), t1 (Mar 2); the uncategorized u1 is listed
        // too.
        QCOMPARE(shownIds(), (QStringList{u"g3"_s, u"u1"_s, u"t1"_s}));
    }
    // A filter change keeps the month, and the sort chosen for it.
    table->pressHeader(u"amount"_s);
    // The amount sort pressed just before is still in force after the filter changes.
    g.page()->setCategoryFilter(u"Groceries"_s);
    QCOMPARE(table->sort().key, u"amount"_s);
}

void TestDashboard::clearLeavesPaymentsSwitch()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.page()->setIncludePayments(true);
    f.page()->setCategoryFilter(u"Dining"_s);
    f.page()->setTab(Dashboard::Tab::Transactions);
    QTest::keyClicks(f.find<QLineEdit>(u"searchTransactions"_s), u"thai"_s);
    // Payments included, Dining and "thai" leave only d1 and d2.
    QCOMPARE(f.summary(), u"2 of 8 transactions · Jan 9, 2024 - Feb 14, 2024"_s);
    QTest::mouseClick(f.find<QPushButton>(u"clearFilters"_s), Qt::LeftButton);
    // Clear resets the category and the search but keeps payments included, so all 8 count.
    QCOMPARE(f.summary(), u"8 of 8 transactions · Jan 4, 2024 - Mar 8, 2024"_s);
    QVERIFY(f.find<QAbstractButton>(u"paymentsSwitch"_s)->isChecked());
    QVERIFY(f.find<QLineEdit>(u"searchTransactions"_s)->text().isEmpty());
    QVERIFY(!f.find<QPushButton>(u"clearFilters"_s)->isVisible());
}

void TestDashboard::selectAndMerge()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    QTest::mouseClick(f.find<QPushButton>(u"tab-transactions"_s), Qt::LeftButton);
    // Rows are drawn after the tab opens, so the test waits for g1's box.
    QTRY_VERIFY(f.rowBox(u"g1"_s));
    QTest::mouseClick(f.rowBox(u"g1"_s), Qt::LeftButton);
    QTest::mouseClick(f.rowBox(u"g3"_s), Qt::LeftButton);
    QCOMPARE(f.find<QLabel>(u"selectedCount"_s)->text(), u"2 selected"_s);
    QVERIFY(f.find<QPushButton>(u"mergeSelected"_s)->isVisible());
    // g1 and g3 differ only in the case of their descriptions.
    QCOMPARE(f.find<QPushButton>(u"deleteSelected"_s)->text(), u"Delete (2)"_s);

    // Both visible: both listed one under the other, the first in list order chosen.
    QTest::mouseClick(f.find<QPushButton>(u"mergeSelected"_s), Qt::LeftButton);
    ui::StyledDialog* both = nullptr;
    QTRY_VERIFY((both = f.dialog(u"mergeDialog"_s)));
    const auto entries = both->findChildren<QFrame*>(u"mergeEntry"_s);
    QCOMPARE(entries.size(), 2);
    // Waits for layout: the second entry must start at or below the first one's bottom.
    QTRY_VERIFY(entries[0]->height() > 0 && entries[1]->geometry().top() >= entries[0]->geometry().bottom());
    QCOMPARE(entries[0]->property("lineId").toString(), u"g1"_s);
    QVERIFY(entries[0]->findChild<QRadioButton*>()->isChecked());
    QTest::mouseClick(both->findChild<QPushButton*>(u"cancelMerge"_s), Qt::LeftButton);
    QTRY_VERIFY(!f.dialog(u"mergeDialog"_s));

    // Hide g1 behind a filter: the dialog lists g3 only and still deletes g1.
    f.page()->setYearFilter(u"2024"_s);
    // The month is set after the year, since the month choice is disabled until a year is chosen;
    // g1 is in January, so March hides it while it stays selected.
    f.page()->setMonthFilter(u"2024-03"_s);
    QTest::mouseClick(f.find<QPushButton>(u"mergeSelected"_s), Qt::LeftButton);
    ui::StyledDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.dialog(u"mergeDialog"_s)));
    const auto choices = dialog->findChildren<QRadioButton*>(u"keepChoice"_s);
    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices.front()->property("lineId").toString(), u"g3"_s);
    QVERIFY(choices.front()->isChecked());
    auto* confirm = dialog->findChild<QPushButton*>(u"confirmMerge"_s);
    // The hidden g1 still counts as the one line to delete.
    QCOMPARE(confirm->text(), u"Keep selected, delete 1 other"_s);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY(!f.dialog(u"mergeDialog"_s));
    // g1 is gone, and the remaining lines keep their order.
    QCOMPARE(f.ids(), (QStringList{u"d1"_s, u"p1"_s, u"g2"_s, u"d2"_s, u"t1"_s, u"u1"_s, u"g3"_s}));
    QVERIFY(f.notified(u"Merged — kept 1, deleted 1 duplicate"_s));
    // A merge clears the selection, which hides the selection tools.
    QVERIFY(f.page()->model().selection().isEmpty());
    QVERIFY(!f.find<QWidget>(u"selectionTools"_s)->isVisible());
}

void TestDashboard::mergeKeepsAnotherChoice()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.page()->setTab(Dashboard::Tab::Transactions);
    QTRY_VERIFY(f.rowBox(u"g1"_s));
    QTest::mouseClick(f.rowBox(u"g1"_s), Qt::LeftButton);
    QTest::mouseClick(f.rowBox(u"g3"_s), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>(u"mergeSelected"_s), Qt::LeftButton);
    ui::StyledDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.dialog(u"mergeDialog"_s)));
    const auto entries = dialog->findChildren<QFrame*>(u"mergeEntry"_s);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[1]->property("lineId").toString(), u"g3"_s);
    // Choosing the other line: its handler runs long after the dialog was built.
    auto* other = entries[1]->findChild<QRadioButton*>(u"keepChoice"_s);
    QTest::mouseClick(other, Qt::LeftButton);
    QVERIFY(other->isChecked());
    // The chosen entry's style sheet holds 2px and the other one's 1px.
    QVERIFY(entries[1]->styleSheet().contains(u"2px"_s));
    QVERIFY(entries[0]->styleSheet().contains(u"1px"_s));
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"confirmMerge"_s), Qt::LeftButton);
    QTRY_VERIFY(!f.dialog(u"mergeDialog"_s));
    // Keeping g3 deletes g1, which leaves the same ids as the filtered merge above.
    QCOMPARE(f.ids(), (QStringList{u"d1"_s, u"p1"_s, u"g2"_s, u"d2"_s, u"t1"_s, u"u1"_s, u"g3"_s}));
    QVERIFY(f.notified(u"Merged — kept 1, deleted 1 duplicate"_s));
}

void TestDashboard::ampersandsShowAsThemselves()
{
    core::TransactionList list = smallList();
    // At 300, Food & Drink becomes the largest spending category, ahead of Groceries at 140.
    list.append(line(u"a1"_s, local(2024, 3, 9), u"AT&T WIRELESS"_s, -300, u"Food & Drink"_s));
    PageFixture f(list);
    QTRY_VERIFY(f.ready());
    QStringList shown;
    for (auto* button : f.page()->findChildren<QAbstractButton*>(u"topCategoryButton"_s)) {
        shown << shownText(button);
    }
    // In a button's text an ampersand marks a keyboard shortcut, so the check reads the text as
    // shown; all shown texts are printed on failure.
    QVERIFY2(shown.contains(u"Food & Drink"_s), qPrintable(shown.join(u", "_s)));
    // The table's editor shows the category as it is, too.
    f.page()->setTab(Dashboard::Tab::Transactions);
    ui::CategoryEditor* editor = nullptr;
    QTRY_VERIFY((editor = f.find<ui::CategoryEditor>(u"categoryEditor-a1"_s)));
    QCOMPARE(shownText(editor->findChild<QPushButton*>(u"categoryBadge"_s)), u"Food & Drink"_s);
}

void TestDashboard::selectAndDelete()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.page()->setTab(Dashboard::Tab::Transactions);
    QTRY_VERIFY(f.rowBox(u"d1"_s));
    QTest::mouseClick(f.rowBox(u"d1"_s), Qt::LeftButton);
    QVERIFY(!f.find<QPushButton>(u"mergeSelected"_s)->isVisible()); // one line cannot be merged
    QTest::mouseClick(f.find<QPushButton>(u"deleteSelected"_s), Qt::LeftButton);
    ui::StyledDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.dialog(u"deleteDialog"_s)));
    QCOMPARE(dialog->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Delete 1 transaction?"_s);
    // Cancelling leaves all 8 lines in the store.
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"cancelDelete"_s), Qt::LeftButton);
    QTRY_VERIFY(!f.dialog(u"deleteDialog"_s));
    QCOMPARE(f.ids().size(), 8);

    // The header box takes the whole page.
    auto* pageBox = f.find<QCheckBox>(u"selectPage"_s);
    QTest::mouseClick(pageBox, Qt::LeftButton);
    // The header box selects the seven rows on the page; p1 is filtered out and stays unselected.
    QCOMPARE(f.page()->model().selection().size(), 7);
    QTest::mouseClick(f.find<QPushButton>(u"deleteSelected"_s), Qt::LeftButton);
    QTRY_VERIFY((dialog = f.dialog(u"deleteDialog"_s)));
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"confirmDelete"_s), Qt::LeftButton);
    // Deleting those seven leaves only the payment p1.
    QTRY_COMPARE(f.ids(), QStringList{u"p1"_s});
    QVERIFY(f.notified(u"Deleted 7 transactions"_s));
}

void TestDashboard::pagingFooter()
{
    core::TransactionList list;
    for (int i = 0; i < 120; ++i) {
        // 120 lines an hour apart from Jan 1, 2024; at 50 a page they fill pages of 50, 50 and 20
        // rows.
        list.append(line(u"n%1"_s.arg(i), local(2024, 1, 1) + i * 3'600'000LL, u"Shop %1"_s.arg(i), -1, u"Misc"_s));
    }
    PageFixture f(list);
    QTRY_VERIFY(f.ready());
    f.page()->setTab(Dashboard::Tab::Transactions);
    auto* previous = f.find<QPushButton>(u"previousPage"_s);
    auto* next = f.find<QPushButton>(u"nextPage"_s);
    QTRY_VERIFY(next->isVisible());
    QCOMPARE(f.find<QLabel>(u"showingText"_s)->text(), u"Showing 1–50 of 120"_s);
    QVERIFY(!previous->isEnabled());
    // Two clicks from page 1 reach page 3, rows 101–120.
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(f.find<QLabel>(u"showingText"_s)->text(), u"Showing 101–120 of 120"_s);
    QCOMPARE(f.find<QLabel>(u"pageText"_s)->text(), u"Page 3 of 3"_s);
    QVERIFY(!next->isEnabled());
    QCOMPARE(f.find<ui::SortableTable>(u"transactionsTable"_s)->rowCount(), 20);

    // Paging from the foot of a long page brings the first row into view.
    auto* table = f.find<ui::SortableTable>(u"transactionsTable"_s);
    auto* bar = f.app->findChild<QScrollArea*>(u"pageScroll"_s)->verticalScrollBar();
    const auto firstRowShown = [table] {
        for (auto* cell : table->findChildren<QWidget*>()) {
            if (!cell->isHidden() && cell->property("tableRow").isValid() && cell->property("tableRow").toInt() == 0 &&
                !cell->visibleRegion().isEmpty()) {
                return true;
            }
        }
        return false;
    };
    QTest::mouseClick(previous, Qt::LeftButton); // to a full page
    // From page 2, previous goes to page 1 and next back to page 2, each press made from the foot
    // of a fully drawn page.
    for (QPushButton* button : {previous, next}) {
        // A fresh page's rows are drawn a few per pass: the foot is where the last of them ends.
        QTRY_COMPARE(table->drawnRowCount(), table->rowCount());
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // With the view at the bottom, the first row must be out of view before the click, or the
        // check after it would prove nothing.
        QTRY_VERIFY(!firstRowShown());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(firstRowShown());
    }
    QCOMPARE(f.find<QLabel>(u"pageText"_s)->text(), u"Page 2 of 3"_s);

    // A header press sorts through the page and goes back to page 1.
    f.find<ui::SortableTable>(u"transactionsTable"_s)->pressHeader(u"date"_s);
    QCOMPARE(f.find<QLabel>(u"pageText"_s)->text(), u"Page 1 of 3"_s);
    // Pressing the date header gives ascending date order and page 1.
    QCOMPARE(f.page()->model().sortDirection(), analysis::SortDirection::Asc);

    // A search that matches nothing shows the empty message and hides the footer.
    f.page()->setSearchText(u"nothing matches this"_s);
    QVERIFY(f.find<QLabel>(u"noTransactionsFound"_s)->isVisible());
    QVERIFY(!f.find<QWidget>(u"tableFooter"_s)->isVisible());
}

void TestDashboard::inlineCategoryChange_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("expected"); // categories of g1, g2, g3
    QTest::addColumn<QString>("message");
    // "One line" changes only g1; "all similar" also changes g2 and g3, and g3's lowercase "corner
    // grocer" shows that descriptions match regardless of case.
    QTest::newRow("one line") << false << QStringList{u"Food"_s, u"Groceries"_s, u"Groceries"_s}
                              << u"Updated to Food"_s;
    QTest::newRow("every line of the description")
        << true << QStringList{u"Food"_s, u"Food"_s, u"Food"_s} << u"Updated 3 transactions to Food"_s;
}

void TestDashboard::inlineCategoryChange()
{
    QFETCH(bool, all);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);

    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.page()->setTab(Dashboard::Tab::Transactions);
    ui::CategoryEditor* editor = nullptr;
    QTRY_VERIFY((editor = f.find<ui::CategoryEditor>(u"categoryEditor-g1"_s)));
    // Committing a new category opens a dialog whose two buttons apply it to this line only or to
    // every line of the same description.
    editor->startEditing();
    editor->findChild<QLineEdit*>(u"categoryInput"_s)->setText(u"Food"_s);
    editor->commit();
    QTRY_VERIFY(editor->bulkDialog());
    QTest::mouseClick(editor->bulkDialog()->findChild<QPushButton*>(all ? u"applyToAllSimilar"_s : u"onlyThisOne"_s),
                      Qt::LeftButton);
    QTRY_COMPARE(f.app->store().transactions().at(0).category(), u"Food"_s);
    const auto& list = f.app->store().transactions();
    // g1, g2 and g3 sit at indexes 0, 3 and 7 of the stored list, as in smallList.
    QCOMPARE((QStringList{list.at(0).category(), list.at(3).category(), list.at(7).category()}), expected);
    QTRY_VERIFY(f.notified(message));
    // The page follows the list: the new category is an option of the filter.
    QTRY_VERIFY(f.find<QComboBox>(u"categoryFilter"_s)->findData(u"Food"_s) >= 0);
}

void TestDashboard::screenshots()
{
    // Without the variable the test is skipped, so ordinary runs write no files.
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    PageFixture f(sample::householdLedger(1800));
    // Loading the sample ledger can take longer, so ready() is given 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(f.ready(), 20000);
    for (const QString& theme : {u"default"_s, u"ocean"_s}) {
        f.app->theme().setColorTheme(theme);
        for (auto tab : {Dashboard::Tab::Overview, Dashboard::Tab::Categories, Dashboard::Tab::Timeline,
                         Dashboard::Tab::Transactions}) {
            f.page()->setTab(tab);
            f.app->findChild<QScrollArea*>(u"pageScroll"_s)->verticalScrollBar()->setValue(0);
            // The fixed waits let drawing settle before each grab.
            QTest::qWait(400);
            // The file name holds the theme and the tab's integer value.
            const QString name = u"%1/dashboard-%2-%3.png"_s.arg(outDir, theme).arg(static_cast<int>(tab));
            QVERIFY(f.app->grab().save(name));
            if (tab == Dashboard::Tab::Overview) {
                auto* bar = f.app->findChild<QScrollArea*>(u"pageScroll"_s)->verticalScrollBar();
                bar->setValue(bar->maximum());
                QTest::qWait(200);
                QVERIFY(f.app->grab().save(u"%1/dashboard-%2-0-bottom.png"_s.arg(outDir, theme)));
            }
            if (tab == Dashboard::Tab::Timeline) {
                auto* area = f.find<ui::SpendingAreaChart>(u"spendingAreaChart"_s);
                // The first press opens the March 2026 detail for its own shot, and the second
                // closes it again before the next tab.
                area->pressMonth(u"2026-03"_s);
                QTest::qWait(600);
                QVERIFY(f.app->grab().save(u"%1/dashboard-%2-month.png"_s.arg(outDir, theme)));
                area->pressMonth(u"2026-03"_s);
            }
        }
        f.page()->setTab(Dashboard::Tab::Overview);
    }
    f.page()->setTab(Dashboard::Tab::Transactions);
    const auto boxes = f.find<ui::SortableTable>(u"transactionsTable"_s)->findChildren<QCheckBox*>(u"selectRow"_s);
    QVERIFY(boxes.size() >= 2);
    QTest::mouseClick(boxes[0], Qt::LeftButton);
    QTest::mouseClick(boxes[1], Qt::LeftButton);
    // The two boxes clicked above give the merge dialog two lines, and the page opens it directly.
    ui::StyledDialog* merge = f.page()->openMergeDialog();
    QTest::qWait(300);
    QVERIFY(merge->grab().save(u"%1/dashboard-merge.png"_s.arg(outDir)));
    merge->reject();
    QTRY_VERIFY(!f.dialog(u"mergeDialog"_s));
    // Page 1: "Previous" is disabled, and looks it.
    QVERIFY(!f.find<QPushButton>(u"previousPage"_s)->isEnabled());
    QVERIFY(f.find<QWidget>(u"tableFooter"_s)->grab().save(u"%1/dashboard-footer.png"_s.arg(outDir)));
    // Every selected line filtered out: nothing to keep, and the confirm button is disabled.
    f.page()->setSearchText(u"no line has this"_s);
    merge = f.page()->openMergeDialog();
    QTest::qWait(300);
    // With both selected lines filtered out there is nothing to keep, so the confirm button is
    // disabled.
    QVERIFY(!merge->findChild<QPushButton*>(u"confirmMerge"_s)->isEnabled());
    QVERIFY(merge->grab().save(u"%1/dashboard-merge-disabled.png"_s.arg(outDir)));
    merge->reject();
}

QTEST_MAIN(TestDashboard)
#include "TestDashboard.moc"
