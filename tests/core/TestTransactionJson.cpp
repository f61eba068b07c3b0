/*
 * Checks the JSON form in which transactions are stored. serializeTransactions writes fields and
 * extras in member order, with dates as ISO UTC text, and parseStoredTransactions reads them back.
 * Reading fails outright only when the text is not one well-formed JSON array. Elements or members
 * it cannot use are dropped or defaulted and clear the complete flag. A missing or empty dateAdded
 * takes the load time passed in. Later tests stress text escaping, the bounded pools of shared
 * texts, and reading a long list in two halves against reading it in one.
 */
#include "core/TransactionJson.h"

#include <QTest>

using core::Field;
using core::Transaction;

namespace {
constexpr qint64 kLoadTime = 1765000000000; // 2025-12-06T05:46:40.000Z

// Any failure stops the whole run with its message, so callers can use the value directly.
core::StoredTransactions parse(const QByteArray& json)
{
    auto result = core::parseStoredTransactions(json, kLoadTime);
    if (!result) {
        qFatal("unexpected failure: %s", qPrintable(result.error()));
    }
    return result.value();
}

QByteArray serialize(const core::TransactionList& list)
{
    const std::string text = core::serializeTransactions(list);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets every field, some to empty texts, which still count as set. The description holds a quote,
// a line break, a tab, non-ASCII letters and a character outside the Basic Multilingual Plane.
Transaction pdfStyleLine()
{
    Transaction t;
    t.setId(QStringLiteral("V1StGXR8_Z5jdHi6B-myT"))
        .setDate(1705294800000)
        .setDescription(QStringLiteral("CAFÉ \"LUNA\"\n\t€ 😀"))
        .setCategory(QStringLiteral("Dining"))
        .setAmount(-12.3)
        .setAccount(QString())
        .setAccountNumber(QStringLiteral("1234"))
        .setInstitution(QStringLiteral("Chase"))
        .setMonth(QString())
        .setWeek(QString())
        .setTransactionId(QStringLiteral("REF1"))
        .setAccountDescription(QString())
        .setDateAdded(1705300000456);
    return t;
}
} // namespace

class TestTransactionJson : public QObject
{
    Q_OBJECT
private slots:
    void writesTheStoredFormToTheByte();
    void roundTripsRecordsAndOrder();
    void readsLoadEdgeCases_data();
    void readsLoadEdgeCases();
    void rejectsTextThatIsNotAnArray_data();
    void rejectsTextThatIsNotAnArray();
    void flagsElementsItCannotRead();
    void flagsMembersItCannotRead_data();
    void flagsMembersItCannotRead();
    void readsEscapedMemberNames();
    void roundTripsAnyText();
    void keepsEveryTextOnceThePoolsAreFull();
    void readsInTwoHalvesWhatItReadsInOne_data();
    void readsInTwoHalvesWhatItReadsInOne();
};

void TestTransactionJson::writesTheStoredFormToTheByte()
{
    Transaction csv;
    csv.setId(QStringLiteral("abc"))
        .setDescription(QStringLiteral("Rent"))
        .setAmount(-1500)
        .setCategory(QStringLiteral("Uncategorized"));
    // date is set after category, so it is written after it. The output follows set order, not a
    // fixed field order.
    csv.setDate(0).setDateAdded(1705294800000);
    Transaction control;
    control.setId(QStringLiteral("c")).setDescription(QString(QChar(0x1F)) + QChar(0xD800));
    QCOMPARE(serialize({csv, control}),
             QByteArray(R"([{"id":"abc","description":"Rent","amount":-1500,"category":"Uncategorized",)"
                        R"("date":"1970-01-01T00:00:00.000Z","dateAdded":"2024-01-15T05:00:00.000Z"},)"
                        R"({"id":"c","description":"\u001f\ud800"}])"));
    // An empty list writes an empty array.
    QCOMPARE(serialize({}), QByteArray("[]"));
}

void TestTransactionJson::roundTripsRecordsAndOrder()
{
    Transaction csv;
    // date is one day before the epoch and amount is 0.1 + 0.2. So negative dates and amounts that
    // need seventeen digits must survive the round trip.
    csv.setId(QStringLiteral("x"))
        .setAccount(QStringLiteral("Checking"))
        .setDate(-86400000)
        .setDescription(QStringLiteral("PAY"))
        .setAmount(0.1 + 0.2)
        .setCategory(QStringLiteral("Income"))
        .setDateAdded(1);
    csv.setExtra(QStringLiteral("legacy"), R"({"nested":[1,2]})");
    const core::TransactionList list{pdfStyleLine(), csv};
    const QByteArray json = serialize(list);
    const core::StoredTransactions back = parse(json);
    QVERIFY(!back.complete); // "legacy" is no member of a record, kept all the same
    QCOMPARE(back.transactions, list);
    // Writing the parsed list again must give the same bytes, extras included.
    QCOMPARE(serialize(back.transactions), json);
}

void TestTransactionJson::readsLoadEdgeCases_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("savedAgain");
    // Without a dateAdded, the load time is added as a new last member.
    QTest::newRow("missing dateAdded becomes the load time, last")
        << QByteArray(R"([{"id":"a","date":"2024-01-15T05:00:00.000Z","amount":1}])")
        << QByteArray(
               R"([{"id":"a","date":"2024-01-15T05:00:00.000Z","amount":1,"dateAdded":"2025-12-06T05:46:40.000Z"}])");
    // An empty or null dateAdded is replaced where it stands, and a null date becomes the epoch.
    QTest::newRow("empty and null dateAdded keep their place")
        << QByteArray(R"([{"dateAdded":"","id":"a","date":null},{"dateAdded":null,"date":"2024-01-15T05:00:00.000Z"}])")
        << QByteArray(R"([{"dateAdded":"2025-12-06T05:46:40.000Z","id":"a","date":"1970-01-01T00:00:00.000Z"},)"
                      R"({"dateAdded":"2025-12-06T05:46:40.000Z","date":"2024-01-15T05:00:00.000Z"}])");
    QTest::newRow("null date is the epoch")
        << QByteArray(R"([{"date":null,"dateAdded":"2024-01-15T05:00:00.000Z"}])")
        << QByteArray(R"([{"date":"1970-01-01T00:00:00.000Z","dateAdded":"2024-01-15T05:00:00.000Z"}])");
    QTest::newRow("whitespace and escapes are read")
        << QByteArray(" [ { \"description\" : \"A\\u00e9\\\"\" , \"date\":\"2024-01-15T05:00:00.000Z\", "
                      "\"dateAdded\":\"2024-01-15T05:00:00.000Z\" } ] ")
        << QByteArray(
               R"([{"description":"Aé\"","date":"2024-01-15T05:00:00.000Z","dateAdded":"2024-01-15T05:00:00.000Z"}])");
    // Also shows a numeric 0 date read as the epoch and written back as ISO text.
    QTest::newRow("a later duplicate member wins, first place kept")
        << QByteArray(R"([{"category":"A","date":0,"category":"B","dateAdded":0}])")
        << QByteArray(R"([{"category":"B","date":"1970-01-01T00:00:00.000Z","dateAdded":"1970-01-01T00:00:00.000Z"}])");
    QTest::newRow("empty array") << QByteArray("[]") << QByteArray("[]");
}

