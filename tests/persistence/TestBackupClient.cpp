/*
 * Covers the path from a transaction list to backup files on disk and back. The pure functions
 * come first: backup file names from the UTC second, the long local date text, the CSV written by
 * toBackupCsv, and its round trip through readTransactionsBackup for every field, reader and
 * awkward text. Fixture then wires a real host channel over a temporary data directory to a
 * BackupClient with a fixed clock, so asynchronous backups, pruning, failures and loading the
 * newest backup of a kind can be waited on with settle() and latest(). Last, TransactionStore
 * hooks and findRestoreOffer are checked to see what a start offers from stored data and backups.
 */
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesModelExport.h"
#include "core/TransactionJson.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"
#include "import/CsvStatementParser.h"
#include "persistence/BackupClient.h"
#include "persistence/BackupCsv.h"
#include "persistence/BackupRestore.h"
#include "persistence/SavedCsvLayouts.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using core::Field;
using core::Transaction;
using core::TransactionList;
using persistence::BackupClient;

namespace {
QString str(const char* text)
{
    // The text is read as UTF-8, so accented literals such as "Café" come through intact.
    return QString::fromUtf8(text);
}

constexpr qint64 kNow = 1738346645123;   // 2025-01-31T18:04:05.123Z
constexpr qint64 kJan15 = 1705294800000; // 2024-01-15T05:00:00Z, local midnight in New York
constexpr qint64 kJul4 = 1720110645000;  // 2024-07-04T16:30:45Z, 12:30:45 in New York
// These texts are longLocalDate's output for kJan15 and kJul4, so they match only when the local
// zone is New York time.
const QString kJan15Text = str("Mon Jan 15 2024 00:00:00 GMT-0500 (Eastern Standard Time)");
const QString kJul4Text = str("Thu Jul 04 2024 12:30:45 GMT-0400 (Eastern Daylight Time)");

// A line as the PDF reader builds it: all thirteen fields in their canonical order.
Transaction fullLine(int n)
{
    Transaction t;
    // Each step in n moves the date by one day and scales the amount; n = 2 gives January 17 and
    // -20.50.
    t.setId(QStringLiteral("id-%1").arg(n))
        .setDate(kJan15 + n * 86400000LL)
        .setDescription(QStringLiteral("Shop %1").arg(n))
        .setCategory(str("Food"))
        .setAmount(-10.25 * n)
        .setAccount(str("Checking"))
        .setAccountNumber(str("1234"))
        .setInstitution(str("Chase"))
        .setMonth(str("2024-01"))
        .setWeek(str("3"))
        .setTransactionId(QStringLiteral("TX-%1").arg(n))
        .setAccountDescription(str("card purchase"))
        .setDateAdded(kJul4);
    return t;
}

// A layout the user could have chosen: date, description and amount columns.
auto chosenLayout() -> import::CsvLayout
{
    import::CsvLayout layout;
    // Only the delimiter and three columns are set; every other layout member keeps its CsvLayout
    // default.
    layout.delimiter = u';';
    layout.dateColumn = 0;
    layout.descriptionColumn = 1;
    layout.amountColumn = 2;
    return layout;
}

Transaction simpleLine(const QString& description, double amount)
{
    Transaction t;
    t.setId(str("x")).setDate(kJan15).setDescription(description).setCategory(str("Food")).setAmount(amount);
    return t;
}

// A host over a temporary data directory, and a client of it.
class Fixture
{
public:
    Fixture()
        : clock(kNow)
    {
        // The host commands are registered on the channel before the client is built over the same
        // channel.
        host::registerHostCommands(channel, host::BackupFileService::inDirectory(dataDir.path()));
        client = std::make_unique<BackupClient>(channel, clock);
    }

