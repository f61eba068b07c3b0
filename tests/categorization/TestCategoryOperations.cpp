/*
 * Unit tests for the categorization helpers. Each slot builds a small transaction list with
 * `testutil::line`, runs it through one pure function, and compares either the resulting category
 * column or the returned text. The functions cover summaries, search and sort, merge, rename,
 * delete, move, undo, editor commit, suggestions and option lists. Several tests also check that
 * the input list keeps its old categories. The undo test depends on the order store, store, undo:
 * `UndoSlot` answers with the latest stored list and is empty after one undo.
 */
#include "CategorizationTestUtil.h"
#include "categorization/CategoryEditing.h"
#include "categorization/CategoryOperations.h"
#include "categorization/CategorySummaries.h"
#include "categorization/UndoSlot.h"

#include <QTest>

using namespace categorization;
using namespace Qt::StringLiterals;
using testutil::categoriesOf;
using testutil::line;
using testutil::lines;

namespace {
// Keeps only the summary names, in order, so a test can compare ordering by itself.
QStringList namesOf(const QList<CategorySummary>& summaries)
{
    QStringList names;
    for (const auto& s : summaries) {
        names.append(s.name);
    }
    return names;
}

// Food 3 lines ($60 spent, one refund), Travel 2 ($500), Bills 2 ($90), Fun 1 ($5).
core::TransactionList sample()
{
    // "PIZZA" and "Pizza" differ only in case, so the summary test can show that descriptions are
    // counted by exact text. The +15 line lets it show that a positive amount is left out of a
    // total.
    return {line(u"PIZZA"_s, u"Food"_s, -20),  line(u"TRAIN"_s, u"Travel"_s, -200),
            line(u"RENT"_s, u"Bills"_s, -40),  line(u"Pizza"_s, u"Food"_s, -40),
            line(u"PIZZA"_s, u"Food"_s, 15),   line(u"FLIGHT"_s, u"Travel"_s, -300),
            line(u"POWER"_s, u"Bills"_s, -50), line(u"CINEMA"_s, u"Fun"_s, -5)};
}
} // namespace

// Each private slot is one test case; a slot with a `_data` partner runs once for each row the
// partner adds.
class TestCategoryOperations : public QObject
{
    Q_OBJECT
private slots:
    void buildsSummariesInOnePass();
    void searchesAndSorts_data();
    void searchesAndSorts();
    void mergesIntoTheTarget();
    void picksTheMergeTarget();
    void renames_data();
    void renames();
    void deletesToUncategorized();
    void movesADescriptionIgnoringCase();
    void undoRestoresOnlyTheLatestOperation();
    void writesThePageTexts_data();
    void writesThePageTexts();

    void suggestsCategories_data();
    void suggestsCategories();
    void decidesWhatACommitDoes_data();
    void decidesWhatACommitDoes();
    void offersTheHostsCategories();
    void countsBulkMatches();
};

void TestCategoryOperations::buildsSummariesInOnePass()
{
    auto list = sample();
    // Both an empty category and the literal "Uncategorized" are added; the checks below expect
    // them to fold into one summary of two lines.
    list.append(line(u"MYSTERY"_s, QString(), -1));
    list.append(line(u"MYSTERY"_s, u"Uncategorized"_s, -2));
    // Counts come out as Food 3, Travel 2, Bills 2, Uncategorized 2, Fun 1.
    const auto summaries = buildCategorySummaries(list);
    // By count; Travel, Bills and Uncategorized tie at 2 and keep the order they first appear in.
    QCOMPARE(namesOf(summaries), (QStringList{u"Food"_s, u"Travel"_s, u"Bills"_s, u"Uncategorized"_s, u"Fun"_s}));
    const CategorySummary& food = summaries[0];
    QCOMPARE(food.count, 3);
    // Food's total is 60 rather than 45: 20 + 40 is summed as positive spending and the +15 refund
    // is not counted.
    QCOMPARE(food.total, 60.0);
    // Descriptions are keyed by exact text: PIZZA twice, Pizza once.
    QCOMPARE(food.descriptions, (DescriptionCounts{{u"PIZZA"_s, 2}, {u"Pizza"_s, 1}}));
    // Index 3 is the merged Uncategorized entry; its amounts -1 and -2 give a total of 3.
    QCOMPARE(summaries[3].descriptions, (DescriptionCounts{{u"MYSTERY"_s, 2}}));
    QCOMPARE(summaries[3].total, 3.0);

    // Empty input gives no summaries, and the badge for zero is plural.
    QVERIFY(buildCategorySummaries({}).isEmpty());
    QCOMPARE(categoryCountBadge(0), u"0 categories"_s);
}

