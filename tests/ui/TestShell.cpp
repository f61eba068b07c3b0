/*
 * Drives the application shell end to end over a temporary key-value store. It covers the
 * first-page redirect once the stored list loads, nav-bar marking, the not-found page, page swaps,
 * the error screen, reload, theme choice, toasts and the F12 log. Each test seeds the store with
 * serialized transactions, builds an App or MainWindow, and calls start() to load the store
 * asynchronously. It then waits with QTRY for the load before checking pages. The pageOverrides
 * map of an AppEnvironment swaps in simpler or failing pages for chosen routes. main builds a
 * ui::Application, which the error-sink test depends on.
 */
#include "core/TransactionJson.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/ColorDots.h"
#include "ui/components/ThemePicker.h"
#include "ui/pages/PlaceholderPage.h"
#include "ui/shell/App.h"
#include "ui/shell/Application.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/NavBar.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/Themes.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using ui::App;
using ui::PageId;

namespace {
// The storage key under which the transaction list is kept; tests write to it before start() so
// the store finds data when it loads.
const QString kKey = QString::fromLatin1(persistence::kTransactionsKey);

// Builds the serialized form of `lines` transactions with ids id0, id1 and so on. Each has the
// same date, category and amount, so only the count matters to the tests.
QString storedList(int lines)
{
    core::TransactionList list;
    for (int i = 0; i < lines; ++i) {
        core::Transaction t;
        t.setId(QStringLiteral("id%1").arg(i))
            .setDate(1705294800000)
            .setDescription(QStringLiteral("Shop %1").arg(i))
            .setCategory(QStringLiteral("Food"))
            .setAmount(-5)
            .setDateAdded(1705294800000);
        list.append(t);
    }
    return QString::fromStdString(core::serializeTransactions(list));
}

// A page whose building or refreshing fails on request.
class FailingPage final : public ui::Page
{
public:
    // With failOnRefresh false, only clicking the button fails. With it true, refresh also fails
    // once the store holds more than one transaction.
    FailingPage(ui::AppContext& context, const ui::RouteMatch& route, bool failOnRefresh)
        : Page(context, route)
        , m_failOnRefresh(failOnRefresh)
    {
        setObjectName(QStringLiteral("failingPage"));
        auto* button = new QPushButton(QStringLiteral("Explode"), this);
        button->setObjectName(QStringLiteral("explode"));
        // The exception escapes a slot, so it reaches the application's error sink and not the
        // page itself.
        connect(button, &QPushButton::clicked, this, [] { throw std::runtime_error("clicked into a wall"); });
    }
    void refresh() override
    {
        // The "> 1" lets the page build and refresh over a single stored line; adding one more
        // transaction is what trips it.
        if (m_failOnRefresh && m_context.store.transactions().size() > 1) {
            throw std::runtime_error("refresh went wrong");
        }
    }

private:
    bool m_failOnRefresh;
};

bool navVisible(App& app)
{
    // Visibility is taken relative to the App, so this works for apps that were never shown as
    // windows.
    return app.navBar()->isVisibleTo(&app);
}

QStringList currentItems(App& app)
{
    QStringList current;
    // Reads the "current" dynamic property set on each nav button and returns the texts of those
    // marked.
    for (auto* button : app.navBar()->findChildren<QToolButton*>()) {
        if (button->property("current").toBool()) {
            current << button->text();
        }
    }
    return current;
}
} // namespace

class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowHasItsSizeAndTitle();
    void firstStartStaysOnImportWithoutBar();
    void storedDataMovesOnToDashboard();
    void firstPageWaitsForTheStoredList_data();
    void firstPageWaitsForTheStoredList();
    void marksNavigationItems_data();
    void marksNavigationItems();
    void notFoundLeadsHome();
    void movingOnShowsTheNewPageFromItsTop();
    void errorScreenReplacesTheWindow_data();
    void errorScreenReplacesTheWindow();
    void errorInAnEventHandlerShowsTheErrorScreen();
    void reloadReadsTheStoredListAgain();
    void themePickerChoosesAndRemembers();
    void showsNotifications();
    void f12OpensTheDiagnosticLog();
    void screenshot();