    // Backups sit in a backups folder under the data directory, and the tests read and plant files
    // there directly.
    QString backups() const { return dataDir.path() + str("/backups"); }
    QStringList files() const
    {
        QStringList names = QDir(backups()).entryList(QDir::Files);
        // Sorting by name puts the timestamped names oldest first, whatever order the directory
        // lists them in.
        names.sort();
        return names;
    }
    QString read(const QString& name) const
    {
        QFile f(backups() + u'/' + name);
        // A file that cannot be read comes back as "<missing>", which no expected backup text
        // matches.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : str("<missing>");
    }
    void put(const QString& name, const QByteArray& content, int age)
    {
        QDir().mkpath(backups());
        QFile f(backups() + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // Backdates the file's modification time by age seconds, so a test can make a file older
        // or newer on disk than its name suggests.
        std::filesystem::last_write_time(QString(backups() + u'/' + name).toStdString(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    // Waits until the client has nothing in flight.
    bool settle()
    {
        // qWaitFor runs the event loop, letting the channel deliver its replies, and gives up
        // after 5 seconds.
        return QTest::qWaitFor([this] { return client->pendingBackups() == 0; }, 5000);
    }

    std::optional<QString> latest(const QString& kind)
    {
        std::optional<QString> result;
        bool done = false;
        // The callback runs later from the event loop and writes into these locals. qFatal ends
        // the run if no answer comes, rather than returning with them unset.
        client->loadLatestBackup(kind, [&](std::optional<QString> text) {
            result = std::move(text);
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 5000)) {
            qFatal("no answer");
        }
        return result;
    }

    QTemporaryDir dataDir;
    core::FixedClock clock;
    host::HostChannel channel;
    // Held by pointer so it can be built in the constructor body once the channel has its
    // commands.
    std::unique_ptr<BackupClient> client;
};

// What the offer decides at a start over `kv`, with the store loading beside it as the shell does.
std::optional<persistence::RestoreOffer> findOffer(storage::KeyValueStorage& kv, BackupClient* client)
{
    core::FixedClock clock(kNow);
    // Each call builds a fresh store and layouts over the given kv, so two calls ask the same
    // storage the same question.
    persistence::TransactionStore store(kv, clock);
    const persistence::SavedCsvLayouts layouts(&kv, clock);
    QObject context;
    std::optional<persistence::RestoreOffer> found;
    bool done = false;
    persistence::findRestoreOffer(
        store, client, &context,
        [&](std::optional<persistence::RestoreOffer> offer) {
            found = std::move(offer);
            done = true;
        },
        &layouts);
    // load() comes after findRestoreOffer is set up, so the search sees the store loading beside
    // it.
    store.load();
    if (!QTest::qWaitFor([&] { return done; }, 5000)) {
        qFatal("the offer was never decided");
    }
    return found;
}
} // namespace

class TestBackupClient : public QObject
{
    Q_OBJECT
private slots:
    void namesBackupsWithTheUtcSecond();
    void writesLongLocalDates_data();
    void writesLongLocalDates();
    void writesTheBackupForm();
    void writesCells_data();
    void writesCells();
    void takesColumnsFromEveryRecord();
    void restoreKeepsTheFieldsOfMixedLines_data();
    void restoreKeepsTheFieldsOfMixedLines();
    void restoreBringsBackEveryField();
    void restoreGivesBackTheLinesOfEachReader_data();
    void restoreGivesBackTheLinesOfEachReader();
    void restoreKeepsIdsUnique();
    void restoreReadsOtherTextsAsStatements();
    void backsUpTheSavedListInOrder();
    void neverBacksUpAnEmptyList();
    void failedBackupDoesNotBlockTheNext();
    void backsUpRulesAsIndentedJson();
    void backsUpLayoutsAndTheirRemoval();
    void loadsTheNewestBackupOfAKind();
    void storeBacksUpAndReadsRulesAtStart();
    void knowsStoredData_data();
    void knowsStoredData();
    void offersOnlyWhatApplies_data();
    void offersOnlyWhatApplies();
};

void TestBackupClient::namesBackupsWithTheUtcSecond()
{
    // kNow is 18:04:05.123 UTC, so the name takes the second 18-04-05 and drops the milliseconds.
    QCOMPARE(persistence::backupFileName(str("transactions"), str("csv"), kNow),
             str("transactions_2025-01-31_18-04-05.csv"));
    QCOMPARE(persistence::backupFileName(str("rules"), str("json"), 0), str("rules_1970-01-01_00-00-00.json"));
    // Same second, same name.
    QCOMPARE(persistence::backupFileName(str("rules"), str("json"), kNow + 800),
             persistence::backupFileName(str("rules"), str("json"), kNow));
}

void TestBackupClient::writesLongLocalDates_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("standard time") << kJan15 << kJan15Text;
    QTest::newRow("daylight time") << kJul4 << kJul4Text;
    // kJul4 + 999 ends at .999, yet the text still shows :45, so the fraction is cut.
    QTest::newRow("milliseconds are cut, not rounded") << kJul4 + 999 << kJul4Text;
    // One millisecond before the epoch is 18:59:59.999 on Dec 31 1969 Eastern time, written as
    // 18:59:59.
    QTest::newRow("before 1970") << qint64(-1) << str("Wed Dec 31 1969 18:59:59 GMT-0500 (Eastern Standard Time)");
    // The expected GMT-0456 shows that the offset comes from the zone's rules for that date, not a
    // fixed -0500.
    QTest::newRow("small year") << qint64(-61000000000000)
                                << str("Fri Dec 26 0036 06:37:18 GMT-0456 (Eastern Standard Time)");
}

void TestBackupClient::writesLongLocalDates()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(persistence::longLocalDate(ms), text);
}

void TestBackupClient::writesTheBackupForm()
{
    // An empty list gives an empty text, not a lone header line.
    QCOMPARE(persistence::toBackupCsv({}), QString());
    const TransactionList list{fullLine(1), fullLine(2), fullLine(3)};
    const QString csv = persistence::toBackupCsv(list);
    const QStringList lines = csv.split(u'\n');
    // A header and three lines joined by '\n', with none after the last, split into four parts.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], str("id,date,description,category,amount,account,accountNumber,institution,month,week,"
                           "transactionId,accountDescription,dateAdded"));
    // fullLine(1) is dated one day after kJan15, hence Tue Jan 16. The dateAdded column uses the
    // same long local form, here kJul4Text.
    QCOMPARE(lines[1], str("id-1,Tue Jan 16 2024 00:00:00 GMT-0500 (Eastern Standard Time),Shop 1,Food,-10.25,"
                           "Checking,1234,Chase,2024-01,3,TX-1,card purchase,") +
                           kJul4Text);
    // The text has no line feed after the last line and no byte-order mark at the start.
    QVERIFY(!csv.endsWith(u'\n'));
    QVERIFY(!csv.startsWith(QChar(0xFEFF)));
}

