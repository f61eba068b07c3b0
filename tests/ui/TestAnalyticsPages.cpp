/*
 * Drives the Analytics and category pages of a running App over saved ledgers and checks what they
 * show. The checks cover subscription groups and their tables, sorting, the price badge, filters,
 * empty states, category routes and the buttons that lead to them. Each test builds a Fixture. It
 * saves a ledger into a temporary key-value store, starts the App at a route, and on teardown
 * waits for pending writes before destroying it. Widgets are found by object name on the current
 * page. The pages work out their figures off the GUI thread, so checks wait with QTRY until the
 * store has loaded and the figures are ready. The screenshot test runs only when the environment
 * names a folder.
 */
#include "SampleLedger.h"
#include "SampleSubscriptions.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/charts/RankedBarChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/components/Cards.h"
#include "ui/pages/analytics/Analytics.h"
#include "ui/pages/category/CategoryDetail.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;
using ui::Analytics;

namespace {

// Hour 12 of the given local day, passed to core::fromLocal, so every line sits midway between
// midnights.
qint64 local(int y, int m, int d)
{
    return core::fromLocal(y, m, d, 12);
}

// The institution defaults to the one used by every line in these lists. An empty category leaves
// the line uncategorised. Passing an empty institution gives a line with none, as the refund below
// has.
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

// Three monthly charges of two services (one of them dearer at the end), a weekly one, and some
// shopping: one year, one institution.
core::TransactionList subscriptionList()
{
    core::TransactionList list;
    // Streamflix rises from 10.00 to 10.60 in its third month. The badge reports this rise: (10.60
    // − 10.00) / 10.00 = 6.0%.
    const double streamflix[] = {10.00, 10.00, 10.60};
    for (int i = 0; i < 3; ++i) {
        // Each month carries Streamflix on the 3rd and Música Libre on the 12th. The coffee club
        // is charged weekly on days 1, 8 and 15 of the third month.
        list.append(line(u"s%1"_s.arg(i), local(2024, 1 + i, 3), u"Streamflix"_s, -streamflix[i], u"TV & Film"_s));
        list.append(line(u"m%1"_s.arg(i), local(2024, 1 + i, 12), u"Música Libre"_s, -16.99, u"Music"_s));
        list.append(line(u"w%1"_s.arg(i), local(2024, 3, 1 + 7 * i), u"Joe's Coffee Club"_s, -6.00, u"Coffee"_s));
    }
    // A single grocery line that does not repeat, so it forms no subscription.
    list.append(line(u"g1"_s, local(2024, 2, 20), u"Grocer"_s, -80, u"Groceries"_s));
    return list;
}

// Members are destroyed in reverse order, so after the destructor has dropped the App, the storage
// goes next and the temporary folder last.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<ui::App> app;

    // The ledger is saved under the transactions key before the App is built, so the store loads
    // it as existing data. The App opens at location, such as "/analytics".
    Fixture(const core::TransactionList& list, const QString& location)
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                        QString::fromStdString(core::serializeTransactions(list)));
        app = std::make_unique<ui::App>(ui::AppEnvironment(*kv), location);
        app->resize(1400, 900);
        app->show();
        app->start();
    }
    // Waits for the store's pending writes, then destroys the App while the storage and folder it
    // uses still exist.
    ~Fixture()
    {
        app->store().waitForWrites();
        app.reset();
    }
    // Null when the current page is of another type.
    template <typename P> P* page() const { return qobject_cast<P*>(app->currentPage()); }
    // Searches only the current page, so widgets of a page navigated away from are not found. Null
    // when no page is shown.
    template <typename W> W* find(const QString& objectName) const
    {
        return app->currentPage() ? app->currentPage()->findChild<W*>(objectName) : nullptr;
    }
    // True only once the store has loaded, the current page is Analytics, its model is ready and
    // the content widget is shown. Until then the page may still be working out its figures.
    bool analyticsShown() const
    {
        auto* p = page<Analytics>();
        auto* content = find<QWidget>(u"analyticsContent"_s);
        return app->store().isLoaded() && p && p->model().isReady() && content && content->isVisible();
    }
    // Presses a header button once the layout has given it its place.
    bool pressHeader(const QString& table, const QString& key) const
    {
        QAbstractButton* button = find<ui::SortableTable>(table)->headerButton(key);
        // A button not yet laid out has no place to receive the click. qWaitFor gives up after its
        // default timeout, and the caller's QVERIFY then fails.
        if (!QTest::qWaitFor([button] { return button->isVisible() && button->height() > 0; })) {
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    // Merchant names in the order findChildren yields them. Hidden labels are left out, so rows
    // not on show do not count.
    QStringList merchantsOf(const QString& table) const
    {
        QStringList out;
        for (auto* name : find<ui::SortableTable>(table)->findChildren<ui::ElidedLabel*>(u"merchantName"_s)) {
            if (name->isVisible()) {
                out << name->text();
            }
        }
        return out;
    }
};

} // namespace

class TestAnalyticsPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void subscriptionsTabShowsGroups();
    void sortsASubscriptionTable();
    void hoversAPriceBadge();
    void filtersOnlyWhenThereIsAChoice();
    void emptyListShowsTheEmptyTexts();
    void largeListIsWorkedOutAwayFromTheGuiThread();
    void opensACategoryThroughItsRoute_data();
    void opensACategoryThroughItsRoute();
    void backButtonLeadsToTheDashboard();
    void openActionsLeadToTheCategoryPage();
    void categoryOfALongListIsWorkedOutAwayFromTheGuiThread();
    void screenshots();
};

void TestAnalyticsPages::subscriptionsTabShowsGroups()
{
    Fixture f(subscriptionList(), u"/analytics"_s);
    QTRY_VERIFY(f.analyticsShown());
    // Three items recur: Streamflix and Música Libre monthly, and the coffee club weekly. The lone
    // grocery line does not.
    QCOMPARE(f.find<QLabel>(u"recurringItemsCardValue"_s)->text(), u"3"_s);
    // 10.60 + 16.99 + 6.00 × 4.33
    QCOMPARE(f.find<QLabel>(u"projMonthlyCardValue"_s)->text(), analysis::formatCurrency(10.60 + 16.99 + 6 * 4.33));
    QVERIFY(!f.find<QWidget>(u"noSubscriptionsCard"_s)->isVisible());
    QVERIFY(f.find<QWidget>(u"group-monthly"_s)->isVisible());
    QVERIFY(f.find<QWidget>(u"group-weekly"_s)->isVisible());
    // With no annual subscriptions, no annual group is created at all, so find returns null rather
    // than a hidden widget.
    QVERIFY(!f.find<QWidget>(u"group-annual"_s));
    auto* weekly = f.find<ui::SortableTable>(u"subscriptionTable-weekly"_s);
    // The weekly table names its cost column for its own period, and it opens sorted on Real
    // Spend, largest first.
    QCOMPARE(weekly->headerButton(u"projCost"_s)->text(), u"Proj. Weekly"_s);
    QCOMPARE(weekly->headerButton(u"realSpend"_s)->text(), u"Real Spend ↓"_s);
    QCOMPARE(f.merchantsOf(u"subscriptionTable-weekly"_s), QStringList{u"Joe's Coffee Club"_s});
}

