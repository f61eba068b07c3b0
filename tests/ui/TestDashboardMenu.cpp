/*
 * Exercises the Dashboard's advanced menu and the actions behind it with Qt Test. ActionsFixture
 * drives DashboardMenuActions directly against a temporary store, with file dialogs, the backup
 * callback and the sentence classifier replaced by lambdas that record each call and return
 * answers the test sets. PageFixture builds the whole App on a ledger written into storage
 * beforehand, for tests that need real widgets, notifications and navigation. File dialogs reach
 * the page through Dashboard::setFileDialogs, which takes effect only when the page is built, so
 * those tests navigate away and back. Helpers build rules files in the "2.0" layout, bare rules
 * records, and centroid arrays padded to 384 numbers.
 */
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesFile.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "core/TransactionJson.h"
#include "host/BackupFileService.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "persistence/BackupClient.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/pages/dashboard/DashboardMenu.h"
#include "ui/pages/dashboard/DashboardMenuActions.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using ui::DashboardMenu;
using ui::DashboardMenuActions;

namespace {

// Milliseconds since the epoch for noon local time on the given day; noon keeps the instant well
// inside that local calendar day.
qint64 local(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

// Builds a transaction through the chained setters; setCategory is called only for a non-empty
// category, so those lines keep whatever category a new Transaction starts with.
core::Transaction line(const QString& id, qint64 date, const QString& description, double amount,
                       const QString& category)
{
    core::Transaction t;
    t.setId(id).setDate(date).setDescription(description).setAmount(amount);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    return t;
}

// Two years, a card payment among them, not in date order.
core::TransactionList ledger()
{
    // Ids a to e: 2023 holds b and e, 2024 holds a, c and d, and c is the one Payment line, which
    // the export rows use to test the year and payments filters.
    return {
        line(u"a"_s, local(2024, 3, 2), u"Fuel Stop"_s, -40, u"Transport"_s),
        line(u"b"_s, local(2023, 11, 4), u"Corner Grocer"_s, -50, u"Groceries"_s),
        line(u"c"_s, local(2024, 1, 20), u"PAYMENT THANK YOU"_s, 400, u"Payment"_s),
        line(u"d"_s, local(2024, 1, 9), u"Thai Orchid & Co"_s, -30, u"Dining"_s),
        line(u"e"_s, local(2023, 12, 14), u"Thai Orchid & Co"_s, -45, u"Dining"_s),
    };
}

QString readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty QString, so a failed write shows up as a failed
    // prefix or parse check rather than a crash.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of a CSV file after its heading, each cut to its description.
QStringList descriptions(const QString& csv)
{
    QStringList out;
    const QStringList lines = csv.split(u'\n');
    // Index 1 skips the heading line; every further piece of the split, even an empty one, adds
    // one entry.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // section takes the text between the first and second comma, the Description column of the
        // heading that exportData checks; the ledger's descriptions hold no commas, so no field is
        // split across columns.
        QString cell = lines.at(i).section(u',', 1, 1);
        // A quoted cell loses only its outer pair of quotes, so the expected lists can hold plain
        // descriptions whether or not the writer quoted them.
        if (cell.startsWith(u'"') && cell.endsWith(u'"')) {
            cell = cell.mid(1, cell.size() - 2);
        }
        out << cell;
    }
    return out;
}

// A rules record with no "2.0" wrapper: three documents and two categories, with "bean" only under
// Coffee and "pump" only under Fuel, so importRules can expect "bean bean" to predict Coffee and
// the backup to carry totalDocuments 3.
const char* const kBareRecord = R"({
  "categoryWordCounts": {"Coffee": {"bean": 2}, "Fuel": {"pump": 1}},
  "categoryCounts": {"Coffee": 2, "Fuel": 1},
  "vocabulary": ["bean", "pump"],
  "totalDocuments": 3,
  "exportedAt": "2024-05-01T10:00:00.000Z",
  "version": "1.0"
})";

// A centroid of the classifier's 384 dimensions that starts with `head`.
Json centroid(std::initializer_list<double> head)
{
    Json vector = Json::array();
    for (const double x : head) {
        vector.push_back(x);
    }
    // Pads with zeros up to 384 entries; a head of 384 or more is kept as given.
    while (vector.size() < 384) {
        vector.push_back(0.0);
    }
    return vector;
}

// The classifier part of a rules file with fixed training time and count; the centroids are
// inserted as passed, so tests can hand in malformed ones such as a string or a short array.
Json classifierRecord(Json centroids)
{
    Json record = Json::object();
    record["centroids"] = std::move(centroids);
    record["trainedAt"] = "2024-05-01T10:00:00.000Z";
    record["trainedOnCount"] = 3;
    record["version"] = "1.0";
    return record;
}

// A "2.0" file with the rules record above and, when given, the classifier part.
QByteArray version2FileWith(const std::optional<Json>& embeddingModel)
{
    Json file = Json::object();
    file["version"] = "2.0";
    file["exportedAt"] = "2024-05-01T10:00:00.000Z";
    file["naiveBayes"] = Json::parse(kBareRecord);
    if (embeddingModel) {
        file["embeddingModel"] = *embeddingModel;
    }
    // Two-space indentation, the layout rulesFileMemberOrder checks writeRulesFile produces.
    return QByteArray::fromStdString(file.dump(2));
}

QByteArray version2File(bool withEmbedding)
{
    // With the classifier, one Coffee centroid starting 0.5, 0.25; importRules later reads its
    // second number back as the float 0.25.
    return version2FileWith(withEmbedding ? std::optional(classifierRecord(Json{{"Coffee", centroid({0.5, 0.25})}}))
                                          : std::nullopt);
}

// A store, the services around it, and the menu's actions with answers given by the test.
struct ActionsFixture
{
    // Holds the storage and every file writeFile makes, and is removed with the fixture.
    QTemporaryDir dir;
    storage::KeyValueStorage kv{dir.path()};
    // 23:30 UTC on 2024-03-09 is already 2024-03-10 in any zone more than half an hour east of
    // UTC, which lets exportDataCancelledOrFailing show the file name follows the UTC day.
    core::FixedClock clock{QDateTime(QDate(2024, 3, 9), QTime(23, 30), Qt::UTC).toMSecsSinceEpoch()};
    persistence::TransactionStore store{kv, clock};
    ui::Notifications notifications;
    ui::Navigation navigation{u"/dashboard"_s};