void TestTransactionJson::readsLoadEdgeCases()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, savedAgain);
    const core::StoredTransactions read = parse(json);
    // None of these inputs clear complete: filling in dateAdded and taking the later duplicate do
    // not count as losses.
    QVERIFY(read.complete);
    QCOMPARE(serialize(read.transactions), savedAgain);
}

void TestTransactionJson::rejectsTextThatIsNotAnArray_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("object") << QByteArray(R"({"id":"a"})");
    QTest::newRow("plain text") << QByteArray("hello");
    QTest::newRow("cut off") << QByteArray(R"([{"id":"a","date":"2024)");
    QTest::newRow("two arrays") << QByteArray("[] []");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("trailing comma") << QByteArray(R"([{"id":"a"},])");
    QTest::newRow("unknown escape") << QByteArray(R"([{"id":"\q"}])");
    QTest::newRow("short unicode escape") << QByteArray(R"([{"id":"\u12"}])");
    QTest::newRow("raw line break in text") << QByteArray("[{\"id\":\"a\nb\"}]");
    QTest::newRow("unclosed nested value") << QByteArray(R"([{"extra":[1,{"x":2}]])");
    QTest::newRow("missing colon") << QByteArray(R"([{"id" "a"}])");
}

void TestTransactionJson::rejectsTextThatIsNotAnArray()
{
    QFETCH(QByteArray, json);
    // Each of these fails as a whole, with no partial list.
    QVERIFY(!core::parseStoredTransactions(json, kLoadTime));
}

