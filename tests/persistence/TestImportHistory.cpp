/*
 * Exercises the import history together with the transaction store, over a real key-value storage
 * directory. Each test builds a Machine that creates a TransactionStore and an ImportHistory on
 * one storage with a fixed clock, loads both, and pumps the event loop until their queued writes
 * finish. Lines are staged with setPendingTransactions and setPendingImport, then turned into a
 * record by commitImport, loadFirstImport or importAnyway. The tests compare the records held in
 * memory with what is stored under the imports key and with what reached the backup writer.
 * Further cases cover undo and redo of a record, a restart, a round trip through the backup CSV
 * and JSON, a refused write raised by an SQLite trigger, and damaged stored history.
 */
#include "analysis/ImportRecord.h"
#include "core/TransactionJson.h"
#include "persistence/BackupCsv.h"
#include "persistence/BackupRestore.h"
#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using analysis::ImportRecord;
using core::Transaction;
using core::TransactionList;
using persistence::ImportHistory;
using persistence::PendingImport;
using persistence::TransactionStore;
using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kNow = 1765000000000; // 2025-12-06T05:46:40.000Z
const QString kListKey = QString::fromLatin1(persistence::kTransactionsKey);
const QString kImportsKey = QString::fromLatin1(persistence::kImportsKey);

// Both dates are the same fixed number, so two calls with the same arguments give equal
// transactions and lists can be compared whole. The category defaults to "Food".
Transaction line(const QString& id, const QString& description, double amount, const QString& category = u"Food"_s)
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

QStringList ids(const TransactionList& list)
{
    QStringList out;
    for (const Transaction& t : list) {
        out << t.id();
    }
    return out;
}

// Collects the ids of the lines a record keeps, in the record's order, so they can be compared
// with ids() of a transaction list.
QStringList lineIds(const ImportRecord& record)
{
    QStringList out;
    for (const auto& l : record.lines) {
        out << l.id;
    }
    return out;
}

// Builds a pending import of one file with `read` lines read and `leftOut` lines left out as
// duplicates. Left-out entry i carries a line with id "dup<i>" and the existing line "old<i>" it
// was taken to repeat. For example, statementImport(5, 3) leaves out dup0, dup1 and dup2, so a
// commit of two staged lines records read 5, duplicates 3 and added 2.
PendingImport statementImport(qsizetype read, qsizetype leftOut)
{
    PendingImport p;
    p.files = {{u"march.csv"_s, 2048, u"ab12"_s, u"CSV"_s, u"signed amounts"_s}};
    p.institution = u"Chase"_s;
    p.read = read;
    for (qsizetype i = 0; i < leftOut; ++i) {
        p.leftOut.append({line(u"dup%1"_s.arg(i), u"DUP"_s, -1), analysis::DuplicateReason::SameDateDescriptionAmount,
                          line(u"old%1"_s.arg(i), u"DUP"_s, -1), u"march.csv"_s});
    }
    return p;
}

// A store and a history over one storage directory, loaded and settled.
struct Machine
{
    // The clock is fixed at kNow, so importedAt, undoneAt and the key a damaged text is kept aside
    // under are all known in advance.
    explicit Machine(const QString& dir)
        : storage(dir)
        , clock(kNow)
    {
    }
    // Destroys the previous history before the previous store, then builds both afresh over the
    // same storage, so a second call acts as a restart of the program. Each record list the
    // history hands to its backup writer is appended to `backups`.
    void start()
    {
        history.reset();
        store.reset();
        store = std::make_unique<TransactionStore>(storage, clock);
        history = std::make_unique<ImportHistory>(storage, clock);
        history->setBackupWriter([this](const analysis::ImportRecords& r) { backups.append(r); });
        store->load();
        history->load();
        settle();
    }
    void settle()
    {
        // Three rounds, because a finished write queues its report on the event loop, and handling
        // that report can queue another write; each round delivers pending events, waits for both
        // writers, then delivers what they reported.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            store->waitForWrites();
            history->waitForWrites();
            QCoreApplication::processEvents();
        }
    }
    analysis::ImportRecords storedRecords()
    {
        // value() unwraps the read result; a key that was never written gives an empty optional,
        // and then an empty record list is returned.
        const auto text = storage.readUtf8(kImportsKey).value();
        if (!text) {
            return {};
        }
        return analysis::parseImportRecords(std::string_view(text->constData(), size_t(text->size())))->records;
    }
    TransactionList storedList()
    {
        const auto text = storage.readUtf8(kListKey).value();
        // kNow is passed to the parser as the store's clock would be; it serves as the time for
        // lines stored without a date added.
        return text ? core::parseStoredTransactions(*text, kNow)->transactions : TransactionList();
    }

    storage::KeyValueStorage storage;
    core::FixedClock clock;
    std::unique_ptr<TransactionStore> store;
    std::unique_ptr<ImportHistory> history;
    // Every record list handed to the backup writer, in the order the calls came.
    QList<analysis::ImportRecords> backups;
};