    QString savePathAnswer;
    QString openPathAnswer;
    QStringList savedAs; // the suggested names asked about
    // Every rules record handed to the backup callback, in the order the actions sent them.
    QList<categorization::RulesModelExport> backups;
    std::optional<Json> classifierRecord; // what the classifier exports
    QList<categorization::embedding::EmbeddingModelExport> classifierImports;
    // What the classifier import lambda answers; a test sets a failure here to make the classifier
    // refuse its part of a rules file.
    core::Status classifierImportResult = core::Status::success();
    std::unique_ptr<DashboardMenuActions> actions;

    ActionsFixture()
    {
        // Clears the process-wide rules model that getRulesModel returns, so training left by an
        // earlier test does not leak into this one.
        categorization::discardRulesModel();
        ui::FileDialogs dialogs;
        // Records each suggested name, so tests can check what was offered and whether the dialog
        // was reached at all.
        dialogs.savePath = [this](const QString& name, const QString&) {
            savedAs << name;
            return savePathAnswer;
        };
        dialogs.openPath = [this](const QString&) { return openPathAnswer; };
        ui::EmbeddingModelAccess embedding;
        embedding.exportData = [this] { return classifierRecord; };
        embedding.importData = [this](const categorization::embedding::EmbeddingModelExport& record) {
            classifierImports << record;
            return classifierImportResult;
        };
        // The lambdas capture this; actions is declared last among the members, so it is destroyed
        // before the fields those lambdas touch.
        actions = std::make_unique<DashboardMenuActions>(DashboardMenuActions::Services{
            store, notifications, navigation, clock, std::move(dialogs),
            [this](const categorization::RulesModelExport& record) { backups << record; }, std::move(embedding)});
    }
    // Waits for pending store writes before the store, the storage and the temporary directory are
    // destroyed.
    ~ActionsFixture() { store.waitForWrites(); }

    // Writes bytes to a file in the temporary directory and returns its path, for the open dialog
    // to answer with.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Texts of all notifications shown so far, in the order shown() returns them.
    QStringList texts() const
    {
        QStringList out;
        for (const auto& n : notifications.shown()) {
            out << n.text;
        }
        return out;
    }
};

// The whole interface on the Dashboard, for the widgets' side of the menu.
struct PageFixture
{
    // Declared before kv and app, so it is destroyed after them and the storage files stay until
    // both are gone.
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<host::HostChannel> channel;
    std::unique_ptr<ui::App> app;

    // The ledger goes into storage before the App exists, so the store loads it as existing data;
    // prepare may add further keys at the same point. A host channel is made only when withHost is
    // set; otherwise the App gets a null channel, and menuEntries shows the App group is then
    // absent.
    explicit PageFixture(bool withHost = false, QSize size = {1400, 900},
                         const std::function<void(storage::KeyValueStorage&)>& prepare = {})
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                        QString::fromStdString(core::serializeTransactions(ledger())));
        if (prepare) {
            prepare(*kv);
        }
        if (withHost) {
            channel = std::make_unique<host::HostChannel>();
        }
        app = std::make_unique<ui::App>(ui::AppEnvironment(*kv, channel.get()), u"/dashboard"_s);
        app->resize(size);
        app->show();
        app->start();
    }
    ~PageFixture()
    {
        // Clears the static dialogs so a later test's page is not built with this test's lambdas,
        // then waits for store writes before the App is destroyed.
        ui::Dashboard::setFileDialogs({});
        if (app) {
            app->store().waitForWrites();
            app.reset();
        }
    }
    // Null whenever the current page is not a Dashboard, as after navigating to another route or
    // after a reset.
    ui::Dashboard* page() const { return qobject_cast<ui::Dashboard*>(app->currentPage()); }
    // Polled with QTRY_VERIFY: the store loads asynchronously and the menu button exists only once
    // the Dashboard is built.
    bool ready() const { return app->store().isLoaded() && page() && page()->advancedMenu(); }
    // True if any notification so far has exactly this text, whatever its kind or position.
    bool notified(const QString& text) const
    {
        const auto& shown = app->notifications().shown();
        return std::any_of(shown.begin(), shown.end(), [&](const ui::Notification& n) { return n.text == text; });
    }
};

} // namespace

class TestDashboardMenu : public QObject
{
    Q_OBJECT
private slots:
    // Applies the application style once, before any fixture builds widgets, so sizes and
    // positions in the geometry checks are the styled ones.
    void initTestCase() { ui::applyAppStyle(*qApp); }

    void menuEntries_data();
    void menuEntries();
    void menuOpensAtTheButtonsRightEdge();

    void exportData_data();
    void exportData();
    void exportDataCancelledOrFailing();

    void rulesFileMemberOrder();
    void exportRules();
    void exportRulesUntrained();

    void importRules_data();
    void importRules();
    void failedImportKeepsBothModels_data();
    void failedImportKeepsBothModels();
    void classifierThatRefusesKeepsTheRules();
    void damagedClassifierPartChangesNeitherModel();

    void rulesFileCarriesTheSharedClassifier();
    void retrainFromTheMenu_data();
    void retrainFromTheMenu();

    void resetLeavesNothingBehind();
    void resetCancelledOrConfirmed_data();
    void resetCancelledOrConfirmed();
};

void TestDashboardMenu::menuEntries_data()
{
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<QStringList>("expected");
    // Shared entries in menu order; "[x]" marks a group label and "-" a separator, the same
    // encoding menuEntries builds from the actions.
    const QStringList head{u"[Data]"_s,     u"Export Data"_s,     u"Import History"_s, u"-"_s,
                           u"[Rules]"_s,    u"Import Rules"_s,    u"Export Rules"_s,   u"-"_s,
                           u"[AI Model]"_s, u"Retrain AI Model"_s};
    const QStringList tail{u"-"_s, u"[Danger Zone]"_s, u"Reset All Data"_s};
    // Only with a host channel does the App group with Check for Updates appear, between the AI
    // Model group and the Danger Zone.
    QTest::newRow("inside the host") << true << (head + QStringList{u"-"_s, u"[App]"_s, u"Check for Updates"_s} + tail);
    QTest::newRow("without the host") << false << (head + tail);
}

