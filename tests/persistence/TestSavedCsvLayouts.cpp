/*
 * Tests SavedCsvLayouts, which keeps a CSV layout for each header key in key-value storage. A save
 * or remove is written at once and read back by a fresh instance over the same storage; saving
 * again for a header key already kept replaces that entry and puts it last. matchSavedCsvLayout
 * picks, for a file, the newest kept layout whose header key matches a row of the file, also when
 * that row differs only in case. Stored text that cannot be read is copied aside only when the
 * first change is made. A write refused through the failing VFS leaves memory and storage
 * unchanged and reaches no backup writer.
 */
#include "persistence/SavedCsvLayouts.h"
#include "storage/FailingVfs.h"
#include "storage/KeyValueStorage.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using failingvfs::Failure;

namespace {

constexpr qint64 kNow = 1'717'243'200'000; // 2024-06-01T12:00:00Z

import::CsvLayout semicolonLayout(){import::CsvLayout l;
// A layout for semicolon-separated windows-1252 files with day-first dates and decimal commas:
// date in column 0, description in 2, amount in 3.
l.delimiter = u';';
l.encoding = "windows-1252";
l.dateColumn = 0;
l.descriptionColumn = 2;
l.amountColumn = 3;
l.dateOrder = import::CsvLayout::DateOrder::DayFirst;
l.decimalComma = true;
return l;
} // namespace

// Column names joined by U+001F. The literal is split before "betrag" because a hex escape reads
// every hex digit that follows it, and "\x1fbe..." would swallow the "b" and "e"; the other keys
// in these tests are split for the same reason before "debit", "credit" and "amount".
const QString kGermanKey = u"buchungstag\x1fvaluta\x1fverwendungszweck\x1f"
                           "betrag"_s;

} // namespace

class TestSavedCsvLayouts : public QObject
{
    Q_OBJECT
private slots:
    // The failing VFS is installed once for the whole run; cleanup turns failures off after each
    // test, so one test's failure mode never reaches the next.
    void initTestCase() { failingvfs::install(); }
    void cleanup() { failingvfs::failure() = Failure::None; }

    void keepsLayoutsAcrossRuns();
    void aNewLayoutForAHeaderReplacesTheOld();
    void findsTheLayoutOfAFileByItsHeader();
    void keepsUnreadableLayoutsAsideBeforeChanging();
    void aFailedWriteChangesNothing();
    void backsUpWhatWasStored();
};

void TestSavedCsvLayouts::keepsLayoutsAcrossRuns()
{
    QTemporaryDir dir;
    import::CsvLayout pair = semicolonLayout();
    // Switches from one amount column to a debit column and a credit column, with the sign
    // reversed.
    pair.amountColumn = -1;
    pair.debitColumn = 3;
    pair.creditColumn = 4;
    pair.reverseSign = true;
    {
        storage::KeyValueStorage kv(dir.path());
        persistence::SavedCsvLayouts saved(&kv);
        QVERIFY(saved.save(kGermanKey, semicolonLayout()));
        QVERIFY(saved.save(u"date\x1f"
                           "debit\x1f"
                           "credit"_s,
                           pair));
        // Removing a header key that was never saved still reports success.
        QVERIFY(saved.remove(u"no such header"_s));
    }
    // A new storage and a new instance over the same directory read what the scoped pair wrote.
    storage::KeyValueStorage kv(dir.path());
    persistence::SavedCsvLayouts saved(&kv);
    QVERIFY(saved.readProblem().isEmpty());
    QCOMPARE(saved.layouts().size(), 2);
    QCOMPARE(saved.layouts()[0], (persistence::SavedCsvLayout{kGermanKey, semicolonLayout()}));
    QCOMPARE(saved.layouts()[1].layout, pair);
    QVERIFY(saved.remove(kGermanKey));
    persistence::SavedCsvLayouts reread(&kv);
    QCOMPARE(reread.layouts().size(), 1);
    // headerKeyText shows a key with its separators turned into ", ".
    QCOMPARE(persistence::headerKeyText(reread.layouts()[0].headerKey), u"date, debit, credit"_s);
}

void TestSavedCsvLayouts::aNewLayoutForAHeaderReplacesTheOld()
{
    // With no storage the layouts live only in memory, and saves still succeed.
    persistence::SavedCsvLayouts saved(nullptr);
    QVERIFY(saved.save(kGermanKey, semicolonLayout()));
    QVERIFY(saved.save(u"other"_s, semicolonLayout()));
    import::CsvLayout posted = semicolonLayout();
    posted.dateColumn = 1;
    QVERIFY(saved.save(kGermanKey, posted));
    QCOMPARE(saved.layouts().size(), 2);
    QCOMPARE(saved.layouts().last(), (persistence::SavedCsvLayout{kGermanKey, posted}));
}

