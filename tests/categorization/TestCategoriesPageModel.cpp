/*
 * Exercises CategoriesPageModel, the state of the categories page: per-category summaries, search,
 * sort, expansion and a selection. Merge, rename, remove, move and compact each return a
 * PageOperation holding the new transaction list, a message and an undo token. The page keeps its
 * old list until that new list is fed back through setTransactions. An undo token shares one slot
 * per page, so only the latest operation can be undone, and the slot outlives the page. Summaries
 * can also arrive later for a list set earlier, and they are accepted only for the current list.
 */
#include "CategorizationTestUtil.h"
#include "categorization/CategoriesPageModel.h"

#include <QTest>

using namespace categorization;
using namespace Qt::StringLiterals;
using testutil::categoriesOf;
using testutil::line;

namespace {
// MYSTERY has an empty category, which is summarized as "Uncategorized". The badge therefore reads
// 4 categories: Food, Travel, Dining and Uncategorized.
core::TransactionList sample()
{
    return {line(u"PIZZA"_s, u"Food"_s, -20), line(u"TRAIN"_s, u"Travel"_s, -200), line(u"Pizza"_s, u"Dining"_s, -40),
            line(u"PIZZA"_s, u"Food"_s, -5),  line(u"BUS"_s, u"Travel"_s, -3),     line(u"TAXI"_s, u"Travel"_s, -30),
            line(u"MYSTERY"_s, QString(), -1)};
}

// The page model after the store applied an operation's list.
void apply(CategoriesPageModel& page, const PageOperation& operation)
{
    page.setTransactions(operation.transactions);
}
} // namespace

class TestCategoriesPageModel : public QObject
{
    Q_OBJECT
private slots:
    void startsSortedByCountDescending();
    void mergesTwoAndUndoes();
    void renamesOntoAnExistingName();
    void deletingDropsTheNameFromTheSelection();
    void onlyTheLatestOperationCanBeUndone();
    void undoOutlivesThePage();
    void compactsAndUndoes();
    void takesSummariesOnlyOfItsCurrentList();
};

// Descending by count puts Travel (3 lines) first. Toggling the direction puts Dining (1 line)
// first.
void TestCategoriesPageModel::startsSortedByCountDescending()
{
    CategoriesPageModel page;
    QCOMPARE(page.headerBadge(), u"0 categories"_s);
    QVERIFY(page.visible().isEmpty());

    page.setTransactions(sample());
    QCOMPARE(page.headerBadge(), u"4 categories"_s);
    QCOMPARE(page.visible().front().name, u"Travel"_s);
    page.toggleSortDirection();
    QCOMPARE(page.visible().front().name, u"Dining"_s);
    page.setSearch(u"zzz"_s);
    // A search with no match hides every row but does not change the badge, which counts all
    // categories.
    QVERIFY(page.visible().isEmpty());
    QCOMPARE(page.headerBadge(), u"4 categories"_s);

    page.toggleExpanded(u"Food"_s);
    QCOMPARE(page.expanded(), u"Food"_s);
    // Only one name is expanded at a time. Toggling the expanded name again collapses it.
    page.toggleExpanded(u"Travel"_s);
    QCOMPARE(page.expanded(), u"Travel"_s);
    page.toggleExpanded(u"Travel"_s);
    QCOMPARE(page.expanded(), QString());
}