void TestAnalyticsPages::sortsASubscriptionTable()
{
    Fixture f(subscriptionList(), u"/analytics"_s);
    QTRY_VERIFY(f.analyticsShown());
    const QString table = u"subscriptionTable-monthly"_s;
    // Real Spend, largest first: Música Libre 50.97, Streamflix 30.60.
    QCOMPARE(f.merchantsOf(table), (QStringList{u"Música Libre"_s, u"Streamflix"_s}));
    // A press on the column already sorted turns it to ascending.
    QVERIFY(f.pressHeader(table, u"realSpend"_s));
    QTRY_COMPARE(f.merchantsOf(table), (QStringList{u"Streamflix"_s, u"Música Libre"_s}));
    QCOMPARE(f.find<ui::SortableTable>(table)->headerButton(u"realSpend"_s)->text(), u"Real Spend ↑"_s);
    // Another column starts from the largest.
    QVERIFY(f.pressHeader(table, u"merchant"_s));
    // In descending order by name, "Streamflix" comes before "Música Libre".
    QCOMPARE(f.find<ui::SortableTable>(table)->headerButton(u"merchant"_s)->text(), u"Merchant ↓"_s);
    QTRY_COMPARE(f.merchantsOf(table), (QStringList{u"Streamflix"_s, u"Música Libre"_s}));
    // The weekly table kept its own sort.
    QCOMPARE(f.find<ui::SortableTable>(u"subscriptionTable-weekly"_s)->headerButton(u"realSpend"_s)->text(),
             u"Real Spend ↓"_s);
}