void TestSavedCsvLayouts::findsTheLayoutOfAFileByItsHeader()
{
    // A title line comes before the header, lines end in CR LF, and byte 0xe4 is a windows-1252
    // letter.
    const QByteArray file = "Kontoauszug\r\nBuchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                            "13.01.2024;15.01.2024;B\xe4"
                            "ckerei;-12,50\r\n";
    import::CsvLayout older = semicolonLayout();
    older.reverseSign = true;
    // Two entries carry kGermanKey; the later one, which does not reverse the sign, is the one
    // returned.
    persistence::SavedCsvLayoutList list{{kGermanKey, older},
                                         {u"date\x1f"
                                          "amount"_s,
                                          import::CsvLayout{}},
                                         {kGermanKey, semicolonLayout()}};
    const auto found = persistence::matchSavedCsvLayout(file, list);
    QVERIFY(found);
    QVERIFY(!found->reverseSign); // the newest of the two
    // The header is the second line of the file, so headerRow is 1, and the line end is taken from
    // the file.
    QCOMPARE(found->headerRow, 1);
    QCOMPARE(found->lineEnd, import::CsvLayout::LineEnd::CrLf);
    // A header of date, text and amount matches no kept key, so nothing is found.
    QVERIFY(!persistence::matchSavedCsvLayout("Date;Text;Amount\n01.02.2024;Tea;-2\n", list));
}

void TestSavedCsvLayouts::keepsUnreadableLayoutsAsideBeforeChanging()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    // A delimiter of two characters cannot be read as a layout.
    const QByteArray broken = R"([{"header":"a","layout":{"delimiter":"??"}}])";
    QVERIFY(kv.writeUtf8(QString::fromLatin1(persistence::kCsvLayoutsKey), broken));
    // The fixed clock makes the aside key predictable.
    const core::FixedClock clock(kNow);
    persistence::SavedCsvLayouts saved(&kv, clock);
    QVERIFY(!saved.readProblem().isEmpty());
    QVERIFY(saved.layouts().isEmpty());
    // Reading alone writes nothing.
    QCOMPARE(kv.readUtf8(QString::fromLatin1(persistence::kCsvLayoutsKey)).value(), broken);

    // The first change copies the unreadable text aside, then writes the new list over it.
    QVERIFY(saved.save(kGermanKey, semicolonLayout()));
    // The full key is spelled out to pin its exact form: the layouts key, ".unreadable-", then the
    // clock time.
    const auto aside = kv.readUtf8(u"csv-layouts-v1.unreadable-2024-06-01T12:00:00.000Z"_s);
    QVERIFY(aside && aside.value());
    QCOMPARE(*aside.value(), broken);
    QCOMPARE(persistence::SavedCsvLayouts(&kv).layouts().size(), 1);
}

void TestSavedCsvLayouts::aFailedWriteChangesNothing()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    persistence::SavedCsvLayouts saved(&kv);
    QVERIFY(saved.save(kGermanKey, semicolonLayout()));
    // Every write after this point fails as on a full disk.
    failingvfs::failure() = Failure::DiskFull;
    const core::Status status = saved.save(u"date\x1f"
                                           "amount"_s,
                                           import::CsvLayout{});
    QVERIFY(!status);
    QVERIFY(!status.error().isEmpty());
    QCOMPARE(saved.layouts().size(), 1);
    // A remove under the same failure also fails and keeps the layout.
    QVERIFY(!saved.remove(kGermanKey));
    QCOMPARE(saved.layouts().size(), 1);
    failingvfs::failure() = Failure::None;
    // With failures off, a fresh instance still finds only the first layout.
    QCOMPARE(persistence::SavedCsvLayouts(&kv).layouts().size(), 1);
}

void TestSavedCsvLayouts::backsUpWhatWasStored()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    QVERIFY(persistence::SavedCsvLayouts(&kv).save(kGermanKey, semicolonLayout()));

    persistence::SavedCsvLayouts saved(&kv);
    QList<persistence::SavedCsvLayoutList> backups;
    // Setting the writer hands it the layouts already stored, at once.
    saved.setBackupWriter([&backups](const persistence::SavedCsvLayoutList& list) { backups.append(list); });
    // Layouts stored before there was a writer are backed up at once.
    QCOMPARE(backups.size(), 1);
    QCOMPARE(backups.last(), saved.layouts());

    const QString dateAmount = u"date\x1f"
                               "amount"_s;
    QVERIFY(saved.save(dateAmount, import::CsvLayout{}));
    QCOMPARE(backups.size(), 2);
    QCOMPARE(backups.last().size(), 2);

    // A change that was not stored is not backed up either.
    failingvfs::failure() = Failure::DiskFull;
    // The refused remove leaves the backup count at two.
    QVERIFY(!saved.remove(kGermanKey));
    failingvfs::failure() = Failure::None;
    QCOMPARE(backups.size(), 2);

    // A restore replaces them all, stores them and backs them up.
    const persistence::SavedCsvLayoutList restored{{dateAmount, semicolonLayout()}};
    // replaceAll stores the whole list and backs it up.
    QVERIFY(saved.replaceAll(restored));
    QCOMPARE(backups.last(), restored);
    QCOMPARE(persistence::SavedCsvLayouts(&kv).layouts(), restored);

    // Removing the last one is backed up as an empty list.
    QVERIFY(saved.remove(dateAmount));
    // One backup when the writer was set, one for the save, one for replaceAll, one for this
    // remove: four.
    QCOMPARE(backups.size(), 4);
    QVERIFY(backups.last().isEmpty());
}

QTEST_GUILESS_MAIN(TestSavedCsvLayouts)
#include "TestSavedCsvLayouts.moc"
