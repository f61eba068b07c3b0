/*
 * Tests the import-staging analysis: duplicate keys, the filter that keeps only new statement
 * lines, duplicate verdicts with their reason and matched line, reference ids scoped to one
 * account, sorting new lines by source file, institution detection, status messages and statement
 * file names. Helpers in the anonymous namespace build Transaction values with fixed UTC times and
 * optional reference id, institution and account fields. Each data-driven slot pairs an X_data
 * slot that fills QTest rows with an X slot that fetches and checks them. One test rebuilds the
 * duplicate rule pair by pair from referenceVerdict and duplicateKey and requires
 * duplicateVerdicts to agree with it on 600 generated lines.
 */
#include "analysis/DuplicateVerdicts.h"
#include "analysis/ImportStaging.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

#include <algorithm>
#include <cmath>
#include <limits>

using core::Transaction;

namespace {

// Returns milliseconds since the epoch for a UTC wall time; the hour defaults to 12, so the local
// calendar day equals the UTC date in any zone less than twelve hours from UTC. For example,
// utc(2024, 1, 15) is 1705320000000.
qint64 utc(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc()).toMSecsSinceEpoch();
}

// The id is the description followed by the decimal date, e.g. "Coffee1705320000000", so two lines
// with equal description and date get equal ids. Empty transactionId or institution leave those
// fields unset.
Transaction line(qint64 date, const QString& description, double amount, const QString& transactionId = {},
                 const QString& institution = {})
{
    Transaction t;
    t.setId(description + QString::number(date)).setDate(date).setDescription(description).setAmount(amount);
    // Leaving the reference id unset keeps transactionId() empty, which sends duplicateKey to the
    // fingerprint form.
    if (!transactionId.isEmpty()) {
        t.setTransactionId(transactionId);
    }
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    return t;
}

// The line as one account's statement gives it; an empty field is left unset.
Transaction fromAccount(Transaction t, const QString& institution, const QString& accountNumber,
                        const QString& account = {})
{
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    if (!accountNumber.isEmpty()) {
        t.setAccountNumber(accountNumber);
    }
    if (!account.isEmpty()) {
        t.setAccount(account);
    }
    return t;
}

// Keeps list order, so a QCOMPARE on the result checks both which lines survived and their order.
QStringList descriptions(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out << t.description();
    }
    return out;
}

} // namespace

// Q_OBJECT and the moc include at the end let QTest find the private slots; QTest runs each X_data
// slot before X to supply its rows.
class TestImportStaging : public QObject
{
    Q_OBJECT
private slots:
    void duplicateKey_data();
    void duplicateKey();
    void keepsOnlyNewLines();
    void verdictsNameTheReasonAndTheMatch_data();
    void verdictsNameTheReasonAndTheMatch();
    void referenceIdsCountWithinOneAccount_data();
    void referenceIdsCountWithinOneAccount();
    void oneReferenceIdInSeveralAccounts();
    void verdictsAgreeWithALineByLineComparison();
    void sortsLinesByFile();
    void institutions_data();
    void institutions();
    void messages();
    void fileNames_data();
    void fileNames();
    void fileChooserFilter();
};