// Makes every write under `key` fail, as a full disk would for that one value.
void failWritesOf(const QString& databasePath, const QString& key, bool fail)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(databasePath.toUtf8().constData(), &db), SQLITE_OK);
    // The trigger aborts any INSERT on the kv table whose key equals `key`, with the message
    // SQLite gives for a full disk; other keys still write. Passing false drops the trigger by
    // name.
    const QString sql =
        fail ? u"CREATE TRIGGER refuse_key BEFORE INSERT ON kv WHEN NEW.key = '%1' BEGIN SELECT RAISE(ABORT, "
               "'database or disk is full'); END;"_s.arg(key)
             : u"DROP TRIGGER refuse_key;"_s;
    char* error = nullptr;
    // The result is checked only after the handle is closed, because a failing QCOMPARE returns
    // from the function and would leave the connection open.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}
} // namespace

class TestImportHistory : public QObject
{
    Q_OBJECT
private slots:
    void recordIsWrittenWithCountsAndIds_data();
    void recordIsWrittenWithCountsAndIds();
    void importAnywayStagesTheLineAndCountsIt();
    void undoRemovesOnlyTheLinesStillThere();
    void undoThenUndoPutsTheLinesBack();
    void historySurvivesARestart();
    void historyFollowsTheLinesThroughABackupRestore();
    void failedRecordWriteLosesNoLine();
    void unreadableHistoryIsKeptAside();
};

void TestImportHistory::recordIsWrittenWithCountsAndIds_data()
{
    // Covers both paths to a record: commitImport after staging, and loadFirstImport, which puts
    // the lines straight into an empty list.
    QTest::addColumn<bool>("firstLoad");
    QTest::newRow("commit of staged lines") << false;
    QTest::newRow("direct load on an empty list") << true;
}

