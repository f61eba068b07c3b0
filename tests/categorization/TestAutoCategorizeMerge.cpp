#include "CategorizationTestUtil.h"
#include "categorization/AutoCategorize.h"
#include "categorization/AutoCategorizeMerge.h"
#include "categorization/NaiveBayesCategorizer.h"

#include <QTest>

using categorization::AutoCategorizeResult;
using categorization::mergeRunResult;
using testutil::categoriesOf;
using testutil::line;
using namespace Qt::StringLiterals;

namespace {

QStringList idsOf(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out << t.id();
    }
    return out;
}

QStringList failedIds(const AutoCategorizeResult& r)
{
    QStringList out;
    for (const auto& f : r.failed) {
        out << f.transaction.id();
    }
    return out;
}

// Six categorised lines teach the rules model two clear categories; the run then categorises the
// open "PIZZA PLACE" and "METRO CARD" lines and leaves "WHATEVER" for review.
core::TransactionList startList()
{
    return {
        line(u"PIZZA PLACE"_s, u"Food"_s, -10, u"f1"_s), line(u"PIZZA PLACE"_s, u"Food"_s, -11, u"f2"_s),
        line(u"PIZZA PLACE"_s, u"Food"_s, -12, u"f3"_s), line(u"METRO CARD"_s, u"Travel"_s, -2, u"t1"_s),
        line(u"METRO CARD"_s, u"Travel"_s, -3, u"t2"_s), line(u"METRO CARD"_s, u"Travel"_s, -4, u"t3"_s),
        line(u"PIZZA PLACE"_s, QString(), -13, u"u1"_s), line(u"METRO CARD"_s, QString(), -5, u"u2"_s),
        line(u"WHATEVER"_s, QString(), -1, u"u3"_s),     line(u"PIZZA PLACE"_s, QString(), -14, u"u4"_s),
    };
}

AutoCategorizeResult runOn(const core::TransactionList& list)
{
    categorization::NaiveBayesCategorizer model;
    return categorization::autoCategorizeByRules(list, model);
}

} // namespace

class TestAutoCategorizeMerge : public QObject
{
    Q_OBJECT
private slots:
    void theFixtureRunsAsExpected();
    void unchangedListTakesTheWholeResult();
    void changesDuringTheRunAreKept();
    void repeatedIdsAreMatchedByContent();
};

void TestAutoCategorizeMerge::theFixtureRunsAsExpected()
{
    const auto r = runOn(startList());
    QCOMPARE(r.categorized, 3);
    QCOMPARE(failedIds(r), QStringList{u"u3"_s});
}

void TestAutoCategorizeMerge::unchangedListTakesTheWholeResult()
{
    const auto start = startList();
    const auto r = runOn(start);
    const auto merged = mergeRunResult(start, r, start);
    QCOMPARE(merged.transactions, r.transactions);
    QCOMPARE(merged.categorized, 3);
    QCOMPARE(merged.skipped, 1);
    QCOMPARE(failedIds(merged), QStringList{u"u3"_s});
    QCOMPARE(merged.trainingDataCount, 6);
}

void TestAutoCategorizeMerge::changesDuringTheRunAreKept()
{
    const auto start = startList();
    const auto r = runOn(start);

    // While the run worked: u1 was categorised by hand, u4 deleted, u2's amount edited, t1 moved to
    // another category, u3 left alone, and a new open line imported.
    core::TransactionList now;
    for (core::Transaction t : start) {
        if (t.id() == u"u4"_s) {
            continue;
        }
        if (t.id() == u"u1"_s) {
            t.setCategory(u"Takeaway"_s);
        } else if (t.id() == u"u2"_s) {
            t.setAmount(-6);
        } else if (t.id() == u"t1"_s) {
            t.setCategory(u"Commute"_s);
        }
        now << t;
    }
    now << line(u"PIZZA PLACE"_s, QString(), -15, u"n1"_s);

    const auto merged = mergeRunResult(start, r, now);
    QCOMPARE(idsOf(merged.transactions), idsOf(now)); // nothing brought back, nothing lost, same order
    QCOMPARE(categoriesOf(merged.transactions),
             (QStringList{u"Food"_s, u"Food"_s, u"Food"_s, u"Commute"_s, u"Travel"_s, u"Travel"_s, u"Takeaway"_s,
                          QString(), QString(), QString()}));
    QCOMPARE(merged.transactions.at(7).amount(), -6.0); // the edit stays, and the run's category is not forced on it
    QCOMPARE(merged.categorized, 0);
    // u3 is still open; the others the run could not settle are gone or categorised.
    QCOMPARE(failedIds(merged), QStringList{u"u3"_s});
    QCOMPARE(merged.skipped, 1);

    // Deleting the failed line as well empties the review.
    now.removeIf([](const core::Transaction& t) { return t.id() == u"u3"_s; });
    const auto emptied = mergeRunResult(start, r, now);
    QVERIFY(emptied.failed.isEmpty());
    QCOMPARE(emptied.skipped, 0);
}

void TestAutoCategorizeMerge::repeatedIdsAreMatchedByContent()
{
    // Two lines share an id (a list read from elsewhere); the second was edited during the run.
    core::TransactionList start = startList();
    start[7].setId(u"u1"_s);
    const auto r = runOn(start);
    QCOMPARE(r.categorized, 3);
    core::TransactionList now = start;
    now[7].setDescription(u"METRO CARD TOP-UP"_s);
    const auto merged = mergeRunResult(start, r, now);
    QCOMPARE(merged.categorized, 2);
    QCOMPARE(merged.transactions.at(6).category(), u"Food"_s);
    QCOMPARE(merged.transactions.at(7).category(), QString());
    QCOMPARE(merged.transactions.at(7).description(), u"METRO CARD TOP-UP"_s);
    QCOMPARE(merged.transactions.at(9).category(), u"Food"_s);
}

QTEST_GUILESS_MAIN(TestAutoCategorizeMerge)
#include "TestAutoCategorizeMerge.moc"