// A reference id gives "id:" plus the id. Otherwise the key is "fp:" plus the local yyyy-MM-dd
// date, the description verbatim and the amount in shortest round-trip decimal, joined by
// underscores.
void TestImportStaging::duplicateKey_data()
{
    QTest::addColumn<Transaction>("t");
    QTest::addColumn<QString>("key");
    QTest::newRow("transaction id wins") << line(utc(2024, 1, 15), QStringLiteral("Coffee"), -4.5,
                                                 QStringLiteral("T-9"))
                                         << "id:T-9";
    QTest::newRow("fingerprint") << line(utc(2024, 1, 15), QStringLiteral("Coffee"), -4.5)
                                 << "fp:2024-01-15_Coffee_-4.5";
    // 23:30 in New York on 31 January is already 1 February in UTC; the statement says 31 January.
    QTest::newRow("local calendar day, late")
        << line(QDateTime(QDate(2024, 1, 31), QTime(23, 30)).toMSecsSinceEpoch(), QStringLiteral("Late"), -1)
        << "fp:2024-01-31_Late_-1";
    // Local midnight of 2 April is still 1 April in UTC for zones east of UTC, so this row
    // requires the key to read the day in local time.
    QTest::newRow("local calendar day, midnight")
        << line(QDateTime(QDate(2024, 4, 2), QTime(0, 0)).toMSecsSinceEpoch(), QStringLiteral("Early"), -1)
        << "fp:2024-04-02_Early_-1";
    // The key keeps letter case and every blank, leading, inner and trailing, so "  AMAZON  mkt "
    // differs from "AMAZON mkt".
    QTest::newRow("case and blanks kept")
        << line(utc(2024, 3, 2), QStringLiteral("  AMAZON  mkt "), -20.1) << "fp:2024-03-02_  AMAZON  mkt _-20.1";
    // 0.1 + 0.2 is not exactly 0.3 in binary, and the key prints the shortest decimal that reads
    // back to the same double.
    QTest::newRow("shortest decimal") << line(utc(2024, 3, 2), QStringLiteral("A"), 0.1 + 0.2)
                                      << "fp:2024-03-02_A_0.30000000000000004";
    QTest::newRow("whole amount") << line(utc(2024, 3, 2), QStringLiteral("A"), 1250.0) << "fp:2024-03-02_A_1250";
    // Minus zero prints as "0" with no sign, so it shares its key with plus zero.
    QTest::newRow("zero and minus zero") << line(utc(2024, 3, 2), QStringLiteral("A"), -0.0) << "fp:2024-03-02_A_0";
    // Large amounts print in plain notation with no exponent.
    QTest::newRow("large amount") << line(utc(2024, 3, 2), QStringLiteral("A"), -123456789012.5)
                                  << "fp:2024-03-02_A_-123456789012.5";
}

void TestImportStaging::duplicateKey()
{
    QFETCH(Transaction, t);
    QFETCH(QString, key);
    QCOMPARE(analysis::duplicateKey(t), key);
}

// Committed holds Rent with no id and Grocer with id X1 on account 4821. Rent repeats a
// fingerprint and is dropped. rent differs in case and stays. Changed shares X1 and the account,
// so it is dropped although every other field differs. Rent with id NEW is judged only by its id
// and stays. Grocer without id stays because the committed Grocer has one. The two Cafe lines both
// stay, since parsed lines are not compared with each other.
void TestImportStaging::keepsOnlyNewLines()
{
    const core::TransactionList committed{
        line(utc(2024, 1, 10), QStringLiteral("Rent"), -1500),
        fromAccount(line(utc(2024, 1, 11), QStringLiteral("Grocer"), -60.25, QStringLiteral("X1")), {}, u"4821"_s),
    };
    const core::TransactionList parsed{
        line(utc(2024, 1, 10), QStringLiteral("Rent"), -1500), // same fingerprint
        line(utc(2024, 1, 10), QStringLiteral("rent"), -1500), // case differs
        // id matches in the same account
        fromAccount(line(utc(2024, 2, 1), QStringLiteral("Changed"), -1, QStringLiteral("X1")), {}, u"4821"_s),
        line(utc(2024, 1, 10), QStringLiteral("Rent"), -1500, QStringLiteral("NEW")), // id decides
        line(utc(2024, 1, 11), QStringLiteral("Grocer"), -60.25),                     // committed one has an id
        line(utc(2024, 1, 12), QStringLiteral("Cafe"), -3),
        line(utc(2024, 1, 12), QStringLiteral("Cafe"), -3), // same intake: both stay
    };
    // The survivors come back in the order they were parsed.
    QCOMPARE(descriptions(analysis::newLines(committed, parsed)),
             (QStringList{u"rent"_s, u"Rent"_s, u"Grocer"_s, u"Cafe"_s, u"Cafe"_s}));
    // An empty list keeps every parsed line.
    QCOMPARE(analysis::newLines({}, parsed).size(), parsed.size());
    // Against itself every line has a match, the second Cafe included, because it matches the
    // first Cafe in the list.
    QVERIFY(analysis::newLines(parsed, parsed).isEmpty());
}