void TestCategoryOperations::searchesAndSorts_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("names");
    // The sort keys are stored as ints in the table and cast back to `SummarySortKey` in the test.
    const int count = int(SummarySortKey::Count), total = int(SummarySortKey::Total), name = int(SummarySortKey::Name);
    QTest::newRow("count, descending") << "" << count << false
                                       << QStringList{u"Food"_s, u"Travel"_s, u"Bills"_s, u"Fun"_s};
    // Ascending gives Fun 1, then Travel and Bills (tied at 2, still in their descending order),
    // then Food 3, so tied entries are not reversed.
    QTest::newRow("count, ascending keeps ties in count order")
        << "" << count << true << QStringList{u"Fun"_s, u"Travel"_s, u"Bills"_s, u"Food"_s};
    // Sorts by total: Travel 500, Bills 90, Food 60, Fun 5.
    QTest::newRow("spending") << "" << total << false << QStringList{u"Travel"_s, u"Bills"_s, u"Food"_s, u"Fun"_s};
    QTest::newRow("name") << "" << name << true << QStringList{u"Bills"_s, u"Food"_s, u"Fun"_s, u"Travel"_s};
    QTest::newRow("name, descending") << "" << name << false
                                      << QStringList{u"Travel"_s, u"Fun"_s, u"Food"_s, u"Bills"_s};
    // The search matches names regardless of case ("fO" finds Food) and also matches descriptions
    // ("flig" finds FLIGHT under Travel).
    QTest::newRow("search a name, any case") << "fO" << count << false << QStringList{u"Food"_s};
    QTest::newRow("search a description") << "flig" << count << false << QStringList{u"Travel"_s};
    QTest::newRow("no match") << "zebra" << count << false << QStringList{};
}

void TestCategoryOperations::searchesAndSorts()
{
    QFETCH(QString, search);
    QFETCH(int, key);
    QFETCH(bool, ascending);
    QFETCH(QStringList, names);
    // The summaries are built before filtering, so the search and the sort only work on the
    // finished summary list.
    const auto shown = visibleSummaries(buildCategorySummaries(sample()), search, SummarySortKey(key),
                                        ascending ? SortDirection::Ascending : SortDirection::Descending);
    QCOMPARE(namesOf(shown), names);
}

void TestCategoryOperations::mergesIntoTheTarget()
{
    // The input mixes an empty category, the literal "Uncategorized", a lower-case "food" and a
    // line already in the target.
    const core::TransactionList input = {line(u"A"_s, u"Food"_s),          line(u"B"_s, QString()),
                                         line(u"C"_s, u"Uncategorized"_s), line(u"D"_s, u"Travel"_s),
                                         line(u"E"_s, u"food"_s),          line(u"F"_s, u"Dining"_s)};
    // The source list includes the target itself. Line B, with no category, counts as
    // Uncategorized and moves; "food" differs in case from "Food" and stays.
    const auto merged = mergeCategories(input, {u"Uncategorized"_s, u"Dining"_s, u"Food"_s}, u"Dining"_s);
    QCOMPARE(categoriesOf(merged),
             (QStringList{u"Dining"_s, u"Dining"_s, u"Dining"_s, u"Travel"_s, u"food"_s, u"Dining"_s}));
    // A line already in the target comes out equal to its input line.
    QCOMPARE(merged[5], input[5]); // already the target: untouched
    // The input is left as it was: line B still has no category.
    QCOMPARE(categoriesOf(input)[1], QString());

    // `mergeMessage` takes the number of selected categories including the target, so 2 selected
    // reports 1 merged.
    QCOMPARE(mergeMessage(2, u"Dining"_s), u"Merged 1 category into \"Dining\""_s);
    QCOMPARE(mergeMessage(3, u"Dining"_s), u"Merged 2 categories into \"Dining\""_s);
}

