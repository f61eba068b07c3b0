/*
 * Exercises merchant compaction inside one category: pulling a merchant prefix off a description,
 * detecting groups of descriptions that share a prefix, the CompactionSession that ticks, filters,
 * names and adds hand-made groups, and the final rewrite of transaction descriptions together with
 * its undo. Most tests build DescriptionCounts from literal rows through counts() and compare
 * shown descriptions through descriptionsOf(). The session tests drive a single session through a
 * sequence of calls. Each check therefore depends on the ticks, name field and groups left by the
 * calls before it.
 */
#include "CategorizationTestUtil.h"
#include "categorization/CategorySummaries.h"
#include "categorization/Compaction.h"
#include "categorization/CompactionSession.h"
#include "categorization/UndoSlot.h"

#include <QTest>

using categorization::CompactGroup;
using categorization::CompactionSession;
using categorization::DescriptionCount;
using categorization::DescriptionCounts;
using testutil::lines;
using namespace Qt::StringLiterals;

namespace {
// Turns literal (description, count) pairs into DescriptionCounts in the given order, reading each
// text as UTF-8. QList equality compares element by element, so expected lists built with this
// helper are order-sensitive.
DescriptionCounts counts(std::initializer_list<std::pair<const char*, int>> rows)
{
    DescriptionCounts list;
    for (const auto& [description, count] : rows) {
        list.append({QString::fromUtf8(description), count});
    }
    return list;
}

// Keeps only the texts, in list order, so a test can check which descriptions are shown and in
// what order without their counts.
QStringList descriptionsOf(const DescriptionCounts& list)
{
    QStringList out;
    for (const auto& d : list) {
        out.append(d.description);
    }
    return out;
}
} // namespace

// Each private slot is a Qt Test case. A slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name without that suffix.
class TestCompaction : public QObject
{
    Q_OBJECT
private slots:
    void extractsMerchantPrefix_data();
    void extractsMerchantPrefix();
    void detectsGroups();
    void opensOnlyWithSomethingToGroup_data();
    void opensOnlyWithSomethingToGroup();
    void tickingFollowsTheSuggestedName();
    void filterNarrowsTheListButKeepsTicked();
    void selectAllIsTriState();
    void addsAndRemovesHandMadeGroups();
    void compactsInsideTheCategoryOnly();
    void countsEveryListedVariant();
    void chosenGroupsNeedSelectionAndAName();
};