// The reason names the matched line's date. The year is shown only when it differs from the new
// line's year, as in "Mar 3" against "Dec 30, 2023".
void TestImportStaging::verdictsNameTheReasonAndTheMatch_data()
{
    QTest::addColumn<Transaction>("incoming");
    QTest::addColumn<int>("match"); // index into the committed list below, -1 for kept
    QTest::addColumn<QString>("reason");
    const QString sameLine = u"same date, description and amount as a line already in your list"_s;
    QTest::newRow("reference id, other fields differ")
        << fromAccount(line(utc(2024, 3, 20), u"GYM MEMBERSHIP"_s, -35, u"T2"_s), u"Alder Bank"_s, u"4821"_s) << 1
        << u"same reference id as the line of Mar 3"_s;
    QTest::newRow("reference id of a line a year before")
        << fromAccount(line(utc(2024, 1, 2), u"X"_s, -2, u"OLD"_s), u"Alder Bank"_s, u"4821"_s) << 3
        << u"same reference id as the line of Dec 30, 2023"_s;
    // The hours differ (20:00 against 15:00 UTC) but only the day enters the fingerprint.
    QTest::newRow("day, description and amount") << line(utc(2024, 3, 1, 20), u"COFFEE"_s, -4.5) << 0 << sameLine;
    QTest::newRow("the first of two equal lines is the match") << line(utc(2024, 3, 5), u"TEA"_s, -2) << 4 << sameLine;
    QTest::newRow("case differs") << line(utc(2024, 3, 1), u"coffee"_s, -4.5) << -1 << QString();
    // On 2 March the key's day differs from the committed COFFEE of 1 March, so nothing matches.
    QTest::newRow("next local day") << line(utc(2024, 3, 2, 12), u"COFFEE"_s, -4.5) << -1 << QString();
    QTest::newRow("amount differs by a cent") << line(utc(2024, 3, 1), u"COFFEE"_s, -4.51) << -1 << QString();
    // A new line with a reference id is compared only by that id, so the equal fingerprint of the
    // id-less COFFEE does not count.
    QTest::newRow("new line has a reference, the list's has none")
        << line(utc(2024, 3, 1), u"COFFEE"_s, -4.5, u"R9"_s) << -1 << QString();
    // GYM on 3 March has no id, and the committed GYM carries T2; fingerprints are compared only
    // between lines that both lack an id.
    QTest::newRow("list line has a reference, the new one none")
        << line(utc(2024, 3, 3), u"GYM"_s, -30) << -1 << QString();
}

void TestImportStaging::verdictsNameTheReasonAndTheMatch()
{
    QFETCH(Transaction, incoming);
    QFETCH(int, match);
    QFETCH(QString, reason);
    const auto alder = [](const Transaction& t) { return fromAccount(t, u"Alder Bank"_s, u"4821"_s); };
    const core::TransactionList committed{
        line(utc(2024, 3, 1, 15), u"COFFEE"_s, -4.5),
        alder(line(utc(2024, 3, 3), u"GYM"_s, -30, u"T2"_s)),
        alder(line(utc(2024, 3, 4), u"GYM"_s, -30, u"T2"_s)),
        alder(line(utc(2023, 12, 30), u"Y"_s, -1, u"OLD"_s)),
        line(utc(2024, 3, 5), u"TEA"_s, -2),
        line(utc(2024, 3, 5), u"TEA"_s, -2),
    };
    // One incoming line gives exactly one verdict; kept() holds exactly when match is -1, as the
    // next two checks require.
    const auto verdicts = analysis::duplicateVerdicts(committed, {incoming});
    QCOMPARE(verdicts.size(), size_t(1));
    QCOMPARE(verdicts[0].kept(), match < 0);
    QCOMPARE(int(verdicts[0].match), match);
    // reasonText builds the sentence from the reason, the new line and the matched list line.
    QCOMPARE(match < 0 ? QString() : analysis::reasonText(verdicts[0].reason, incoming, committed[match]), reason);
}