void TestCategoryOperations::picksTheMergeTarget()
{
    const auto summaries = buildCategorySummaries(sample());
    // The choice goes by transaction count: Food 3 beats Travel 2 and Fun 1.
    QCOMPARE(defaultMergeTarget({u"Fun"_s, u"Food"_s, u"Travel"_s}, summaries), u"Food"_s);
    // Bills and Travel tie at 2; Bills wins because it comes first in the selection, even though
    // Travel comes first in the summaries.
    QCOMPARE(defaultMergeTarget({u"Bills"_s, u"Travel"_s}, summaries), u"Bills"_s);
    // A name with no summary is passed over in favour of one that has a summary.
    QCOMPARE(defaultMergeTarget({u"Gone"_s, u"Fun"_s}, summaries), u"Fun"_s);
    // When no selected name has a summary, the first selected name is returned.
    QCOMPARE(defaultMergeTarget({u"Gone"_s, u"Also gone"_s}, summaries), u"Gone"_s);
}

void TestCategoryOperations::renames_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QStringList>("categories");
    const core::TransactionList input = {line(u"A"_s, u"Food"_s), line(u"B"_s, u"food"_s), line(u"C"_s, u"Dining"_s)};
    // The new name is trimmed ("  Meals " becomes "Meals"), and only the line whose category
    // exactly matches "Food" changes.
    QTest::newRow("trimmed new name") << "Food"
                                      << "  Meals " << true << QStringList{u"Meals"_s, u"food"_s, u"Dining"_s};
    // Renaming onto an existing category joins the two, with no error.
    QTest::newRow("onto an existing name joins")
        << "Food"
        << "Dining" << true << QStringList{u"Dining"_s, u"food"_s, u"Dining"_s};
    // After trimming, the input equals the old name, so `renameCategory` returns nothing.
    QTest::newRow("same name with spaces") << "Food"
                                           << " Food\t" << false << QStringList{};
    QTest::newRow("blank") << "Food"
                           << "   " << false << QStringList{};
    // Only the lower-case "food" line is renamed; "Food" is a separate category.
    QTest::newRow("only the exact letter case") << "food"
                                                << "Snacks" << true << QStringList{u"Food"_s, u"Snacks"_s, u"Dining"_s};
}

void TestCategoryOperations::renames()
{
    QFETCH(QString, oldName);
    QFETCH(QString, input);
    QFETCH(bool, changes);
    QFETCH(QStringList, categories);
    const core::TransactionList list = {line(u"A"_s, u"Food"_s), line(u"B"_s, u"food"_s), line(u"C"_s, u"Dining"_s)};
    const auto result = renameCategory(list, oldName, input);
    // `renameCategory` returns an optional, which is empty when the rename would change nothing.
    QCOMPARE(result.has_value(), changes);
    if (result) {
        QCOMPARE(categoriesOf(result->transactions), categories);
        // The message uses the trimmed `newName` from the result, not the raw input.
        QCOMPARE(renameMessage(oldName, result->newName),
                 u"Renamed \""_s + oldName + u"\" to \""_s + result->newName + u'"');
    }
}