private:
    QTemporaryDir m_dir;
};

void TestShell::initTestCase()
{
    // The interface style is applied once for the whole run, before any window is built.
    ui::applyAppStyle(*qApp);
}

void TestShell::windowHasItsSizeAndTitle()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    ui::MainWindow window(kv, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick"));
    QCOMPARE(window.size(), QSize(1400, 900));
    QCOMPARE(window.minimumSize(), QSize(1000, 700));
    // Asking for less than the minimum size leaves the window at its minimum, 1000×700.
    window.resize(800, 500);
    QCOMPARE(window.size(), QSize(1000, 700));
}

void TestShell::firstStartStaysOnImportWithoutBar()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    App app({kv}, QStringLiteral("/"));
    app.resize(1400, 900);
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    // A short extra wait gives any redirect away from "/" time to happen, so staying put is really
    // checked.
    QTest::qWait(50);
    QCOMPARE(app.navigation().location(), QStringLiteral("/"));
    QVERIFY(!navVisible(app));
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("page-Import"));
    // read() succeeds but holds no value, so the empty list that was loaded was never written
    // back.
    QCOMPARE(kv.read(kKey).value(), std::nullopt); // an empty list that was only loaded is not written
}

void TestShell::storedDataMovesOnToDashboard()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(3)));
    App app({kv}, QStringLiteral("/"));
    // start() returns before loading finishes, so the first check below still sees the page for
    // "/".
    app.start();
    // The first page (loading quietly) shows until the store has loaded.
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("page-Import"));
    QTRY_COMPARE(app.navigation().location(), QStringLiteral("/dashboard"));
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("page-Dashboard"));
    QVERIFY(navVisible(app));
    QCOMPARE(currentItems(app), QStringList{QStringLiteral("Dashboard")});

    // Pressing an item navigates to its target.
    QTest::mouseClick(app.findChild<QToolButton*>(QStringLiteral("navItem-Analytics")), Qt::LeftButton);
    QCOMPARE(app.navigation().location(), QStringLiteral("/analytics"));
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("page-Analytics"));
    QCOMPARE(currentItems(app), QStringList{QStringLiteral("Analytics")});
}

void TestShell::firstPageWaitsForTheStoredList_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("nothing stored: then the upload card") << 0;
    QTest::newRow("stored lines: then the dashboard") << 3;
}

// Reading years of lines takes a while; meanwhile "/" must not ask the user to upload them.
void TestShell::firstPageWaitsForTheStoredList()
{
    QFETCH(int, lines);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    if (lines > 0) {
        QVERIFY(kv.write(kKey, storedList(lines)));
    }
    App app({kv}, QStringLiteral("/"));
    app.resize(1400, 900);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // QPointer turns null if the page is destroyed, so the later checks cannot touch a deleted
    // widget.
    QPointer<QWidget> loading = app.findChild<QWidget*>(QStringLiteral("uploadLoading"));
    QPointer<QWidget> card = app.findChild<QWidget*>(QStringLiteral("dropCard"));
    QVERIFY(loading && card);
    // Before start() nothing has loaded, and the page must show its loading state rather than the
    // drop card.
    QVERIFY(!app.store().isLoaded());
    QVERIFY(loading->isVisible());
    QVERIFY(!card->isVisible());
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (!outDir.isEmpty() && lines == 0) {
        QVERIFY(app.grab().save(outDir + QStringLiteral("/first-page-loading.png")));
    }
    // Whatever the page shows once the store says it has loaded (the shell refreshes first).
    bool cardShownWithLines = false;
    // Records whether the drop card was ever visible while the store held transactions; with
    // stored lines, that must never happen.
    connect(&app.store(), &persistence::TransactionStore::transactionsChanged, &app, [&] {
        cardShownWithLines = cardShownWithLines || (card && card->isVisible() && !app.store().transactions().isEmpty());
    });
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    if (lines == 0) {
        QTRY_VERIFY(card && card->isVisible());
        QVERIFY(!loading->isVisible());
        QCOMPARE(app.findChild<QLabel*>(QStringLiteral("dropHeading"))->text(),
                 QStringLiteral("Upload Your Transactions"));
        if (!outDir.isEmpty()) {
            QVERIFY(app.grab().save(outDir + QStringLiteral("/first-page-empty.png")));
        }
    } else {
        QTRY_COMPARE(app.navigation().location(), QStringLiteral("/dashboard"));
        QVERIFY(!cardShownWithLines);
    }
}