// Each row pairs a description with the prefix expected from it. Read together, the rows expect a
// description to split at its last white-space gap. A trailing number, date, #-number, letter run
// followed by enough ASCII digits, or card mask is stripped. The head before the gap comes back
// trimmed at its ends, with its inner spacing kept.
void TestCompaction::extractsMerchantPrefix_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("prefix"); // empty: nothing
    QTest::newRow("store number") << "CORNER CAFE 12345"
                                  << "CORNER CAFE";
    QTest::newRow("hash number") << "CORNER CAFE #0042"
                                 << "CORNER CAFE";
    QTest::newRow("letters then digits") << "CORNER CAFE POS1234"
                                         << "CORNER CAFE";
    QTest::newRow("phone number") << "CITY PARKING 866-555-0101"
                                  << "CITY PARKING";
    QTest::newRow("day and month") << "CITY PARKING 01/15"
                                   << "CITY PARKING";
    QTest::newRow("full date") << "CITY PARKING 01/15/24"
                               << "CITY PARKING";
    QTest::newRow("masked card") << "CARD PAYMENT XXXX1234"
                                 << "CARD PAYMENT";
    QTest::newRow("lower-case mask alone") << "CARD PAYMENT xx"
                                           << "CARD PAYMENT";
    // Two digits alone are too few to count as a number, so nothing is extracted even though the
    // head is a usable name.
    QTest::newRow("two digits") << "CORNER CAFE 12"
                                << "";
    // A letter, a dash, then digits is not a recognised trailing token, unlike the dashes in the
    // phone-number row.
    QTest::newRow("letter and dash") << "CORNER CAFE T-1234"
                                     << "";
    QTest::newRow("digits run too short after letters") << "BOOK SHOP AB12C345"
                                                        << "";
    QTest::newRow("one word") << "12345"
                              << "";
    // A single trailing space turns a match into no result, so the description as a whole is not
    // trimmed before the gap is found, unlike the head in the leading-spaces row.
    QTest::newRow("trailing space") << "CORNER CAFE 999 "
                                    << "";
    // The * inside the head is kept as part of the name; only the last token, mixing #, *, digits,
    // underscore and lower-case letters, is dropped.
    QTest::newRow("hash and star, then word characters") << "SQ *BAKERY #*123_ab"
                                                         << "SQ *BAKERY";
    QTest::newRow("lower-case letters before digits") << "corner cafe pos1234x"
                                                      << "corner cafe";
    // Letters after the digits spoil an upper-case mask. The lower-case xx row shows that a bare
    // mask with nothing after it is enough.
    QTest::newRow("mask followed by letters") << "CARD PAYMENT XX12AB"
                                              << "";
    // A single X passes as a one-letter run before four digits, like POS1234. With only two
    // digits, as in the next row, it fails like the two-digit row.
    QTest::newRow("one x counts as a letter") << "CARD PAYMENT X1234"
                                              << "CARD PAYMENT";
    QTest::newRow("one x and two digits") << "CARD PAYMENT X12"
                                          << "";
    QTest::newRow("date with trailing separator") << "PARKING 01/15/"
                                                  << "PARKING";
    // Leading spaces and the space-tab-space gap before the number are dropped, while the three
    // spaces inside the head stay as written.
    QTest::newRow("only the last gap separates") << "  CORNER   CAFE \t 12345"
                                                 << "CORNER   CAFE";
    // U+00A0 acts as the final gap, so the number after it is stripped as it would be after an
    // ordinary space.
    QTest::newRow("no-break space is white space") << QStringLiteral("CORNER CAFE\u00a012345") << "CORNER CAFE";
    QTest::newRow("head of white space only") << "   12345"
                                              << "";
    // A line break inside the head makes the whole description yield nothing, whereas the next row
    // accepts a line break as the final gap.
    QTest::newRow("line break in the head") << "CORNER\nCAFE 12345"
                                            << "";
    QTest::newRow("line break before the number") << "CORNER CAFE\n12345"
                                                  << "CORNER CAFE";
    // Arabic-Indic digits are not read as a number, so the description yields no prefix.
    QTest::newRow("non-ASCII digits do not count") << QStringLiteral("CAFE \u0661\u0662\u0663") << "";
    QTest::newRow("empty") << ""
                           << "";
}

// An empty expected prefix means the optional result must be empty; the QVERIFY2 message prints
// any value that came back anyway. Otherwise a missing result compares as the text <nothing>,
// which no row expects, so the failure names the gap.
void TestCompaction::extractsMerchantPrefix()
{
    QFETCH(QString, description);
    QFETCH(QString, prefix);
    const auto result = categorization::extractMerchantPrefix(description);
    if (prefix.isEmpty()) {
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
    } else {
        QCOMPARE(result.value_or(u"<nothing>"_s), prefix);
    }
}