// Every row shares reference id "1". The rows fix when that id marks a duplicate: same account,
// matching by institution and number, by the number alone with the amount, or when neither line
// names an account.
void TestImportStaging::referenceIdsCountWithinOneAccount_data()
{
    QTest::addColumn<Transaction>("known");
    QTest::addColumn<Transaction>("incoming");
    QTest::addColumn<QString>("reason"); // the review's words; empty when the new line is kept
    // known line: Alder Savings Bank 4821, 15 Dec 2013. later has another date, description and
    // amount; sameDay keeps day and amount but changes the description; bare has alder's fields
    // with no account.
    const Transaction alder =
        fromAccount(line(utc(2013, 12, 15), u"CORNER BAKERY"_s, -12.5, u"1"_s), u"Alder Savings Bank"_s, u"4821"_s);
    const Transaction later = line(utc(2014, 1, 3), u"CINEMA PALACE"_s, -8.75, u"1"_s);
    const Transaction sameDay = line(utc(2013, 12, 15), u"CORNER BAKERY #2"_s, -12.5, u"1"_s);
    const Transaction bare = line(utc(2013, 12, 15), u"CORNER BAKERY"_s, -12.5, u"1"_s);

    // Another institution and number make a separate account, so the id is not a duplicate even on
    // the same day with the same amount.
    QTest::newRow("another bank") << alder << fromAccount(later, u"Birch Street Bank"_s, u"7390"_s) << QString();
    QTest::newRow("another bank, same day and amount")
        << alder << fromAccount(sameDay, u"Birch Street Bank"_s, u"7390"_s) << QString();
    QTest::newRow("another bank, its number unknown")
        << alder << fromAccount(sameDay, u"Birch Street Bank"_s, {}) << QString();
    // One institution with two different numbers counts as two accounts.
    QTest::newRow("the same bank's other account")
        << alder << fromAccount(sameDay, u"Alder Savings Bank"_s, u"9613"_s) << QString();
    // With no numbers, differing account names keep the lines apart.
    QTest::newRow("account names differ, no numbers")
        << fromAccount(bare, {}, {}, u"Checking"_s) << fromAccount(bare, {}, {}, u"Savings"_s) << QString();
    // Same institution and number: the id alone decides, and the years match, so the date shows no
    // year.
    QTest::newRow("the same account again") << alder << fromAccount(bare, u"Alder Savings Bank"_s, u"4821"_s)
                                            << u"same reference id as the line of Dec 15"_s;
    QTest::newRow("the same account, the bank corrected the line")
        << alder << fromAccount(later, u"Alder Savings Bank"_s, u"4821"_s)
        << u"same reference id as the line of Dec 15, 2013"_s;
    // Institution names compare without letter case and leading blanks.
    QTest::newRow("institution in other letter case and blanks")
        << alder << fromAccount(later, u" ALDER SAVINGS BANK"_s, u"4821"_s)
        << u"same reference id as the line of Dec 15, 2013"_s;
    // The user named the bank otherwise at one of the two imports: the number still holds, with the amount.
    QTest::newRow("same number, the bank named otherwise, amount agrees")
        << alder << fromAccount(sameDay, u"Alder Bank"_s, u"4821"_s)
        << u"same reference id and amount as the line of Dec 15"_s;
    // With the institution named differently the number still joins the accounts, but only when
    // the amount also agrees; here it differs, so the line stays.
    QTest::newRow("same number, the bank named otherwise, amount differs")
        << alder << fromAccount(later, u"Alder Bank"_s, u"4821"_s) << QString();
    // A whole number matches a stored last four digits: "2200004821" ends in "4821".
    QTest::newRow("whole number against its last four")
        << alder << fromAccount(later, u"Alder Savings Bank"_s, u"2200004821"_s)
        << u"same reference id as the line of Dec 15, 2013"_s;
    // A masked number with no institution still matches through its last four digits.
    QTest::newRow("masked number") << alder << fromAccount(later, {}, u"****4821"_s)
                                   << u"same reference id as the line of Dec 15, 2013"_s;
    // Two whole numbers that differ are not joined by sharing their last four digits.
    QTest::newRow("whole numbers that end alike")
        << fromAccount(bare, {}, u"2200004821"_s) << fromAccount(bare, {}, u"9900004821"_s) << QString();
    // A statement that names no account, read again after the bank corrected a line.
    QTest::newRow("no account named, amount agrees") << bare << sameDay << u"same reference id as the line of Dec 15"_s;
    // With no account on either side the id decides alone, even though amount and day differ; the
    // year 2013 is shown because the new line is from 2014.
    QTest::newRow("no account named, amount differs")
        << bare << later << u"same reference id as the line of Dec 15, 2013"_s;
    // When only the list's line names an account, the match needs the amount too and the reason
    // says so.
    QTest::newRow("only the list's line names its account, amount agrees")
        << alder << sameDay << u"same reference id and amount as the line of Dec 15"_s;
    // When only the new line names an account and the amount differs, the line is kept.
    QTest::newRow("only the new line names its account, amount differs")
        << bare << fromAccount(later, u"Alder Savings Bank"_s, u"4821"_s) << QString();
    // A shared institution without numbers is not enough when the amount differs.
    QTest::newRow("same institution, no numbers, amount differs")
        << fromAccount(bare, u"Alder Savings Bank"_s, {}) << fromAccount(later, u"Alder Savings Bank"_s, {})
        << QString();
    QTest::newRow("another reference id, same account")
        << alder
        << fromAccount(line(utc(2013, 12, 15), u"CORNER BAKERY"_s, -12.5, u"2"_s), u"Alder Savings Bank"_s, u"4821"_s)
        << QString();
}