void TestImportHistory::recordIsWrittenWithCountsAndIds()
{
    QFETCH(bool, firstLoad);
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    const TransactionList committed = {line(u"c1"_s, u"RENT"_s, -1500)};
    const TransactionList added = {line(u"n1"_s, u"COFFEE"_s, -4.5), line(u"n2"_s, u"GYM"_s, -30)};
    if (firstLoad) {
        // Two lines read and none left out, so the record counts read 2, duplicates 0 and added 2.
        persistence::loadFirstImport(*m.store, *m.history, added, statementImport(2, 0));
    } else {
        m.store->setTransactions(committed);
        m.store->setPendingTransactions(added);
        // Five read and three left out; the two staged lines become the added count.
        m.history->setPendingImport(statementImport(5, 3));
        persistence::commitImport(*m.store, *m.history);
    }
    m.settle();

    QCOMPARE(m.history->records().size(), 1);
    const ImportRecord& record = m.history->records().first();
    QCOMPARE(record.read, firstLoad ? 2 : 5);
    QCOMPARE(record.duplicates, firstLoad ? 0 : 3);
    QCOMPARE(record.added, 2);
    QCOMPARE(lineIds(record), (QStringList{u"n1"_s, u"n2"_s}));
    QCOMPARE(record.importedAt, kNow);
    QCOMPARE(record.institution, u"Chase"_s);
    QCOMPARE(record.files.first().name, u"march.csv"_s);
    QCOMPARE(record.files.first().size, 2048);
    // The generated record id has 21 characters.
    QCOMPARE(record.id.size(), 21);
    // The lines were committed, and the record is stored and backed up as it is held.
    QCOMPARE(ids(m.store->transactions()),
             firstLoad ? (QStringList{u"n1"_s, u"n2"_s}) : (QStringList{u"c1"_s, u"n1"_s, u"n2"_s}));
    QVERIFY(m.store->pendingTransactions().isEmpty());
    // Committing leaves no pending import behind: it equals a default-constructed one.
    QCOMPARE(m.history->pendingImport(), PendingImport());
    QCOMPARE(m.storedRecords(), m.history->records());
    QCOMPARE(m.backups.size(), 1);
    QCOMPARE(m.backups.first(), m.history->records());
    // Members keep their order in the stored text.
    const QByteArray text = *m.storage.readUtf8(kImportsKey).value();
    // Checks the stored text directly: a JSON array whose first object starts with "id",
    // importedAt written before files, and the counts grouped under one "counts" object.
    QVERIFY(text.startsWith(R"([{"id":")"));
    QVERIFY(text.indexOf("\"importedAt\"") < text.indexOf("\"files\""));
    QVERIFY(text.contains(R"("counts":{"read":)"));
}

void TestImportHistory::importAnywayStagesTheLineAndCountsIt()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    // The second argument is the list of import notes; importAnyway must leave it as it is.
    m.store->setPendingTransactions({line(u"n1"_s, u"COFFEE"_s, -4.5)}, {u"a note"_s});
    m.history->setPendingImport(statementImport(3, 2));
    // Moves left-out "dup1" to the end of the staged lines and takes it out of leftOut. With three
    // read, the record later counts duplicates 1 (dup0 alone) and added 2 (n1 and dup1).
    persistence::importAnyway(*m.store, *m.history, u"dup1"_s);
    QCOMPARE(ids(m.store->pendingTransactions()), (QStringList{u"n1"_s, u"dup1"_s}));
    QCOMPARE(m.store->pendingImportNotes(), QStringList{u"a note"_s});
    QCOMPARE(m.history->pendingImport().leftOut.size(), 1);
    QCOMPARE(m.history->pendingImport().leftOut.first().line.id(), u"dup0"_s);
    // An id that is not left out changes nothing.
    persistence::importAnyway(*m.store, *m.history, u"n1"_s);
    QCOMPARE(m.store->pendingTransactions().size(), 2);

    persistence::commitImport(*m.store, *m.history);
    const ImportRecord& record = m.history->records().first();
    QCOMPARE(record.read, 3);
    QCOMPARE(record.duplicates, 1);
    QCOMPARE(record.added, 2);
    QCOMPARE(lineIds(record), (QStringList{u"n1"_s, u"dup1"_s}));
}