void TestBackupClient::writesCells_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << str("Coffee Shop") << -12.5 << str("Coffee Shop,-12.5");
    QTest::newRow("whole amount") << str("Pay") << 100.0 << str("Pay,100");
    // A cell holding a comma, a quote, a line feed or a carriage return is wrapped in quotes, and
    // inner quotes are doubled.
    QTest::newRow("comma") << str("Shop, Inc") << -1.0 << str("\"Shop, Inc\",-1");
    QTest::newRow("quote") << str("5\" Pizza") << -1.0 << str("\"5\"\" Pizza\",-1");
    QTest::newRow("line feed") << str("Two\nlines") << -1.0 << str("\"Two\nlines\",-1");
    QTest::newRow("carriage return") << str("Two\rlines") << -1.0 << str("\"Two\rlines\",-1");
    // Amounts are written as the shortest text that reads back as the same double, so 0.1 + 0.2
    // keeps all its digits. 0.000001 stays in plain form and 1e21 switches to exponent form.
    QTest::newRow("shortest decimal") << str("Sum") << 0.1 + 0.2 << str("Sum,0.30000000000000004");
    QTest::newRow("tiny") << str("Tiny") << 0.000001 << str("Tiny,0.000001");
    QTest::newRow("huge") << str("Huge") << 1e21 << str("Huge,1e+21");
}

void TestBackupClient::writesCells()
{
    QFETCH(QString, description);
    QFETCH(double, amount);
    QFETCH(QString, line);
    Transaction t;
    t.setDescription(description).setAmount(amount);
    // Only description and amount are set, so the header holds just those two columns.
    QCOMPARE(persistence::toBackupCsv({t}), str("description,amount\n") + line);
}

void TestBackupClient::takesColumnsFromEveryRecord()
{
    Transaction first;
    first.setId(str("a")).setDescription(str("First")).setAmount(-1).setExtra(str("note"), "\"a, b\"");
    Transaction second;
    second.setAmount(2).setId(str("b")).setInstitution(str("Only later")).setExtra(str("note"), "7");
    Transaction third;
    third.setId(str("c")).setExtra(str("tag"), "\"x\"");
    // The header is the union of the members of all records, in the order they first appear, so
    // note comes before institution. Missing cells are left empty, and an extra given as quoted
    // text comes out as its string, e.g. "x" as x.
    QCOMPARE(persistence::toBackupCsv({first, second, third}),
             str("id,description,amount,note,institution,tag\na,First,-1,\"a, b\",,\nb,,2,7,Only later,\nc,,,,,x"));
}

// Lines of a CSV statement carry six fields, those of a PDF statement thirteen; whichever comes
// first, a restore gives every line back all of its own, its id too.
void TestBackupClient::restoreKeepsTheFieldsOfMixedLines_data()
{
    QTest::addColumn<bool>("csvFirst");
    QTest::newRow("CSV line first") << true;
    QTest::newRow("PDF line first") << false;
}

