/*
 * Tests TransactionStore: loading the stored list, saving on change, backups, staged import lines,
 * lookups by id and by description, and storage that is damaged, unreadable or refuses writes. A
 * Fixture owns the storage and a fixed clock, records every list the backup writer receives, and
 * counts calls to the other hooks; start() creates a store, sets the hooks, loads and settles it.
 * Saves are queued on the event loop and written by a writer, so tests call settle to let them run
 * and report. Failures come from the failing VFS, whose failure() is set per test and reset in
 * cleanup, or from SQLite triggers on the kv table installed through a second connection.
 */
#include "core/Instant.h"
#include "core/TransactionJson.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "storage/FailingVfs.h"
#include "storage/KeyValueStorage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using core::Transaction;
using core::TransactionList;
using failingvfs::Failure;
using persistence::TransactionStore;

namespace {
constexpr qint64 kNow = 1765000000000; // 2025-12-06T05:46:40.000Z
const QString kKey = QString::fromLatin1(persistence::kTransactionsKey);

// Both dates are fixed numbers, so equal arguments give equal transactions; the amount defaults to
// -10 and the category to "Uncategorized".
Transaction line(const QString& id, const QString& description, double amount = -10,
                 const QString& category = QStringLiteral("Uncategorized"))
{
    Transaction t;
    t.setId(id)
        .setDate(1705294800000)
        .setDescription(description)
        .setCategory(category)
        .setAmount(amount)
        .setDateAdded(1705294800000);
    return t;
}

// A Transaction used as a change set: only the category is set, and updateTransaction applies only
// the fields a change set carries.
Transaction categoryChange(const QString& category)
{
    Transaction changes;
    changes.setCategory(category);
    return changes;
}

// Lines "id0", "id1", ... at fifty shops "Shop 0" ... "Shop 49", in turn.
TransactionList shops(int count)
{
    TransactionList list;
    for (int i = 0; i < count; ++i) {
        // For example, shops(60) gives "Shop 3" to both id3 and id53.
        list.append(line(QStringLiteral("id%1").arg(i), QStringLiteral("Shop %1").arg(i % 50)));
    }
    return list;
}

QStringList ids(const TransactionList& list)
{
    QStringList out;
    for (const Transaction& t : list) {
        out << t.id();
    }
    return out;
}

// A store over a fresh storage directory, loaded and settled, recording what reached the backup writer.
class Fixture
{
public:
    explicit Fixture(const QString& dir)
        : storage(dir)
        , clock(kNow)
    {
    }

    std::unique_ptr<TransactionStore> start()
    {
        auto store = std::make_unique<TransactionStore>(storage, clock);
        // Hooks are set before load: the load asks for the rules backup, and resetAllData calls
        // the two reset hooks.
        store->setHooks({.backupWriter = [this](const TransactionList& list) { backups.append(list); },
                         .loadRulesBackup = [this] { ++rulesBackupRequests; },
                         .resetRulesModel = [this] { ++rulesResets; },
                         .resetEmbeddingModel = [this] { ++embeddingResets; }});
        store->load();
        settle(*store);
        return store;
    }

    // Lets queued saves run and their results come back.
    static void settle(TransactionStore& store)
    {
        // Three rounds, because a write's report arrives through the event loop and can queue
        // another save.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            store.waitForWrites();
            QCoreApplication::processEvents();
        }
    }

    // "<absent>" marks a key never written, distinct from any stored JSON text.
    QString stored() { return storage.read(kKey).value().value_or(QStringLiteral("<absent>")); }

    storage::KeyValueStorage storage;
    core::FixedClock clock;
    QList<TransactionList> backups;
    int rulesBackupRequests = 0;
    int rulesResets = 0;
    int embeddingResets = 0;
};
} // namespace

class TestTransactionStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { failingvfs::install(); }
    void cleanup() { failingvfs::failure() = Failure::None; }
    void loadedOnlyListIsNeitherSavedNorBackedUp_data();
    void loadedOnlyListIsNeitherSavedNorBackedUp();
    void editRightAfterLoadingIsSavedAndBackedUp_data();
    void editRightAfterLoadingIsSavedAndBackedUp();
    void loadsAndWritesBackWhatIsStored();
    void keepsUnreadableTextAside_data();
    void keepsUnreadableTextAside();
    void neverReplacesTextItCouldNotKeepAside();
    void updatesByIdAndDescription();
    void sharedLongListIsCopiedAsideAndEditsAreKept();
    void descriptionEditsOfALongListFindEveryMatchingLine();
    void deletesAddsAndReplaces();
    void commitsAndClearsStagedLines();
    void clearAndResetEmptyTheStoredList();
    void coalescesOneActionIntoOneSave();
    void writesNewerListsLast();
    void failedWriteIsStillBackedUp();
    void tellsWhenTheChangesAreStored_data();
    void tellsWhenTheChangesAreStored();
    void savesAndBacksUpTheLastChangeWhenDestroyed_data();
    void savesAndBacksUpTheLastChangeWhenDestroyed();
    void changesBeforeLoadAreNotSaved();
    void accessorNeedsAProvider();
    void keepsOneCopyOfTextItReadsAgain();
    void damagedFileIsKeptAsideAndARestoreLandsInAFreshOne();
    void showsWhyNothingIsSavedAndSavesOnceItCan_data();
    void showsWhyNothingIsSavedAndSavesOnceItCan();
    void writesNothingOverAListItCouldNotRead_data();
    void writesNothingOverAListItCouldNotRead();
};