void TestCategoriesPageModel::mergesTwoAndUndoes()
{
    CategoriesPageModel page;
    const auto original = sample();
    page.setTransactions(original);

    page.setSelected(u"Dining"_s, true);
    // One selected name is not enough to merge. The guard gives the reason and merge refuses.
    QCOMPARE(page.mergeGuard().value_or(QString()), u"Select at least 2 categories to merge"_s);
    QVERIFY(!page.merge(u"Dining"_s));
    page.setSelected(u"Food"_s, true);
    // Selecting Food twice adds it only once.
    page.setSelected(u"Food"_s, true);
    QCOMPARE(page.selection(), (QStringList{u"Dining"_s, u"Food"_s}));
    QVERIFY(!page.mergeGuard());
    QCOMPARE(page.defaultMergeTarget(), u"Food"_s);

    const auto merged = page.merge(u"Food"_s);
    QVERIFY(merged);
    // The message counts only the merged-away names, here Dining, and not the target.
    QCOMPARE(merged->message, u"Merged 1 category into \"Food\""_s);
    QVERIFY(page.selection().isEmpty());
    QCOMPARE(categoriesOf(merged->transactions),
             (QStringList{u"Food"_s, u"Travel"_s, u"Food"_s, u"Food"_s, u"Travel"_s, u"Travel"_s, QString()}));
    apply(page, *merged);

    // Undo restores the list from before the merge. A second run finds the slot empty and returns
    // nothing.
    const auto undone = merged->undo.run();
    QVERIFY(undone);
    QCOMPARE(undone->confirmation, u"Merge undone"_s);
    QCOMPARE(undone->transactions, original);
    QVERIFY(!merged->undo.run());
}

void TestCategoriesPageModel::renamesOntoAnExistingName()
{
    CategoriesPageModel page;
    page.setTransactions(sample());
    page.toggleExpanded(u"Dining"_s);
    // Renaming to the same name after trimming is refused and leaves the undo slot empty.
    QVERIFY(!page.rename(u"Dining"_s, u" Dining "_s));
    QVERIFY(page.undoSlot()->isEmpty());

    // Renaming onto the existing Food merges the lines, giving 2 + 1 = 3, and moves the expansion
    // to the new name.
    const auto renamed = page.rename(u"Dining"_s, u"Food"_s);
    QVERIFY(renamed);
    QCOMPARE(renamed->message, u"Renamed \"Dining\" to \"Food\""_s);
    QCOMPARE(page.expanded(), u"Food"_s);
    apply(page, *renamed);
    QCOMPARE(page.summaries().size(), 3);
    QCOMPARE(page.summaries()[0].name, u"Food"_s);
    QCOMPARE(page.summaries()[0].count, 3);
    QCOMPARE(renamed->undo.run()->confirmation, u"Restored name \"Dining\""_s);
}

void TestCategoriesPageModel::deletingDropsTheNameFromTheSelection()
{
    CategoriesPageModel page;
    page.setTransactions(sample());
    page.setSelected(u"Travel"_s, true);
    page.setSelected(u"Food"_s, true);
    // remove always returns an operation. It resets the three Travel lines and drops Travel from
    // the selection.
    const auto deleted = page.remove(u"Travel"_s);
    QCOMPARE(deleted.message, u"Reset 3 transactions to \"Uncategorized\""_s);
    QCOMPARE(page.selection(), QStringList{u"Food"_s});
    apply(page, deleted);
    // The three reset lines plus MYSTERY give Uncategorized 4 lines. That entry sits first and
    // cannot itself be deleted.
    QCOMPARE(findSummary(page.summaries(), u"Uncategorized"_s)->count, 4);
    QVERIFY(!canDeleteCategory(page.summaries().front().name));
    QCOMPARE(deleted.undo.run()->confirmation, u"Restored category \"Travel\""_s);
}

void TestCategoriesPageModel::onlyTheLatestOperationCanBeUndone()
{
    CategoriesPageModel page;
    page.setTransactions(sample());
    // The description is matched regardless of case, so "pizza" moves both Food PIZZA lines.
    const auto moved = page.move(u"pizza"_s, u"Food"_s, u"Dining"_s);
    QVERIFY(moved);
    QCOMPARE(moved->message, u"Moved 2 \"pizza\" txns to \"Dining\""_s);
    apply(page, *moved);
    const auto afterMove = page.transactions();

    const auto deleted = page.remove(u"Travel"_s);
    apply(page, deleted);

    // The move's "Undo" acts on the one slot, which holds the list from before the delete.
    const auto undone = moved->undo.run();
    QVERIFY(undone);
    QCOMPARE(undone->confirmation, u"Move undone"_s);
    QCOMPARE(undone->transactions, afterMove);
    QVERIFY(!deleted.undo.run());
    // Moving into the current category or into an empty name is refused.
    QVERIFY(!page.move(u"pizza"_s, u"Dining"_s, u"Dining"_s));
    QVERIFY(!page.move(u"pizza"_s, u"Dining"_s, QString()));
}