void TestBackupClient::restoreKeepsTheFieldsOfMixedLines()
{
    QFETCH(bool, csvFirst);
    const core::FixedClock importTime(1738346645000); // whole seconds, as the backup form writes them
    const auto parsed =
        import::parseStatementCsv(str("Date,Description,Amount\n01/20/2024,Corner Deli,-8.25\n"), importTime);
    QVERIFY(parsed);
    const Transaction csvLine = parsed->transactions.at(0);
    // The CSV line has six members against fullLine's thirteen, so the written header mixes
    // columns this line lacks.
    QCOMPARE(csvLine.memberCount(), 6);
    // csvFirst decides whether the short line or a full one comes first and so sets the first
    // columns of the header.
    const TransactionList original = csvFirst ? TransactionList{csvLine, fullLine(1), fullLine(2)}
                                              : TransactionList{fullLine(1), csvLine, fullLine(2)};

    const core::FixedClock restoreTime(kNow);
    const auto restored = persistence::readTransactionsBackup(persistence::toBackupCsv(original), restoreTime);
    QVERIFY2(restored, qPrintable(restored.error()));
    QCOMPARE(restored->size(), original.size());
    for (qsizetype i = 0; i < original.size(); ++i) {
        const Transaction& was = original[i];
        const Transaction& back = (*restored)[i];
        QCOMPARE(back.id(), was.id());
        // Every field the original holds must come back. Id is skipped because it is compared
        // above, and fields the original lacks are not checked.
        for (int f = 0; f < core::kFieldCount; ++f) {
            const auto field = static_cast<Field>(f);
            if (field == Field::Id || !was.has(field)) {
                continue;
            }
            QVERIFY2(back.has(field), qPrintable(QString(core::fieldName(field))));
            // Dates, dateAdded and amounts are compared as numbers; every other field is compared
            // as text.
            if (field == Field::Date) {
                QCOMPARE(back.date(), was.date());
            } else if (field == Field::DateAdded) {
                QCOMPARE(back.dateAdded(), was.dateAdded());
            } else if (field == Field::Amount) {
                QCOMPARE(back.amount(), was.amount());
            } else {
                QCOMPARE(back.text(field), was.text(field));
            }
        }
    }
}

void TestBackupClient::restoreBringsBackEveryField()
{
    core::FixedClock restoreTime(kNow);
    Transaction odd = fullLine(4);
    // The quotes, comma and line feed make both cells need quoting in the backup.
    odd.setDescription(str("Corner \"Deli\", Main St")).setAccount(str("Line one\nline two"));
    const TransactionList original{fullLine(1), fullLine(2), odd};
    const auto restored = persistence::readTransactionsBackup(persistence::toBackupCsv(original), restoreTime);
    QVERIFY2(restored, qPrintable(restored.error()));
    QCOMPARE(restored->size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Transaction& back = (*restored)[i];
        const Transaction& was = original[i];
        QCOMPARE(back.id(), was.id());
        QCOMPARE(back.date(), was.date());
        QCOMPARE(back.amount(), was.amount());
        QCOMPARE(back.dateAdded(), was.dateAdded());
        for (Field f : {Field::Description, Field::Category, Field::Account, Field::Institution, Field::Month,
                        Field::Week, Field::AccountNumber, Field::TransactionId, Field::AccountDescription}) {
            QCOMPARE(back.text(f), was.text(f));
        }
    }
    QCOMPARE((*restored)[2].description(), str("Corner \"Deli\", Main St"));
    QCOMPARE((*restored)[2].account(), str("Line one\nline two"));

    // A header with no data row is refused with this message.
    const auto empty = persistence::readTransactionsBackup(str("id,date"), restoreTime);
    QVERIFY(!empty);
    QCOMPARE(empty.error(), str("CSV file must contain at least a header row and one data row"));
}

namespace {
// The lines each reader makes, with `text` in every text field it fills, in the order it fills
// them, and the dates to the second as the backup form keeps them.
TransactionList linesAsRead(const QString& reader, const QString& text)
{
    TransactionList lines;
    for (int n = 1; n <= 2; ++n) {
        // n keeps the two ids distinct; each id is 21 characters, the length restore gives to new
        // ids, and it must come back unchanged.
        const QString id = QStringLiteral("V1StGXR8_Z5jdHi6B-my%1").arg(n);
        const qint64 date = kJan15 + n * 86400000LL;
        // One amount has cents, and 0.1 + 0.2 needs every digit written to read back equal.
        const double amount = n == 1 ? -1234.56 : 0.1 + 0.2;
        Transaction t;
        if (reader == u"csv statement") { // "Date,Description,Amount,Category,Account,Memo,Reference"
            t.setId(id).setDate(date).setDescription(text).setAmount(amount).setCategory(text).setAccount(text);
            t.setAccountDescription(text).setTransactionId(text).setDateAdded(kJul4);
        } else if (reader == u"csv layout") { // columns chosen by hand
            t.setId(id).setDate(date).setAmount(amount).setDescription(text).setCategory(text).setAccount(text);
            t.setInstitution(text).setTransactionId(text).setDateAdded(kJul4);
        } else if (reader == u"pdf") {
            // Setting an empty string still makes the member present, so the round trip must keep
            // a member even when its text is blank.
            t.setId(id).setDate(date).setDescription(text).setCategory(text).setAmount(amount).setAccount(QString());
            t.setAccountNumber(text).setInstitution(text).setMonth(QString()).setWeek(QString());
            t.setTransactionId(text).setAccountDescription(QString()).setDateAdded(kJul4);
        } else if (reader == u"ofx") {
            t.setId(id).setDate(date).setDescription(text).setCategory(str("Uncategorized")).setAmount(amount);
            t.setAccountNumber(text).setInstitution(text).setTransactionId(text).setDateAdded(kJul4);
        } else if (reader == u"qif") {
            t.setId(id).setDate(date).setDescription(text).setCategory(text).setAmount(amount).setAccount(text);
            t.setDateAdded(kJul4);
        } else { // every field, as an edited line may hold them
            t = fullLine(n);
            t.setId(id);
            for (int f = 0; f < core::kFieldCount; ++f) {
                // Id keeps the value set above; every other text field receives the test text.
                if (core::isTextField(Field(f)) && Field(f) != Field::Id) {
                    t.setText(Field(f), text);
                }
            }
        }
        lines.append(t);
    }
    return lines;
}

QString storedForm(const TransactionList& lines)
{
    // Comparing the serialized texts checks member order as well as values.
    return QString::fromStdString(core::serializeTransactions(lines));
}
} // namespace