void TestTransactionStore::loadedOnlyListIsNeitherSavedNorBackedUp_data()
{
    QTest::addColumn<QString>("stored"); // null: nothing stored yet
    QTest::newRow("first start") << QString();
    QTest::newRow("empty list") << QStringLiteral("[]");
    // Lines in exactly the form the store writes, with characters that need care in JSON.
    QTest::newRow("lines in their stored form") << QString::fromStdString(
        core::serializeTransactions({line(QStringLiteral("1"), QStringLiteral("Café & Bar")),
                                     line(QStringLiteral("2"), QStringLiteral("O'Brien's"))}));
    // Padded with spaces, with a numeric date and no category; loading alone must still leave this
    // text as it is.
    QTest::newRow("stored form of another writer")
        << QStringLiteral(R"( [ {"id":"a","date":1705294800000,"description":"X","amount":-1,)"
                          R"("dateAdded":"2024-01-16T00:00:00.000Z"} ] )");
}

void TestTransactionStore::loadedOnlyListIsNeitherSavedNorBackedUp()
{
    QFETCH(QString, stored);
    QTemporaryDir dir;
    Fixture f(dir.path());
    if (!stored.isNull()) {
        QVERIFY(f.storage.write(kKey, stored));
    }
    auto store = std::make_unique<TransactionStore>(f.storage, f.clock);
    QSignalSpy saves(store.get(), &TransactionStore::saveFinished);
    // Only the backup writer and the rules backup request are hooked; the reset hooks stay empty.
    store->setHooks({.backupWriter = [&f](const TransactionList& list) { f.backups.append(list); },
                     .loadRulesBackup = [&f] { ++f.rulesBackupRequests; },
                     .resetRulesModel = {},
                     .resetEmbeddingModel = {}});
    store->load();
    QTRY_VERIFY(store->isLoaded());
    Fixture::settle(*store);
    // Destroying the store, as leaving the program does, writes nothing when nothing changed.
    store.reset(); // leaving the program saves nothing either
    QCOMPARE(saves.size(), 0);
    QVERIFY(f.backups.isEmpty());
    QCOMPARE(f.stored(), stored.isNull() ? QStringLiteral("<absent>") : stored);
    // The load asks for the rules backup exactly once.
    QCOMPARE(f.rulesBackupRequests, 1);
}

void TestTransactionStore::editRightAfterLoadingIsSavedAndBackedUp_data()
{
    QTest::addColumn<bool>("inTheLoadPass"); // the edit comes in the same pass of the event loop as the load
    QTest::newRow("while the load is reported") << true;
    QTest::newRow("after the load settled") << false;
}

void TestTransactionStore::editRightAfterLoadingIsSavedAndBackedUp()
{
    QFETCH(bool, inTheLoadPass);
    QTemporaryDir dir;
    Fixture f(dir.path());
    const TransactionList before{line(QStringLiteral("1"), QStringLiteral("A")),
                                 line(QStringLiteral("2"), QStringLiteral("B"))};
    QVERIFY(f.storage.write(kKey, QString::fromStdString(core::serializeTransactions(before))));
    auto store = std::make_unique<TransactionStore>(f.storage, f.clock);
    store->setHooks({.backupWriter = [&f](const TransactionList& list) { f.backups.append(list); },
                     .loadRulesBackup = {},
                     .resetRulesModel = {},
                     .resetEmbeddingModel = {}});
    const auto edit = [&store] {
        store->updateTransaction(QStringLiteral("2"), categoryChange(QStringLiteral("Dining")));
    };
    if (inTheLoadPass) {
        // Connected to loadedChanged, the edit runs while the load is still being reported.
        connect(store.get(), &TransactionStore::loadedChanged, store.get(), edit);
    }
    store->load();
    QTRY_VERIFY(store->isLoaded());
    if (!inTheLoadPass) {
        Fixture::settle(*store);
        // Settling after the load alone produces no backup.
        QVERIFY(f.backups.isEmpty());
        edit();
    }
    Fixture::settle(*store);
    QCOMPARE(store->transactions()[1].category(), QStringLiteral("Dining"));
    QCOMPARE(f.stored(), QString::fromStdString(core::serializeTransactions(store->transactions())));
    // Either way the edit gives exactly one save and one backup.
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(f.backups[0], store->transactions());
}