// Checks that the reason text and newLines agree: the new line is dropped exactly when the verdict
// is not kept.
void TestImportStaging::referenceIdsCountWithinOneAccount()
{
    QFETCH(Transaction, known);
    QFETCH(Transaction, incoming);
    QFETCH(QString, reason);
    const auto verdicts = analysis::duplicateVerdicts({known}, {incoming});
    QCOMPARE(verdicts.size(), size_t(1));
    QCOMPARE(verdicts[0].kept() ? QString() : analysis::reasonText(verdicts[0].reason, incoming, known), reason);
    QCOMPARE(analysis::newLines({known}, {incoming}).size(), reason.isEmpty() ? 1 : 0);
}

void TestImportStaging::oneReferenceIdInSeveralAccounts()
{
    // Each new line finds the line of its own account, wherever that stands in the list.
    const core::TransactionList committed{
        fromAccount(line(utc(2013, 12, 15), u"CORNER BAKERY"_s, -12.5, u"1"_s), u"Alder Savings Bank"_s, u"4821"_s),
        fromAccount(line(utc(2014, 1, 3), u"CINEMA PALACE"_s, -8.75, u"1"_s), u"Birch Street Bank"_s, u"7390"_s),
    };
    const core::TransactionList incoming{
        fromAccount(line(utc(2014, 1, 3), u"CINEMA PALACE"_s, -8.75, u"1"_s), u"Birch Street Bank"_s, u"7390"_s),
        fromAccount(line(utc(2014, 2, 1), u"TRANSFER IN"_s, 50, u"1"_s), u"Alder Savings Bank"_s, u"9613"_s),
        fromAccount(line(utc(2013, 12, 15), u"CORNER BAKERY"_s, -12.5, u"1"_s), u"Alder Savings Bank"_s, u"4821"_s),
    };
    const auto verdicts = analysis::duplicateVerdicts(committed, incoming);
    QCOMPARE(int(verdicts[0].match), 1);
    QVERIFY(verdicts[1].kept());
    QCOMPARE(int(verdicts[2].match), 0);
    QCOMPARE(verdicts[2].reason, analysis::DuplicateReason::SameReference);
    // reasonCode gives stable identifiers: "sameReferenceId" and "sameReferenceIdAndAmount".
    QCOMPARE(analysis::reasonCode(verdicts[0].reason), u"sameReferenceId"_s);
    QCOMPARE(analysis::reasonCode(analysis::DuplicateReason::SameReferenceAndAmount), u"sameReferenceIdAndAmount"_s);
}