void TestDashboardMenu::menuEntries()
{
    QFETCH(bool, withHost);
    QFETCH(QStringList, expected);
    PageFixture f(withHost);
    QTRY_VERIFY(f.ready());
    QMenu* menu = f.page()->advancedMenu()->menu();
    QStringList entries;
    // Walks the menu's actions in order; a group label is told apart only by its groupLabel
    // property.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries << u"-"_s;
        } else if (action->property("groupLabel").toBool()) {
            entries << u"["_s + action->text() + u"]"_s;
        } else {
            entries << action->text();
        }
    }
    QCOMPARE(entries, expected);
    // Without a sentence model to run, retraining is shown but cannot be chosen.
    QVERIFY(!f.page()->advancedMenu()->action(DashboardMenu::Entry::RetrainModel)->isEnabled());
    QVERIFY(f.page()->advancedMenu()->action(DashboardMenu::Entry::ExportData)->isEnabled());
}

void TestDashboardMenu::menuOpensAtTheButtonsRightEdge()
{
    // Inside the offscreen screen, so that the menu is not pushed back onto it.
    PageFixture f(false, {790, 590});
    QTRY_VERIFY(f.ready());
    DashboardMenu* button = f.page()->advancedMenu();
    // At the right end of the header strip.
    QWidget* strip = f.page()->findChild<QWidget*>(u"dashboardHeader"_s);
    // Allows one pixel of rounding between the button's right edge and the strip's content edge.
    QVERIFY(std::abs(button->geometry().right() - strip->contentsRect().right()) <= 1);
    button->click();
    QMenu* menu = button->menu();
    QTRY_VERIFY(menu->isVisible());
    // The menu's right edge lines up with the button's last pixel column in global coordinates, so
    // the menu opens leftward from the button.
    QCOMPARE(menu->geometry().right(), button->mapToGlobal(QPoint(button->width() - 1, 0)).x());
    // With integer coordinates this means the menu's top is at or below the button's bottom edge.
    QVERIFY(menu->geometry().top() > button->mapToGlobal(QPoint(0, button->height())).y() - 1);

    // The reset entry explains itself in a box at the menu's left.
    auto* resetAction = qobject_cast<QWidgetAction*>(button->action(DashboardMenu::Entry::ResetAllData));
    QWidget* row = resetAction->defaultWidget();
    QTest::mouseMove(row);
    // A synthetic enter event at (5, 5) inside the row is sent as well as the mouse move, so the
    // row's hover handling runs offscreen.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(row, &enter);
    auto* tip = menu->findChild<QLabel*>(u"menuSideTip"_s);
    QTRY_VERIFY(tip->isVisible());
    QCOMPARE(tip->text(), u"Deletes all transactions, categorization rules, and AI model weights. Cannot be undone. "
                          u"Use this to start completely fresh."_s);
    // The tip lies wholly to the left of the menu.
    QVERIFY(tip->geometry().right() < menu->geometry().left());
    // With the screenshot variable set, the page, the menu and the tip are painted into one image;
    // the popups are separate windows, so each is grabbed and placed by subtracting the App's
    // global origin.
    if (const QByteArray shots = qgetenv("TARNWICK_SCREENSHOTS"); !shots.isEmpty()) {
        QPixmap page = f.app->grab();
        QPainter painter(&page);
        const QPoint origin = f.app->mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(menu->geometry().topLeft() - origin, menu->grab());
        painter.drawPixmap(tip->geometry().topLeft() - origin, tip->grab());
        painter.end();
        page.save(QString::fromLocal8Bit(shots) + u"/menu.png"_s);
    }
    menu->close();
    // Closing the menu hides the tip as well.
    QVERIFY(!tip->isVisible());
}

void TestDashboardMenu::exportData_data()
{
    QTest::addColumn<bool>("payments");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("written");
    // Expected descriptions follow the ledger's own order, not date order: a, b, c, d, e.
    QTest::newRow("every line, in the store's order")
        << true << u"all"_s << QString()
        << QStringList{u"Fuel Stop"_s, u"Corner Grocer"_s, u"PAYMENT THANK YOU"_s, u"Thai Orchid & Co"_s,
                       u"Thai Orchid & Co"_s};
    QTest::newRow("payments left out") << false << u"all"_s << QString()
                                       << QStringList{u"Fuel Stop"_s, u"Corner Grocer"_s, u"Thai Orchid & Co"_s,
                                                      u"Thai Orchid & Co"_s};
    QTest::newRow("one year") << true << u"2023"_s << QString()
                              << QStringList{u"Corner Grocer"_s, u"Thai Orchid & Co"_s};
    // Even with no line passing the search, the file holds its heading, so the prefix check still
    // passes and descriptions yields an empty list.
    QTest::newRow("nothing passes: the heading alone") << true << u"all"_s << u"no such shop"_s << QStringList{};
}

void TestDashboardMenu::exportData()
{
    QFETCH(bool, payments);
    QFETCH(QString, year);
    QFETCH(QString, search);
    QFETCH(QStringList, written);
    PageFixture f;
    QTRY_VERIFY(f.ready());
    const QString path = f.dir.filePath(u"out.csv"_s);
    QString suggested;
    ui::FileDialogs dialogs;
    // Captures the suggested name and always answers with path, so the export writes without a
    // real dialog.
    dialogs.savePath = [&](const QString& name, const QString&) {
        suggested = name;
        return path;
    };
    ui::Dashboard::setFileDialogs(dialogs);
    // The dialogs are taken when the page is built: build it again.
    f.app->navigation().navigate(u"/analytics"_s);
    f.app->navigation().navigate(u"/dashboard"_s);
    QTRY_VERIFY(f.ready());
    // The filters are set on the rebuilt page, so the export sees exactly this row's filters.
    f.page()->setIncludePayments(payments);
    f.page()->setYearFilter(year);
    f.page()->setSearchText(search);
    f.page()->runMenuEntry(DashboardMenu::Entry::ExportData);

    const QString csv = readAll(path);
    QVERIFY(csv.startsWith(u"Date,Description,Category,Amount,Account,Account #,Institution,Month,Week,"
                           u"Transaction ID,Account Description,Date Added"_s));
    QCOMPARE(descriptions(csv), written);
    QVERIFY(f.notified(u"Transactions exported successfully"_s));
    // The date in the name follows the real clock here, so only its shape is checked;
    // exportDataCancelledOrFailing checks fixed dates.
    QVERIFY(suggested.startsWith(u"transactions-"_s) && suggested.endsWith(u".csv"_s));
}