void TestTransactionStore::loadsAndWritesBackWhatIsStored()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Line a has a null date and no dateAdded; line b has both dates as ISO texts.
    QVERIFY(f.storage.write(
        kKey, QStringLiteral(R"([{"id":"a","date":null,"description":"X","category":"C","amount":-1.5},)"
                             R"({"id":"b","date":"2024-01-15T05:00:00.000Z","description":"Y","category":"C",)"
                             R"("amount":2,"dateAdded":"2024-01-16T00:00:00.000Z"}])")));
    auto store = f.start();
    QCOMPARE(ids(store->transactions()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A null date reads as 0 and a missing dateAdded takes the clock time; because the list read
    // differs from the text, the store writes it back in its own form and backs it up once.
    QCOMPARE(store->transactions()[0].date(), 0);
    QCOMPARE(store->transactions()[0].dateAdded(), kNow);
    QCOMPARE(f.stored(),
             QStringLiteral(R"([{"id":"a","date":"1970-01-01T00:00:00.000Z","description":"X","category":"C",)"
                            R"("amount":-1.5,"dateAdded":"2025-12-06T05:46:40.000Z"},)"
                            R"({"id":"b","date":"2024-01-15T05:00:00.000Z","description":"Y","category":"C",)"
                            R"("amount":2,"dateAdded":"2024-01-16T00:00:00.000Z"}])"));
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(f.backups[0], store->transactions());
}

void TestTransactionStore::keepsUnreadableTextAside_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("linesKept");
    QTest::newRow("not JSON") << QStringLiteral("{oops") << 0;
    QTest::newRow("not an array") << QStringLiteral(R"({"id":"a"})") << 0;
    QTest::newRow("an element that is no record") << QStringLiteral(R"([{"id":"a","date":null},"stray"])") << 1;
    QTest::newRow("a member with a damaged name")
        << QStringLiteral(R"([{"id":"a","date":null,"dateAdded#x":"2024-01-15T05:00:00.000Z"}])") << 1;
    QTest::newRow("an amount beyond the largest double") << QStringLiteral(R"([{"id":"a","amount":1e309}])") << 1;
}

void TestTransactionStore::keepsUnreadableTextAside()
{
    QFETCH(QString, stored);
    QFETCH(int, linesKept);
    QTemporaryDir dir;
    Fixture f(dir.path());
    QVERIFY(f.storage.write(kKey, stored));
    auto store = f.start();
    QVERIFY(store->isLoaded());
    QCOMPARE(store->transactions().size(), linesKept);
    // The aside key is the prefix followed by the clock time in ISO form.
    const QString asideKey = QString::fromLatin1(persistence::kUnreadableKeyPrefix) + core::formatIsoUtc(kNow);
    QCOMPARE(f.storage.read(asideKey).value(), std::optional<QString>(stored));
    QVERIFY(f.stored() != stored); // the first save has replaced it, after the copy
}

void TestTransactionStore::neverReplacesTextItCouldNotKeepAside()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    QVERIFY(f.storage.write(kKey, QStringLiteral("{oops")));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f.storage.databasePath()).constData(), &db), SQLITE_OK);
    // The trigger refuses any key containing "unreadable", so the unreadable text cannot be copied
    // aside.
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TRIGGER no_aside BEFORE INSERT ON kv WHEN NEW.key LIKE '%unreadable%' "
                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);

    auto store = f.start();
    QVERIFY(store->isLoaded());
    store->addTransaction(line(QStringLiteral("a"), QStringLiteral("X")));
    Fixture::settle(*store);
    // The store keeps the original text: with no copy kept aside it neither overwrites it nor
    // backs anything up.
    QCOMPARE(f.stored(), QStringLiteral("{oops"));
    QVERIFY(f.backups.isEmpty());
    QCOMPARE(store->transactions().size(), 1); // the session goes on in memory
}

// A long list shared with a page gets an array of its own again on a worker; an edit made before
// that copy arrives wins over it, and a copy held elsewhere never sees the store's edits.
void TestTransactionStore::sharedLongListIsCopiedAsideAndEditsAreKept()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Sixty thousand lines, a list long enough for the store to copy it aside on a worker.
    TransactionList list = shops(60000);
    // An id that two lines carry: an edit by id changes both.
    list[40000].setId(QStringLiteral("id9"));
    QVERIFY(f.storage.writeUtf8(kKey, core::serializeTransactions(list)));
    auto store = f.start();
    QCOMPARE(store->transactions().size(), 60000);
    // Waits for the worker pool and delivers what it posts, three times over, so a copy started by
    // a save comes back.
    const auto settleWorkers = [&] {
        for (int i = 0; i < 3; ++i) {
            core::waitForWorkers();
            QCoreApplication::processEvents();
        }
    };

    // A page holds the list and takes each edited one, as the Dashboard does.
    TransactionList page = store->transactions();
    store->updateTransaction(QStringLiteral("id7"), categoryChange(QStringLiteral("Travel")));
    // exchange hands back the page's old copy: it still has "Uncategorized" at 7, so the store's
    // edit never reached a copy held elsewhere.
    const TransactionList before = std::exchange(page, store->transactions());
    QCOMPARE(before.at(7).category(), QStringLiteral("Uncategorized"));
    Fixture::settle(*store);
    settleWorkers();
    // After the worker's copy the store's list shares its array with no one.
    QVERIFY(store->transactions().isDetached());
    QCOMPARE(store->transactions(), page);

    // Edited in place now; the page's copy keeps what it had.
    store->bulkUpdateByDescription(QStringLiteral("shop 3"), categoryChange(QStringLiteral("Dining")));
    QCOMPARE(store->transactions().at(3).category(), QStringLiteral("Dining"));
    QCOMPARE(store->transactions().at(53).category(), QStringLiteral("Dining"));
    QCOMPARE(page.at(3).category(), QStringLiteral("Uncategorized"));
    QCOMPARE(page.at(7).category(), QStringLiteral("Travel"));
    page = store->transactions();

    // The save starts a copy; an edit made before the copy comes back wins over it.
    QCoreApplication::processEvents();
    store->updateTransaction(QStringLiteral("id8"), categoryChange(QStringLiteral("Health")));
    page = store->transactions();
    Fixture::settle(*store);
    settleWorkers();
    QCOMPARE(store->transactions().at(8).category(), QStringLiteral("Health"));
    QCOMPARE(store->transactions().at(3).category(), QStringLiteral("Dining"));
    QCOMPARE(store->transactions(), page);

    // Edits by id find every line with it, also once lines before them have gone.
    QVERIFY(store->transactions().isDetached());
    // id9 is at positions 9 and 40000, and both change.
    store->updateTransaction(QStringLiteral("id9"), categoryChange(QStringLiteral("Books")));
    QCOMPARE(store->transactions().at(9).category(), QStringLiteral("Books"));
    QCOMPARE(store->transactions().at(40000).category(), QStringLiteral("Books"));
    page = store->transactions();
    Fixture::settle(*store);
    settleWorkers();
    // Deleting id2 moves each later line up by one: id9 to position 8, the duplicate to 39999, and
    // id59999 stays last.
    store->deleteTransaction(QStringLiteral("id2"));
    page = store->transactions();
    Fixture::settle(*store);
    settleWorkers();
    store->updateTransaction(QStringLiteral("id9"), categoryChange(QStringLiteral("Music")));
    store->updateTransaction(QStringLiteral("id59999"), categoryChange(QStringLiteral("Music")));
    QCOMPARE(store->transactions().at(8).id(), QStringLiteral("id9"));
    QCOMPARE(store->transactions().at(8).category(), QStringLiteral("Music"));
    QCOMPARE(store->transactions().at(39999).category(), QStringLiteral("Music"));
    QCOMPARE(store->transactions().last().category(), QStringLiteral("Music"));
    // Position 9 now holds id10, which no edit named.
    QCOMPARE(store->transactions().at(9).category(), QStringLiteral("Uncategorized"));
    // An edit that changes an id: the old id finds nothing afterwards, the new one its line.
    Fixture::settle(*store);
    settleWorkers();
    // The change set carries only an id, renaming id10 to "renamed"; the "Lost" edit then finds
    // nothing, and "Found" reaches the renamed line.
    store->updateTransaction(QStringLiteral("id10"), Transaction().setId(QStringLiteral("renamed")));
    store->updateTransaction(QStringLiteral("id10"), categoryChange(QStringLiteral("Lost")));
    store->updateTransaction(QStringLiteral("renamed"), categoryChange(QStringLiteral("Found")));
    QCOMPARE(store->transactions().at(9).id(), QStringLiteral("renamed"));
    QCOMPARE(store->transactions().at(9).category(), QStringLiteral("Found"));
    page = store->transactions();
    Fixture::settle(*store);
    settleWorkers();
    store->updateTransaction(QStringLiteral("renamed"), categoryChange(QStringLiteral("Kept")));
    QCOMPARE(store->transactions().at(9).category(), QStringLiteral("Kept"));
    Fixture::settle(*store);
    // The stored text parses back to the same list the store holds.
    const auto saved = core::parseStoredTransactions(f.stored().toUtf8(), kNow);
    QVERIFY(saved.ok());
    QCOMPARE(saved.value().transactions, store->transactions());
}