void TestShell::marksNavigationItems_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<bool>("barShown");
    QTest::addColumn<QString>("current");
    QTest::newRow("review, empty list") << "/import-review" << false << true << "Import";
    QTest::newRow("import, empty list") << "/import" << false << false << "Import";
    QTest::newRow("import with data") << "/import" << true << true << "Import";
    QTest::newRow("category detail") << "/category/Food" << true << true << "Dashboard";
    QTest::newRow("categories") << "/categories" << true << true << "Categories";
    QTest::newRow("not found") << "/nowhere" << true << true << "";
}

void TestShell::marksNavigationItems()
{
    QFETCH(QString, location);
    QFETCH(bool, withData);
    QFETCH(bool, barShown);
    QFETCH(QString, current);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    if (withData) {
        QVERIFY(kv.write(kKey, storedList(1)));
    }
    ui::AppEnvironment env(kv);
    // The review page moves on when nothing is staged; a plain page keeps the location here.
    env.pageOverrides.insert(PageId::ImportReview, [](ui::AppContext& c, const ui::RouteMatch& r) -> ui::Page* {
        return new ui::PlaceholderPage(c, r, QStringLiteral("Import Review"));
    });
    App app(env, location);
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    QCOMPARE(navVisible(app), barShown);
    QCOMPARE(currentItems(app), current.isEmpty() ? QStringList() : QStringList{current});
}

void TestShell::notFoundLeadsHome()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(2)));
    // A segment after "/dashboard" does not resolve, so the not-found page is shown.
    App app({kv}, QStringLiteral("/dashboard/extra"));
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    QCOMPARE(app.currentPage()->objectName(), QStringLiteral("notFoundPage"));
    const QStringList texts = [&] {
        QStringList out;
        for (auto* label : app.currentPage()->findChildren<QLabel*>()) {
            out << label->text();
        }
        return out;
    }();
    QVERIFY(texts.contains(QStringLiteral("404")));
    QVERIFY(texts.contains(QStringLiteral("Page Not Found")));
    QVERIFY(texts.contains(
        QStringLiteral("Sorry, the page you are looking for doesn't exist.\nIt may have been moved or deleted.")));
    QTest::mouseClick(app.findChild<QPushButton*>(QStringLiteral("goHomeButton")), Qt::LeftButton);
    // "/" moves on to the dashboard, since there is data.
    QTRY_COMPARE(app.navigation().location(), QStringLiteral("/dashboard"));
    // History entries after the first show "/" and then the redirect to "/dashboard".
    QCOMPARE(app.navigation().history().mid(1), (QStringList{QStringLiteral("/"), QStringLiteral("/dashboard")}));
}