void TestBackupClient::restoreGivesBackTheLinesOfEachReader_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, QString>> texts{
        {"double quotes", str("IOF de \"Leupay.Eu\" & Whoelse")},
        {"quote first and last", str("\"Quoted\"")},
        {"lone quote", str("\"")},
        {"commas", str("Corner Deli, Main St, Suite 5")},
        {"line feed", str("Line one\nline two")},
        {"carriage return and line feed", str("Line one\r\nline two")},
        {"lone carriage return", str("a\rb")},
        {"blanks at both ends", str("  Acme Market  ")},
        {"tab and no-break space at the ends", str("\tAcme\u00A0")},
        {"accents and ampersand", str("Café Zoë & Søn, Málaga")},
        {"all at once", str(" \"a\",\r\nb\"\" ")},
        {"empty", QString()},
    };
    // Each reader is paired with each text, giving 6 × 12 = 72 rows.
    for (const char* reader : {"csv statement", "csv layout", "pdf", "ofx", "qif", "edited"}) {
        for (const auto& [name, text] : texts) {
            QTest::addRow("%s: %s", reader, name) << str(reader) << text;
        }
    }
}

void TestBackupClient::restoreGivesBackTheLinesOfEachReader()
{
    QFETCH(QString, reader);
    QFETCH(QString, text);
    const TransactionList original = linesAsRead(reader, text);
    const core::FixedClock restoreTime(kNow);
    const auto restored = persistence::readTransactionsBackup(persistence::toBackupCsv(original), restoreTime);
    QVERIFY2(restored, qPrintable(restored.error()));
    // Same members, in the same order, with the same values.
    QCOMPARE(storedForm(*restored), storedForm(original));
    QCOMPARE(*restored, original);
}

void TestBackupClient::restoreKeepsIdsUnique()
{
    TransactionList original{fullLine(1), fullLine(2), fullLine(3), fullLine(4)};
    // Two lines share an id and one has none, so restore has to hand out new ids for these three.
    original[1].setId(str("twice"));
    original[2].setId(str("twice"));
    original[3].setId(QString());
    const core::FixedClock restoreTime(kNow);
    const auto restored = persistence::readTransactionsBackup(persistence::toBackupCsv(original), restoreTime);
    QVERIFY2(restored, qPrintable(restored.error()));
    QCOMPARE(restored->size(), 4);
    // An id that is already unique is kept as it was.
    QCOMPARE((*restored)[0].id(), str("id-1"));
    QSet<QString> ids;
    for (const Transaction& t : *restored) {
        ids.insert(t.id());
    }
    QCOMPARE(ids.size(), 4);
    // Neither duplicate keeps the shared id, so "twice" is gone from both.
    QVERIFY(!ids.contains(str("twice")));
    QVERIFY(!ids.contains(QString()));
    // The line that had no id gets a freshly made 21-character one and keeps its other fields.
    QCOMPARE((*restored)[3].id().size(), 21);
    QCOMPARE((*restored)[3].description(), str("Shop 4"));
}

void TestBackupClient::restoreReadsOtherTextsAsStatements()
{
    // A file that is no backup of this program (its header does not name the fields) is read as a
    // bank statement is: its own quote rules, fresh identifiers.
    const core::FixedClock restoreTime(kNow);
    const auto restored = persistence::readTransactionsBackup(
        str("Date,Description,Amount\n01/15/2024,\"Say \"\"cheese\"\" Photo\",-4.5"), restoreTime);
    QVERIFY2(restored, qPrintable(restored.error()));
    QCOMPARE(restored->size(), 1);
    // Under the statement rules the cell "Say ""cheese"" Photo" reads as Say cheese Photo. The
    // backup form, by contrast, keeps inner quotes, as restoreBringsBackEveryField shows.
    QCOMPARE(restored->first().description(), str("Say cheese Photo"));
    QCOMPARE(restored->first().amount(), -4.5);
    // The id is newly made, not taken from the file, which has no id column.
    QCOMPARE(restored->first().id().size(), 21);
}