// Example of the generator: i = 9 is odd, so it goes to committed. It gets ref R9, k = 4, day 2,
// hour 20, description "A", amount -5, institution "Alder" and number "4821". Even i values go to
// incoming and share k with the next odd i.
void TestImportStaging::verdictsAgreeWithALineByLineComparison()
{
    // Lines that share amounts, days, descriptions, reference ids and accounts in many ways.
    core::TransactionList committed;
    core::TransactionList incoming;
    const QStringList words{u"A"_s, u"B"_s, u"A "_s, u"a"_s};
    const QStringList institutions{QString(), u"Alder"_s, u"Birch"_s};
    const QStringList numbers{QString(), u"4821"_s, u"2200004821"_s, u"7390"_s, QString()};
    for (int i = 0; i < 600; ++i) {
        // Every third line gets a reference id; taking i % 23 lets ids repeat across lines far
        // apart.
        const QString ref = i % 3 == 0 ? u"R%1"_s.arg(i % 23) : QString();
        // Neighbours share day, description and amount; one lands in the list, the other is new.
        const int k = i / 2;
        Transaction t = line(utc(2024, 1, 1 + k % 3, (k * 5) % 24), words[k % 4], (k % 7) * -1.25, ref);
        (i % 2 ? committed : incoming).append(fromAccount(t, institutions[(i / 2) % 3], numbers[(i / 7) % 5]));
    }
    // Adds a new line with a minus-zero amount and no id, to exercise the key's handling of signed
    // zero.
    incoming.append(line(utc(2024, 1, 1), u"A"_s, -0.0));
    // The rule, one pair at a time: the first line of the list that the new line repeats.
    const auto firstMatch = [&](const Transaction& t) -> std::pair<qsizetype, analysis::DuplicateReason> {
        for (qsizetype c = 0; c < committed.size(); ++c) {
            const Transaction& known = committed[c];
            if (!t.transactionId().isEmpty()) {
                if (const auto reason = analysis::referenceVerdict(known, t);
                    reason != analysis::DuplicateReason::None) {
                    return {c, reason};
                }
            } else if (known.transactionId().isEmpty() && analysis::duplicateKey(known) == analysis::duplicateKey(t)) {
                return {c, analysis::DuplicateReason::SameDateDescriptionAmount};
            }
        }
        return {-1, analysis::DuplicateReason::None};
    };
    const auto verdicts = analysis::duplicateVerdicts(committed, incoming);
    int byReference = 0;
    int byReferenceAndAmount = 0;
    int keptWithReference = 0;
    int byFingerprint = 0;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const auto [match, reason] = firstMatch(incoming[i]);
        // Verdicts come back one per incoming line, in the same order.
        const auto& v = verdicts[size_t(i)];
        QCOMPARE(v.match, match);
        QCOMPARE(v.reason, reason);
        byReference += reason == analysis::DuplicateReason::SameReference;
        byReferenceAndAmount += reason == analysis::DuplicateReason::SameReferenceAndAmount;
        // Counts reference-carrying lines that found no match, so the kept branch for ids is also
        // reached.
        keptWithReference += v.kept() && !incoming[i].transactionId().isEmpty();
        byFingerprint += reason == analysis::DuplicateReason::SameDateDescriptionAmount;
    }
    // The lines reach every branch of the rule.
    QVERIFY(byReference > 0);
    QVERIFY(byReferenceAndAmount > 0);
    QVERIFY(keptWithReference > 0);
    QVERIFY(byFingerprint > 0);
}