void TestCategoriesPageModel::undoOutlivesThePage()
{
    std::optional<PageOperation> merged;
    const auto original = sample();
    {
        CategoriesPageModel page;
        page.setTransactions(original);
        page.setSelected(u"Food"_s, true);
        page.setSelected(u"Dining"_s, true);
        merged = page.merge(u"Dining"_s);
    }
    // The token still works after the page is destroyed, because it holds the slot itself.
    const auto undone = merged->undo.run();
    QVERIFY(undone);
    QCOMPARE(undone->transactions, original);

    // A new visit has a slot of its own.
    CategoriesPageModel next;
    QVERIFY(next.undoSlot() != merged->undo.slot);
}

void TestCategoriesPageModel::compactsAndUndoes()
{
    CategoriesPageModel page;
    const core::TransactionList original = {line(u"CAFE 123"_s, u"Coffee"_s), line(u"cafe 123"_s, u"Coffee"_s),
                                            line(u"CAFE 456"_s, u"Coffee"_s), line(u"CAFE 456"_s, u"Snacks"_s)};
    page.setTransactions(original);
    // A session opens on Coffee's descriptions. Compacting rewrites the three Coffee descriptions
    // to "CAFE", while the Snacks line keeps "CAFE 456".
    auto session = CompactionSession::open(u"Coffee"_s, findSummary(page.summaries(), u"Coffee"_s)->descriptions);
    QVERIFY(session);
    const auto compacted = page.compact(*session);
    QVERIFY(compacted);
    QCOMPARE(compacted->message, u"Compacted 3 descriptions into 1 merchant"_s);
    QCOMPARE(compacted->transactions[1].description(), u"CAFE"_s);
    QCOMPARE(compacted->transactions[3].description(), u"CAFE 456"_s);
    QCOMPARE(compacted->undo.run()->confirmation, u"Compact undone"_s);

    // With its only group deselected the session has nothing to compact.
    session->setGroupSelected(0, false);
    QVERIFY(!page.compact(*session));
}

void TestCategoriesPageModel::takesSummariesOnlyOfItsCurrentList()
{
    // Summaries built on a worker arrive late: those of a list that has since been replaced are
    // refused, while operations act on the newest list at once.
    CategoriesPageModel page;
    page.setTransactions(sample());
    core::TransactionList moved = sample();
    moved[0].setCategory(u"Dining"_s);
    // The list changes at once, but the summaries stay those of the previous list until new ones
    // are adopted.
    page.setTransactionsAwaitingSummaries(moved);
    QVERIFY(!page.summariesCurrent());
    QCOMPARE(page.transactions(), moved);
    QCOMPARE(page.summaries(), buildCategorySummaries(sample()));
    core::TransactionList movedAgain = moved;
    movedAgain[3].setCategory(u"Dining"_s);
    page.setTransactionsAwaitingSummaries(movedAgain);
    // Summaries built for moved arrive after movedAgain replaced it, so they are refused and the
    // page stays not current.
    QVERIFY(!page.adoptSummaries(moved, buildCategorySummaries(moved)));
    QVERIFY(!page.summariesCurrent());
    QVERIFY(page.adoptSummaries(movedAgain, buildCategorySummaries(movedAgain)));
    QVERIFY(page.summariesCurrent());
    QCOMPARE(page.visible().front().name, u"Dining"_s);
    // The same list again needs nothing new.
    page.setTransactionsAwaitingSummaries(movedAgain);
    QVERIFY(page.summariesCurrent());
}

QTEST_APPLESS_MAIN(TestCategoriesPageModel)
#include "TestCategoriesPageModel.moc"