void TestDashboardMenu::exportDataCancelledOrFailing()
{
    ActionsFixture f;
    // The date of the name is the UTC day, whatever the local one.
    QCOMPARE(DashboardMenuActions::exportFileName(f.clock.nowMs()), u"transactions-2024-03-09.csv"_s);
    // A leap day at midnight UTC shows the name takes the calendar date of that instant, with
    // zero-padded month and day.
    QCOMPARE(
        DashboardMenuActions::exportFileName(QDateTime(QDate(2000, 2, 29), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()),
        u"transactions-2000-02-29.csv"_s);

    // With no path answered, the dialog was still reached with the suggested name, but no
    // notification appears.
    f.savePathAnswer.clear(); // cancelled
    f.actions->exportData(ledger());
    QCOMPARE(f.savedAs, QStringList{u"transactions-2024-03-09.csv"_s});
    QVERIFY(f.texts().isEmpty());

    // A file that cannot be written is not reported as exported, and an earlier file stays whole.
    f.savePathAnswer = f.dir.filePath(u"missing-folder/out.csv"_s);
    f.actions->exportData(ledger());
    QCOMPARE(f.texts().size(), 1);
    QVERIFY(f.texts().constFirst().startsWith(u"Could not save the file: "_s));
    // The single notification is of the error kind.
    QCOMPARE(f.notifications.shown().constFirst().kind, ui::NotificationKind::Error);
}

void TestDashboardMenu::rulesFileMemberOrder()
{
    categorization::NaiveBayesCategorizer model;
    model.train(ledger());
    // Seven milliseconds, so the exportedAt check below shows three-digit milliseconds and a Z
    // suffix.
    core::FixedClock clock(QDateTime(QDate(2024, 3, 9), QTime(8, 5, 1, 7), Qt::UTC).toMSecsSinceEpoch());
    const auto rules = model.exportModel(clock);

    const Json without = Json::parse(categorization::writeRulesFile(rules, std::nullopt, clock.nowMs()));
    QStringList keys;
    for (const auto& [key, value] : without.items()) {
        keys << QString::fromStdString(key);
    }
    // Without a classifier part the file has exactly these three members, in this order.
    QCOMPARE(keys, (QStringList{u"version"_s, u"exportedAt"_s, u"naiveBayes"_s}));
    QVERIFY(without["version"] == "2.0");
    QVERIFY(without["exportedAt"] == "2024-03-09T08:05:01.007Z");

    // Category order decides ties, so it survives the file both ways; "Transport" came first.
    const Json classifier = classifierRecord(Json{{"Zeta", centroid({1})}, {"Alpha", centroid({0, 1})}});
    const std::string text = categorization::writeRulesFile(rules, classifier, clock.nowMs());
    // Looks for the version member on its own line after a two-space indent, which dump(2) gives.
    QVERIFY(text.find("\n  \"version\": \"2.0\",\n") != std::string::npos); // two-space indentation
    const Json with = Json::parse(text);
    keys.clear();
    for (const auto& [key, value] : with.items()) {
        keys << QString::fromStdString(key);
    }
    QCOMPARE(keys, (QStringList{u"version"_s, u"exportedAt"_s, u"naiveBayes"_s, u"embeddingModel"_s}));
    QVERIFY(with["embeddingModel"]["centroids"].begin().key() == "Zeta");
    QVERIFY(with["naiveBayes"]["categoryCounts"].begin().key() == "Transport");

    // Reading the text back gives the same category counts and a classifier part that converts
    // back to exactly the JSON given, member order included.
    const auto read = categorization::readRulesFile(text);
    QVERIFY(read);
    QCOMPARE(read->rules.categoryCounts, rules.categoryCounts);
    QVERIFY(read->embeddingModel);
    QVERIFY(categorization::embedding::toJson(*read->embeddingModel) == classifier);
}

void TestDashboardMenu::exportRules()
{
    ActionsFixture f;
    // Trains the shared rules model; export refuses an untrained one, as exportRulesUntrained
    // shows.
    categorization::getRulesModel().train(ledger());
    const QString path = f.dir.filePath(u"rules.json"_s);
    f.savePathAnswer = path;
    f.actions->exportRules();
    QCOMPARE(f.savedAs, QStringList{u"categorization-rules.json"_s});
    Json written = Json::parse(readAll(path).toStdString());
    QVERIFY(!written.contains("embeddingModel"));
    // With no classifier record, the file has no embeddingModel member and the message says the AI
    // model is not yet trained.
    QCOMPARE(f.texts(), QStringList{u"Exported keyword rules (AI model not yet trained)"_s});
    QCOMPARE(f.backups.size(), 1);
    // Exactly one backup was passed, equal to the model's export at the fixture's clock.
    QCOMPARE(f.backups.constFirst(), categorization::getRulesModel().exportModel(f.clock));

    // A classifier record with numbers where the helpers use strings; the written embeddingModel
    // is compared equal to it, so it lands in the file as exportData returned it.
    f.classifierRecord = Json::parse(R"({"centroids": {"Dining": [0.1]}, "trainedAt": 7, "trainedOnCount": 5,
                                       "version": 1})");
    f.actions->exportRules();
    written = Json::parse(readAll(path).toStdString());
    QVERIFY(written["embeddingModel"] == *f.classifierRecord);
    QCOMPARE(f.texts().constLast(), u"Exported keyword rules + AI model weights"_s);

    // Cancelling the save dialog writes no backup and claims nothing.
    f.savePathAnswer.clear();
    f.actions->exportRules();
    QCOMPARE(f.backups.size(), 2);
    QCOMPARE(f.texts().size(), 2);
}