void TestImportStaging::sortsLinesByFile()
{
    const core::TransactionList committed{line(utc(2024, 1, 10), u"Rent"_s, -1500)};
    const core::TransactionList lines{line(utc(2024, 1, 10), u"Rent"_s, -1500), line(utc(2024, 1, 12), u"Cafe"_s, -3),
                                      line(utc(2024, 1, 10), u"Rent"_s, -1500)};
    // The first file gave two lines, an empty one none, the last one line.
    const auto sorted = analysis::sortNewLines(committed, lines, {u"a.csv"_s, u"empty.csv"_s, u"b.csv"_s}, {2, 0, 1});
    // Both Rent lines match the committed Rent and go to leftOut, each with its source file and
    // matched line; only Cafe is kept.
    QCOMPARE(descriptions(sorted.kept), QStringList{u"Cafe"_s});
    QCOMPARE(sorted.leftOut.size(), 2);
    QCOMPARE(sorted.leftOut[0].file, u"a.csv"_s);
    QCOMPARE(sorted.leftOut[1].file, u"b.csv"_s);
    QCOMPARE(sorted.leftOut[1].match.description(), u"Rent"_s);
    // The heading uses the singular only for a count of 1.
    QCOMPARE(analysis::alreadyInListHeading(1), u"1 line already in your list"_s);
    QCOMPARE(analysis::alreadyInListHeading(40), u"40 lines already in your list"_s);
}

// knownInstitutions returns the distinct non-empty names sorted by character code, so upper case
// comes before lower: Amex, Zeta, chase. "Other" is never among them. detectedInstitution gives
// the one name the named lines share, or empty when there are none or several; "Other" can still
// be detected.
void TestImportStaging::institutions_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("detected");
    QTest::newRow("none") << QStringList{u""_s, u""_s} << QStringList{} << "";
    QTest::newRow("one, some lines without")
        << QStringList{u""_s, u"Chase"_s, u"Chase"_s} << QStringList{u"Chase"_s} << "Chase";
    QTest::newRow("two") << QStringList{u"Chase"_s, u"Citi"_s} << QStringList{u"Chase"_s, u"Citi"_s} << "";
    QTest::newRow("Other is never known") << QStringList{u"Other"_s, u"Other"_s} << QStringList{} << "Other";
    QTest::newRow("character-code order") << QStringList{u"chase"_s, u"Zeta"_s, u"Amex"_s, u"Zeta"_s}
                                          << QStringList{u"Amex"_s, u"Zeta"_s, u"chase"_s} << "";
}

void TestImportStaging::institutions()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, known);
    QFETCH(QString, detected);
    core::TransactionList lines;
    for (const QString& name : names) {
        lines << line(utc(2024, 1, 1), QStringLiteral("x"), -1, {}, name);
    }
    QCOMPARE(analysis::knownInstitutions(lines), known);
    QCOMPARE(analysis::detectedInstitution(lines), detected);

    // withInstitution sets every line's institution to the given name.
    const auto renamed = analysis::withInstitution(lines, QStringLiteral("Fidelity"));
    for (const auto& t : renamed) {
        QCOMPARE(t.institution(), QStringLiteral("Fidelity"));
    }
    // An empty name returns the lines unchanged.
    QCOMPARE(analysis::withInstitution(lines, {}), lines);
}