void TestTransactionStore::updatesByIdAndDescription()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("Coffee Shop")),
                            line(QStringLiteral("2"), QStringLiteral("COFFEE SHOP")),
                            line(QStringLiteral("3"), QStringLiteral("coffee shop #2")),
                            line(QStringLiteral("4"), QStringLiteral("coffee shop ")),
                            line(QStringLiteral("5"), QStringLiteral("cOfFeE sHoP"))});
    store->bulkUpdateByDescription(QStringLiteral("COFFEE SHOP"), categoryChange(QStringLiteral("Dining")));
    QStringList categories;
    for (const Transaction& t : store->transactions()) {
        categories << t.category();
    }
    QCOMPARE(categories,
             (QStringList{QStringLiteral("Dining"), QStringLiteral("Dining"), QStringLiteral("Uncategorized"),
                          QStringLiteral("Uncategorized"), QStringLiteral("Dining")}));

    // Texts beyond ASCII: the Kelvin sign lowers to "k", and "İ" to two characters.
    store->setTransactions(
        {line(QStringLiteral("k1"), QStringLiteral("\u212AIOSK")), line(QStringLiteral("k2"), QStringLiteral("Kiosk")),
         line(QStringLiteral("k3"), QStringLiteral("Kiosks")), line(QStringLiteral("i1"), QStringLiteral("\u0130zmir")),
         line(QStringLiteral("i2"), QStringLiteral("Izmir")),
         line(QStringLiteral("c1"), QStringLiteral("\u00C7AF\u00C9")),
         line(QStringLiteral("c2"), QStringLiteral("\u00E7af\u00E9 "))});
    // "kiosk" matches the Kelvin-sign "KIOSK" and "Kiosk" but not "Kiosks"; "İZMIR" matches
    // "İzmir" but not "Izmir"; "çafé" matches "ÇAFÉ" but not the text with a trailing space.
    store->bulkUpdateByDescription(QStringLiteral("kiosk"), categoryChange(QStringLiteral("Travel")));
    store->bulkUpdateByDescription(QStringLiteral("\u0130ZMIR"), categoryChange(QStringLiteral("Trips")));
    store->bulkUpdateByDescription(QStringLiteral("\u00E7af\u00E9"), categoryChange(QStringLiteral("Gifts")));
    categories.clear();
    for (const Transaction& t : store->transactions()) {
        categories << t.category();
    }
    QCOMPARE(categories,
             (QStringList{QStringLiteral("Travel"), QStringLiteral("Travel"), QStringLiteral("Uncategorized"),
                          QStringLiteral("Trips"), QStringLiteral("Uncategorized"), QStringLiteral("Gifts"),
                          QStringLiteral("Uncategorized")}));

    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("Coffee Shop")),
                            line(QStringLiteral("2"), QStringLiteral("COFFEE SHOP")),
                            line(QStringLiteral("3"), QStringLiteral("coffee shop #2"))});
    Transaction changes;
    // Institution is set first, then category; line() gave no institution.
    changes.setInstitution(QStringLiteral("Bank")).setCategory(QStringLiteral("Coffee"));
    store->updateTransaction(QStringLiteral("3"), changes);
    const Transaction& updated = store->transactions()[2];
    QCOMPARE(updated.category(), QStringLiteral("Coffee"));
    QCOMPARE(updated.institution(), QStringLiteral("Bank"));
    // The newly set institution is the last member of the updated line.
    QCOMPARE(updated.member(updated.memberCount() - 1).field, std::optional(core::Field::Institution));
    Fixture::settle(*store);

    // An id nobody has changes nothing but still saves.
    const int backupsBefore = f.backups.size();
    const TransactionList before = store->transactions();
    store->updateTransaction(QStringLiteral("nobody"), changes);
    Fixture::settle(*store);
    QCOMPARE(store->transactions(), before);
    QCOMPARE(f.backups.size(), backupsBefore + 1);
}