void TestShell::movingOnShowsTheNewPageFromItsTop()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(2)));
    ui::AppEnvironment env(kv);
    // Two long pages, each with a button of the same name.
    for (const PageId id : {PageId::Analytics, PageId::Categories}) {
        env.pageOverrides.insert(id, [](ui::AppContext& c, const ui::RouteMatch& r) -> ui::Page* {
            // Each placeholder is titled with its own path, and its button text tells the two
            // pages apart below.
            auto* page = new ui::PlaceholderPage(c, r, r.path);
            page->setMinimumHeight(5000);
            auto* button = new QPushButton(r.path, page);
            button->setObjectName(QStringLiteral("pageButton"));
            return page;
        });
    }
    App app(env, QStringLiteral("/analytics"));
    app.resize(900, 600);
    app.show();
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    auto* bar = app.findChild<QScrollArea*>(QStringLiteral("pageScroll"))->verticalScrollBar();
    // The scroll range exists only after layout, so this waits for it before scrolling to the
    // bottom.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());

    // navigate() swaps pages synchronously, so the checks just after it run with no event
    // processing.
    app.navigation().navigate(QStringLiteral("/categories"));
    // Shown at once, from its top, and found before the page on its way out.
    QVERIFY(app.currentPage()->isVisible());
    QCOMPARE(bar->value(), 0);
    // findChild returns the new page's button while the old page may still exist; the next line
    // waits for the old one to be deleted.
    QCOMPARE(app.findChild<QPushButton*>(QStringLiteral("pageButton"))->text(), QStringLiteral("/categories"));
    QTRY_COMPARE(app.findChildren<QPushButton*>(QStringLiteral("pageButton")).size(), 1);
    QTRY_VERIFY(bar->maximum() > 0);
    // The new page's later layout must not restore the old scroll position.
    QCOMPARE(bar->value(), 0);
}

void TestShell::errorScreenReplacesTheWindow_data()
{
    QTest::addColumn<bool>("failOnRefresh");
    QTest::addColumn<QString>("message");
    QTest::newRow("building") << false << "std::runtime_error: cannot build";
    QTest::newRow("refreshing") << true << "std::runtime_error: refresh went wrong";
}

void TestShell::errorScreenReplacesTheWindow()
{
    QFETCH(bool, failOnRefresh);
    QFETCH(QString, message);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(1)));
    ui::AppEnvironment env{kv};
    // With failOnRefresh false the page factory throws while building; otherwise the page builds
    // and fails on its first refresh after a change.
    env.pageOverrides.insert(PageId::Analytics,
                             [failOnRefresh](ui::AppContext& c, const ui::RouteMatch& r) -> ui::Page* {
                                 if (!failOnRefresh) {
                                     throw std::runtime_error("cannot build");
                                 }
                                 return new FailingPage(c, r, true);
                             });
    App app(env, QStringLiteral("/dashboard"));
    app.resize(1400, 900);
    app.show();
    app.start();
    QTRY_VERIFY(app.store().isLoaded());
    QVERIFY(!app.showsErrorScreen());
    app.notifications().success(QStringLiteral("Saved"));
    app.notifications().progress(QStringLiteral("Working"), QStringLiteral("job"));
    auto* area = app.findChild<QWidget*>(QStringLiteral("notificationArea"));
    QTRY_VERIFY(area->isVisible());
    app.navigation().navigate(QStringLiteral("/analytics"));
    if (failOnRefresh) {
        QVERIFY(!app.showsErrorScreen());
        // The store goes from one transaction to two, which makes FailingPage::refresh throw.
        app.store().addTransaction(core::Transaction().setId(QStringLiteral("x")));
    }
    QVERIFY(app.showsErrorScreen());
    // The error screen replaces the whole window, nav bar included.
    QVERIFY(!app.navBar()->isVisible());
    // The notifications went with the page, the progress one too, and later ones stay away.
    QVERIFY(!area->isVisible());
    app.notifications().info(QStringLiteral("Later"));
    QVERIFY(!area->isVisible());
    const QString details = app.findChild<QPlainTextEdit*>(QStringLiteral("errorDetails"))->toPlainText();
    // Details start with the exception type and message, then name the location that was being
    // built.
    QVERIFY2(details.startsWith(message), qPrintable(details));
    QVERIFY(details.contains(QStringLiteral("/analytics")));
    // Navigation can no longer bring a page back; only a reload does.
    app.navigation().navigate(QStringLiteral("/dashboard"));
    QVERIFY(app.showsErrorScreen());
}