void TestCategoryOperations::deletesToUncategorized()
{
    // "Food " with a trailing space is a different category and is not reset.
    const core::TransactionList input = {line(u"A"_s, u"Food"_s), line(u"B"_s, u"Food "_s), line(u"C"_s, u"Food"_s)};
    QCOMPARE(categoriesOf(deleteCategory(input, u"Food"_s)),
             (QStringList{u"Uncategorized"_s, u"Food "_s, u"Uncategorized"_s}));
    // Only the exact spelling "Uncategorized" is protected; the lower-case variant can be deleted.
    QVERIFY(canDeleteCategory(u"Food"_s));
    QVERIFY(canDeleteCategory(u"uncategorized"_s));
    QVERIFY(!canDeleteCategory(u"Uncategorized"_s));
}

void TestCategoryOperations::movesADescriptionIgnoringCase()
{
    const core::TransactionList input = {line(u"Amazon"_s, u"Shopping"_s), line(u"AMAZON"_s, u"Shopping"_s),
                                         line(u"amazon"_s, u"Books"_s), line(u"Amazon Prime"_s, u"Shopping"_s),
                                         line(u"amazon"_s, QString())};
    // The description matches regardless of case but must be whole, and the category must match
    // exactly: Amazon and AMAZON in Shopping give 2. "Amazon Prime" and the Books line are not
    // counted.
    QCOMPARE(moveMatchCount(input, u"AMAZON"_s, u"Shopping"_s), 2);
    const auto moved = moveDescription(input, u"AMAZON"_s, u"Shopping"_s, u"Books"_s);
    QVERIFY(moved);
    QCOMPARE(categoriesOf(*moved), (QStringList{u"Books"_s, u"Books"_s, u"Books"_s, u"Shopping"_s, QString()}));
    // Lines without a category move out of "Uncategorized".
    QCOMPARE(moveMatchCount(input, u"Amazon"_s, u"Uncategorized"_s), 1);

    // An empty target, or a target equal to the source, makes the move return nothing.
    QVERIFY(!moveDescription(input, u"Amazon"_s, u"Shopping"_s, QString()));
    QVERIFY(!moveDescription(input, u"Amazon"_s, u"Shopping"_s, u"Shopping"_s));
    // The move targets are every summary except the source category.
    QCOMPARE(namesOf(moveTargets(buildCategorySummaries(input), u"Shopping"_s)),
             (QStringList{u"Books"_s, u"Uncategorized"_s}));
    // "txn" becomes "txns" when the count is not 1.
    QCOMPARE(moveMessage(1, u"Amazon"_s, u"Books"_s), u"Moved 1 \"Amazon\" txn to \"Books\""_s);
    QCOMPARE(moveMessage(2, u"Amazon"_s, u"Books"_s), u"Moved 2 \"Amazon\" txns to \"Books\""_s);
}

void TestCategoryOperations::undoRestoresOnlyTheLatestOperation()
{
    const auto original = sample();
    UndoSlot slot;
    // Undo on a slot that was never filled gives nothing.
    QVERIFY(!undo(slot, CategoryOperation::Merge));

    // The second `store` replaces the first, so afterwards the slot holds the renamed list and not
    // `original`.
    slot.store(original);
    const auto renamed = renameCategory(original, u"Food"_s, u"Meals"_s)->transactions;
    slot.store(renamed);
    // The delete result is never stored, so the undo below returns `renamed`.
    const auto deleted = deleteCategory(renamed, u"Travel"_s);

    // The rename's notification is used, but the slot holds the list from before the delete.
    const auto outcome = undo(slot, CategoryOperation::Rename, u"Food"_s);
    QVERIFY(outcome);
    QCOMPARE(outcome->transactions, renamed);
    // The confirmation text comes from the operation and name passed to `undo`, not from whatever
    // was stored.
    QCOMPARE(outcome->confirmation, u"Restored name \"Food\""_s);
    // One undo empties the slot, so a second undo gives nothing.
    QVERIFY(slot.isEmpty());
    QVERIFY(!undo(slot, CategoryOperation::Delete, u"Travel"_s));

    QCOMPARE(undoConfirmation(CategoryOperation::Delete, u"Travel"_s), u"Restored category \"Travel\""_s);
    // Merge, Move and Compact take no name and use fixed text.
    QCOMPARE(undoConfirmation(CategoryOperation::Merge), u"Merge undone"_s);
    QCOMPARE(undoConfirmation(CategoryOperation::Move), u"Move undone"_s);
    QCOMPARE(undoConfirmation(CategoryOperation::Compact), u"Compact undone"_s);
}