void TestTransactionStore::descriptionEditsOfALongListFindEveryMatchingLine()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    TransactionList list = shops(60000);
    // The Kelvin sign lower-cases to a plain "k"; "Kiosks" only starts the same.
    list[100].setDescription(QStringLiteral("\u212Aiosk"));
    list[101].setDescription(QStringLiteral("KIOSK"));
    list[50000].setDescription(QStringLiteral("kiosk"));
    list[102].setDescription(QStringLiteral("Kiosks"));
    QVERIFY(f.storage.writeUtf8(kKey, core::serializeTransactions(list)));
    auto store = f.start();
    const auto settleWorkers = [&] {
        Fixture::settle(*store);
        for (int i = 0; i < 3; ++i) {
            core::waitForWorkers();
            QCoreApplication::processEvents();
        }
    };
    const auto categoriesOf = [&store](std::initializer_list<int> positions) {
        QStringList out;
        for (const int at : positions) {
            out << store->transactions().at(at).category();
        }
        return out;
    };
    const auto describe = [&store](const QString& id, const QString& description) {
        Transaction changes;
        changes.setDescription(description);
        store->updateTransaction(id, changes);
    };

    // A page holds the list and takes each edited one, as the Dashboard does; each save has the
    // list copied aside again.
    TransactionList page = store->transactions();
    // Matches positions 100, 101 and 50000, but not the "Kiosks" at 102.
    store->bulkUpdateByDescription(QStringLiteral("kiOSK"), categoryChange(QStringLiteral("Travel")));
    QCOMPARE(categoriesOf({100, 101, 50000, 102}),
             QString::fromLatin1("Travel Travel Travel Uncategorized").split(u' '));
    page = store->transactions();
    settleWorkers();
    store->bulkUpdateByDescription(QStringLiteral("Kiosk"), categoryChange(QStringLiteral("Health")));
    QCOMPARE(categoriesOf({100, 101, 50000, 102}),
             QString::fromLatin1("Health Health Health Uncategorized").split(u' '));

    // A description changed in place is found by its new text at once, and no longer by its old one.
    page = store->transactions();
    // id5 changes from "Shop 5" to "Kiosk", so the next two searches see its new text only.
    describe(QStringLiteral("id5"), QStringLiteral("Kiosk"));
    page = store->transactions();
    store->bulkUpdateByDescription(QStringLiteral("KIOSK"), categoryChange(QStringLiteral("Books")));
    // "shop 5" now finds only positions 55 and 59955, since id5 no longer reads "Shop 5".
    store->bulkUpdateByDescription(QStringLiteral("shop 5"), categoryChange(QStringLiteral("Travel")));
    QCOMPARE(categoriesOf({5, 100, 101, 50000, 55, 59955}),
             QString::fromLatin1("Books Books Books Books Travel Travel").split(u' '));

    // Once the list has been copied aside again, and after a second such change.
    settleWorkers();
    store->bulkUpdateByDescription(QStringLiteral("kiosk"), categoryChange(QStringLiteral("Music")));
    QCOMPARE(categoriesOf({5, 100, 102}), QString::fromLatin1("Music Music Uncategorized").split(u' '));
    describe(QStringLiteral("id6"), QStringLiteral("K\u0131osk")); // a dotless i: not the same text
    describe(QStringLiteral("id7"), QStringLiteral("KIOSK"));
    store->bulkUpdateByDescription(QStringLiteral("Kiosk"), categoryChange(QStringLiteral("Dining")));
    // id6 with a dotless i stays out; id7, now "KIOSK", is found.
    QCOMPARE(categoriesOf({5, 6, 7, 50000}), QString::fromLatin1("Dining Uncategorized Dining Dining").split(u' '));
    settleWorkers();
    const auto saved = core::parseStoredTransactions(f.stored().toUtf8(), kNow);
    QVERIFY(saved.ok());
    QCOMPARE(saved.value().transactions, store->transactions());
}

void TestTransactionStore::deletesAddsAndReplaces()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    // Two lines share id "1"; the delete below removes both.
    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("A")),
                            line(QStringLiteral("2"), QStringLiteral("B")),
                            line(QStringLiteral("1"), QStringLiteral("C"))});
    store->addTransaction(line(QStringLiteral("3"), QStringLiteral("D")));
    store->deleteTransaction(QStringLiteral("1"));
    QCOMPARE(ids(store->transactions()), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    Fixture::settle(*store);

    // A restart reads the same list back.
    store.reset();
    // A second store over the same storage reads the saved list.
    auto again = f.start();
    QCOMPARE(again->transactions(), (TransactionList{line(QStringLiteral("2"), QStringLiteral("B")),
                                                     line(QStringLiteral("3"), QStringLiteral("D"))}));
}

void TestTransactionStore::commitsAndClearsStagedLines()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("A"))});
    Fixture::settle(*store);
    const int backupsBefore = f.backups.size();

    // The second argument is the import notes kept with the staged lines.
    store->setPendingTransactions(
        {line(QStringLiteral("p1"), QStringLiteral("P")), line(QStringLiteral("p2"), QStringLiteral("Q"))},
        {QStringLiteral("note")});
    store->updatePendingTransaction(QStringLiteral("p2"), categoryChange(QStringLiteral("Travel")));
    QCOMPARE(store->pendingImportNotes(), QStringList{QStringLiteral("note")});
    QCOMPARE(store->pendingTransactions()[1].category(), QStringLiteral("Travel"));
    Fixture::settle(*store);
    QCOMPARE(f.backups.size(), backupsBefore); // staged changes are never saved

    // Committing appends the staged lines after the stored ones and clears them and their notes.
    store->commitPendingTransactions();
    QCOMPARE(ids(store->transactions()),
             (QStringList{QStringLiteral("1"), QStringLiteral("p1"), QStringLiteral("p2")}));
    QVERIFY(store->pendingTransactions().isEmpty());
    QVERIFY(store->pendingImportNotes().isEmpty());
    Fixture::settle(*store);
    QCOMPARE(f.backups.size(), backupsBefore + 1);

    store->setPendingTransactions({line(QStringLiteral("p3"), QStringLiteral("R"))}, {QStringLiteral("n")});
    // Clearing drops the staged lines and notes and leaves the committed list alone.
    store->clearPendingTransactions();
    QVERIFY(store->pendingTransactions().isEmpty());
    QVERIFY(store->pendingImportNotes().isEmpty());
    QCOMPARE(store->transactions().size(), 3);
}