void TestShell::errorInAnEventHandlerShowsTheErrorScreen()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    ui::AppEnvironment env{kv};
    env.pageOverrides.insert(PageId::Categories, [](ui::AppContext& c, const ui::RouteMatch& r) -> ui::Page* {
        return new FailingPage(c, r, false);
    });
    App app(env, QStringLiteral("/categories"));
    app.resize(1400, 900);
    app.show();
    // The cast relies on main having built a ui::Application as the application object.
    auto* application = static_cast<ui::Application*>(qApp);
    application->setErrorSink([&app](const QString& text) { app.showError(text); });
    QTest::mouseClick(app.findChild<QPushButton*>(QStringLiteral("explode")), Qt::LeftButton);
    // The sink is cleared at once so later tests do not report into this App.
    application->setErrorSink({});
    QVERIFY(app.showsErrorScreen());
    QCOMPARE(app.findChild<QPlainTextEdit*>(QStringLiteral("errorDetails"))->toPlainText(),
             QStringLiteral("clicked into a wall"));
}

void TestShell::reloadReadsTheStoredListAgain()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(1)));
    ui::MainWindow window(kv, nullptr);
    window.show();
    App* first = window.app();
    QTRY_VERIFY(first->store().isLoaded());
    QTRY_COMPARE(first->navigation().location(), QStringLiteral("/dashboard"));
    first->navigation().navigate(QStringLiteral("/categories"));
    first->store().setPendingTransactions({core::Transaction().setId(QStringLiteral("staged"))});
    // Leaves a page, a staged transaction and an error screen behind, all of which the reload must
    // drop or replace.
    first->showError(QStringLiteral("boom"));

    // Something else changed the stored list meanwhile; the reload must see it.
    first->store().waitForWrites();
    QVERIFY(kv.write(kKey, storedList(4)));
    // The new interface may take the old one's address: wait for the old one to go.
    const QPointer<App> firstAlive(first);
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("reloadButton")), Qt::LeftButton);
    QTRY_VERIFY(!firstAlive);
    App* second = window.app();
    QTRY_VERIFY(second->store().isLoaded());
    // The new App starts without the error screen, on the same location, with the store read
    // afresh and nothing staged.
    QVERIFY(!second->showsErrorScreen());
    QCOMPARE(second->navigation().location(), QStringLiteral("/categories"));
    QCOMPARE(second->currentPage()->objectName(), QStringLiteral("page-Categories"));
    QCOMPARE(second->store().transactions().size(), 4);
    QVERIFY(second->store().pendingTransactions().isEmpty());
    // The global accessor now points at the new App's store.
    QCOMPARE(&persistence::useTransactions(), &second->store());
}

void TestShell::themePickerChoosesAndRemembers()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    {
        App app({kv}, QStringLiteral("/dashboard"));
        app.resize(1400, 900);
        app.show();
        auto* picker = app.findChild<ui::ThemePicker*>(QStringLiteral("themePicker"));
        auto* dots = picker->findChild<ui::ColorDots*>();
        // The picker's dots show the first four chart colours of the current theme.
        QCOMPARE(dots->colors(), ui::chartColorsOf(QStringLiteral("default")).mid(0, 4));
        QTest::mouseClick(picker, Qt::LeftButton);
        QMenu* menu = picker->menu();
        QTRY_VERIFY(menu && menu->isVisible());
        // Only the row of the current theme shows its check mark.
        QVERIFY(menu->findChild<QWidget*>(QStringLiteral("themeRow-default"))
                    ->findChild<QLabel*>(QStringLiteral("themeCheck"))
                    ->isVisibleTo(menu));
        QVERIFY(!menu->findChild<QWidget*>(QStringLiteral("themeRow-ocean"))
                     ->findChild<QLabel*>(QStringLiteral("themeCheck"))
                     ->isVisibleTo(menu));
        QWidget* ocean = menu->findChild<QWidget*>(QStringLiteral("themeRow-ocean"));
        QTest::mouseClick(ocean, Qt::LeftButton, {}, ocean->rect().center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(app.theme().colorTheme(), QStringLiteral("ocean"));
        QCOMPARE(dots->colors(), ui::chartColorsOf(QStringLiteral("ocean")).mid(0, 4));
    }
    App restarted({kv}, QStringLiteral("/dashboard"));
    // The theme is read at construction, so start() is not needed to see the stored choice.
    QCOMPARE(restarted.theme().colorTheme(), QStringLiteral("ocean"));
}