void TestCompaction::detectsGroups()
{
    // Seven descriptions give two groups. The three Corner Cafe spellings share a prefix compared
    // without case, and City Parking has two. NETFLIX has no prefix, and LONE SHOP has no partner,
    // so a single variant does not form a group.
    const auto groups = categorization::detectCompactGroups(counts({{"Corner Cafe 1001", 1},
                                                                    {"CITY PARKING 01/15", 2},
                                                                    {"NETFLIX", 9},
                                                                    {"CORNER CAFE #2002", 3},
                                                                    {"City Parking 02/15", 2},
                                                                    {"LONE SHOP 12345", 4},
                                                                    {"corner cafe POS3003", 1}}));
    QCOMPARE(groups.size(), 2);
    // Three variants beat two; the proposed name is the first description's prefix as written.
    QCOMPARE(groups[0].prefix, u"Corner Cafe"_s);
    QCOMPARE(groups[0].canonicalName, u"Corner Cafe"_s);
    QVERIFY(groups[0].selected);
    QVERIFY(!groups[0].isManual());
    // Variants run by count, highest first: 3 for #2002, then the two with count 1 in their input
    // order.
    QCOMPARE(groups[0].variants,
             counts({{"CORNER CAFE #2002", 3}, {"Corner Cafe 1001", 1}, {"corner cafe POS3003", 1}}));
    QCOMPARE(groups[1].prefix, u"CITY PARKING"_s);
    // Both parking variants count 2, so they stay in input order.
    QCOMPARE(groups[1].variants, counts({{"CITY PARKING 01/15", 2}, {"City Parking 02/15", 2}}));

    // Equal sizes keep the order in which the keys first appeared.
    const auto tie = categorization::detectCompactGroups(
        counts({{"B SHOP 123", 1}, {"A SHOP 123", 1}, {"A SHOP 456", 1}, {"B SHOP 456", 1}}));
    // Both groups have two variants, and B SHOP is seen first, so B comes first; groups are not
    // sorted by name.
    QCOMPARE(tie.size(), 2);
    QCOMPARE(tie[0].prefix, u"B SHOP"_s);
    QCOMPARE(tie[1].prefix, u"A SHOP"_s);
}

// The rows expect a session to need at least two descriptions. The manual section is shown only in
// the rows that leave two descriptions outside any detected group. The caption reads Or group
// manually whenever a group was detected, and Select descriptions to group when none was.
void TestCompaction::opensOnlyWithSomethingToGroup_data()
{
    QTest::addColumn<DescriptionCounts>("descriptions");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("manualSection");
    QTest::addColumn<QString>("caption");
    QTest::newRow("one description") << counts({{"NETFLIX", 3}}) << false << 0 << false << "";
    QTest::newRow("nothing") << DescriptionCounts{} << false << 0 << false << "";
    QTest::newRow("one group of two, nothing else")
        << counts({{"CAFE 123", 1}, {"CAFE 456", 2}}) << true << 1 << false << "Or group manually";
    QTest::newRow("two descriptions, no group")
        << counts({{"NETFLIX", 1}, {"SPOTIFY", 1}}) << true << 0 << true << "Select descriptions to group";
    QTest::newRow("a group and two others")
        << counts({{"CAFE 123", 1}, {"CAFE 456", 2}, {"A", 1}, {"B", 1}}) << true << 1 << true << "Or group manually";
}

// A fresh session starts with nothing ticked and an empty name field whatever was detected. Rows
// that do not open stop after the has_value check.
void TestCompaction::opensOnlyWithSomethingToGroup()
{
    QFETCH(DescriptionCounts, descriptions);
    QFETCH(bool, opens);
    QFETCH(int, groups);
    QFETCH(bool, manualSection);
    QFETCH(QString, caption);
    const auto session = CompactionSession::open(u"Food"_s, descriptions);
    QCOMPARE(session.has_value(), opens);
    if (!session) {
        return;
    }
    QCOMPARE(session->groups().size(), groups);
    QCOMPARE(session->showsManualSection(), manualSection);
    QCOMPARE(session->manualSectionCaption(), caption);
    QVERIFY(session->ticked().isEmpty());
    QVERIFY(session->nameField().isEmpty());
}