void TestCategoryOperations::writesThePageTexts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // The text helpers are called while the rows are built; the test slot only compares strings.
    QTest::newRow("one txn") << transactionCountBadge(1) << "1 txn";
    QTest::newRow("txns") << transactionCountBadge(0) << "0 txns";
    // The category badge stays plural even for 1.
    QTest::newRow("one category badge stays plural") << categoryCountBadge(1) << "1 categories";
    QTest::newRow("spending, two decimals, no grouping") << spendingText(1234.5) << "$1234.50";
    // 0.125 is shown as $0.13, with two decimals.
    QTest::newRow("spending rounds as toFixed") << spendingText(0.125) << "$0.13";
    QTest::newRow("caption") << descriptionsCaption(3) << "Descriptions mapped to this category (3)";
    QTest::newRow("description badge") << descriptionCountBadge(4) << "4x";
    QTest::newRow("option") << categoryOptionText(u"Food"_s, 1) << "Food (1 txns)";
    QTest::newRow("merge button") << mergeButtonText(2) << "Merge 2";
    QTest::newRow("merge button label") << mergeButtonAccessibleName(3) << "Merge 3 selected categories";
    QTest::newRow("rename description") << renameDescription(u"Food"_s)
                                        << "All transactions in \"Food\" will be updated to the new name.";
    QTest::newRow("delete title") << deleteTitle(u"Food"_s) << "Delete category \"Food\"?";
    QTest::newRow("delete text") << deleteText(1)
                                 << "This will reset 1 transactions to \"Uncategorized\". You can undo this action "
                                    "from the toast notification.";
    QTest::newRow("delete message") << deleteMessage(3) << "Reset 3 transactions to \"Uncategorized\"";
    // A "%1" inside the description is copied through as literal text and not treated as a
    // placeholder.
    QTest::newRow("move text") << moveText(u"%1 Shop"_s, u"Food"_s)
                               << "Move all \"%1 Shop\" transactions from \"Food\" to a different category.";
    QTest::newRow("move badge") << moveMatchBadge(1) << "1 match";
    QTest::newRow("merge message with placeholder-like name")
        << mergeMessage(3, u"%1"_s) << "Merged 2 categories into \"%1\"";
    // The category name is not trimmed; the trailing space remains.
    QTest::newRow("editor update") << updatedMessage(u"Food "_s) << "Updated to Food ";
    QTest::newRow("editor bulk, one") << bulkUpdatedMessage(1, u"Food"_s) << "Updated 1 transaction to Food";
    QTest::newRow("editor bulk") << bulkUpdatedMessage(3, u"Food"_s) << "Updated 3 transactions to Food";
}

void TestCategoryOperations::writesThePageTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestCategoryOperations::suggestsCategories_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("suggestions");
    // "in" matches six names regardless of case (Insurance, Investments and Shopping among them).
    // The result is cut to the first five in list order, so Shopping is dropped.
    QTest::newRow("first five containing, in list order")
        << "in"
        << "Food" << QStringList{u"Dining"_s, u"Gifts in kind"_s, u"Insurance"_s, u"Investments"_s, u"Kindle"_s};
    QTest::newRow("ignores case") << "TRAV"
                                  << "Food" << QStringList{u"Travel"_s};
    QTest::newRow("empty input") << ""
                                 << "Food" << QStringList{};
    // Input equal to the current category gives no suggestions.
    QTest::newRow("unchanged") << "Travel"
                               << "Travel" << QStringList{};
    QTest::newRow("nothing contains it") << "zzz"
                                         << "Food" << QStringList{};
}