void TestDashboardMenu::exportRulesUntrained()
{
    ActionsFixture f;
    f.savePathAnswer = f.dir.filePath(u"rules.json"_s);
    f.actions->exportRules();
    // Refused before the save dialog: no name was offered, nothing was backed up and no file was
    // written.
    QCOMPARE(f.texts(), QStringList{u"No categorization rules to export. Categorize some transactions first."_s});
    QVERIFY(f.savedAs.isEmpty());
    QVERIFY(f.backups.isEmpty());
    QVERIFY(!QFile::exists(f.savePathAnswer));
}

void TestDashboardMenu::importRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("classifierLoaded");
    // Every row loads the bare record's Coffee and Fuel rules; only a centroids object brings the
    // classifier message and one classifier import.
    QTest::newRow("2.0 with the classifier")
        << version2File(true) << u"Keyword rules imported · AI model weights restored"_s << true;
    QTest::newRow("2.0 without the classifier") << version2File(false) << u"Keyword rules imported"_s << false;
    QTest::newRow("a bare rules record") << QByteArray(kBareRecord) << u"Keyword rules imported"_s << false;
    // An embeddingModel with no centroids member is passed over rather than refused, so the rules
    // still import and the classifier gets no call.
    QTest::newRow("classifier without centroids")
        << QByteArray(R"({"version": "2.0", "naiveBayes": )" + QByteArray(kBareRecord) +
                      R"(, "embeddingModel": {"trainedOnCount": 3}})")
        << u"Keyword rules imported"_s << false;
    // A byte order mark before the JSON does not stop the parse.
    QTest::newRow("with a byte order mark")
        << (QByteArray("\xEF\xBB\xBF") + kBareRecord) << u"Keyword rules imported"_s << false;
}

void TestDashboardMenu::importRules()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(bool, classifierLoaded);
    ActionsFixture f;
    // Trained on the ledger first, so the checks below show the import replaced the model: none of
    // the ledger's categories remain.
    categorization::getRulesModel().train(ledger());
    f.openPathAnswer = f.writeFile(u"rules.json"_s, file);
    f.actions->importRules();

    QCOMPARE(f.texts(), QStringList{message});
    QCOMPARE(f.notifications.shown().constFirst().kind, ui::NotificationKind::Success);
    const auto& model = categorization::getRulesModel();
    QCOMPARE(model.getCategories(), (QStringList{u"Coffee"_s, u"Fuel"_s}));
    // "bean" occurs only under Coffee in the record, so two of them predict Coffee.
    QCOMPARE(model.predict(u"bean bean"_s).category, u"Coffee"_s);
    QCOMPARE(f.backups.size(), 1);
    // The backup holds the imported record, three documents, not the ledger-trained one.
    QCOMPARE(f.backups.constFirst().totalDocuments, 3);
    QCOMPARE(f.classifierImports.size(), classifierLoaded ? 1 : 0);
    if (classifierLoaded) {
        const auto& centroids = f.classifierImports.constFirst().centroids;
        QCOMPARE(centroids.size(), size_t(1));
        QCOMPARE(centroids[0].first, u"Coffee"_s);
        // The centroid's second number, 0.25 in the file, arrives as a float; 0.25 is exact in
        // float, so plain comparison works.
        QCOMPARE(centroids[0].second[1], 0.25f);
    }
}

void TestDashboardMenu::failedImportKeepsBothModels_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    // Both CSV text and a valid file cut to 60 bytes fail at the parse stage with the same
    // message.
    QTest::newRow("not JSON") << QByteArray("Date,Description\n") << u"Failed to import rules: parse error"_s;
    QTest::newRow("cut short") << version2File(true).left(60) << u"Failed to import rules: parse error"_s;
    QTest::newRow("2.0 without naiveBayes") << QByteArray(R"({"version": "2.0", "embeddingModel": {"centroids": {}}})")
                                            << u"Failed to import rules: Invalid rules model: naiveBayes is missing"_s;
    QTest::newRow("a record the model cannot load")
        << QByteArray(R"({"version": "1.0", "categoryWordCounts": {"A": {"x": -1}}, "categoryCounts": {"A": 1}})")
        << u"Failed to import rules: Invalid rules model: count of"_s;
    QTest::newRow("an array") << QByteArray("[1, 2]")
                              << u"Failed to import rules: Invalid rules model: not a JSON object"_s;
    // The rules record is sound; the classifier part is damaged. The file is refused whole.
    QTest::newRow("a centroid cut short")
        << version2FileWith(classifierRecord(Json{{"Coffee", centroid({0.5})}, {"Fuel", Json{0.5, 0.25}}}))
        << u"Failed to import rules: the centroid of \"Fuel\" is not a list of 384 numbers"_s;
    // A string where the object of centroids belongs.
    QTest::newRow("centroids not an object") << version2FileWith(classifierRecord(Json("Coffee")))
                                             << u"Failed to import rules: \"centroids\" is not an object"_s;
    // 384 strings: the right length but not numbers.
    QTest::newRow("a centroid of texts")
        << version2FileWith(classifierRecord(Json{{"Coffee", Json(384, Json("x"))}}))
        << u"Failed to import rules: the centroid of \"Coffee\" holds something other than numbers"_s;
}

void TestDashboardMenu::failedImportKeepsBothModels()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    ActionsFixture f;
    categorization::getRulesModel().train(ledger());
    // Snapshot taken at the same fixed clock as the later export, so exportedAt matches and only a
    // change in the model would show.
    const auto before = categorization::getRulesModel().exportModel(f.clock);
    f.openPathAnswer = f.writeFile(u"rules.json"_s, file);
    f.actions->importRules();

    QCOMPARE(f.texts().size(), 1);
    // Matched by prefix, with the actual text printed on failure, since some rows give only the
    // start of the error.
    QVERIFY2(f.texts().constFirst().startsWith(message), qPrintable(f.texts().constFirst()));
    QCOMPARE(f.notifications.shown().constFirst().kind, ui::NotificationKind::Error);
    // Neither model nor backup changes: the rules equal the snapshot, the classifier got no import
    // call and no backup was passed.
    QCOMPARE(categorization::getRulesModel().exportModel(f.clock), before);
    QVERIFY(f.classifierImports.isEmpty());
    QVERIFY(f.backups.isEmpty());
}

