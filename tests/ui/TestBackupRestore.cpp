/*
 * Drives the application end to end through its backup and restore paths. A Machine bundles a
 * key-value storage directory, a host data directory with a backups folder, a fixed clock and a
 * host channel. It can start the App on them again and again, lose or overwrite the storage
 * between starts, and plant backup files with chosen ages. The tests check when the restore offer
 * appears and what it lists, and what restoring, retrying or skipping does to transactions, rules,
 * saved layouts and import history. They also check the storage banners and the quit prompt when
 * the failing VFS makes the data file refuse writes. settle() lets a test wait out every pending
 * offer step before it asserts that no dialog was shown.
 */
#include "categorization/NaiveBayesCategorizer.h"
#include "core/TransactionJson.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "persistence/BackupClient.h"
#include "persistence/BackupCsv.h"
#include "persistence/ImportHistory.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "storage/FailingVfs.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/BackupRestoreDialog.h"
#include "ui/components/StyledDialog.h"
#include "ui/shell/App.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using core::Transaction;
using core::TransactionList;
using ui::App;
using ui::BackupRestoreDialog;

namespace {
// Decodes the literal as UTF-8, so expected texts such as "Café Éclair" compare equal to what the
// App stores and shows.
QString str(const char* text)
{
    return QString::fromUtf8(text);
}

constexpr qint64 kNow = 1738346645123; // 2025-01-31T18:04:05.123Z
// The storage key holding the store's serialized transaction list; tests read or write it directly
// to see or seed what a session persisted.
const QString kKey = QString::fromLatin1(persistence::kTransactionsKey);

// Builds three fixed lines that serve both as stored data and as backup content; their ids id-0 to
// id-2 let tests target one line and compare restored identifiers.
TransactionList statementLines()
{
    TransactionList list;
    const char* descriptions[] = {"Corner Deli, Main St", "Say \"cheese\" Photo", "Metro Card"};
    for (int i = 0; i < 3; ++i) {
        Transaction t;
        // Dates step one day (86400000 ms) apart, and amounts are -12.5, -25 and -37.5 for i = 0,
        // 1, 2. Only the third line gets Transport. The first description holds a comma and the
        // second embedded quotes, so a backup CSV round trip must quote and escape both.
        t.setId(QStringLiteral("id-%1").arg(i))
            .setDate(1705294800000 + i * 86400000LL)
            .setDescription(str(descriptions[i]))
            .setCategory(i == 2 ? str("Transport") : str("Food"))
            .setAmount(-12.5 * (i + 1))
            .setAccount(str("Checking"))
            .setAccountNumber(str("1234"))
            .setInstitution(str("Chase"))
            .setMonth(str("2024-01"))
            .setWeek(str("3"))
            .setTransactionId(QStringLiteral("TX-%1").arg(i))
            .setAccountDescription(str("card purchase"))
            .setDateAdded(1720110645000);
        list.append(t);
    }
    return list;
}

// Header key the single saved layout is stored under; savedLayouts() and the restore checks
// compare whole entries keyed by it.
const QString kLayoutHeader = str("buchungstag\x1f"
                                  "betrag");

// One layout (semicolon delimiter, date in column 0, amount in column 1, decimal comma); the list
// has exactly this entry, so a restore of it reports "Restored 1 saved column layout".
persistence::SavedCsvLayoutList savedLayouts()
{
    import::CsvLayout layout;
    layout.delimiter = u';';
    layout.dateColumn = 0;
    layout.amountColumn = 1;
    layout.decimalComma = true;
    return {{kLayoutHeader, layout}};
}

QByteArray layoutsText()
{
    // Uses the persistence layer's own serializer, so a layouts backup planted by hand parses the
    // same way as one the App wrote.
    return QByteArray::fromStdString(persistence::serializeCsvLayouts(savedLayouts()));
}

QByteArray rulesText()
{
    // TARNWICK_TEST_DATA_DIR is pasted in by the preprocessor; if the file cannot be opened the
    // function returns an empty array, and that would be planted as an empty rules backup.
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/categorization/rules-export.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The storage, the host's data directory and a clock of one machine; the interface can be started
// on it again and again.
class Machine
{
public:
    // The clock starts at kNow, so backup names derived from it are predictable; host commands are
    // registered before the storage opens and serve backups from dataDir.
    Machine()
        : clock(kNow)
    {
        host::registerHostCommands(channel, host::BackupFileService::inDirectory(dataDir.path()));
        openStorage();
    }

    // Replaces any current storage object; callers reset the old one first whenever the files must
    // be closed before the directory or database file is touched.
    void openStorage() { kv = std::make_unique<storage::KeyValueStorage>(storageDir.path()); }
    // What a user who lost the interface's storage sees: the database is gone, the backups are not.
    void loseStorage()
    {
        // The storage is released before its directory is deleted, so no open handle survives. An
        // empty directory is then recreated and opened, leaving a fresh database while dataDir and
        // its backups stay.
        kv.reset();
        QDir(storageDir.path()).removeRecursively();
        QDir().mkpath(storageDir.path());
        openStorage();
    }

    // With withHost false the App gets a null channel and so has no host to list backups through;
    // the "without the host" row expects no offer even with every backup present.
    std::unique_ptr<App> start(bool withHost = true)
    {
        // Each call builds a new App on the same storage, channel and clock, which is how the
        // tests model quitting and starting again.
        auto app = std::make_unique<App>(ui::AppEnvironment(*kv, withHost ? &channel : nullptr, clock), str("/"));
        app->resize(1200, 800);
        app->show();
        app->start();
        return app;
    }

    // Backup folder under the host data directory; put() and files() both work on it.
    QString backups() const { return dataDir.path() + str("/backups"); }
    // age is in seconds before now; the default of 100 makes planted files older than anything the
    // App writes during the test.
    void put(const QString& name, const QByteArray& content, int age = 100)
    {
        QDir().mkpath(backups());
        QFile f(backups() + u'/' + name);
        // QVERIFY returns from this void function on failure, so the file would be neither written
        // nor aged.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The modification time is set only after close(), since writing would move it to the
        // present again.
        std::filesystem::last_write_time(QString(backups() + u'/' + name).toStdString(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    QStringList files() const
    {
        // Sorted so expected lists are independent of directory order; with kind-then-timestamp
        // names, files of a kind group together, oldest first.
        QStringList names = QDir(backups()).entryList(QDir::Files);
        names.sort();
        return names;
    }

    QTemporaryDir storageDir;
    QTemporaryDir dataDir;
    core::FixedClock clock;
    host::HostChannel channel;
    std::unique_ptr<storage::KeyValueStorage> kv;
};

BackupRestoreDialog* dialogOf(App& app)
{
    // Returns null once the dialog has been deleted; tests treat null or hidden as closed.
    return app.findChild<BackupRestoreDialog*>(str("backupRestoreDialog"));
}

// Waits until the store has loaded and saved once, and the restore offer has made up its mind.
void settle(App& app, host::HostChannel& channel)
{
    // Each step waits for something the offer or the first save may still be doing, so later
    // checks that nothing was offered are not made too early.
    QTRY_VERIFY(app.store().isLoaded());
    app.store().waitForWrites();
    QTRY_VERIFY(!app.findChild<QObject*>(str("restoreOfferCheck")));
    // The offer asks the host in two rounds (list, then load); the host answers in order, so two
    // round trips behind them mean every answer has been handled.
    for (int round = 0; round < 2; ++round) {
        // The command's result is ignored; only the moment its finished signal fires matters.
        host::HostReply* reply = channel.call(str("migrate_legacy_backups"));
        bool answered = false;
        // The reply is the connection's context, so the lambda goes with it; answered lives on the
        // stack until QTRY_VERIFY has seen it set.
        QObject::connect(reply, &host::HostReply::finished, reply, [&answered] { answered = true; });
        QTRY_VERIFY(answered);
    }
}

QStringList shownTexts(App& app)
{
    QStringList texts;
    // Texts are collected in the order shown, so tests can compare the order of success and
    // failure messages.
    for (const ui::Notification& n : app.notifications().shown()) {
        texts << n.text;
    }
    return texts;
}

QPushButton* button(QWidget* dialog, const char* name)
{
    // Looks the button up by object name; a missing button yields null, and the mouseClick that
    // follows would have no widget.
    return dialog->findChild<QPushButton*>(str(name));
}
} // namespace

class TestBackupRestore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void offersWhatWasFound_data();
    void offersWhatWasFound();
    void restoresEverythingAfterLostStorage();
    void restoresTheChangeMadeJustBeforeQuitting();
    void importHistoryComesBackWithTheLines();
    void restoreWaitsForTheStoredList();
    void skipChangesNothing();
    void failedRestoreKeepsTheDialogOpen_data();
    void failedRestoreKeepsTheDialogOpen();
    void retryRestoresOnlyWhatFailed();
    void restoresIntoAFreshFileAfterDamage();
    void bannerShowsWhileNothingIsSaved_data();
    void bannerShowsWhileNothingIsSaved();
    void closingAsksWhileChangesAreNotStored_data();
    void closingAsksWhileChangesAreNotStored();
    void screenshot();
};

void TestBackupRestore::initTestCase()
{
    // Runs once for the whole test case: the style is applied once and the failing VFS is
    // installed, so later tests only flip failingvfs::failure().
    ui::applyAppStyle(*qApp);
    failingvfs::install();
}

void TestBackupRestore::init()
{
    // The rules model is global (getRulesModel), so it is discarded before every test, and the
    // failure switch is cleared, so neither a trained model nor a failure mode carries over from
    // the previous test.
    categorization::discardRulesModel();
    failingvfs::failure() = failingvfs::Failure::None;
}

void TestBackupRestore::offersWhatWasFound_data()
{
    // Each row says which backups are planted, whether the storage already holds lines, and
    // whether the offer should appear.
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<bool>("storedData");
    QTest::addColumn<bool>("transactions");
    QTest::addColumn<bool>("emptyTransactions");
    QTest::addColumn<bool>("rules");
    QTest::addColumn<bool>("layouts");
    QTest::addColumn<bool>("offered");
    QTest::newRow("both kinds") << true << false << true << false << true << false << true;
    QTest::newRow("transactions only") << true << false << true << false << false << false << true;
    // An empty transactions file beside a rules backup still brings the offer, but with
    // transactions false the test expects no transactions box, so the empty file is not listed.
    QTest::newRow("empty transactions backup and rules") << true << false << false << true << true << false << true;
    QTest::newRow("every kind") << true << false << true << false << true << true << true;
    QTest::newRow("layouts only") << true << false << false << false << false << true << true;
    // Lines already in the storage suppress the offer even when every kind of backup exists.
    QTest::newRow("stored data") << true << true << true << false << true << true << false;
    QTest::newRow("no backups") << true << false << false << false << false << false << false;
    QTest::newRow("without the host") << false << false << true << false << true << true << false;
}

void TestBackupRestore::offersWhatWasFound()
{
    QFETCH(bool, withHost);
    QFETCH(bool, storedData);
    QFETCH(bool, transactions);
    QFETCH(bool, emptyTransactions);
    QFETCH(bool, rules);
    QFETCH(bool, layouts);
    QFETCH(bool, offered);
    Machine m;
    if (storedData) {
        // Seeds the storage as an earlier session would have left it, before the App starts.
        QVERIFY(m.kv->writeUtf8(kKey, core::serializeTransactions(statementLines())));
    }
    if (transactions) {
        m.put(str("transactions_2025-01-01_00-00-00.csv"), persistence::toBackupCsv(statementLines()).toUtf8());
    }
    if (emptyTransactions) {
        m.put(str("transactions_2025-01-02_00-00-00.csv"), "");
    }
    if (rules) {
        m.put(str("rules_2025-01-01_00-00-00.json"), rulesText());
    }
    if (layouts) {
        m.put(str("layouts_2025-01-01_00-00-00.json"), layoutsText());
    }
    auto app = m.start(withHost);
    // Without an expected offer the App is settled first; checking at once would pass even if a
    // dialog were about to appear.
    if (!offered) {
        settle(*app, m.channel);
        QVERIFY(!dialogOf(*app));
        return;
    }
    // The offer appears only after the host has answered, so the test polls for it.
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    BackupRestoreDialog* dialog = dialogOf(*app);
    QCOMPARE(dialog->windowTitle(), str("Backups Found"));
    QCOMPARE(dialog->findChild<QLabel*>(str("backupTitle"))->text(), str("Backups Found"));
    QCOMPARE(dialog->findChild<QLabel*>(str("backupDescription"))->text(),
             str("Previous backups were found in your backup directory. Would you like to restore them?"));
    QCOMPARE(dialog->findChild<QWidget*>(str("transactionsBackupBox")) != nullptr, transactions);
    QCOMPARE(dialog->findChild<QWidget*>(str("rulesBackupBox")) != nullptr, rules);
    QCOMPARE(dialog->findChild<QWidget*>(str("layoutsBackupBox")) != nullptr, layouts);
    QVERIFY(!dialog->findChild<QWidget*>(str("importsBackupBox"))); // no import history backup here
    if (transactions) {
        auto* box = dialog->findChild<QWidget*>(str("transactionsBackupBox"));
        QCOMPARE(box->findChild<QLabel*>(str("heading"))->text(), str("Transaction Data"));
        // Three labels in the transactions box: icon, heading and one line about the backup.
        QVERIFY(box->findChildren<QLabel*>().size() == 3); // icon, heading, line
    }
    if (rules) {
        auto* box = dialog->findChild<QWidget*>(str("rulesBackupBox"));
        QCOMPARE(box->findChild<QLabel*>(str("heading"))->text(), str("Categorization Rules"));
    }
    if (layouts) {
        auto* box = dialog->findChild<QWidget*>(str("layoutsBackupBox"));
        QCOMPARE(box->findChild<QLabel*>(str("heading"))->text(), str("Saved Column Layouts"));
        QStringList lines;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            lines << label->text();
        }
        // On failure, every label text in the box is printed, joined by "|".
        QVERIFY2(lines.contains(str("Most recent layouts backup found")), qPrintable(lines.join(u'|')));
    }
    auto* location = dialog->findChild<QLabel*>(str("backupLocation"));
    // The dialog keeps the full folder path in a "path" property, while the visible text carries a
    // "Backup location: " prefix.
    QCOMPARE(location->property("path").toString(), m.backups());
    QVERIFY(location->text().startsWith(str("Backup location: ")));
    QCOMPARE(button(dialog, "skipButton")->text(), str("Skip"));
    QCOMPARE(button(dialog, "skipButton")->property("variant").toString(), str("outline"));
    QCOMPARE(button(dialog, "restoreButton")->text(), str("Restore Backups"));
}

void TestBackupRestore::restoresEverythingAfterLostStorage()
{
    Machine m;
    // A new user imports statements and quits.
    {
        // First session: no backups exist yet, so nothing is offered. Setting the lines and saving
        // a layout each produce a backup named from the fixed clock.
        auto app = m.start();
        settle(*app, m.channel);
        QVERIFY(!dialogOf(*app));
        app->store().setTransactions(statementLines());
        QVERIFY(app->csvLayouts().save(savedLayouts().first().headerKey, savedLayouts().first().layout));
        // QTRY_COMPARE because backups are written asynchronously through the host channel.
        QTRY_COMPARE(m.files(), QStringList({str("layouts_2025-01-31_18-04-05.json"),
                                             str("transactions_2025-01-31_18-04-05.csv")}));
    }
    // Planted with age 1, so this rules backup is newer than the default-aged ones but older than
    // anything written later in the test.
    m.put(str("rules_2025-01-31_18-04-05.json"), rulesText(), 1);
    // The storage database is deleted; the next start offers the backups.
    m.loseStorage();
    // Advancing 60000 ms makes backups written after the restore one minute newer by name, so they
    // sit beside the earlier files instead of replacing them.
    m.clock.advance(60000);
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    BackupRestoreDialog* dialog = dialogOf(*app);
    QVERIFY(dialog->offer().hasTransactions && dialog->offer().hasRules && dialog->offer().hasLayouts);
    QVERIFY(dialog->findChild<QWidget*>(str("layoutsBackupBox")));
    // The store loads but is empty and no layouts remain, showing the storage really was lost
    // before the restore.
    QTRY_VERIFY(app->store().isLoaded());
    QVERIFY(app->store().transactions().isEmpty());
    QVERIFY(app->csvLayouts().layouts().isEmpty());

    QTest::mouseClick(button(dialog, "restoreButton"), Qt::LeftButton);
    // While it runs both buttons are off.
    if (dialog->isRestoring()) {
        QCOMPARE(button(dialog, "restoreButton")->text(), str("Restoring..."));
        QVERIFY(!button(dialog, "restoreButton")->isEnabled());
        QVERIFY(!button(dialog, "skipButton")->isEnabled());
    }
    // Closed means either deleted or hidden.
    QTRY_VERIFY(!dialogOf(*app) || !dialogOf(*app)->isVisible());
    // Messages arrive in a fixed order: transactions, rules, layouts.
    QCOMPARE(shownTexts(*app), QStringList({str("Restored 3 transactions"), str("Restored categorization rules"),
                                            str("Restored 1 saved column layout")}));

    // Every line as it was, its quotes and its id too.
    QCOMPARE(app->store().transactions(), statementLines());
    QCOMPARE(app->store().transactions()[1].description(), str("Say \"cheese\" Photo"));
    // Restoring the rules backup trains the global model that init() discards before each test.
    QVERIFY(categorization::getRulesModel().isTrained());
    QCOMPARE(app->csvLayouts().layouts(), savedLayouts());

    // The restored list and layouts are stored and backed up again.
    QTRY_COMPARE(m.files(),
                 QStringList({str("layouts_2025-01-31_18-04-05.json"), str("layouts_2025-01-31_18-05-05.json"),
                              str("rules_2025-01-31_18-04-05.json"), str("transactions_2025-01-31_18-04-05.csv"),
                              str("transactions_2025-01-31_18-05-05.csv")}));
    // Polls the raw storage key until the store has persisted the restored list.
    QTRY_VERIFY(m.kv->read(kKey).value().value_or(QString()).contains(str("Metro Card")));
    // A new SavedCsvLayouts on the same storage proves the layouts were written to the database,
    // not just held by the running App.
    QCOMPARE(persistence::SavedCsvLayouts(m.kv.get()).layouts(), savedLayouts());
}

void TestBackupRestore::importHistoryComesBackWithTheLines()
{
    Machine m;
    {
        auto app = m.start();
        settle(*app, m.channel);
        // One file entry and three lines read; loadFirstImport stores the lines and an import
        // record together, so both a transactions and an imports backup appear.
        persistence::PendingImport import;
        import.files = {{ str("jan.csv"), 300, str("00ff"), str("CSV"), str("signed amounts") }};
        import.read = 3;
        persistence::loadFirstImport(app->store(), app->imports(), statementLines(), import);
        QTRY_COMPARE(m.files(), QStringList({str("imports_2025-01-31_18-04-05.json"),
                                             str("transactions_2025-01-31_18-04-05.csv")}));
    }
    // A restart keeps the history; losing the storage and restoring brings it back with the lines.
    {
        auto app = m.start();
        settle(*app, m.channel);
        // After a plain restart the history is read back from the storage.
        QTRY_COMPARE(app->imports().records().size(), 1);
    }
    m.loseStorage();
    m.clock.advance(60000);
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    // The offer carries the imports backup text, and the dialog lists it in its own box.
    QVERIFY(!dialogOf(*app)->offer().importsContent.isEmpty());
    auto* importsBox = dialogOf(*app)->findChild<QWidget*>(str("importsBackupBox"));
    QVERIFY(importsBox);
    QCOMPARE(importsBox->findChild<QLabel*>(str("heading"))->text(), str("Import History"));
    QTRY_VERIFY(app->store().isLoaded() && app->imports().isLoaded());
    // Before the restore the history is empty, as the storage is fresh.
    QVERIFY(app->imports().records().isEmpty());
    QTest::mouseClick(button(dialogOf(*app), "restoreButton"), Qt::LeftButton);
    // Polls for all three lines; the history is compared after them.
    QTRY_COMPARE(app->store().transactions().size(), 3);
    QCOMPARE(app->imports().records().size(), 1);
    const analysis::ImportRecord& record = app->imports().records().first();
    QCOMPARE(record.files.first().name, str("jan.csv"));
    QStringList restoredIds;
    for (const Transaction& t : app->store().transactions()) {
        restoredIds << t.id();
    }
    QStringList recordIds;
    for (const auto& line : record.lines) {
        recordIds << line.id;
    }
    // The record's line ids equal the store's ids in the same order, so the history points at the
    // restored lines.
    QCOMPARE(recordIds, restoredIds);
    // Saved again in the fresh storage.
    app->imports().waitForWrites();
    QTRY_VERIFY(
        m.kv->read(QString::fromLatin1(persistence::kImportsKey)).value().value_or(QString()).contains(str("jan.csv")));
}

void TestBackupRestore::restoresTheChangeMadeJustBeforeQuitting()
{
    Machine m;
    {
        auto app = m.start();
        settle(*app, m.channel);
        app->store().setTransactions(statementLines());
        // First backup, named from the clock's starting time.
        QTRY_COMPARE(m.files(), QStringList({str("transactions_2025-01-31_18-04-05.csv")}));
        const std::string first = QString(m.backups() + str("/transactions_2025-01-31_18-04-05.csv")).toStdString();
        // Moves the first backup's time 10 seconds back, so the one written for the change is
        // clearly the newer file.
        std::filesystem::last_write_time(first, std::filesystem::last_write_time(first) - std::chrono::seconds(10));
        // A category is changed and the program closed in the same breath.
        m.clock.advance(60000);
        core::TransactionChanges change;
        change.setCategory(str("Groceries"));
        // The App is destroyed at the end of this block without waiting for writes; the test then
        // expects the change's backup to appear anyway.
        app->store().updateTransaction(str("id-0"), change);
    }
    // The second backup appears after the App is gone.
    QTRY_COMPARE(m.files(), QStringList({str("transactions_2025-01-31_18-04-05.csv"),
                                         str("transactions_2025-01-31_18-05-05.csv")}));

    m.loseStorage();
    m.clock.advance(60000);
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    QTRY_VERIFY(app->store().isLoaded());
    QTest::mouseClick(button(dialogOf(*app), "restoreButton"), Qt::LeftButton);
    QTRY_COMPARE(app->store().transactions().size(), 3);
    QCOMPARE(app->store().transactions()[0].description(), str("Corner Deli, Main St"));
    // The restore used the newer backup: id-0 keeps its description but carries the changed
    // category.
    QCOMPARE(app->store().transactions()[0].category(), str("Groceries"));
}

void TestBackupRestore::restoreWaitsForTheStoredList()
{
    // "Restore Backups" pressed before the store has read the (empty) stored list: the list read
    // must not replace the restored one.
    QTemporaryDir dir;
    // No App here: a store, notifications and the dialog are built by hand, and the store has not
    // loaded yet.
    storage::KeyValueStorage kv(dir.path());
    core::FixedClock clock(kNow);
    persistence::TransactionStore store(kv, clock);
    ui::Notifications notifications;
    persistence::RestoreOffer offer;
    offer.hasTransactions = true;
    offer.transactionsContent = persistence::toBackupCsv(statementLines());
    BackupRestoreDialog dialog(offer, store, notifications, clock);
    dialog.show();
    // restore() is called directly, before store.load(), so the backup is parsed while the store
    // is still unloaded.
    dialog.restore();
    // The backup has been read once the reader's watcher is gone.
    QTRY_VERIFY(dialog.findChildren<QFutureWatcherBase*>().isEmpty());
    // Still restoring after the read, because the restore waits for the store to finish loading.
    QVERIFY(dialog.isRestoring());

    // Loading reads an empty list; the checks below expect the restored three lines to be kept
    // over it.
    store.load();
    QTRY_VERIFY(store.isLoaded());
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(store.transactions().size(), 3);
    QCOMPARE(store.transactions()[2].description(), str("Metro Card"));
    // Exactly one notification: only the transactions part was offered.
    QCOMPARE(notifications.shown().size(), 1);
    QCOMPARE(notifications.shown()[0].text, str("Restored 3 transactions"));
    // After pending writes finish, the raw key holds the restored list.
    store.waitForWrites();
    QTRY_VERIFY(kv.read(kKey).value().value_or(QString()).contains(str("Metro Card")));
}

void TestBackupRestore::skipChangesNothing()
{
    Machine m;
    // Default age 100, so the planted file is the only backup and is older than anything the App
    // could write.
    m.put(str("transactions_2025-01-01_00-00-00.csv"), persistence::toBackupCsv(statementLines()).toUtf8());
    {
        auto app = m.start();
        QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
        QTest::mouseClick(button(dialogOf(*app), "skipButton"), Qt::LeftButton);
        // Skip deletes the dialog rather than just hiding it.
        QTRY_VERIFY(!dialogOf(*app));
        settle(*app, m.channel);
        QVERIFY(app->store().transactions().isEmpty());
        // No lines restored and no message shown.
        QVERIFY(app->notifications().shown().isEmpty());
    }
    // Skipped backups are offered again at the next start; Escape closes the dialog too.
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    QTest::keyClick(dialogOf(*app), Qt::Key_Escape);
    QTRY_VERIFY(!dialogOf(*app));
    // Neither skip nor Escape deleted or added any backup file.
    QCOMPARE(m.files(), QStringList({str("transactions_2025-01-01_00-00-00.csv")}));
}

void TestBackupRestore::failedRestoreKeepsTheDialogOpen_data()
{
    QTest::addColumn<QByteArray>("transactions");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<int>("restoredLines");
    QTest::addColumn<QStringList>("messages");
    // A valid backup of the three lines, used in the second row.
    const QByteArray csv = persistence::toBackupCsv(statementLines()).toUtf8();
    // A header-only CSV fails the whole restore: the only message is the failure, no rules message
    // appears, and 0 lines are restored.
    QTest::newRow("header only") << QByteArray("id,date,description,amount") << rulesText() << 0
                                 << QStringList{
                                        str("Failed to restore backups: CSV file must contain at least a header "
                                            "row and one data row")};
    // Truncated rules JSON: the transactions part still succeeds with 3 lines, then the rules
    // failure is reported.
    QTest::newRow("rules unreadable, transactions kept")
        << csv << QByteArray("{\"categoryCounts\": [") << 3
        << QStringList{str("Restored 3 transactions"), str("Failed to restore backups: Invalid model file format")};
}

void TestBackupRestore::failedRestoreKeepsTheDialogOpen()
{
    QFETCH(QByteArray, transactions);
    QFETCH(QByteArray, rules);
    QFETCH(int, restoredLines);
    QFETCH(QStringList, messages);
    Machine m;
    m.put(str("transactions_2025-01-01_00-00-00.csv"), transactions);
    m.put(str("rules_2025-01-01_00-00-00.json"), rules);
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    // Waits for the store to load before clicking, so the restore is not held back waiting for it.
    QTRY_VERIFY(app->store().isLoaded());
    BackupRestoreDialog* dialog = dialogOf(*app);
    QTest::mouseClick(button(dialog, "restoreButton"), Qt::LeftButton);
    // Messages are compared in the order shown.
    QTRY_COMPARE(shownTexts(*app), messages);
    // After a failure the dialog stays visible with its buttons back to their starting state, so
    // the user can retry or skip.
    QTRY_VERIFY(!dialog->isRestoring());
    QVERIFY(dialog->isVisible());
    QCOMPARE(button(dialog, "restoreButton")->text(), str("Restore Backups"));
    QVERIFY(button(dialog, "restoreButton")->isEnabled());
    QVERIFY(button(dialog, "skipButton")->isEnabled());
    QCOMPARE(app->store().transactions().size(), restoredLines);
}

void TestBackupRestore::retryRestoresOnlyWhatFailed()
{
    Machine m;
    m.put(str("transactions_2025-01-01_00-00-00.csv"), persistence::toBackupCsv(statementLines()).toUtf8());
    m.put(str("rules_2025-01-01_00-00-00.json"), QByteArray("{\"categoryCounts\": ["));
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    QTRY_VERIFY(app->store().isLoaded());
    BackupRestoreDialog* dialog = dialogOf(*app);
    // The rules backup is truncated JSON, so every rules attempt reports this text.
    const QString failed = str("Failed to restore backups: Invalid model file format");

    QTest::mouseClick(button(dialog, "restoreButton"), Qt::LeftButton);
    QTRY_COMPARE(shownTexts(*app), QStringList({str("Restored 3 transactions"), failed}));
    QTRY_VERIFY(!dialog->isRestoring());
    const TransactionList restored = app->store().transactions();
    QCOMPARE(restored.size(), 3);

    // The second press tries the rules again and leaves the restored list, with its identifiers, alone.
    QTest::mouseClick(button(dialog, "restoreButton"), Qt::LeftButton);
    // Waits for a third message, the second rules failure.
    QTRY_COMPARE(shownTexts(*app).size(), 3);
    QTRY_VERIFY(!dialog->isRestoring());
    // No second "Restored 3 transactions": the finished part is not run again.
    QCOMPARE(shownTexts(*app), QStringList({str("Restored 3 transactions"), failed, failed}));
    // The list, identifiers included, is the one from the first press.
    QVERIFY(app->store().transactions() == restored);
    QVERIFY(dialog->isVisible());
}

void TestBackupRestore::restoresIntoAFreshFileAfterDamage()
{
    Machine m;
    {
        auto app = m.start();
        settle(*app, m.channel);
        app->store().setTransactions(statementLines());
        QTRY_COMPARE(m.files(), QStringList({str("transactions_2025-01-31_18-04-05.csv")}));
    }
    // The data file is overwritten with something that is no database.
    m.kv.reset();
    const QString path = m.storageDir.filePath(str("storage.sqlite3"));
    // The text is repeated 300 times, so the whole file is garbage rather than just its start.
    const QByteArray garbage = QByteArray("\x7f garbage where the header should be ").repeated(300);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    m.openStorage();
    m.clock.advance(60000);
    {
        auto app = m.start();
        QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
        // On open, the store moves the unreadable file aside under a name beginning with the
        // original path plus ".damaged-", byte for byte unchanged.
        const QString kept = app->store().storageStatus().keptAsideFile;
        QVERIFY(kept.startsWith(path + str(".damaged-")));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), garbage);
        auto* notice = app->findChild<QWidget*>(str("storageKeptAside"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY(app->findChild<QLabel*>(str("storageKeptAsideText"))->text().contains(QFileInfo(kept).fileName()));
        // Only the kept-aside notice shows; the fresh database can be written, so the not-saving
        // banner stays hidden.
        QVERIFY(!app->findChild<QWidget*>(str("storageNotSaving"))->isVisible());

        QTest::mouseClick(button(dialogOf(*app), "restoreButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialogOf(*app) || !dialogOf(*app)->isVisible());
        QCOMPARE(app->store().transactions().size(), 3);
        // Dismissing the notice hides it at once.
        QTest::mouseClick(app->findChild<QPushButton*>(str("storageKeptAsideDismiss")), Qt::LeftButton);
        QVERIFY(!notice->isVisible());
    }
    // Every restored line is in the fresh file at the next start, and nothing more is said.
    m.kv.reset();
    m.openStorage();
    auto app = m.start();
    settle(*app, m.channel);
    QCOMPARE(app->store().transactions().size(), 3);
    QVERIFY(!dialogOf(*app));
    QVERIFY(!app->findChild<QWidget*>(str("storageBanner"))->isVisible());
}

void TestBackupRestore::bannerShowsWhileNothingIsSaved_data()
{
    // Each row pairs a failure mode with the phrase the banner must name.
    QTest::addColumn<failingvfs::Failure>("failure");
    QTest::addColumn<QString>("problem");
    QTest::newRow("disk full") << failingvfs::Failure::DiskFull << str("the disk is full");
    QTest::newRow("read-only folder") << failingvfs::Failure::ReadOnlyFolder
                                      << str("the data folder or its files cannot be written to");
}

void TestBackupRestore::bannerShowsWhileNothingIsSaved()
{
    QFETCH(failingvfs::Failure, failure);
    QFETCH(QString, problem);
    Machine m;
    {
        auto app = m.start();
        settle(*app, m.channel);
        // First session saves three lines normally, before any failure is switched on.
        app->store().setTransactions(statementLines());
    }
    m.kv.reset();
    // The failure is set before the storage reopens, so the new connection works through the
    // failing VFS.
    failingvfs::failure() = failure;
    m.openStorage();
    {
        auto app = m.start();
        settle(*app, m.channel);
        // Reads still work under the failure; only writes are refused.
        QCOMPARE(app->store().transactions().size(), 3); // the stored lines still read
        QVERIFY(!dialogOf(*app));
        // Said from the start, before any change is lost.
        auto* banner = app->findChild<QWidget*>(str("storageNotSaving"));
        QTRY_VERIFY(banner && banner->isVisible());
        const QString text = app->findChild<QLabel*>(str("storageNotSavingText"))->text();
        QVERIFY2(text.startsWith(str("Nothing is being saved: ") + problem), qPrintable(text));
        const QStringList backupsBefore = m.files();
        TransactionList more = app->store().transactions();
        Transaction extra = statementLines().first();
        extra.setId(str("extra")).setDescription(str("Café Éclair"));
        more.append(extra);
        m.clock.advance(5000); // a backup name of its own
        app->store().setTransactions(more);
        std::optional<bool> stored;
        // The callback receives the outcome of the save; ok false means the data file refused the
        // change.
        app->store().whenSaved(app.get(), [&stored](bool ok, const QString&) { stored = ok; });
        QTRY_VERIFY(stored.has_value());
        QVERIFY(!*stored);
        QVERIFY(!app->store().storageStatus().saving);
        QVERIFY(banner->isVisible());
        // The data file refused the change; a backup holds it.
        QTRY_COMPARE(persistence::findBackupClient()->pendingBackups(), 0);
        settle(*app, m.channel);
        QStringList added = m.files();
        for (const QString& name : backupsBefore) {
            added.removeAll(name);
        }
        // Exactly one new backup, and it holds the added line.
        QCOMPARE(added.size(), 1);
        QFile backup(m.backups() + u'/' + added.first());
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(backup.readAll()).contains(str("Café Éclair")));
        QVERIFY(app->findChild<QPushButton*>(str("storageOpenFolder"))->isVisible());
        // Retrying while the failure is still on leaves the banner up.
        QTest::mouseClick(app->findChild<QPushButton*>(str("storageRetry")), Qt::LeftButton);
        app->store().waitForWrites();
        QTRY_VERIFY(!app->store().storageStatus().saving);
        QVERIFY(banner->isVisible());

        // With the failure cleared, a retry succeeds and both banners hide.
        failingvfs::failure() = failingvfs::Failure::None;
        QTest::mouseClick(app->findChild<QPushButton*>(str("storageRetry")), Qt::LeftButton);
        QTRY_VERIFY(!banner->isVisible());
        QVERIFY(!app->findChild<QWidget*>(str("storageBanner"))->isVisible());
    }
    m.kv.reset();
    m.openStorage();
    auto app = m.start();
    settle(*app, m.channel);
    // The next start reads four lines, written by the successful retry.
    QCOMPARE(app->store().transactions().size(), 4);
}

void TestBackupRestore::closingAsksWhileChangesAreNotStored_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("changes stored") << true;
    QTest::newRow("changes not stored") << false;
}

void TestBackupRestore::closingAsksWhileChangesAreNotStored()
{
    QFETCH(bool, stored);
    Machine m;
    // In the failing case the storage reopens under DiskFull before the window is built.
    if (!stored) {
        m.kv.reset();
        failingvfs::failure() = failingvfs::Failure::DiskFull;
        m.openStorage();
    }
    // Built as a MainWindow, so closing the window goes through its quit check.
    ui::MainWindow window(*m.kv, &m.channel);
    window.show();
    QTRY_VERIFY(window.app()->store().isLoaded());
    // Nothing changed yet: nothing to lose.
    if (!stored) {
        QTRY_VERIFY(!window.app()->store().storageStatus().saving);
    }
    // Three setTransactions calls (3, 2, then 3 lines) with events processed between the last two;
    // the failing case expects unsavedChanges to reach 3, none when writes succeed.
    TransactionList lines = statementLines();
    window.app()->store().setTransactions(lines);
    lines.removeLast();
    window.app()->store().setTransactions(lines);
    QCoreApplication::processEvents();
    window.app()->store().setTransactions(statementLines());
    window.app()->store().waitForWrites();
    QTRY_COMPARE(window.app()->store().unsavedChanges(), stored ? 0 : 3);

    const auto dialog = [&window] { return window.findChild<ui::StyledDialog*>(str("quitUnsavedDialog")); };
    // With everything stored, close() goes through and no dialog is created.
    window.close();
    if (stored) {
        QVERIFY(!window.isVisible());
        QVERIFY(!dialog());
        return;
    }
    QVERIFY(window.isVisible());
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // The title names the unsaved count, and the description names the problem from the failure
    // mode.
    QCOMPARE(dialog()->windowTitle(), str("Quit without saving 3 changes?"));
    QVERIFY(dialog()->descriptionLabel()->text().contains(str("the disk is full")));
    // Keeping the window open deletes the dialog and leaves the window visible.
    QTest::mouseClick(button(dialog(), "keepWindowOpen"), Qt::LeftButton);
    QTRY_VERIFY(!dialog());
    QVERIFY(window.isVisible());

    window.close();
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    // Choosing to quit without saving closes the window.
    QTest::mouseClick(button(dialog(), "quitWithoutSaving"), Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
}

void TestBackupRestore::screenshot()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        // Writes files only when the directory is set; otherwise the test is skipped.
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    Machine m;
    m.put(str("transactions_2025-01-31_18-04-05.csv"), persistence::toBackupCsv(statementLines()).toUtf8());
    m.put(str("rules_2025-01-31_18-04-05.json"), rulesText());
    m.put(str("layouts_2025-01-31_18-04-05.json"), layoutsText());
    auto app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    // A short wait lets the dialog finish painting before it is grabbed.
    QTest::qWait(50);
    QVERIFY(dialogOf(*app)->grab().save(outDir + str("/backup-restore-dialog.png")));

    QTest::mouseClick(button(dialogOf(*app), "restoreButton"), Qt::LeftButton);
    // Grabbed right after the click, while the restore is still marked as running.
    QVERIFY(dialogOf(*app)->isRestoring());
    QVERIFY(dialogOf(*app)->grab().save(outDir + str("/backup-restore-dialog-restoring.png")));
    QTRY_VERIFY(!dialogOf(*app) || !dialogOf(*app)->isVisible());
    QTest::qWait(100);
    QVERIFY(app->grab().save(outDir + str("/backup-restore-done.png")));
    // The App is destroyed before the storage is reset below.
    app.reset();

    // The storage banner: a damaged file kept aside, and nothing being saved.
    m.kv.reset();
    {
        // The database file is overwritten so the next start keeps it aside and shows the notice.
        QFile file(m.storageDir.filePath(str("storage.sqlite3")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("not a database ").repeated(100));
    }
    m.openStorage();
    app = m.start();
    QTRY_VERIFY(dialogOf(*app) && dialogOf(*app)->isVisible());
    // Dismisses the offer so the banner is not covered.
    dialogOf(*app)->reject();
    // With DiskFull on, the next save fails and brings up the not-saving banner for the last
    // screenshot.
    failingvfs::failure() = failingvfs::Failure::DiskFull;
    app->store().setTransactions(statementLines());
    QTRY_VERIFY(!app->store().storageStatus().saving);
    QTest::qWait(100);
    QVERIFY(app->grab().save(outDir + str("/storage-banner.png")));
    failingvfs::failure() = failingvfs::Failure::None;
}

// QTEST_MAIN builds the application object and runs every private slot in declaration order, the
// _data slots feeding their matching tests.
QTEST_MAIN(TestBackupRestore)
#include "TestBackupRestore.moc"