void TestCategoryOperations::suggestsCategories()
{
    QFETCH(QString, input);
    QFETCH(QString, current);
    QFETCH(QStringList, suggestions);
    const QStringList all = {u"Dining"_s, u"Gifts in kind"_s, u"Insurance"_s, u"Investments"_s,
                             u"Kindle"_s, u"Shopping"_s,      u"Travel"_s};
    QCOMPARE(categorySuggestions(all, input, current), suggestions);
}

void TestCategoryOperations::decidesWhatACommitDoes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<int>("commit");
    // With current category "Food": empty input is discarded, and so is unchanged input even when
    // bulk is offered.
    QTest::newRow("empty") << "" << false << int(EditorCommit::Discard);
    QTest::newRow("unchanged") << "Food" << true << int(EditorCommit::Discard);
    // The value is compared without trimming, so a trailing space counts as a change, and a lone
    // space counts as a value.
    QTest::newRow("trailing space is a change") << "Food " << false << int(EditorCommit::Update);
    // A changed value with bulk available asks for bulk instead of updating.
    QTest::newRow("host with bulk asks") << "Dining" << true << int(EditorCommit::AskForBulk);
    QTest::newRow("only spaces is a value") << " " << false << int(EditorCommit::Update);
}

void TestCategoryOperations::decidesWhatACommitDoes()
{
    QFETCH(QString, value);
    QFETCH(bool, bulk);
    QFETCH(int, commit);
    QCOMPARE(int(editorCommit(value, u"Food"_s, bulk)), commit);
}

void TestCategoryOperations::offersTheHostsCategories()
{
    const core::TransactionList committed = {line(u"A"_s, u"food"_s), line(u"B"_s, QString()),
                                             line(u"C"_s, u"Travel"_s), line(u"D"_s, u"food"_s)};
    const core::TransactionList staged = {line(u"E"_s, u"Uncategorized"_s), line(u"F"_s, u"Books"_s),
                                          line(u"G"_s, QString())};
    // The options are the distinct categories in case-sensitive order, so upper case sorts before
    // lower case. The empty category is listed as "Uncategorized".
    QCOMPARE(dashboardCategoryOptions(committed), (QStringList{u"Travel"_s, u"Uncategorized"_s, u"food"_s}));
    // Import review adds the staged lines' categories, with duplicates removed: "Uncategorized"
    // comes from both lists but appears once.
    QCOMPARE(importReviewCategoryOptions(committed, staged),
             (QStringList{u"Books"_s, u"Travel"_s, u"Uncategorized"_s, u"food"_s}));
}

void TestCategoryOperations::countsBulkMatches()
{
    const core::TransactionList list = {
        line(u"Coffee Shop"_s, u"Food"_s, -1, u"1"_s), line(u"COFFEE SHOP"_s, u"Food"_s, -1, u"2"_s),
        line(u"Coffee Shop "_s, u"Food"_s, -1, u"3"_s), line(u"Coffee"_s, u"Food"_s, -1, u"4"_s),
        line(u"Coffee Shop"_s, u"Food"_s, -1, u"1"_s)};
    // Three lines count: the two "Coffee Shop" lines (both id 1) and "COFFEE SHOP". Case is
    // ignored, but "Coffee Shop " with a trailing space and "Coffee" do not match.
    QCOMPARE(countDescriptionMatches(list, u"COFFEE SHOP"_s), 3);
    // Matching is exact here, and the two lines that share id 1 give a single entry.
    QCOMPARE(idsWithDescription(list, u"Coffee Shop"_s), (QStringList{u"1"_s}));
    // A change of case alone gives no ids.
    QCOMPARE(idsWithDescription(list, u"coffee shop"_s), QStringList{});
}

// The tests need no application object.
QTEST_APPLESS_MAIN(TestCategoryOperations)
#include "TestCategoryOperations.moc"