void TestDashboardMenu::classifierThatRefusesKeepsTheRules()
{
    ActionsFixture f;
    categorization::getRulesModel().train(ledger());
    const auto before = categorization::getRulesModel().exportModel(f.clock);
    // The classifier's refusal fails the whole import, even though the rules record in the file is
    // sound.
    f.classifierImportResult = core::Status::failure(u"the AI model is not available"_s);
    f.openPathAnswer = f.writeFile(u"rules.json"_s, version2File(true));
    f.actions->importRules();
    QCOMPARE(f.texts(), QStringList{u"Failed to import rules: the AI model is not available"_s});
    // The import failed, so nothing of it is loaded and no backup is written.
    QCOMPARE(categorization::getRulesModel().exportModel(f.clock), before);
    QVERIFY(f.backups.isEmpty());

    // No file chosen: nothing happens; a file that cannot be read says so.
    ActionsFixture g;
    // The first call, with no path answered, adds no notification; the second, naming a file never
    // written, adds the single failure counted below.
    g.actions->importRules();
    g.openPathAnswer = g.dir.filePath(u"gone.json"_s);
    g.actions->importRules();
    QCOMPARE(g.texts().size(), 1);
    QVERIFY(g.texts().constFirst().startsWith(u"Failed to import rules: "_s));
    // The fixture cleared the shared rules model and neither call loaded one.
    QVERIFY(!categorization::getRulesModel().isTrained());
}

void TestDashboardMenu::rulesFileCarriesTheSharedClassifier()
{
    namespace embedding = categorization::embedding;
    PageFixture f;
    // Never loaded here: importing and exporting centroids needs no model.
    embedding::EmbeddingService service(nullptr, [] { return embedding::EncodeBatch{}; });
    embedding::EmbeddingServiceScope scope(service);
    // Clears the process-wide classifier so no centroids from an earlier test remain.
    embedding::discardEmbeddingClassifier();
    QTRY_VERIFY(f.ready());
    const QString in = f.dir.filePath(u"in.json"_s);
    const QString out = f.dir.filePath(u"out.json"_s);
    Json file = Json::parse(version2File(false).toStdString());
    file["embeddingModel"] =
        Json::parse(R"({"centroids": {"Coffee": [], "Fuel": []}, "trainedAt": "2024-05-01T10:00:00.000Z",
                                            "trainedOnCount": 3, "version": "1.0"})");
    // Coffee and Fuel become unit vectors on axes 0 and 1, each 384 numbers long.
    for (int i = 0; i < 384; ++i) {
        file["embeddingModel"]["centroids"]["Coffee"].push_back(i == 0 ? 1.0 : 0.0);
        file["embeddingModel"]["centroids"]["Fuel"].push_back(i == 1 ? 1.0 : 0.0);
    }
    {
        QFile write(in);
        write.open(QIODevice::WriteOnly);
        write.write(QByteArray::fromStdString(file.dump()));
    }
    ui::FileDialogs dialogs;
    dialogs.openPath = [&](const QString&) { return in; };
    dialogs.savePath = [&](const QString&, const QString&) { return out; };
    ui::Dashboard::setFileDialogs(dialogs);
    // Leaving and returning rebuilds the Dashboard, which then takes the dialogs set above.
    f.app->navigation().navigate(u"/analytics"_s);
    f.app->navigation().navigate(u"/dashboard"_s);
    QTRY_VERIFY(f.ready());

    f.page()->runMenuEntry(DashboardMenu::Entry::ImportRules);
    QVERIFY(f.notified(u"Keyword rules imported · AI model weights restored"_s));
    // The shared classifier now holds the two imported categories, in file order.
    QCOMPARE(embedding::getEmbeddingClassifier().getCategories(), (QStringList{u"Coffee"_s, u"Fuel"_s}));

    f.page()->runMenuEntry(DashboardMenu::Entry::ExportRules);
    QVERIFY(f.notified(u"Exported keyword rules + AI model weights"_s));
    const Json written = Json::parse(readAll(out).toStdString());
    // Export keeps Coffee first, the order the file was imported in.
    QVERIFY(written["embeddingModel"]["centroids"].begin().key() == "Coffee");
    QCOMPARE(written["embeddingModel"]["centroids"]["Fuel"].size(), size_t(384));

    // Reset All Data forgets the classifier too.
    f.page()->runMenuEntry(DashboardMenu::Entry::ResetAllData);
    // Confirms through the reset dialog's button, found by object name.
    f.page()->findChild<QPushButton*>(u"confirmReset"_s)->click();
    QTRY_COMPARE(f.app->navigation().location(), u"/"_s);
    QVERIFY(!embedding::getEmbeddingClassifier().isTrained());
    f.app->store().waitForWrites();
    // The App goes before the scope and service, and the classifier is cleared for the next test.
    f.app.reset();
    embedding::discardEmbeddingClassifier();
}