void TestBackupClient::backsUpTheSavedListInOrder()
{
    Fixture f;
    QSignalSpy finished(f.client.get(), &BackupClient::backupFinished);
    f.client->backupTransactions({fullLine(1), fullLine(2), fullLine(3)});
    QVERIFY(f.settle());
    // The first backup is named after kNow's second.
    QCOMPARE(f.files(), QStringList({str("transactions_2025-01-31_18-04-05.csv")}));
    QCOMPARE(f.read(f.files().first()).split(u'\n').size(), 4);

    // Five lists, one a second: they reach the disk in the order they were made, so the two
    // left are the last two.
    for (int n = 1; n <= 5; ++n) {
        // Each list is one second later, so the five take the names 18-04-06 to 18-04-10.
        f.clock.advance(1000);
        TransactionList list;
        for (int i = 0; i < n; ++i) {
            list.append(simpleLine(QStringLiteral("L%1").arg(i), -1));
        }
        f.client->backupTransactions(list);
    }
    QVERIFY(f.settle());
    // One finished signal per backup: the first one plus five.
    QCOMPARE(finished.size(), 6);
    for (int i = 1; i < 6; ++i) {
        QCOMPARE(finished[i][0].toString(),
                 persistence::backupFileName(str("transactions"), str("csv"), kNow + i * 1000));
        QVERIFY(finished[i][1].toBool());
    }
    // Pruning leaves only the two newest transactions backups.
    QCOMPARE(f.files(),
             QStringList({str("transactions_2025-01-31_18-04-09.csv"), str("transactions_2025-01-31_18-04-10.csv")}));
    // Five lines under a header, with no line feed after the last, give five line feeds.
    QCOMPARE(f.read(str("transactions_2025-01-31_18-04-10.csv")).count(u'\n'), 5);
}

void TestBackupClient::neverBacksUpAnEmptyList()
{
    Fixture f;
    // Older backups planted beforehand must come through untouched.
    f.put(str("transactions_2025-01-01_00-00-00.csv"), "id\n1", 200);
    f.put(str("transactions_2025-01-02_00-00-00.csv"), "id\n2", 100);
    const QStringList before = f.files();
    QSignalSpy finished(f.client.get(), &BackupClient::backupFinished);
    f.client->backupTransactions({});
    // An empty list is dropped at once, so nothing is queued.
    QCOMPARE(f.client->pendingBackups(), 0);
    // A rules backup asked for afterwards reaches the host after anything asked for before it.
    f.client->backupRules(categorization::RulesModelExport{});
    QVERIFY(f.settle());
    // The one signal comes from the rules backup; the empty list never produced one.
    QCOMPARE(finished.size(), 1);
    // Names sort rules_ before transactions_, so the new rules file comes first.
    QCOMPARE(f.files(), QStringList{str("rules_2025-01-31_18-04-05.json")} + before);
    QCOMPARE(f.read(str("transactions_2025-01-02_00-00-00.csv")), str("id\n2"));
}

void TestBackupClient::failedBackupDoesNotBlockTheNext()
{
    Fixture f;
    // A file where the backup directory should be: every write fails until it is gone.
    QFile blocker(f.backups());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy finished(f.client.get(), &BackupClient::backupFinished);
    f.client->backupTransactions({fullLine(1)});
    QVERIFY(f.settle());
    QCOMPARE(finished.size(), 1);
    // The failure is reported through the signal's second argument.
    QVERIFY(!finished[0][1].toBool());

    QVERIFY(QFile::remove(f.backups()));
    f.clock.advance(1000);
    f.client->backupTransactions({fullLine(1), fullLine(2)});
    QVERIFY(f.settle());
    QCOMPARE(finished.size(), 2);
    QVERIFY(finished[1][1].toBool());
    // Once the blocking file is gone the next backup succeeds, named one second later, and the
    // failed attempt left no file.
    QCOMPARE(f.files(), QStringList({str("transactions_2025-01-31_18-04-06.csv")}));
}

void TestBackupClient::backsUpRulesAsIndentedJson()
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/categorization/rules-export.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimmed so that a final line feed in the fixture does not count; the backup must then match
    // this text exactly.
    const QByteArray text = file.readAll().trimmed();
    categorization::NaiveBayesCategorizer model;
    QVERIFY(model.importModel(nlohmann::ordered_json::parse(text.toStdString())));
    // The export takes its own fixed clock, while the backup file name still comes from the
    // fixture's clock at kNow.
    const categorization::RulesModelExport record = model.exportModel(core::FixedClock(1706000000123));
    Fixture f;
    f.client->backupRules(record);
    QVERIFY(f.settle());
    QCOMPARE(f.files(), QStringList({str("rules_2025-01-31_18-04-05.json")}));
    QCOMPARE(f.read(f.files().first()), QString::fromUtf8(text));
}