void TestCompaction::tickingFollowsTheSuggestedName()
{
    auto session = *CompactionSession::open(
        u"Shopping"_s, counts({{"Amazon Marketplace", 2}, {"AMAZON PRIME", 1}, {"Amazon.com", 4}, {"Target", 1}}));

    // With one tick the suggestion is that whole description, and the empty field takes it.
    session.setTicked(u"AMAZON PRIME"_s, true);
    QCOMPARE(session.nameField(), u"AMAZON PRIME"_s);
    session.setTicked(u"Amazon Marketplace"_s, true);
    // AMAZON PRIME and Amazon Marketplace, compared without case, share AMAZON plus a space before
    // P and M differ. The spelling comes from the first-ticked text, and the space is trimmed.
    QCOMPARE(session.suggestedName(), u"AMAZON"_s);
    QCOMPARE(session.nameField(), u"AMAZON PRIME"_s); // a name in the field is never replaced

    // Clearing the field lets the next change of suggestion fill it again.
    session.setNameField(QString());
    session.setTicked(u"Amazon.com"_s, true);
    // "AMAZON" + " " versus "." ends the common beginning; taken from the first-ticked, trimmed.
    QCOMPARE(session.suggestedName(), u"AMAZON"_s);
    QCOMPARE(session.nameField(), QString()); // the suggestion did not change, so the field stays empty

    // Amazon Marketplace is now the first-ticked text, so the same common beginning with
    // Amazon.com is spelled Amazon. The suggestion changed, so the empty field takes it.
    session.setTicked(u"AMAZON PRIME"_s, false);
    QCOMPARE(session.suggestedName(), u"Amazon"_s);
    QCOMPARE(session.nameField(), u"Amazon"_s);

    session.setTicked(u"Amazon Marketplace"_s, false);
    session.setTicked(u"Amazon.com"_s, false);
    QCOMPARE(session.nameField(), QString()); // no ticks empty the field
}

void TestCompaction::filterNarrowsTheListButKeepsTicked()
{
    auto session = *CompactionSession::open(
        u"Shopping"_s, counts({{"Target", 1}, {"Amazon Marketplace", 2}, {"Tesco Express", 1}, {"AMAZON PRIME", 3}}));
    // Listed by count, highest first: AMAZON PRIME 3, Amazon Marketplace 2, then Target and Tesco
    // Express, both 1, in input order.
    QCOMPARE(descriptionsOf(session.visible()),
             (QStringList{u"AMAZON PRIME"_s, u"Amazon Marketplace"_s, u"Target"_s, u"Tesco Express"_s}));

    // The field is trimmed, and its first three characters, lower-cased, become the filter; ama
    // keeps both Amazon spellings whatever their case.
    session.setNameField(u"  amAZING deals"_s);
    QCOMPARE(session.filterText(), u"ama"_s);
    QCOMPARE(descriptionsOf(session.visible()), (QStringList{u"AMAZON PRIME"_s, u"Amazon Marketplace"_s}));

    session.setNameField(QString());
    session.setTicked(u"Target"_s, true); // fills the field with "Target": the list narrows to "tar"
    QCOMPARE(session.filterText(), u"tar"_s);
    QCOMPARE(descriptionsOf(session.visible()), QStringList{u"Target"_s});

    // The filter tes alone would hide Target, but a ticked description stays listed.
    session.setNameField(u"Tesco"_s);
    QCOMPARE(descriptionsOf(session.visible()), (QStringList{u"Target"_s, u"Tesco Express"_s}));
}

void TestCompaction::selectAllIsTriState()
{
    auto session = *CompactionSession::open(u"Food"_s, counts({{"PIZZA", 1}, {"PASTA", 1}, {"SUSHI", 1}}));
    QCOMPARE(session.selectAllState(), Qt::Unchecked);
    session.setTicked(u"PASTA"_s, true);
    // The tick put PASTA into the field and so filtered the list to it. Clearing the field lets
    // the tri-state be judged against all three rows, where one of three is partial.
    session.setNameField(QString());
    QCOMPARE(session.selectAllState(), Qt::PartiallyChecked);
    session.toggleSelectAll();
    QCOMPARE(session.selectAllState(), Qt::Checked);
    // PASTA keeps its place as the first tick, and the toggle appends the other rows in list
    // order.
    QCOMPARE(session.ticked(), (QStringList{u"PASTA"_s, u"PIZZA"_s, u"SUSHI"_s}));
    session.toggleSelectAll();
    QVERIFY(session.ticked().isEmpty());
    QCOMPARE(session.selectAllState(), Qt::Unchecked);

    // Only the visible descriptions are ticked.
    session.setNameField(u"p"_s);
    // Filter p leaves PIZZA and PASTA. From unchecked the toggle ticks just those two in list
    // order, and SUSHI stays unticked.
    session.toggleSelectAll();
    QCOMPARE(session.ticked(), (QStringList{u"PIZZA"_s, u"PASTA"_s}));
}