// The program's own classifier, and a file whose rules record is sound but whose classifier part is
// damaged: both models stay as they were.
void TestDashboardMenu::damagedClassifierPartChangesNeitherModel()
{
    namespace embedding = categorization::embedding;
    PageFixture f;
    embedding::EmbeddingService service(nullptr, [] { return embedding::EncodeBatch{}; });
    embedding::EmbeddingServiceScope scope(service);
    embedding::discardEmbeddingClassifier();
    QTRY_VERIFY(f.ready());
    const QString good = f.dir.filePath(u"good.json"_s);
    const QString damaged = f.dir.filePath(u"damaged.json"_s);
    {
        QFile write(good);
        QVERIFY(write.open(QIODevice::WriteOnly));
        // The good file carries Coffee and Fuel centroids of full length.
        write.write(version2FileWith(classifierRecord(Json{{"Coffee", centroid({1})}, {"Fuel", centroid({0, 1})}})));
    }
    {
        // Another rules record, and a classifier part with one centroid cut short.
        Json file = Json::parse(version2File(false).toStdString());
        // The damaged file's rules record names only Books, so a partial load would show in the
        // rules snapshot; Music's centroid has two numbers.
        file["naiveBayes"]["categoryWordCounts"] = Json{{"Books", Json{{"novel", 4}}}};
        file["naiveBayes"]["categoryCounts"] = Json{{"Books", 4}};
        file["naiveBayes"]["vocabulary"] = Json{"novel"};
        file["naiveBayes"]["totalDocuments"] = 4;
        file["embeddingModel"] = classifierRecord(Json{{"Books", centroid({1})}, {"Music", Json{0.5, 0.5}}});
        QFile write(damaged);
        QVERIFY(write.open(QIODevice::WriteOnly));
        write.write(QByteArray::fromStdString(file.dump(2)));
    }
    // The open dialog answers with whatever chosen holds at call time, so one page imports both
    // files in turn.
    QString chosen = good;
    ui::FileDialogs dialogs;
    dialogs.openPath = [&](const QString&) { return chosen; };
    ui::Dashboard::setFileDialogs(dialogs);
    f.app->navigation().navigate(u"/analytics"_s);
    f.app->navigation().navigate(u"/dashboard"_s);
    QTRY_VERIFY(f.ready());

    f.page()->runMenuEntry(DashboardMenu::Entry::ImportRules);
    QVERIFY(f.notified(u"Keyword rules imported · AI model weights restored"_s));
    // Any fixed clock serves, as long as both exports use the same one.
    const core::FixedClock clock(0);
    const auto rulesBefore = categorization::getRulesModel().exportModel(clock);
    // Coffee and Fuel, from the good file.
    QCOMPARE(rulesBefore.categoryCounts.size(), size_t(2));
    const auto classifierBefore = embedding::getEmbeddingClassifier().exportData();
    QVERIFY(classifierBefore);

    chosen = damaged;
    f.page()->runMenuEntry(DashboardMenu::Entry::ImportRules);
    QVERIFY(f.notified(u"Failed to import rules: the centroid of \"Music\" is not a list of 384 numbers"_s));
    QCOMPARE(categorization::getRulesModel().exportModel(clock), rulesBefore);
    QCOMPARE(embedding::getEmbeddingClassifier().exportData(), classifierBefore);
    f.app->store().waitForWrites();
    f.app.reset();
    embedding::discardEmbeddingClassifier();
}

void TestDashboardMenu::retrainFromTheMenu_data()
{
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("outcome");
    // Five, the ledger's number of lines.
    QTest::newRow("the model loads") << true << u"AI model trained on 5 transactions"_s;
    QTest::newRow("no model to load")
        << false << u"Failed to train AI model. Check your connection for the first-time model download."_s;
}

// The run belongs to the interface: it goes on while the user is on another page, and the
// Dashboard they come back to shows it running, then its outcome and the model's state.
void TestDashboardMenu::retrainFromTheMenu()
{
    QFETCH(bool, loads);
    QFETCH(QString, outcome);
    namespace embedding = categorization::embedding;
    QSemaphore loadMayFinish;
    embedding::EmbeddingService service(nullptr, [&loadMayFinish, loads]() -> embedding::EncodeBatch {
        // Waits up to 20 seconds for the test to release the semaphore, then throws if none came
        // or if this row's model should not load; otherwise returns an encoder.
        if (!loadMayFinish.tryAcquire(1, 20000) || !loads) {
            throw std::runtime_error("no model here");
        }
        return [](const QStringList& texts) {
            std::vector<embedding::Vector> out;
            for (const QString& text : texts) {
                embedding::Vector v(384, 0.0F);
                // Each text maps to a one-hot vector at its hash modulo 384, so equal descriptions
                // get equal vectors.
                v[qHash(text) % 384] = 1.0F;
                out.push_back(std::move(v));
            }
            return out;
        };
    });
    embedding::EmbeddingServiceScope scope(service);
    embedding::discardEmbeddingClassifier();
    PageFixture f;
    QTRY_VERIFY(f.ready());
    // Looked up anew on each call, because navigating rebuilds the page and its menu.
    const auto entry = [&f] { return f.page()->advancedMenu()->action(DashboardMenu::Entry::RetrainModel); };
    const auto dotShown = [&] {
        auto* row = qobject_cast<QWidgetAction*>(entry())->defaultWidget();
        // The entry's dot label shows only after a successful run, as the check against loads
        // below shows.
        return !row->findChild<QLabel*>(u"menuEntryDot"_s)->isHidden();
    };
    const auto runButton = [&f] { return f.page()->findChild<QPushButton*>(u"runAutoCategorize"_s); };
    QVERIFY(entry()->isEnabled());
    QCOMPARE(entry()->text(), u"Retrain AI Model"_s);
    QVERIFY(!dotShown());

    // The run starts but cannot finish yet: the encoder factory is waiting on the semaphore.
    f.page()->runMenuEntry(DashboardMenu::Entry::RetrainModel);
    QVERIFY(f.notified(u"Loading AI model…"_s));
    QCOMPARE(entry()->text(), u"Training…"_s);
    QVERIFY(!entry()->isEnabled());
    // The auto-categorize button is disabled for the length of the run too.
    QVERIFY(!runButton()->isEnabled());

    f.app->navigation().navigate(u"/analytics"_s);
    f.app->navigation().navigate(u"/dashboard"_s);
    // The rebuilt page shows the run still going, with the entry disabled.
    QTRY_VERIFY(f.ready());
    QCOMPARE(entry()->text(), u"Training…"_s);
    QVERIFY(!entry()->isEnabled());
    // A second start while one runs does nothing.
    f.page()->runMenuEntry(DashboardMenu::Entry::RetrainModel);

    // Lets the factory go on; for the failing row it throws now.
    loadMayFinish.release();
    QTRY_VERIFY(f.notified(outcome));
    QTRY_VERIFY(entry()->isEnabled());
    QCOMPARE(entry()->text(), u"Retrain AI Model"_s);
    QCOMPARE(dotShown(), loads);
    QVERIFY(runButton()->isEnabled());
    QCOMPARE(embedding::getEmbeddingClassifier().isTrained(), loads);
    // One notification carried the whole run.
    const auto& shown = f.app->notifications().shown();
    // Both the loading text and every outcome contain "AI model", so a count of one means the
    // outcome took the loading notification's place.
    QCOMPARE(std::count_if(shown.begin(), shown.end(),
                           [](const ui::Notification& n) { return n.text.contains(u"AI model"_s); }),
             1);
    f.app->store().waitForWrites();
    f.app.reset();
    embedding::discardEmbeddingClassifier();
}