void TestBackupClient::backsUpLayoutsAndTheirRemoval()
{
    Fixture f;
    const persistence::SavedCsvLayoutList layouts{{str("date\x1f"
                                                       "amount"),
                                                   chosenLayout()}};
    f.client->backupLayouts(layouts);
    QVERIFY(f.settle());
    QCOMPARE(f.files(), QStringList({str("layouts_2025-01-31_18-04-05.json")}));
    const auto read = persistence::parseCsvLayouts(f.read(f.files().first()).toUtf8());
    QVERIFY(read);
    QCOMPARE(*read, layouts);
    // The last layout removed: the newest backup says so, and the older ones are pruned to two.
    f.clock.advance(1000);
    f.client->backupLayouts(layouts);
    f.clock.advance(1000);
    // An empty layouts list is still written, unlike an empty transactions list, so the newest
    // layouts backup reads [].
    f.client->backupLayouts({});
    QVERIFY(f.settle());
    // Three layouts backups were made, and pruning leaves the last two.
    QCOMPARE(f.files(),
             QStringList({str("layouts_2025-01-31_18-04-06.json"), str("layouts_2025-01-31_18-04-07.json")}));
    QCOMPARE(f.latest(str("layouts")), std::optional<QString>(str("[]")));
}

void TestBackupClient::loadsTheNewestBackupOfAKind()
{
    Fixture f;
    // Nothing has been planted yet, so there is no backup of that kind.
    QCOMPARE(f.latest(str("rules")), std::nullopt);
    // The file named for a later date is older on disk. The newest by modification time wins, not
    // the newest by name.
    f.put(str("rules_2025-12-31_00-00-00.json"), "older by time", 300);
    f.put(str("rules_2025-01-01_00-00-00.json"), "newest by time", 100);
    // A transactions file does not count when rules are asked for.
    f.put(str("transactions_2026-01-01_00-00-00.csv"), "", 10);
    QCOMPARE(f.latest(str("rules")), std::optional<QString>(str("newest by time")));
    // An empty backup is still a text; the restore offer decides what it is worth.
    QCOMPARE(f.latest(str("transactions")), std::optional<QString>(QString()));
    // A newer rules file whose bytes are not valid UTF-8 makes the answer empty; the older file is
    // not used instead.
    f.put(str("rules_broken.json"), "caf\xE9", 1);
    QCOMPARE(f.latest(str("rules")), std::nullopt);
}

void TestBackupClient::storeBacksUpAndReadsRulesAtStart()
{
    QTemporaryDir storageDir;
    storage::KeyValueStorage kv(storageDir.path());
    Fixture f;
    QFile rules(QStringLiteral(TARNWICK_TEST_DATA_DIR "/categorization/rules-export.json"));
    QVERIFY(rules.open(QIODevice::ReadOnly));
    f.put(str("rules_2024-01-01_00-00-00.json"), rules.readAll(), 100);
    // discardRulesModel clears the shared rules model so the test starts untrained; the call at
    // the end keeps the trained model from leaking into other tests.
    categorization::discardRulesModel();

    persistence::TransactionStore store(kv, f.clock);
    persistence::StoreHooks hooks;
    persistence::addBackupHooks(hooks, *f.client);
    store.setHooks(hooks);
    store.load();
    // The store loads first; then the rules read from the backup train the shared model, which
    // QTRY waits for.
    QTRY_VERIFY(store.isLoaded());
    QTRY_VERIFY(categorization::getRulesModel().isTrained());
    QCOMPARE(categorization::getRulesModel().getCategories(),
             QStringList({str("Gifts"), str("Groceries"), str("Outings")}));
    QVERIFY(f.settle());
    // The empty list loaded at start is saved, but not backed up.
    QCOMPARE(f.files(), QStringList({str("rules_2024-01-01_00-00-00.json")}));

    // The fixture clock has not moved, so this backup is named after kNow.
    store.setTransactions({fullLine(1), fullLine(2), fullLine(3)});
    QTRY_COMPARE(f.files().size(), 2);
    QVERIFY(f.settle());
    QCOMPARE(f.read(str("transactions_2025-01-31_18-04-05.csv")).split(u'\n').size(), 4);
    categorization::discardRulesModel();
}

void TestBackupClient::knowsStoredData_data()
{
    // Only a JSON array with at least one element counts as held lines. A missing key, an empty
    // array, cut-short text, an object or text that is not JSON do not.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("has");
    QTest::newRow("no key") << QByteArray() << false;
    QTest::newRow("empty array") << QByteArray(" [ ]") << false;
    QTest::newRow("one element") << QByteArray("[{\"id\":\"a\"}]") << true;
    QTest::newRow("any element") << QByteArray("\n[1]\n") << true;
    QTest::newRow("cut short") << QByteArray("[{\"id\":\"a\"}") << false;
    QTest::newRow("object") << QByteArray("{\"a\":[1]}") << false;
    QTest::newRow("not JSON") << QByteArray("[hello]") << false;
}

void TestBackupClient::knowsStoredData()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, has);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    // A null value leaves the key absent, which differs from writing an empty text.
    if (!stored.isNull()) {
        QVERIFY(kv.writeUtf8(QString::fromLatin1(persistence::kTransactionsKey), stored));
    }
    core::FixedClock clock(kNow);
    persistence::TransactionStore store(kv, clock);
    store.load();
    QTRY_VERIFY(store.isLoaded());
    QCOMPARE(store.storedListHeldLines(), has);
}