void TestCompaction::addsAndRemovesHandMadeGroups()
{
    auto session = *CompactionSession::open(
        u"Food"_s, counts({{"CAFE 123", 1}, {"CAFE 456", 1}, {"pizza place", 1}, {"Pizza Hut", 5}, {"Sushi", 1}}));
    QCOMPARE(session.groups().size(), 1);

    // pizza place is ticked first, which later decides its place among the equal counts.
    session.setTicked(u"pizza place"_s, true);
    QVERIFY(!session.canAddGroup()); // one ticked
    // addGroup refuses in the same state that canAddGroup rejects and reports it by returning
    // false.
    QVERIFY(!session.addGroup(1));
    session.setTicked(u"Sushi"_s, true);
    session.setTicked(u"Pizza Hut"_s, true);
    session.setNameField(u"   "_s);
    QVERIFY(!session.canAddGroup()); // blank name
    session.setNameField(u"  Dinner out "_s);
    QVERIFY(session.canAddGroup());
    // The argument becomes the suffix of the group's generated prefix, as the next checks show;
    // the name is stored trimmed as canonicalName.
    QVERIFY(session.addGroup(1700000000000));

    QCOMPARE(session.groups().size(), 2);
    const CompactGroup& manual = session.groups()[1];
    QCOMPARE(manual.prefix, u"__manual__1700000000000"_s);
    QVERIFY(manual.isManual());
    QCOMPARE(manual.canonicalName, u"Dinner out"_s);
    // By count, equal counts in tick order.
    QCOMPARE(manual.variants, counts({{"Pizza Hut", 5}, {"pizza place", 1}, {"Sushi", 1}}));
    // A successful add clears the ticks and the field, and the three added descriptions leave the
    // ungrouped list, which held exactly those three.
    QVERIFY(session.ticked().isEmpty());
    QVERIFY(session.nameField().isEmpty());
    QVERIFY(session.ungrouped().isEmpty());

    session.removeGroup(0); // detected groups stay
    QCOMPARE(session.groups().size(), 2);
    // Removing the hand-made group returns its variants to the ungrouped list by count, with pizza
    // place before Sushi as in the input.
    session.removeGroup(1);
    QCOMPARE(session.groups().size(), 1);
    QCOMPARE(descriptionsOf(session.ungrouped()), (QStringList{u"Pizza Hut"_s, u"pizza place"_s, u"Sushi"_s}));
}

void TestCompaction::compactsInsideTheCategoryOnly()
{
    auto input = lines({{"CORNER CAFE 123", "Coffee"},
                        {"corner cafe 123", "Coffee"},
                        {"CORNER CAFE 456", "Coffee"},
                        {"CORNER CAFE 123", "Dining"},
                        {"CORNER CAFE 456", ""},
                        {"TEA HOUSE", "Coffee"}});
    // Only Coffee lines feed the session: the three Corner Cafe texts and TEA HOUSE. The Dining
    // copy and the line with no category stay outside it.
    const auto summaries = categorization::buildCategorySummaries(input);
    auto session =
        *CompactionSession::open(u"Coffee"_s, categorization::findSummary(summaries, u"Coffee"_s)->descriptions);
    QCOMPARE(session.groups().size(), 1);
    // The name is given padded; the expected results show it applied trimmed.
    session.setCanonicalName(0, u" Corner Cafe "_s);
    QVERIFY(session.canCompact());

    // Storing the input before compacting lets the undo at the end restore it.
    categorization::UndoSlot slot;
    slot.store(input);
    const auto result = session.compact(input);
    QVERIFY(result);
    // The two spellings of 123 count separately, so three descriptions merge into one merchant,
    // and the message uses the singular.
    QCOMPARE(result->message, u"Compacted 3 descriptions into 1 merchant"_s);
    const QStringList expected = {u"Corner Cafe"_s,     u"Corner Cafe"_s,     u"Corner Cafe"_s,
                                  u"CORNER CAFE 123"_s, u"CORNER CAFE 456"_s, u"TEA HOUSE"_s};
    // Only the first three lines, all Coffee, are rewritten. The Dining and uncategorized copies
    // of the same texts keep their descriptions, and every category is unchanged.
    for (qsizetype i = 0; i < input.size(); ++i) {
        QCOMPARE(result->transactions[i].description(), expected[i]);
        QCOMPARE(result->transactions[i].category(), input[i].category());
    }

    // Lines without a category belong to "Uncategorized".
    const auto uncategorized = categorization::compactDescriptions(
        input, u"Uncategorized"_s, {CompactGroup{u"x"_s, counts({{"corner cafe 456", 1}}), u"Cafe"_s, true}});
    QCOMPARE(uncategorized->transactions[4].description(), u"Cafe"_s);
    QCOMPARE(uncategorized->transactions[2].description(), u"CORNER CAFE 456"_s);

    // The slot returns the stored list once, with its confirmation; the second undo finds it spent
    // and returns nothing.
    const auto undone = categorization::undo(slot, categorization::CategoryOperation::Compact);
    QVERIFY(undone);
    QCOMPARE(undone->confirmation, u"Compact undone"_s);
    QCOMPARE(undone->transactions, input);
    QVERIFY(!categorization::undo(slot, categorization::CategoryOperation::Compact));
}