void TestShell::showsNotifications()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    App app({kv}, QStringLiteral("/dashboard"));
    app.resize(1400, 900);
    app.show();
    // The global accessor reaches this App's notifications, which show as toasts in its area.
    ui::useNotifications().success(QStringLiteral("Saved"));
    ui::useNotifications().progress(QStringLiteral("Working"), QStringLiteral("job"));
    auto* area = app.findChild<QWidget*>(QStringLiteral("notificationArea"));
    QTRY_VERIFY(area->isVisible());
    QCOMPARE(area->findChildren<QWidget*>(QStringLiteral("toast")).size(), 2);
    // Bottom-right corner of the window.
    QVERIFY(area->geometry().right() > 1300 && area->geometry().bottom() > 850);
    // Dismissing by the progress key removes only that toast and leaves the success one.
    ui::useNotifications().dismiss(QStringLiteral("job"));
    QTRY_COMPARE(area->findChildren<QWidget*>(QStringLiteral("toast")).size(), 1);
}

void TestShell::f12OpensTheDiagnosticLog()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    ui::MainWindow window(kv, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_F12);
    // QTRY polls because the log window may be created after the key event is processed.
    QTRY_VERIFY(window.findChild<QWidget*>(QStringLiteral("logWindow")) != nullptr);
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("logWindow"))->isVisible());
}

void TestShell::screenshot()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        // Screenshots are written only when an output directory is given; otherwise the test
        // counts as skipped.
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(kv.write(kKey, storedList(3)));
    host::HostChannel channel;
    // A host channel with its commands registered is passed to the window, unlike the other tests,
    // which pass nullptr.
    host::registerHostCommands(channel);
    ui::MainWindow window(kv, &channel);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.app()->navigation().location(), QStringLiteral("/dashboard"));
    ui::useNotifications().success(QStringLiteral("Imported 128 transactions"));
    ui::useNotifications().progress(QStringLiteral("Training model… 64/128"), QStringLiteral("train"));
    auto* picker = window.findChild<ui::ThemePicker*>(QStringLiteral("themePicker"));
    QTest::mouseClick(picker, Qt::LeftButton);
    QTRY_VERIFY(picker->menu() && picker->menu()->isVisible());
    // Gives the menu time to finish painting before the window is grabbed.
    QTest::qWait(100);
    QImage shot = window.grab().toImage();
    // The menu is a window of its own, which the offscreen screen may push aside: paint it where a
    // real screen shows it, right-aligned under the button.
    QPainter painter(&shot);
    const QPoint at = picker->mapTo(&window, QPoint(picker->width() - picker->menu()->width(), picker->height() + 4));
    painter.drawPixmap(at, picker->menu()->grab());
    painter.end();
    QVERIFY(shot.save(outDir + QStringLiteral("/shell.png")));
    picker->menu()->close();

    window.app()->navigation().navigate(QStringLiteral("/nowhere"));
    QVERIFY(window.grab().save(outDir + QStringLiteral("/not-found.png")));
    window.app()->showError(
        QStringLiteral("std::runtime_error: something broke\n    while building the page at /analytics"));
    QVERIFY(window.grab().save(outDir + QStringLiteral("/error.png")));
}

int main(int argc, char** argv)
{
    // Data and backup directories of a test never touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // The application object must exist before any widget is built or qExec runs the tests.
    ui::Application app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestShell.moc"