void TestAnalyticsPages::hoversAPriceBadge()
{
    Fixture f(subscriptionList(), u"/analytics"_s);
    QTRY_VERIFY(f.analyticsShown());
    const auto badges =
        f.find<ui::SortableTable>(u"subscriptionTable-monthly"_s)->findChildren<QWidget*>(u"priceBadge"_s);
    // Only Streamflix changed its price, so the monthly table holds exactly one badge.
    QCOMPARE(badges.size(), 1);
    QWidget* badge = badges.front();
    QTRY_VERIFY(badge->isVisible());
    const QPoint at(badge->width() / 2, badge->height() / 2);
    QTest::mouseMove(badge, at);
    // A ToolTip help event is sent at the badge's centre, rather than waiting for one to arise
    // from the hover.
    QHelpEvent hover(QEvent::ToolTip, at, badge->mapToGlobal(at));
    QCoreApplication::sendEvent(badge, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    // 10.60 / 10.00 = 1.06, which the badge shows as +6.0%.
    QCOMPARE(QToolTip::text(), u"Was $10.00 → now $10.60\n+6.0% increase"_s);
    QToolTip::hideText();
}

void TestAnalyticsPages::filtersOnlyWhenThereIsAChoice()
{
    {
        Fixture f(subscriptionList(), u"/analytics"_s);
        QTRY_VERIFY(f.analyticsShown());
        // One year and one institution leave nothing to choose, so the filter row stays hidden.
        QVERIFY(!f.find<QWidget>(u"analyticsFilters"_s)->isVisible());
    }
    core::TransactionList list = subscriptionList();
    // A line from an earlier year adds a second year, so the year filter appears. All lines still
    // share one institution, so its filter stays hidden.
    list.append(line(u"old"_s, local(2023, 6, 1), u"Hardware & Co"_s, -40, u"Home"_s));
    Fixture f(list, u"/analytics"_s);
    QTRY_VERIFY(f.analyticsShown());
    QVERIFY(f.find<QWidget>(u"analyticsFilters"_s)->isVisible());
    auto* year = f.find<QComboBox>(u"yearFilter"_s);
    QVERIFY(year->isVisible());
    QVERIFY(!f.find<QComboBox>(u"institutionFilter"_s)->isVisible());
    QCOMPARE(year->itemText(0), u"All Years"_s);
    QCOMPARE(year->itemText(1), u"2024"_s);
    auto* clear = f.find<QPushButton>(u"clearFilters"_s);
    QVERIFY(!clear->isVisible());
    // Index 0 is "All Years" and index 1 is 2024, so index 2 picks 2023.
    year->setCurrentIndex(2);
    // Qt emits activated only on user interaction, never on setCurrentIndex, so the test emits it
    // for the page to react as to a user's choice.
    emit year->activated(2);
    QTRY_COMPARE(f.page<Analytics>()->model().filters().year, u"2023"_s);
    QTRY_VERIFY(f.analyticsShown());
    QVERIFY(clear->isVisible());
    // 2023 holds only the hardware line, so nothing recurs and the empty card appears.
    QCOMPARE(f.find<QLabel>(u"recurringItemsCardValue"_s)->text(), u"0"_s);
    QVERIFY(f.find<QWidget>(u"noSubscriptionsCard"_s)->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QTRY_VERIFY(f.analyticsShown());
    // Clearing the filter brings back every year with its three recurring items and hides the
    // clear button again.
    QCOMPARE(f.find<QLabel>(u"recurringItemsCardValue"_s)->text(), u"3"_s);
    QVERIFY(!clear->isVisible());
}

void TestAnalyticsPages::emptyListShowsTheEmptyTexts()
{
    // A single positive, uncategorised line gives no subscriptions, no insights and no weekday
    // figures.
    Fixture f(core::TransactionList{line(u"p"_s, local(2024, 1, 5), u"PAYMENT THANK YOU"_s, 500, {})}, u"/analytics"_s);
    QTRY_VERIFY(f.analyticsShown());
    QCOMPARE(f.find<QLabel>(u"projAnnualCardValue"_s)->text(), u"$0.00"_s);
    QVERIFY(f.find<QWidget>(u"noSubscriptionsCard"_s)->isVisible());
    f.page<Analytics>()->setTab(Analytics::Tab::Insights);
    QVERIFY(f.find<QWidget>(u"insightsTab"_s)->findChildren<QWidget*>(u"insightCard"_s).isEmpty());
    auto* days = f.find<QWidget>(u"weekdayBarChart"_s);
    QCOMPARE(days->findChild<QLabel*>(u"chartEmptyText"_s)->text(), u"No data available"_s);
    QVERIFY(days->findChild<QLabel*>(u"chartEmptyText"_s)->isVisible());
    QVERIFY(!f.find<QWidget>(u"institutionCard"_s)->isVisible());
    f.page<Analytics>()->setTab(Analytics::Tab::Comparisons);
    // Month over month shows its no-data text, while the year-over-year card is hidden altogether.
    QVERIFY(f.find<QWidget>(u"monthOverMonthCard"_s)->findChild<QLabel*>(u"noDataText"_s)->isVisible());
    QVERIFY(!f.find<QWidget>(u"yearOverYearCard"_s)->isVisible());
}

void TestAnalyticsPages::largeListIsWorkedOutAwayFromTheGuiThread()
{
    // A list large enough that working out its figures takes time, so the page's work off the GUI
    // thread can be watched.
    core::TransactionList list = sample::subscriptionLines(24);
    list += sample::householdLedger(6000);
    Fixture f(list, u"/analytics"_s);
    QTRY_VERIFY_WITH_TIMEOUT(f.app->store().isLoaded() && f.page<Analytics>(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(f.analyticsShown(), 20000);
    Analytics* page = f.page<Analytics>();
    QVERIFY(page->model().figures().recurringSummary.count >= 8);
    // A filter change keeps the figures on screen while new ones are made elsewhere: none are made
    // during the call.
    page->setYearFilter(u"2025"_s);
    // Straight after setYearFilter the model is not ready, so no figures were made inside the
    // call, yet the old content stays visible.
    QVERIFY(!page->model().isReady());
    QVERIFY(f.find<QWidget>(u"analyticsContent"_s)->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(page->model().isReady() && !page->isComputing(), 20000);
    // After the filter to 2025, the year list holds 2025 alone.
    QCOMPARE(page->model().figures().yearList, QList<int>{2025});
}

void TestAnalyticsPages::opensACategoryThroughItsRoute_data()
{
    // Each row gives a route, the expected title and summary, and the table's row count. An empty
    // title means the page must report the category as not found.
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("rows");
    // "%20" decodes to a space.
    QTest::newRow("encoded space") << u"/category/Dining%20Out"_s << u"Dining Out"_s
                                   << u"2 transactions · $30.00 total"_s << 2;
    // "%2F" decodes to a slash that belongs to the name, not to the route.
    QTest::newRow("encoded slash") << u"/category/Food%2FDrink"_s << u"Food/Drink"_s
                                   << u"1 transactions · $12.50 total"_s << 1;
    QTest::newRow("encoded ampersand and accent")
        << u"/category/Caf%C3%A9s%20%26%20Bars"_s << u"Cafés & Bars"_s << u"1 transactions · $7.25 total"_s << 1;
    // Names match with case, so "dining out" finds nothing.
    QTest::newRow("letter case counts") << u"/category/dining%20out"_s << QString() << QString() << 0;
    // The only line in this category is the card bill, and the page treats the category as not
    // found.
    QTest::newRow("payments only") << u"/category/Credit%20Card%20Payment"_s << QString() << QString() << 0;
}

void TestAnalyticsPages::opensACategoryThroughItsRoute()
{
    QFETCH(QString, location);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(int, rows);
    const core::TransactionList list{
        line(u"a"_s, local(2024, 3, 5), u"Bistro"_s, -30, u"Dining Out"_s),
        line(u"b"_s, local(2024, 4, 5), u"Bistro refund"_s, 10, u"Dining Out"_s, QString()),
        line(u"c"_s, local(2024, 4, 6), u"Deli"_s, -12.5, u"Food/Drink"_s),
        line(u"d"_s, local(2024, 4, 7), u"Le Bar"_s, -7.25, u"Cafés & Bars"_s),
        line(u"p"_s, local(2024, 4, 20), u"Card bill"_s, -900, u"Credit Card Payment"_s),
    };
    Fixture f(list, location);
    QTRY_VERIFY(f.app->store().isLoaded() && f.page<ui::CategoryDetail>());
    auto* page = f.page<ui::CategoryDetail>();
    // Waits for whichever outcome comes, found or not found, since the row decides which.
    QTRY_VERIFY(page->detail().found() || f.find<QLabel>(u"categoryNotFound"_s)->isVisible());
    if (title.isEmpty()) {
        QCOMPARE(f.find<QLabel>(u"categoryNotFound"_s)->text(), u"Category not found or no transactions"_s);
        QVERIFY(f.find<QLabel>(u"categoryNotFound"_s)->isVisible());
        return;
    }
    QCOMPARE(f.find<QLabel>(u"categoryTitle"_s)->text(), title);
    QCOMPARE(f.find<QLabel>(u"categorySummary"_s)->text(), summary);
    auto* table = f.find<ui::SortableTable>(u"categoryTable"_s);
    QCOMPARE(table->shownRows().size(), rows);
    QCOMPARE(f.find<ui::RankedBarChart>(u"rankedBarChart"_s)->chartHeight(), 200);
    // Only the "encoded space" row has two lines, so the order checks run for it alone.
    if (rows == 2) {
        // Newest first; the refund has no institution.
        QCOMPARE(table->shownRows(), (QList<int>{1, 0}));
        QCOMPARE(f.find<QLabel>(u"avgPerMonthCardValue"_s)->text(), u"$15.00"_s);
        // One press on the date header turns the order to oldest first.
        QVERIFY(f.pressHeader(u"categoryTable"_s, u"date"_s));
        QCOMPARE(table->shownRows(), (QList<int>{0, 1}));
    }
}

void TestAnalyticsPages::backButtonLeadsToTheDashboard()
{
    Fixture f({line(u"a"_s, local(2024, 3, 5), u"Bistro"_s, -30, u"Dining Out"_s)}, u"/category/Dining%20Out"_s);
    QTRY_VERIFY(f.find<QPushButton>(u"backToOverview"_s));
    QCOMPARE(f.find<QPushButton>(u"backToOverview"_s)->text(), u"Back to Overview"_s);
    QTest::mouseClick(f.find<QPushButton>(u"backToOverview"_s), Qt::LeftButton);
    // The back button navigates to the dashboard route.
    QTRY_COMPARE(f.app->navigation().location(), u"/dashboard"_s);
}

void TestAnalyticsPages::openActionsLeadToTheCategoryPage()
{
    const core::TransactionList list{
        line(u"a"_s, local(2024, 3, 5), u"Bistro"_s, -30, u"Food & Drink"_s),
        line(u"b"_s, local(2024, 3, 6), u"Hardware"_s, -20, u"Home/Garden"_s),
    };
    Fixture f(list, u"/dashboard"_s);
    // Returns the visible Open button whose "category" property equals the name exactly, or null.
    // Hidden buttons are skipped.
    const auto openButton = [&f](const QString& category) -> QAbstractButton* {
        for (auto* b : f.app->currentPage()->findChildren<QAbstractButton*>(u"openCategory"_s)) {
            if (b->property("category").toString() == category && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    };
    QTRY_VERIFY(f.app->currentPage() && openButton(u"Food & Drink"_s));
    QTest::mouseClick(openButton(u"Food & Drink"_s), Qt::LeftButton);
    // The route carries the name percent-encoded, with the space as %20 and & as %26, and the
    // title shows it decoded again.
    QTRY_COMPARE(f.app->navigation().location(), u"/category/Food%20%26%20Drink"_s);
    QTRY_VERIFY(f.find<QLabel>(u"categoryTitle"_s));
    QCOMPARE(f.find<QLabel>(u"categoryTitle"_s)->text(), u"Food & Drink"_s);

    f.app->navigation().navigate(u"/categories"_s);
    QTRY_VERIFY(openButton(u"Home/Garden"_s));
    QTest::mouseClick(openButton(u"Home/Garden"_s), Qt::LeftButton);
    // The slash is encoded as %2F, so the name stays a single route segment.
    QTRY_COMPARE(f.app->navigation().location(), u"/category/Home%2FGarden"_s);
    QTRY_VERIFY(f.find<QLabel>(u"categoryTitle"_s));
    QCOMPARE(f.find<QLabel>(u"categoryTitle"_s)->text(), u"Home/Garden"_s);
}

void TestAnalyticsPages::categoryOfALongListIsWorkedOutAwayFromTheGuiThread()
{
    const core::TransactionList list = sample::householdLedger(6000);
    // Counts the Groceries lines and keeps their ids, so two of them can be moved to another
    // category below.
    qsizetype groceries = 0;
    QStringList groceryIds;
    for (const core::Transaction& t : list) {
        if (t.category() == u"Groceries"_s) {
            ++groceries;
            groceryIds << t.id();
        }
    }
    Fixture f(list, u"/category/Groceries"_s);
    // Until the list is there, a spinner: not the words for a category that does not exist.
    QVERIFY(!f.app->store().isLoaded());
    QVERIFY(f.find<QWidget>(u"categoryLoading"_s)->isVisible());
    QVERIFY(!f.find<QLabel>(u"categoryNotFound"_s)->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(f.app->store().isLoaded(), 20000);
    auto* page = f.page<ui::CategoryDetail>();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isComputing() && f.find<QWidget>(u"categoryContent"_s)->isVisible(), 20000);
    QCOMPARE(page->detail().lines.size(), groceries);
    QCOMPARE(f.find<QLabel>(u"categorySummary"_s)->text(), page->detail().headerText());
    auto* table = f.find<ui::SortableTable>(u"categoryTable"_s);
    // The table shows rows in the detail's date order, newest first.
    QCOMPARE(table->shownRows(), page->detail().sortKeys.order(u"date"_s, u"desc"_s));
    // Only a screenful of rows is drawn at first.
    QVERIFY(table->drawnRowCount() > 0 && table->drawnRowCount() <= 50);

    // Two edits in a row: the figures of the first, made while the second happens, are never shown
    // for the second; the page keeps the figures before until those of the latest list arrive.
    core::TransactionChanges toDining;
    toDining.setCategory(u"Dining"_s);
    f.app->store().updateTransaction(groceryIds.at(0), toDining);
    // The first edit starts a new computation at once.
    QVERIFY(page->isComputing());
    f.app->store().updateTransaction(groceryIds.at(1), toDining);
    QVERIFY(f.find<QWidget>(u"categoryContent"_s)->isVisible());
    // Still the count before both edits, not groceries − 1: the first edit's figures are never
    // shown.
    QCOMPARE(page->detail().lines.size(), groceries);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isComputing(), 20000);
    // Once both edits are in, the category holds two fewer lines.
    QCOMPARE(page->detail().lines.size(), groceries - 2);
    QCOMPARE(f.find<QLabel>(u"categorySummary"_s)->text(), page->detail().headerText());
    QCOMPARE(table->shownRows(), page->detail().sortKeys.order(u"date"_s, u"desc"_s));
}

void TestAnalyticsPages::screenshots()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        // Skipped unless the variable names a folder.
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    core::TransactionList list = sample::subscriptionLines(24);
    list += sample::householdLedger(1800);
    Fixture f(list, u"/analytics"_s);
    QTRY_VERIFY_WITH_TIMEOUT(f.analyticsShown(), 20000);
    auto* scroll = f.app->findChild<QScrollArea*>(u"pageScroll"_s);
    // For each theme and tab, one shot is taken at the top and, when the page scrolls, one at the
    // bottom. Files are named by theme and the tab's enum value.
    for (const QString& theme : {u"default"_s, u"ocean"_s}) {
        f.app->theme().setColorTheme(theme);
        for (auto tab : {Analytics::Tab::Subscriptions, Analytics::Tab::Merchants, Analytics::Tab::Comparisons,
                         Analytics::Tab::Insights}) {
            f.page<Analytics>()->setTab(tab);
            scroll->verticalScrollBar()->setValue(0);
            QTest::qWait(300);
            QVERIFY(f.app->grab().save(u"%1/analytics-%2-%3.png"_s.arg(outDir, theme).arg(static_cast<int>(tab))));
            auto* bar = scroll->verticalScrollBar();
            // A maximum of 0 means the content fits the view, so no bottom shot is taken.
            if (bar->maximum() > 0) {
                bar->setValue(bar->maximum());
                QTest::qWait(200);
                QVERIFY(f.app->grab().save(
                    u"%1/analytics-%2-%3-bottom.png"_s.arg(outDir, theme).arg(static_cast<int>(tab))));
            }
        }
        // Returns to the Subscriptions tab before the next theme.
        f.page<Analytics>()->setTab(Analytics::Tab::Subscriptions);
    }
    f.page<Analytics>()->setYearFilter(u"2026"_s);
    // Waits for the figures of the filtered year before the shot.
    QTRY_VERIFY_WITH_TIMEOUT(f.analyticsShown() && !f.page<Analytics>()->isComputing(), 20000);
    QTest::qWait(300);
    QVERIFY(f.app->grab().save(u"%1/analytics-filtered.png"_s.arg(outDir)));

    for (const QString& theme : {u"default"_s, u"ocean"_s}) {
        f.app->theme().setColorTheme(theme);
        f.app->navigation().navigate(u"/category/Groceries"_s);
        QTRY_VERIFY(f.find<QLabel>(u"categoryTitle"_s));
        scroll->verticalScrollBar()->setValue(0);
        QTest::qWait(300);
        QVERIFY(f.app->grab().save(u"%1/category-%2.png"_s.arg(outDir, theme)));
        // Scrolls a third of the way down for the middle shot.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 3);
        QTest::qWait(200);
        QVERIFY(f.app->grab().save(u"%1/category-%2-middle.png"_s.arg(outDir, theme)));
    }
    // The ways in: the Open buttons beside category names.
    for (const QString& page : {u"dashboard"_s, u"categories"_s}) {
        // Opens "/dashboard" and then "/categories", each showing its Open buttons.
        f.app->navigation().navigate(u"/"_s + page);
        QTRY_VERIFY(f.find<QWidget>(u"openCategory"_s));
        QTest::qWait(400);
        QVERIFY(f.app->grab().save(u"%1/open-from-%2.png"_s.arg(outDir, page)));
    }
    f.app->navigation().navigate(u"/category/Utilities"_s);
    QTRY_VERIFY(f.find<QLabel>(u"categoryTitle"_s));
    QTest::qWait(300);
    QVERIFY(f.app->grab().save(u"%1/category-utilities.png"_s.arg(outDir)));
}

QTEST_MAIN(TestAnalyticsPages)
#include "TestAnalyticsPages.moc"