void TestTransactionStore::clearAndResetEmptyTheStoredList()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("A"))});
    store->setPendingTransactions({line(QStringLiteral("p"), QStringLiteral("P"))}, {QStringLiteral("note")});
    // Only the committed list is emptied and stored as "[]"; the staged line stays.
    store->clearTransactions();
    Fixture::settle(*store);
    QCOMPARE(f.stored(), QStringLiteral("[]"));
    QCOMPARE(store->pendingTransactions().size(), 1);

    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("A"))});
    // Empties the committed list, staged lines and notes, and calls each reset hook once.
    store->resetAllData();
    QVERIFY(store->transactions().isEmpty());
    QVERIFY(store->pendingTransactions().isEmpty());
    QVERIFY(store->pendingImportNotes().isEmpty());
    QCOMPARE(f.rulesResets, 1);
    QCOMPARE(f.embeddingResets, 1);
    Fixture::settle(*store);
    QCOMPARE(f.stored(), QStringLiteral("[]"));

    store.reset();
    QVERIFY(f.start()->transactions().isEmpty());
}

void TestTransactionStore::coalescesOneActionIntoOneSave()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    // The backup from the load is cleared, so only the changes below are counted.
    f.backups.clear();
    QSignalSpy saves(store.get(), &TransactionStore::saveFinished);
    store->addTransaction(line(QStringLiteral("1"), QStringLiteral("A")));
    store->addTransaction(line(QStringLiteral("2"), QStringLiteral("B")));
    store->updateTransaction(QStringLiteral("1"), categoryChange(QStringLiteral("Food")));
    Fixture::settle(*store);
    // Three changes in one pass of the event loop become one save and one backup of the final
    // list.
    QCOMPARE(saves.size(), 1);
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(f.backups[0], store->transactions());
}

void TestTransactionStore::writesNewerListsLast()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    f.backups.clear();
    // Each pass of the event loop is its own action; the writer may still be busy with an older list.
    for (int i = 0; i < 40; ++i) {
        store->addTransaction(line(QString::number(i), QStringLiteral("Line")));
        QCoreApplication::processEvents();
    }
    Fixture::settle(*store);
    QVERIFY(!f.backups.isEmpty());
    for (qsizetype i = 1; i < f.backups.size(); ++i) {
        // Each backup is longer than the one before it, so no older list was written after a newer
        // one.
        QVERIFY(f.backups[i].size() > f.backups[i - 1].size());
    }
    QCOMPARE(f.backups.last().size(), 40);
    store.reset();
    QCOMPARE(f.start()->transactions().size(), 40);
}

void TestTransactionStore::failedWriteIsStillBackedUp()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    QVERIFY(f.storage.write(kKey, QStringLiteral("[]"))); // a stored list, which the save would update
    auto store = f.start();
    f.backups.clear();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f.storage.databasePath()).constData(), &db), SQLITE_OK);
    // The key already exists, so the save is an UPDATE, which the trigger aborts.
    QCOMPARE(sqlite3_exec(db, "CREATE TRIGGER full BEFORE UPDATE ON kv BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    QSignalSpy saves(store.get(), &TransactionStore::saveFinished);
    store->addTransaction(line(QStringLiteral("1"), QStringLiteral("A")));
    Fixture::settle(*store);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0][0].toBool(), false);
    // One change is not yet stored.
    QCOMPARE(store->unsavedChanges(), 1);
    // The data file refused the list; a backup keeps it, so that it can be restored.
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(ids(f.backups[0]), QStringList{QStringLiteral("1")});
    QCOMPARE(store->transactions().size(), 1);
    QCOMPARE(f.stored(), QStringLiteral("[]"));

    // The next change tries again.
    QCOMPARE(sqlite3_exec(db, "DROP TRIGGER full", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    store->addTransaction(line(QStringLiteral("2"), QStringLiteral("B")));
    Fixture::settle(*store);
    QCOMPARE(f.backups.size(), 2);
    QCOMPARE(f.backups[1].size(), 2);
    QCOMPARE(store->unsavedChanges(), 0);
}

void TestTransactionStore::tellsWhenTheChangesAreStored_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("stored") << true;
    QTest::newRow("refused") << false;
}

void TestTransactionStore::tellsWhenTheChangesAreStored()
{
    QFETCH(bool, writable);
    QTemporaryDir dir;
    Fixture f(dir.path());
    QVERIFY(f.storage.write(kKey, QStringLiteral("[]")));
    auto store = f.start();
    if (!writable) {
        failingvfs::failure() = Failure::DiskFull;
    }
    QObject context;
    QList<bool> answers;
    store->addTransaction(line(QStringLiteral("1"), QStringLiteral("A")));
    // The waiter is answered by the save of the change made before it.
    store->whenSaved(&context, [&answers](bool stored, const QString&) { answers << stored; });
    // A waiter whose context is gone hears nothing.
    auto* gone = new QObject;
    store->whenSaved(gone, [&answers](bool, const QString&) { answers << true << true; });
    delete gone;
    QVERIFY(answers.isEmpty()); // not before the save has been written
    Fixture::settle(*store);
    QCOMPARE(answers, QList<bool>{writable});
    QCOMPARE(store->storageStatus().saving, writable);
    // On failure the change stays counted as unsaved.
    QCOMPARE(store->unsavedChanges(), writable ? 0 : 1);

    // A change made after the waiter was added is not what it waited for: only its own save answers it.
    store->whenSaved(&context, [&answers](bool stored, const QString&) { answers << stored; });
    store->addTransaction(line(QStringLiteral("2"), QStringLiteral("B")));
    Fixture::settle(*store);
    QCOMPARE(answers, (QList<bool>{writable, writable}));
    // With writes refused, both changes remain unsaved.
    QCOMPARE(store->unsavedChanges(), writable ? 0 : 2);
}