void TestImportHistory::undoRemovesOnlyTheLinesStillThere()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    m.store->setTransactions({line(u"old"_s, u"RENT"_s, -1500)});
    m.store->setPendingTransactions({line(u"a"_s, u"COFFEE"_s, -4.5), line(u"b"_s, u"GYM"_s, -30),
                                     line(u"c"_s, u"BOOKS"_s, -12), line(u"d"_s, u"UBER *TRIP 123"_s, -9),
                                     line(u"e"_s, u"TEA"_s, -3)});
    persistence::commitImport(*m.store, *m.history);
    // A line added after the commit belongs to no record, so undo has to leave it in place.
    m.store->addTransaction(line(u"later"_s, u"LATER"_s, -1));
    const QString recordId = m.history->records().first().id;

    // Edited (category), deleted, merged (a description compaction and a category merge).
    core::TransactionChanges category;
    category.setCategory(u"Fitness"_s);
    m.store->updateTransaction(u"b"_s, category);
    m.store->deleteTransaction(u"c"_s);
    core::TransactionChanges merged;
    merged.setDescription(u"UBER TRIP"_s);
    m.store->updateTransaction(u"d"_s, merged);

    // planUndo matches the record's five lines against the current list: c is gone, so 4 indexes
    // remain; b (category changed) and d (description compacted) count as edited, giving 2.
    const analysis::UndoPlan plan = analysis::planUndo(m.history->records().first(), m.store->transactions());
    QCOMPARE(plan.imported, 5);
    QCOMPARE(plan.indexes.size(), 4);
    QCOMPARE(plan.edited, 2);
    QCOMPARE(analysis::undoQuestion(plan),
             u"This removes the 4 transactions of this import still in your list; the other 1 is no longer there. "
             "2 of them were edited since (category changed or merged)."_s);

    // Removes the four lines still present, returns them in the record's order, and stamps
    // undoneAt with the clock time.
    const persistence::UndoneImport undone = persistence::undoImport(*m.store, *m.history, recordId);
    QCOMPARE(ids(undone.lines), (QStringList{u"a"_s, u"b"_s, u"d"_s, u"e"_s}));
    QCOMPARE(ids(m.store->transactions()), (QStringList{u"old"_s, u"later"_s}));
    QCOMPARE(m.history->records().first().undoneAt, std::optional<qint64>(kNow));
    m.settle();
    QCOMPARE(ids(m.storedList()), (QStringList{u"old"_s, u"later"_s}));
    QVERIFY(m.storedRecords().first().undoneAt.has_value());

    // Nothing left to remove: the question says so.
    const analysis::UndoPlan none = analysis::planUndo(m.history->records().first(), m.store->transactions());
    QCOMPARE(analysis::undoQuestion(none), u"None of the 5 transactions this import added is still in your list."_s);
}

void TestImportHistory::undoThenUndoPutsTheLinesBack()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    m.store->setTransactions({line(u"x"_s, u"X"_s, -1)});
    m.store->setPendingTransactions({line(u"a"_s, u"A"_s, -2), line(u"b"_s, u"B"_s, -3)});
    persistence::commitImport(*m.store, *m.history);
    m.store->addTransaction(line(u"y"_s, u"Y"_s, -4));
    // before holds x, a, b, y: the line added after the commit sits after the imported ones.
    const TransactionList before = m.store->transactions();
    const QString recordId = m.history->records().first().id;

    const persistence::UndoneImport undone = persistence::undoImport(*m.store, *m.history, recordId);
    QCOMPARE(ids(m.store->transactions()), (QStringList{u"x"_s, u"y"_s}));
    // Puts the undone lines back at the positions they held, so the list equals `before` again,
    // and the record's undoneAt is cleared.
    persistence::redoImport(*m.store, *m.history, undone);
    // Back where they were, with everything they held.
    QCOMPARE(m.store->transactions(), before);
    QVERIFY(!m.history->records().first().undoneAt);
    m.settle();
    QCOMPARE(ids(m.storedList()), ids(before));
    QVERIFY(!m.storedRecords().first().undoneAt);
}

void TestImportHistory::historySurvivesARestart()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    // An accented letter, an ampersand and an apostrophe check that the stored text reads back as
    // it was written.
    m.store->setPendingTransactions({line(u"a"_s, u"Café & Co's"_s, -2)});
    m.history->setPendingImport(statementImport(4, 3));
    persistence::commitImport(*m.store, *m.history);
    m.settle();
    const analysis::ImportRecords before = m.history->records();

    // A second start reads the history from storage alone.
    m.start();
    QVERIFY(m.history->isLoaded());
    QCOMPARE(m.history->records(), before);
    QCOMPARE(m.history->records().first().lines.first().description, u"Café & Co's"_s);
    // A start alone writes no backup: nothing changed.
    m.backups.clear();
    m.settle();
    QVERIFY(m.backups.isEmpty());
}