void TestCompaction::countsEveryListedVariant()
{
    const auto input = lines({{"NETFLIX.COM 123", "Fun"},
                              {"Netflix", "Fun"},
                              {"NETFLIX 456", "Fun"},
                              {"SPOTIFY 1", "Fun"},
                              {"Spotify", "Fun"}});
    const QList<CompactGroup> groups = {
        {u"a"_s, counts({{"Netflix", 1}, {"NETFLIX.COM 123", 1}, {"NETFLIX 456", 1}}), u"Netflix"_s, true},
        {u"b"_s, counts({{"SPOTIFY 1", 1}, {"Spotify", 1}}), u"Spotify"_s, true},
        // A later group wins for the same text.
        {u"c"_s, counts({{"netflix 456", 1}}), u"Netflix Basic"_s, true},
    };
    const auto result = categorization::compactDescriptions(input, u"Fun"_s, groups);
    // 6 is the sum of variants over the groups, 3 + 2 + 1, although netflix 456 repeats a text and
    // Netflix and Spotify already carry their names. 3 is one merchant per group.
    QCOMPARE(result->descriptionCount, 6);
    QCOMPARE(result->merchantCount, 3);
    QCOMPARE(result->message, u"Compacted 6 descriptions into 3 merchants"_s);
    QCOMPARE(result->transactions[0].description(), u"Netflix"_s);
    // NETFLIX 456 is listed in both a and c; c comes later, so it supplies the name despite its
    // lower-case variant.
    QCOMPARE(result->transactions[2].description(), u"Netflix Basic"_s);
    // A line already carrying the name is left as it is, record and all.
    QCOMPARE(result->transactions[1], input[1]);
    QCOMPARE(result->transactions[4], input[4]);
}

void TestCompaction::chosenGroupsNeedSelectionAndAName()
{
    const auto input = lines({{"CAFE 123", "Food"}, {"CAFE 456", "Food"}});
    QList<CompactGroup> groups = {{u"CAFE"_s, counts({{"CAFE 123", 1}, {"CAFE 456", 1}}), u"  "_s, true},
                                  {u"CAFE"_s, counts({{"CAFE 123", 1}, {"CAFE 456", 1}}), u"Cafe"_s, false}};
    // The first group is selected but named only with spaces, and the second is named but not
    // selected, so neither is chosen and compactDescriptions returns nothing.
    QVERIFY(categorization::chosenGroups(groups).isEmpty());
    QVERIFY(!categorization::compactDescriptions(input, u"Food"_s, groups));
    // Selecting the named group makes it the only chosen one; the blank-named group is still left
    // out.
    groups[1].selected = true;
    QCOMPARE(categorization::chosenGroups(groups).size(), 1);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object. The moc include
// supplies the Q_OBJECT code for a class defined in this .cpp.
QTEST_APPLESS_MAIN(TestCompaction)
#include "TestCompaction.moc"