void TestTransactionStore::savesAndBacksUpTheLastChangeWhenDestroyed_data()
{
    // How far the save of the last change got before the interface went away.
    QTest::addColumn<int>("stage");
    QTest::newRow("save not yet started") << 0;
    QTest::newRow("save handed to the writer") << 1;
    QTest::newRow("written, not yet reported") << 2;
}

void TestTransactionStore::savesAndBacksUpTheLastChangeWhenDestroyed()
{
    QFETCH(int, stage);
    QTemporaryDir dir;
    Fixture f(dir.path());
    auto store = f.start();
    f.backups.clear();
    store->addTransaction(line(QStringLiteral("1"), QStringLiteral("A")));
    // Stage 1 runs the queued save without its report; stage 2 also waits for the write to finish.
    if (stage >= 1) {
        QCoreApplication::processEvents(); // runs the queued save, not its report
    }
    if (stage >= 2) {
        store->waitForWrites();
    }
    store.reset();
    // Whatever the stage, destroying the store leaves the change stored and backed up once.
    QVERIFY(f.stored().contains(QStringLiteral("\"id\":\"1\"")));
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(ids(f.backups[0]), QStringList{QStringLiteral("1")});
}

void TestTransactionStore::changesBeforeLoadAreNotSaved()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    TransactionStore store(f.storage, f.clock);
    // Before load, a change is kept in memory only and nothing is written.
    store.addTransaction(line(QStringLiteral("1"), QStringLiteral("A")));
    QCoreApplication::processEvents();
    store.waitForWrites();
    QCOMPARE(f.stored(), QStringLiteral("<absent>"));
    QVERIFY(!store.isLoaded());
}

void TestTransactionStore::accessorNeedsAProvider()
{
    // Without a provider, useTransactions throws std::logic_error with this message.
    try {
        persistence::useTransactions();
        QFAIL("expected an error");
    } catch (const std::logic_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("useTransactions must be used within TransactionProvider"));
    }
    QTemporaryDir dir;
    Fixture f(dir.path());
    TransactionStore store(f.storage, f.clock);
    // While the provider lives, useTransactions returns the store it was given.
    persistence::TransactionProvider provider(store);
    QCOMPARE(&persistence::useTransactions(), &store);
}