void TestTransactionJson::flagsElementsItCannotRead()
{
    // The number 1 is not a record and is dropped. "soon" leaves date at 0, the string "12.5" is
    // still read as an amount, and an object as the amount leaves 0 while the record is kept.
    const core::StoredTransactions read =
        parse(R"([1,{"id":"a","date":"soon","amount":"12.5","dateAdded":0},{"id":"b","amount":{}}])");
    QVERIFY(!read.complete);
    QCOMPARE(read.transactions.size(), 2);
    QCOMPARE(read.transactions[0].date(), 0);
    QCOMPARE(read.transactions[0].amount(), 12.5);
    QCOMPARE(read.transactions[1].id(), QStringLiteral("b"));
    QCOMPARE(read.transactions[1].amount(), 0.0);
}

void TestTransactionJson::flagsMembersItCannotRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("savedAgain");
    // A member name that is no field is kept as an extra. dateAdded is then still missing and gets
    // the load time at the end.
    QTest::newRow("damaged member name: kept, and dateAdded is the load time")
        << QByteArray(R"([{"id":"a","date":0,"dateAdded#x":"2024-01-15T05:00:00.000Z"}])")
        << QByteArray(R"([{"id":"a","date":"1970-01-01T00:00:00.000Z","dateAdded#x":"2024-01-15T05:00:00.000Z",)"
                      R"("dateAdded":"2025-12-06T05:46:40.000Z"}])");
    // 1e309 and -1e400 are beyond a double. The amount stays 0 and complete is cleared.
    QTest::newRow("amount beyond the largest double keeps 0")
        << QByteArray(R"([{"id":"a","amount":1e309,"date":0,"dateAdded":0}])")
        << QByteArray(
               R"([{"id":"a","amount":0,"date":"1970-01-01T00:00:00.000Z","dateAdded":"1970-01-01T00:00:00.000Z"}])");
    QTest::newRow("negative amount beyond the largest double keeps 0")
        << QByteArray(R"([{"id":"a","amount":-1e400,"date":0,"dateAdded":0}])")
        << QByteArray(
               R"([{"id":"a","amount":0,"date":"1970-01-01T00:00:00.000Z","dateAdded":"1970-01-01T00:00:00.000Z"}])");
}

void TestTransactionJson::flagsMembersItCannotRead()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, savedAgain);
    const core::StoredTransactions read = parse(json);
    QVERIFY(!read.complete);
    QCOMPARE(serialize(read.transactions), savedAgain);
}

void TestTransactionJson::readsEscapedMemberNames()
{
    // An escaped name that spells a field is that field, not a member of its own.
    const core::StoredTransactions read = parse(R"([{"d\u0061te":0,"amount":-1e308,"dateAdded":0}])");
    QVERIFY(read.complete);
    QCOMPARE(read.transactions[0].date(), 0);
    QCOMPARE(read.transactions[0].amount(), -1e308);
    QVERIFY(read.transactions[0].extras().isEmpty());
}