void TestImportStaging::messages()
{
    // foundMessage picks singular or plural by count; loadedMessage always says "transactions" and
    // appends each note after " · ".
    QCOMPARE(analysis::foundMessage(1), QStringLiteral("Found 1 new transaction to review"));
    QCOMPARE(analysis::foundMessage(3), QStringLiteral("Found 3 new transactions to review"));
    QCOMPARE(analysis::loadedMessage(1, {}), QStringLiteral("Loaded 1 transactions"));
    QCOMPARE(analysis::loadedMessage(12, {analysis::signFlipNote()}),
             QStringLiteral("Loaded 12 transactions · ") + analysis::signFlipNote());
    QCOMPARE(analysis::loadedMessage(2, {QStringLiteral("a"), QStringLiteral("b")}),
             QStringLiteral("Loaded 2 transactions · a · b"));
}

// A name counts as a statement only when its text after the final dot equals csv, pdf, ofx, qfx or
// qif, in any letter case. A bare extension with no dot, or a longer extension, is rejected; pdf
// is true only for .pdf.
void TestImportStaging::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("statement");
    QTest::addColumn<bool>("pdf");
    QTest::newRow("CSV in capitals") << QStringLiteral("jan.CSV") << true << false;
    QTest::newRow("PDF mixed case") << QStringLiteral("jan.Pdf") << true << true;
    QTest::newRow("OFX") << QStringLiteral("bank.ofx") << true << false;
    QTest::newRow("QFX in capitals") << QStringLiteral("CARD.QFX") << true << false;
    QTest::newRow("QIF mixed case") << QStringLiteral("old.Qif") << true << false;
    QTest::newRow("two dots") << QStringLiteral("a.backup.ofx") << true << false;
    QTest::newRow("text") << QStringLiteral("notes.txt") << false << false;
    QTest::newRow("extension alone, no dot") << QStringLiteral("csv") << false << false;
    QTest::newRow("OFX as part of a longer extension") << QStringLiteral("a.ofxz") << false << false;
    QTest::newRow("QIF as part of a name") << QStringLiteral("qif") << false << false;
}

void TestImportStaging::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, statement);
    QFETCH(bool, pdf);
    QCOMPARE(analysis::isStatementFileName(name), statement);
    QCOMPARE(analysis::isPdfFileName(name), pdf);
}

void TestImportStaging::fileChooserFilter()
{
    QCOMPARE(analysis::statementFileFilter(),
             QStringLiteral("Statements (*.[cC][sS][vV] *.[pP][dD][fF] *.[oO][fF][xX] *.[qQ][fF][xX] *.[qQ][iI][fF])"));
    // Each pattern takes its extension in any letter case, as the chooser reads patterns.
    const QString filter = analysis::statementFileFilter();
    // Strips the 12 characters of "Statements (" and the closing parenthesis, hence size - 13,
    // leaving five space-separated patterns.
    const QStringList patterns = filter.mid(12, filter.size() - 13).split(QLatin1Char(' '));
    for (const QString& name : {QStringLiteral("a.csv"), QStringLiteral("a.PDF"), QStringLiteral("a.Ofx"),
                                QStringLiteral("a.qFx"), QStringLiteral("a.QIF")}) {
        // fromWildcard reads [cC] as a character class, so each pattern must match its extension
        // in any letter case; the name is printed if none matches.
        QVERIFY2(
            std::any_of(patterns.begin(), patterns.end(),
                        [&](const QString& p) { return QRegularExpression::fromWildcard(p).match(name).hasMatch(); }),
            qPrintable(name));
    }
    QCOMPARE(analysis::pleaseUploadMessage(), QStringLiteral("Please upload CSV, PDF, OFX, QFX or QIF files"));
}

// Runs the test object without creating an application object; the moc include supplies the
// meta-object code for the Q_OBJECT class declared in this file.
QTEST_APPLESS_MAIN(TestImportStaging)
#include "TestImportStaging.moc"