void TestBackupClient::offersOnlyWhatApplies_data()
{
    QTest::addColumn<bool>("storedData");
    QTest::addColumn<QByteArray>("transactions"); // newest transactions backup; null: none
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("layouts");
    QTest::addColumn<bool>("layoutsStored");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("hasTransactions");
    QTest::addColumn<bool>("hasRules");
    QTest::addColumn<bool>("hasLayouts");
    const QByteArray csv = "id,date,description,amount\na,2024-01-15,Shop,-1";
    const QByteArray layouts = persistence::serializeCsvLayouts({{str("date\x1f"
                                                                      "amount"),
                                                                  chosenLayout()}})
                                   .c_str();
    // Row values, in order: storedData, transactions, rules, layouts, layoutsStored, offered,
    // hasTransactions, hasRules, hasLayouts.
    const QByteArray none;
    QTest::newRow("both") << false << csv << QByteArray("{}") << none << false << true << true << true << false;
    QTest::newRow("transactions only") << false << csv << none << none << false << true << true << false << false;
    // An empty newest transactions backup counts as nothing, even with an older full one behind
    // it; on its own it yields no offer.
    QTest::newRow("empty transactions backup, rules")
        << false << QByteArray("") << QByteArray("{}") << none << false << true << false << true << false;
    QTest::newRow("only an empty backup")
        << false << QByteArray("") << none << none << false << false << false << false << false;
    QTest::newRow("nothing") << false << none << none << none << false << false << false << false << false;
    // Stored transactions stop the offer whatever backups exist.
    QTest::newRow("stored data") << true << csv << QByteArray("{}") << layouts << false << false << false << false
                                 << false;
    QTest::newRow("every kind") << false << csv << QByteArray("{}") << layouts << false << true << true << true << true;
    QTest::newRow("layouts only") << false << none << none << layouts << false << true << false << false << true;
    // Layouts are offered only when none are stored. Stored layouts block a layouts-only offer but
    // not an offer of transactions.
    QTest::newRow("layouts only, some stored")
        << false << none << none << layouts << true << false << false << false << false;
    QTest::newRow("transactions, layouts stored")
        << false << csv << none << layouts << true << true << true << false << false;
    // An empty layouts list, or one that cannot be parsed, is not worth an offer.
    QTest::newRow("layouts all removed") << false << none << none << QByteArray("[]") << false << false << false
                                         << false << false;
    QTest::newRow("layouts unreadable") << false << none << none << QByteArray("[{") << false << false << false << false
                                        << false;
}

void TestBackupClient::offersOnlyWhatApplies()
{
    QFETCH(bool, storedData);
    QFETCH(QByteArray, transactions);
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, layouts);
    QFETCH(bool, layoutsStored);
    QFETCH(bool, offered);
    QFETCH(bool, hasTransactions);
    QFETCH(bool, hasRules);
    QFETCH(bool, hasLayouts);
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    if (storedData) {
        QVERIFY(kv.writeUtf8(QString::fromLatin1(persistence::kTransactionsKey),
                             core::serializeTransactions({fullLine(1)})));
    }
    if (layoutsStored) {
        QVERIFY(persistence::SavedCsvLayouts(&kv).save(str("stored"), chosenLayout()));
    }
    Fixture f;
    if (!transactions.isNull()) {
        // An older backup with content lies behind the newest one.
        f.put(str("transactions_old.csv"), "id,date,description,amount\nb,2024-01-15,Old,-1", 500);
        f.put(str("transactions_new.csv"), transactions, 100);
    }
    if (!rules.isNull()) {
        f.put(str("rules_new.json"), rules, 100);
    }
    if (!layouts.isNull()) {
        f.put(str("layouts_new.json"), layouts, 100);
    }
    const auto offer = findOffer(kv, f.client.get());
    QCOMPARE(offer.has_value(), offered);
    if (offer) {
        QCOMPARE(offer->hasTransactions, hasTransactions);
        QCOMPARE(offer->hasRules, hasRules);
        QCOMPARE(offer->hasLayouts, hasLayouts);
        // layoutsContent is filled only when layouts are offered, while the transactions and rules
        // texts are passed through even when their flags are false.
        QCOMPARE(offer->layoutsContent, hasLayouts ? QString::fromUtf8(layouts) : QString());
        QCOMPARE(offer->backupDir, f.backups());
        QCOMPARE(offer->transactionsContent, QString::fromUtf8(transactions));
        QCOMPARE(offer->rulesContent, QString::fromUtf8(rules));
    }
    QCOMPARE(findOffer(kv, nullptr), std::nullopt); // without a host nothing is offered
}

QTEST_GUILESS_MAIN(TestBackupClient)
#include "TestBackupClient.moc"