void TestImportHistory::historyFollowsTheLinesThroughABackupRestore()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    TransactionList lines = {line(u"a"_s, u"CORNER DELI, MAIN ST"_s, -12.5), line(u"b"_s, u"METRO"_s, -2.75),
                             line(u"c"_s, u"REFUND"_s, 20)};
    persistence::loadFirstImport(*m.store, *m.history, lines, statementImport(3, 0));
    m.settle();

    // The two backups the host would hold, read back as a restore does.
    const QString csv = persistence::toBackupCsv(m.store->transactions());
    const QString json = QString::fromStdString(analysis::serializeImportRecords(m.backups.last(), true));
    const auto restored = persistence::readTransactionsBackup(csv, m.clock);
    QVERIFY(restored);
    QCOMPARE(ids(*restored), ids(lines)); // every restored line keeps its identifier
    const auto records = persistence::readImportsBackup(json);
    QVERIFY(records);
    QCOMPARE(records->size(), 1);
    QCOMPARE(lineIds(records->first()), ids(*restored));

    // Undo still finds every line, none edited.
    const analysis::UndoPlan plan = analysis::planUndo(records->first(), *restored);
    QCOMPARE(plan.indexes.size(), 3);
    QCOMPARE(plan.edited, 0);
}

void TestImportHistory::failedRecordWriteLosesNoLine()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    m.start();
    m.store->setTransactions({line(u"old"_s, u"RENT"_s, -1500)});
    m.settle();
    // Only the imports key is refused; the transaction list still writes.
    failWritesOf(m.storage.databasePath(), kImportsKey, true);

    m.store->setPendingTransactions({line(u"n1"_s, u"COFFEE"_s, -4.5), line(u"n2"_s, u"GYM"_s, -30)});
    // The spy is created before the commit, so it catches the history's one save report.
    QSignalSpy historySaves(m.history.get(), &ImportHistory::saveFinished);
    persistence::commitImport(*m.store, *m.history);
    m.settle();
    QCOMPARE(historySaves.size(), 1);
    QCOMPARE(historySaves.first().first().toBool(), false);
    // The lines are committed and stored; the record waits in memory, and the user is told.
    QCOMPARE(ids(m.storedList()), (QStringList{u"old"_s, u"n1"_s, u"n2"_s}));
    // The store reports saving, while the history reports not saving and carries a problem text.
    QVERIFY(m.store->storageStatus().saving);
    QVERIFY(!m.history->storageStatus().saving);
    QVERIFY(!m.history->storageStatus().problem.isEmpty());
    QVERIFY(m.storedRecords().isEmpty());
    // A record that could not be stored is not backed up either.
    QVERIFY(m.backups.isEmpty());
    QCOMPARE(m.history->records().size(), 1);

    // Once it can be written, a retry stores it.
    failWritesOf(m.storage.databasePath(), kImportsKey, false);
    // retrySaving writes the records held in memory once the trigger is gone.
    m.history->retrySaving();
    m.settle();
    QVERIFY(m.history->storageStatus().saving);
    QCOMPARE(m.storedRecords(), m.history->records());
    QCOMPARE(lineIds(m.storedRecords().first()), (QStringList{u"n1"_s, u"n2"_s}));
}

void TestImportHistory::unreadableHistoryIsKeptAside()
{
    QTemporaryDir dir;
    Machine m(dir.path());
    // The first element has a text where importedAt needs a number, and the second is not an
    // object at all.
    const QByteArray damaged = R"([{"id":"r1","importedAt":"not a date"}, 7])";
    // Written before start, so the history finds this text when it loads.
    QVERIFY(m.storage.writeUtf8(kImportsKey, damaged));
    m.start();
    // Damaged text is not a write failure: the history still reports that it is saving.
    QVERIFY(m.history->storageStatus().saving);
    // The aside key is the prefix followed by the clock time in ISO form.
    const QString aside = QString::fromLatin1(persistence::kUnreadableImportsKeyPrefix) + u"2025-12-06T05:46:40.000Z"_s;
    QCOMPARE(m.storage.readUtf8(aside).value().value_or(QByteArray()), damaged);
    // A record added after the damaged load is stored, and the stored list ends with it.
    m.history->addRecord(ImportRecord{u"r2"_s, kNow, {}, {}, 1, 0, 1, {}, {}});
    m.settle();
    QCOMPARE(m.storedRecords().last().id, u"r2"_s);
}

QTEST_GUILESS_MAIN(TestImportHistory)
#include "TestImportHistory.moc"