void TestTransactionStore::keepsOneCopyOfTextItReadsAgain()
{
    // A member the record does not define stays in the list, so every start finds it again; the
    // text it is in is kept aside once, not at every start.
    QTemporaryDir dir;
    Fixture f(dir.path());
    // "dateAdded#x" is not a member the record defines, so every load meets it again.
    QVERIFY(f.storage.write(kKey, QStringLiteral(R"([{"id":"a","date":"1970-01-01T00:00:00.000Z","dateAdded#x":0,)"
                                                 R"("dateAdded":"1970-01-01T00:00:00.000Z"}])")));
    for (int start = 0; start < 3; ++start) {
        // The clock moves a second before each start, so a copy made at each start would land
        // under a new key; one row shows the text was kept aside once.
        f.clock.advance(1000);
        auto store = f.start();
        QCOMPARE(store->transactions().size(), 1);
        QVERIFY(store->storageStatus().saving);
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f.storage.databasePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM kv WHERE key LIKE '%unreadable%'", -1, &stmt, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void TestTransactionStore::damagedFileIsKeptAsideAndARestoreLandsInAFreshOne()
{
    QTemporaryDir dir;
    // Bytes that are not an SQLite database, under the name the storage opens.
    const QByteArray garbage = QByteArray("this is no database, whatever its name says ").repeated(200);
    {
        QFile file(dir.filePath(QStringLiteral("storage.sqlite3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    Fixture f(dir.path());
    auto store = f.start();
    QSignalSpy statusChanges(store.get(), &TransactionStore::storageStatusChanged);
    const persistence::StorageStatus& status = store->storageStatus();
    QVERIFY(status.saving);
    // The damaged file is moved aside under a name that starts with "storage.sqlite3.damaged-",
    // and a fresh file is used.
    QVERIFY(status.keptAsideFile.startsWith(dir.filePath(QStringLiteral("storage.sqlite3.damaged-"))));
    QFile kept(status.keptAsideFile);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    QVERIFY(persistence::keptAsideMessage(status).contains(QFileInfo(status.keptAsideFile).fileName()));
    QVERIFY(store->transactions().isEmpty());

    // The restore offer replaces the list as it always does; it lands in the fresh file.
    store->setTransactions({line(QStringLiteral("1"), QStringLiteral("Café & Bar")),
                            line(QStringLiteral("2"), QStringLiteral("O'Brien's"))});
    Fixture::settle(*store);
    QVERIFY(store->storageStatus().saving);
    // Writing to the fresh file works, so the storage status never changes.
    QCOMPARE(statusChanges.size(), 0);
    store.reset();
    storage::KeyValueStorage reopened(dir.path());
    const auto stored = core::parseStoredTransactions(reopened.readUtf8(kKey).value().value(), kNow);
    QVERIFY(stored);
    QCOMPARE(ids(stored->transactions), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

void TestTransactionStore::showsWhyNothingIsSavedAndSavesOnceItCan_data()
{
    // The rows come from the failing VFS: a failure mode, whether it is active from the start, and
    // the problem text expected.
    failingvfs::addWriteFailureRows();
}

void TestTransactionStore::showsWhyNothingIsSavedAndSavesOnceItCan()
{
    QFETCH(Failure, failure);
    QFETCH(bool, atStart);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString before = QString::fromStdString(core::serializeTransactions(
        {line(QStringLiteral("1"), QStringLiteral("A")), line(QStringLiteral("2"), QStringLiteral("B"))}));
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(kKey, before));
    }
    if (atStart) {
        // Failing from the start, the load still reads but already reports that nothing is saved.
        failingvfs::failure() = failure;
    }
    Fixture f(dir.path());
    auto store = f.start();
    QCOMPARE(store->transactions().size(), 2); // what is stored still reads
    if (atStart) {
        // Said from the start, before a change is lost.
        QVERIFY(!store->storageStatus().saving);
        QCOMPARE(store->storageStatus().problem, problem);
    }
    failingvfs::failure() = failure;
    f.backups.clear();
    QSignalSpy saves(store.get(), &TransactionStore::saveFinished);
    store->addTransaction(line(QStringLiteral("3"), QStringLiteral("C")));
    Fixture::settle(*store);

    QCOMPARE(saves.size(), 1);
    QVERIFY(!saves[0][0].toBool());
    QVERIFY(!store->storageStatus().saving);
    QCOMPARE(store->storageStatus().problem, problem);
    QVERIFY(persistence::notSavingMessage(store->storageStatus()).contains(problem));
    // Not stored, but backed up whole.
    QCOMPARE(f.backups.size(), 1);
    QCOMPARE(f.backups[0].size(), 3);
    QCOMPARE(f.stored(), before);
    // A refused write moves no data file aside.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*damaged*")}, QDir::Files), QStringList());

    // Trying again while nothing has changed changes nothing, and backs up nothing new.
    store->retrySaving();
    Fixture::settle(*store);
    QVERIFY(!store->storageStatus().saving);
    QCOMPARE(f.stored(), before);
    QCOMPARE(f.backups.size(), 1);

    failingvfs::failure() = Failure::None;
    store->retrySaving();
    Fixture::settle(*store);
    QVERIFY(store->storageStatus().saving);
    QCOMPARE(store->storageStatus().problem, QString());
    QVERIFY(f.stored().contains(QStringLiteral("\"id\":\"3\"")));
    QCOMPARE(f.backups.size(), 1); // the list stored now is the one backed up already
    QCOMPARE(store->unsavedChanges(), 0);
}

void TestTransactionStore::writesNothingOverAListItCouldNotRead_data()
{
    // What the restore offer, shown because nothing could be read, was answered with.
    QTest::addColumn<bool>("restored");
    QTest::newRow("Skip") << false;
    QTest::newRow("Restore Backups") << true;
}

void TestTransactionStore::writesNothingOverAListItCouldNotRead()
{
    QFETCH(bool, restored);
    QTemporaryDir dir;
    core::TransactionList storedList;
    // Three thousand lines, so the text spans many pages and the injected read error reaches it.
    for (int i = 0; i < 3000; ++i) {
        storedList.append(line(QString::number(i), QStringLiteral("Line %1 at Joe's & Co").arg(i)));
    }
    const QString before = QString::fromStdString(core::serializeTransactions(storedList));
    {
        storage::KeyValueStorage kv(dir.path());
        QVERIFY(kv.write(kKey, before));
    }
    Fixture f(dir.path()); // opened afresh: nothing of the list is in its page cache

    // Reads fail during load, so the list cannot be read and nothing may be written over it.
    failingvfs::failure() = Failure::ReadError;
    auto store = f.start();
    QVERIFY(store->isLoaded());
    QVERIFY(store->transactions().isEmpty());
    QVERIFY(!store->storageStatus().saving);
    QCOMPARE(store->storageStatus().problem, QStringLiteral("the stored transactions cannot be read"));
    QCOMPARE(store->storageStatus().keptAsideFile, QString());

    if (restored) {
        store->clearTransactions(); // removing the stored key is writing over it too
        Fixture::settle(*store);
        store->setTransactions({line(QStringLiteral("r1"), QStringLiteral("Restored"))});
    }
    Fixture::settle(*store);
    QVERIFY(!store->storageStatus().saving);
    QVERIFY(f.backups.isEmpty());
    failingvfs::failure() = Failure::None;
    // The stored text is still the original, and no backup was made.
    QCOMPARE(f.stored(), before);

    // Once the list reads: unchanged, it is taken as loaded; changed here, the stored text is kept
    // aside before the list of this session replaces it.
    store->retrySaving();
    Fixture::settle(*store);
    QVERIFY(store->storageStatus().saving);
    const QString asideKey = QString::fromLatin1(persistence::kUnreadableKeyPrefix) + core::formatIsoUtc(kNow);
    if (restored) {
        QCOMPARE(ids(store->transactions()), QStringList{QStringLiteral("r1")});
        QCOMPARE(f.storage.read(asideKey).value(), std::optional<QString>(before));
    } else {
        QCOMPARE(store->transactions().size(), 3000);
        QCOMPARE(f.storage.read(asideKey).value(), std::nullopt);
    }
    QCOMPARE(f.stored(), QString::fromStdString(core::serializeTransactions(store->transactions())));
    // One backup, from the save that finally reached storage.
    QCOMPARE(f.backups.size(), 1);
}

QTEST_GUILESS_MAIN(TestTransactionStore)
#include "TestTransactionStore.moc"