void TestTransactionJson::roundTripsAnyText()
{
    // Quotes, backslashes and control characters at every offset, around runs of plain text.
    const QString alphabet = QStringLiteral("abcdefgh\"\\\n\t\x01é€😀 /");
    // A fixed-seed linear congruential step. The bits above the lowest eight are taken before the
    // modulo, and every run repeats the same picks.
    quint32 state = 12345;
    const auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    core::TransactionList list;
    for (int i = 0; i < 2000; ++i) {
        QString text;
        // Lengths run from 0 to 39, so empty descriptions occur too.
        const quint32 length = next(40);
        for (quint32 k = 0; k < length; ++k) {
            text += alphabet[next(static_cast<quint32>(alphabet.size()))];
        }
        Transaction t;
        // left(5) counts UTF-16 units, so a category can end with half of the emoji's surrogate
        // pair and must still come back unchanged.
        t.setId(QString::number(i)).setDescription(text).setCategory(text.left(5));
        list.append(t);
    }
    const core::StoredTransactions back = parse(serialize(list));
    QCOMPARE(back.transactions.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        QCOMPARE(back.transactions[i].description(), list[i].description());
        QCOMPARE(back.transactions[i].category(), list[i].category());
    }
}

void TestTransactionJson::keepsEveryTextOnceThePoolsAreFull()
{
    // Shared texts are remembered up to a bound, and a field whose texts hardly repeat stops being
    // looked up: unique descriptions first, then ones seen long before, some remembered and some not;
    // categories from many more distinct values than are remembered.
    core::TransactionList list;
    for (int i = 0; i < 30000; ++i) {
        // The first 20000 descriptions are all new. After that, shop is (i * 7919) % 20000: i =
        // 20000 gives SHOP 0 and i = 20001 gives SHOP 7919, both seen long before. Categories
        // cycle through 9000 values, and every record has the same institution.
        const int shop = i < 20000 ? i : (i * 7919) % 20000;
        Transaction t;
        t.setId(QString::number(i))
            .setDescription(QStringLiteral("SHOP %1").arg(shop))
            .setCategory(QStringLiteral("C%1").arg(i % 9000))
            .setInstitution(QStringLiteral("Bank"));
        list.append(t);
    }
    const core::StoredTransactions back = parse(serialize(list));
    QCOMPARE(back.transactions.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        QCOMPARE(back.transactions[i].description(), list[i].description());
        QCOMPARE(back.transactions[i].category(), list[i].category());
        QCOMPARE(back.transactions[i].institution(), list[i].institution());
    }
}

namespace {
// `count` stored records; `record(i)` gives the text of the i-th.
QByteArray storedList(int count, const std::function<QByteArray(int)>& record, const QByteArray& between = ",")
{
    QByteArray text("[");
    for (int i = 0; i < count; ++i) {
        // between goes only between records, never after the last, so the list stays valid unless
        // a row damages it on purpose.
        text += (i > 0 ? between : QByteArray()) + record(i);
    }
    return text + ']';
}

QByteArray plainRecord(int i, const QByteArray& description = "Coffee")
{
    // For i = 3 this gives id r3, date 2024-01-13 and amount -3.5. The day cycles from 10 to 29,
    // so the dates are not all alike.
    return QByteArrayLiteral(R"({"id":"r)") + QByteArray::number(i) + R"(","date":"2024-01-)" +
           QByteArray::number(10 + i % 20) + R"(T10:00:00.000Z","description":")" + description + R"(","amount":-)" +
           QByteArray::number(i) + R"(.5,"category":"Dining","dateAdded":"2024-02-01T00:00:00.000Z"})";
}
} // namespace