void TestDashboardMenu::resetLeavesNothingBehind()
{
    // Values of every kind the program keeps, with texts of the list in them.
    const QString asideKey = QString::fromLatin1(persistence::kUnreadableKeyPrefix) + u"2024-01-01T00:00:00.000Z"_s;
    const QString themeKey = QString::fromLatin1(ui::kThemeKey);
    // Host mode, with a key of each kind written before the App starts; the aside and import
    // values quote a ledger description.
    PageFixture f(true, {1400, 900}, [&](storage::KeyValueStorage& kv) {
        QVERIFY(kv.write(asideKey, u"[{\"description\":\"Corner Grocer\"}"_s));
        QVERIFY(
            kv.write(QString::fromLatin1(persistence::kImportsKey), u"[{\"fileNames\":[\"Corner Grocer.csv\"]}]"_s));
        QVERIFY(kv.write(QString::fromLatin1(persistence::kCsvLayoutsKey), u"[]"_s));
        QVERIFY(kv.write(themeKey, u"\"dark\""_s));
    });
    const QString backups = QDir(f.dir.path()).filePath(u"backups"_s);
    host::registerHostCommands(*f.channel, host::BackupFileService::inDirectory(f.dir.path()));
    QVERIFY(QDir().mkpath(backups));
    // Four files named like backups, each holding a ledger description, plus one that is not a
    // backup and must survive.
    const QStringList written{u"transactions_2024-01-01_00-00-00.csv"_s, u"rules_2024-01-01_00-00-00.json"_s,
                              u"imports_2024-01-01_00-00-00.json"_s, u"layouts_2024-01-01_00-00-00.json"_s};
    for (const QString& name : written + QStringList{u"my notes.txt"_s}) {
        QFile file(QDir(backups).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Corner Grocer");
    }
    QTRY_VERIFY(f.ready());

    f.page()->runMenuEntry(DashboardMenu::Entry::ResetAllData);
    f.page()->findChild<QPushButton*>(u"confirmReset"_s)->click();
    QTRY_COMPARE(f.app->navigation().location(), u"/"_s);
    f.app->store().waitForWrites();
    // Waits until the backup client has nothing pending, so backup work started by the reset is
    // done before the folder is listed.
    QTRY_COMPARE(persistence::findBackupClient()->pendingBackups(), 0);

    // No backup is left to bring the list back; a file that is not a backup stays.
    const QStringList left = QDir(backups).entryList(QDir::Files);
    QVERIFY2(left == QStringList{u"my notes.txt"_s}, qPrintable(left.join(u", "_s)));
    QCOMPARE(f.kv->read(asideKey).value(), std::nullopt);
    QCOMPARE(f.kv->read(QString::fromLatin1(persistence::kCsvLayoutsKey)).value(), std::nullopt);
    // The theme survives the reset, while the aside key and the layouts are gone.
    QCOMPARE(f.kv->read(themeKey).value(), std::optional<QString>(u"\"dark\""_s));
    // Neither the data file's free pages nor its log hold a text of the list.
    for (const QString& suffix : {u""_s, u"-wal"_s}) {
        QFile file(f.kv->databasePath() + suffix);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains("Corner Grocer"), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains("Thai Orchid"), qPrintable(file.fileName()));
        }
    }
    // The page the reset leads to offers nothing to restore.
    f.app.reset();
}

void TestDashboardMenu::resetCancelledOrConfirmed_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancelled") << false;
    QTest::newRow("confirmed") << true;
}

void TestDashboardMenu::resetCancelledOrConfirmed()
{
    QFETCH(bool, confirm);
    PageFixture f;
    QTRY_VERIFY(f.ready());
    // The shared rules model is trained once the ledger is loaded, so a confirmed reset has
    // something to clear.
    QVERIFY(categorization::getRulesModel().isTrained());
    f.page()->runMenuEntry(DashboardMenu::Entry::ResetAllData);
    // QPointer, because the dialog may be deleted once it closes.
    QPointer<ui::StyledDialog> dialog = f.page()->findChild<ui::StyledDialog*>(u"resetDialog"_s);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), u"Reset all data?"_s);
    QCOMPARE(dialog->descriptionLabel()->text(),
             u"This will permanently delete all transactions, categorization rules, and AI model weights, with the "
             u"import history, the saved column layouts and every backup of them. This cannot be undone."_s);
    // The screenshot is taken only for the cancelled row, with the dialog painted at its place on
    // the page.
    if (const QByteArray shots = qgetenv("TARNWICK_SCREENSHOTS"); !shots.isEmpty() && !confirm) {
        QPixmap page = f.app->grab();
        QPainter painter(&page);
        painter.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - f.app->mapToGlobal(QPoint(0, 0)), dialog->grab());
        painter.end();
        page.save(QString::fromLocal8Bit(shots) + u"/reset.png"_s);
    }
    auto* button = dialog->findChild<QPushButton*>(confirm ? u"confirmReset"_s : u"cancelReset"_s);
    QCOMPARE(button->text(), confirm ? u"Reset Everything"_s : u"Cancel"_s);
    button->click();
    if (confirm) {
        QTRY_COMPARE(f.app->navigation().location(), u"/"_s);
        QVERIFY(f.app->store().transactions().isEmpty());
        QVERIFY(!categorization::getRulesModel().isTrained());
        QVERIFY(f.notified(u"All data and rules cleared"_s));
        f.app->store().waitForWrites();
        // After writes finish, the transactions key is gone from storage.
        QVERIFY(!f.kv->read(QString::fromLatin1(persistence::kTransactionsKey)).value().has_value());
    } else {
        // A dialog that was deleted or hidden both count as closed.
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // Lets queued events run before checking that nothing navigated.
        QTest::qWait(0);
        QCOMPARE(f.app->navigation().location(), u"/dashboard"_s);
        // All five ledger lines and the trained rules remain, and no notification appeared.
        QCOMPARE(f.app->store().transactions().size(), 5);
        QVERIFY(categorization::getRulesModel().isTrained());
        QVERIFY(f.app->notifications().shown().isEmpty());
    }
}

// Builds the application object and runs every private slot, each _data slot feeding the test of
// the same name.
QTEST_MAIN(TestDashboardMenu)
#include "TestDashboardMenu.moc"