// A long list is read in two halves at once, cut at a record boundary near its middle. Whatever the
// text, the result must be the one a single reading gives: the same records in the same order,
// the same flags, or the same failure. The cut mark can fall inside a record, which the first
// half's reading must notice.
void TestTransactionJson::readsInTwoHalvesWhatItReadsInOne_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("records") << storedList(200, [](int i) -> QByteArray { return plainRecord(i); }) << true;
    // A description ending in },{ puts the cut mark's text inside a string in every record.
    QTest::newRow("descriptions ending in the cut mark")
        << storedList(200, [](int i) -> QByteArray { return plainRecord(i, R"(Tab },{)"); }) << true;
    // With a blank between records, the only marks are inside records: the cut is never taken.
    QTest::newRow("the only cut marks inside descriptions")
        << storedList(
               200, [](int i) -> QByteArray { return plainRecord(i, R"(Tab },{)"); }, ", ")
        << true;
    // Escaped quotes inside the description place more },{ marks between them. A reading that took
    // \" for the end of the string would cut inside a record.
    QTest::newRow("cut mark in an escaped description")
        << storedList(200, [](int i) -> QByteArray { return plainRecord(i, R"(a},{\"b\"},{)"); }) << true;
    // The tags arrays hold },{ between their objects, a mark nested inside a record rather than
    // between records.
    QTest::newRow("records holding arrays of objects") << storedList(200, [](int i) -> QByteArray {
        return QByteArrayLiteral(R"({"id":"r)") + QByteArray::number(i) +
               R"(","tags":[{"a":1},{"b":2},{"c":3}],"amount":-1})";
    }) << true;
    // Separated by " ,", the records themselves never meet as },{; only the tags arrays hold that
    // mark.
    QTest::newRow("the only cut marks inside arrays of objects")
        << storedList(
               200,
               [](int i) -> QByteArray {
                   return QByteArrayLiteral(R"({"id":"r)") + QByteArray::number(i) + R"(","tags":[{"a":1},{"b":2}]})";
               },
               " ,")
        << true;
    // Record 150 lies in the second half and its amount cannot be read. The list still loads with
    // complete cleared, and both readings must agree.
    QTest::newRow("a record it cannot read in the second half") << storedList(200, [](int i) -> QByteArray {
        return i == 150 ? QByteArrayLiteral(R"({"id":"bad","amount":"lots"})") : plainRecord(i);
    }) << true;
    // Element 101 is just after the middle, next to where the cut may fall. Both readings must
    // drop it.
    QTest::newRow("an element that is not a record just after the middle")
        << storedList(200, [](int i) -> QByteArray { return i == 101 ? QByteArrayLiteral("5") : plainRecord(i); })
        << true;
    // Only the second half needs a dateAdded filled in, and the filled-in flag must still match.
    QTest::newRow("no dateAdded in the second half only") << storedList(200, [](int i) -> QByteArray {
        return i == 180 ? QByteArrayLiteral(R"({"id":"n","description":"New","amount":-2})") : plainRecord(i);
    }) << true;
    QTest::newRow("blanks between records") << storedList(
                                                   200, [](int i) -> QByteArray { return plainRecord(i); }, ",\n  ")
                                            << true;
    QTest::newRow("two records") << storedList(2, [](int i) -> QByteArray { return plainRecord(i); }) << true;
    QTest::newRow("empty") << QByteArray("[]") << true;
    // Chopping 40 bytes cuts into the last record and drops the closing bracket. Both readings
    // must fail with the same error.
    QByteArray cutShort = storedList(200, [](int i) -> QByteArray { return plainRecord(i); });
    cutShort.chop(40);
    QTest::newRow("second half cut short") << cutShort << false;
    QTest::newRow("text after the array")
        << storedList(200, [](int i) -> QByteArray { return plainRecord(i); }) + " x" << false;
    // {"id":"x",} has a trailing comma, which fails the whole text, not just that record.
    QTest::newRow("a broken record in the second half") << storedList(200, [](int i) -> QByteArray {
        return i == 160 ? QByteArrayLiteral(R"({"id":"x",})") : plainRecord(i);
    }) << false;
}

void TestTransactionJson::readsInTwoHalvesWhatItReadsInOne()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    core::TransactionList oneByOne;
    const auto once =
        core::parseStoredTransactions(view, kLoadTime, [&oneByOne](Transaction&& t) { oneByOne.append(std::move(t)); });
    // This reading's result holds the list itself. The two lists are compared through their
    // serialized bytes.
    const auto halves = core::parseStoredTransactions(view, kLoadTime, size_t{0});
    QCOMPARE(bool(halves), readable);
    QCOMPARE(bool(once), readable);
    if (!readable) {
        // On failure the error texts must be the same, not just the outcome.
        QCOMPARE(halves.error(), once.error());
        return;
    }
    QCOMPARE(serialize(halves->transactions), serialize(oneByOne));
    QCOMPARE(halves->complete, once->complete);
    // The other values the result carries must match as well.
    QCOMPARE(halves->heldElements, once->heldElements);
    QCOMPARE(halves->dateAddedFilledIn, once->dateAddedFilledIn);
}

QTEST_APPLESS_MAIN(TestTransactionJson)
#include "TestTransactionJson.moc"
