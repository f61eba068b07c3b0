/*
 * Drives AutoCategorizeReview, the state behind the manual-review step after an
 * auto-categorization run, and the card texts from autoCategorizeCard. setResult loads the failed
 * lines as keyed entries and resets any open edit. Accepting a suggestion, confirming typed input
 * or picking a name returns CategoryUpdate pairs (id, category) for the entry and every remaining
 * entry whose description matches it. Those entries then leave the list. At most one entry is
 * edited at a time, and inputSuggestions filters the known category names against the typed text.
 */
#include "CategorizationTestUtil.h"
#include "categorization/AutoCategorizeCard.h"
#include "categorization/AutoCategorizeReview.h"

#include <QTest>

using categorization::AutoCategorizeResult;
using categorization::AutoCategorizeReview;
using categorization::CategoryUpdate;
using categorization::FailedCategorization;
using testutil::line;
using namespace Qt::StringLiterals;

namespace {

// Builds an open (empty-category) failure with a fixed low-confidence reason. Suggestion and
// confidence stay empty unless given.
FailedCategorization failed(const QString& id, const QString& description, std::optional<QString> suggestion = {},
                            std::optional<double> confidence = {})
{
    return {line(description, QString(), -10, id), u"Confidence too low (40.0% < 60%)"_s, std::move(suggestion),
            confidence};
}

// skipped is set to the number of failures, so it always matches the entries passed in.
AutoCategorizeResult result(QList<FailedCategorization> entries, int categorized = 2, int training = 12)
{
    AutoCategorizeResult r;
    r.failed = std::move(entries);
    r.skipped = int(r.failed.size());
    r.categorized = categorized;
    r.trainingDataCount = training;
    return r;
}

QStringList ids(const QList<AutoCategorizeReview::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        out << e.failed.transaction.id();
    }
    return out;
}

// Looks the key up among the entries still remaining, returning 0 when the id has been settled or
// never existed.
quint64 keyOf(const AutoCategorizeReview& review, const QString& id)
{
    for (const auto& e : review.remaining()) {
        if (e.failed.transaction.id() == id) {
            return e.key;
        }
    }
    return 0;
}

} // namespace

class TestAutoCategorizeReview : public QObject
{
    Q_OBJECT
private slots:
    void textsFollowTheResult_data();
    void textsFollowTheResult();
    void suggestionBadge_data();
    void suggestionBadge();
    void settlingTakesCompanions();
    void blankCategoryLeavesTheInputOpen();
    void manualInputAppliesTrimmedAndCloses();
    void oneEntryIsEditedAtATime();
    void acceptingTheEditedEntrysCompanionClosesTheInput();
    void inputSuggestions_data();
    void inputSuggestions();
    void pickingANameAppliesIt();
    void newResultReplacesTheList();
    void cardTexts_data();
    void cardTexts();
};

// In these rows, the success line appears only when something was categorized, with a singular
// "transaction" for 1. The all-done line appears only when lines were categorized and none are
// left open. Under five training lines the detail names the shortfall, such as 5 − 4 = 1 more, and
// no review heading is shown. The close button reads "Done" whenever no entries are open.
void TestAutoCategorizeReview::textsFollowTheResult_data()
{
    QTest::addColumn<int>("categorized");
    QTest::addColumn<int>("training");
    QTest::addColumn<int>("open");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("allDone");
    QTest::addColumn<QString>("notEnough");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("close");

    const QString none;
    QTest::newRow("some left") << 3 << 12 << 2 << u"✓ Successfully auto-categorized 3 transactions"_s << none << none
                               << u"Transactions Requiring Manual Review (2)"_s << u"Close"_s;
    QTest::newRow("one categorised, none left")
        << 1 << 5 << 0 << u"✓ Successfully auto-categorized 1 transaction"_s
        << u"✓ All transactions have been categorized!"_s << none << none << u"Done"_s;
    QTest::newRow("nothing categorised") << 0 << 7 << 1 << none << none << none
                                         << u"Transactions Requiring Manual Review (1)"_s << u"Close"_s;
    QTest::newRow("four training lines")
        << 0 << 4 << 3 << none << none
        << u"The model needs at least 5 categorized transactions to learn patterns. You currently have 4. Please "
           "manually categorize 1 more transaction and try again."_s
        << none << u"Close"_s;
    QTest::newRow("no training lines")
        << 0 << 0 << 0 << none << none
        << u"The model needs at least 5 categorized transactions to learn patterns. You currently have 0. Please "
           "manually categorize 5 more transactions and try again."_s
        << none << u"Done"_s;
}

void TestAutoCategorizeReview::textsFollowTheResult()
{
    QFETCH(int, categorized);
    QFETCH(int, training);
    QFETCH(int, open);
    QList<FailedCategorization> entries;
    for (int i = 0; i < open; ++i) {
        entries << failed(u"u%1"_s.arg(i), u"SHOP %1"_s.arg(i));
    }
    AutoCategorizeReview review;
    QVERIFY(!review.hasResult());
    QCOMPARE(review.description(), QString());
    // Before a result is set the review has no description. Afterwards the description always
    // reports the training count.
    review.setResult(result(entries, categorized, training));

    QCOMPARE(review.description(), u"Model trained on %1 categorized transactions"_s.arg(training));
    QTEST(review.successMessage(), "success");
    QTEST(review.allDoneMessage(), "allDone");
    QTEST(review.notEnoughDataDetail(), "notEnough");
    // The not-enough panel depends only on the training count being below 5, whatever the other
    // counts are.
    QCOMPARE(review.showsNotEnoughData(), training < 5);
    QTEST(review.reviewHeading(), "heading");
    QCOMPARE(review.showsReviewList(), !review.reviewHeading().isEmpty());
    QTEST(review.closeLabel(), "close");
}

// The badge shows the suggestion with its confidence as a percentage to one digit, so 0.4525 gives
// 45.3% and 0.5 gives 50.0%. A zero confidence or a missing suggestion gives no badge at all.
void TestAutoCategorizeReview::suggestionBadge_data()
{
    QTest::addColumn<std::optional<QString>>("suggestion");
    QTest::addColumn<std::optional<double>>("confidence");
    QTest::addColumn<QString>("badge");
    QTest::newRow("rounded like toFixed") << std::optional(u"Dining"_s) << std::optional(0.4525) << u"Dining (45.3%)"_s;
    QTest::newRow("one digit kept") << std::optional(u"Food & Drink"_s) << std::optional(0.5)
                                    << u"Food & Drink (50.0%)"_s;
    QTest::newRow("zero confidence") << std::optional(u"Dining"_s) << std::optional(0.0) << QString();
    QTest::newRow("no suggestion") << std::optional<QString>() << std::optional<double>() << QString();
}

void TestAutoCategorizeReview::suggestionBadge()
{
    QFETCH(std::optional<QString>, suggestion);
    QFETCH(std::optional<double>, confidence);
    QFETCH(QString, badge);
    const auto shown = AutoCategorizeReview::suggestionBadge(failed(u"a"_s, u"A"_s, suggestion, confidence));
    QCOMPARE(shown.value_or(QString()), badge);
    QCOMPARE(shown.has_value(), !badge.isEmpty());
}

void TestAutoCategorizeReview::settlingTakesCompanions()
{
    AutoCategorizeReview review;
    review.setResult(result({
        failed(u"a"_s, u"  Corner Café "_s, u"Dining"_s, 0.5),
        failed(u"b"_s, u"Fuel Stop"_s),
        failed(u"c"_s, u"corner café"_s),
        failed(u"d"_s, u"CORNER CAFÉ"_s, u"Groceries"_s, 0.3),
        failed(u"e"_s, u"Corner Café 2"_s),
    }));
    // Accepting one entry's suggestion settles every remaining entry with the same description,
    // trimmed and ignoring letter case, in list order, with the one category.
    const QList<CategoryUpdate> updates = review.acceptSuggestion(keyOf(review, u"a"_s));
    // Entry d had its own Groceries suggestion but still receives Dining. Entry e stays because "
    // 2" makes its description differ even after trimming.
    QCOMPARE(updates, (QList<CategoryUpdate>{{u"a"_s, u"Dining"_s}, {u"c"_s, u"Dining"_s}, {u"d"_s, u"Dining"_s}}));
    QCOMPARE(ids(review.remaining()), (QStringList{u"b"_s, u"e"_s}));
    QCOMPARE(review.reviewHeading(), u"Transactions Requiring Manual Review (2)"_s);
    // A settled entry is gone: settling it again does nothing.
    QVERIFY(review.acceptSuggestion(keyOf(review, u"a"_s)).isEmpty());
    // An entry without a suggestion has nothing to accept.
    QVERIFY(review.acceptSuggestion(keyOf(review, u"b"_s)).isEmpty());
    QCOMPARE(review.remaining().size(), 2);
}

void TestAutoCategorizeReview::blankCategoryLeavesTheInputOpen()
{
    AutoCategorizeReview review;
    review.setResult(result({failed(u"a"_s, u"A"_s), failed(u"b"_s, u"B"_s)}));
    const quint64 a = keyOf(review, u"a"_s);
    // With no suggestion the input starts empty. Typing only spaces leaves nothing after trimming,
    // so confirming returns no updates and keeps the edit open.
    review.startEditing(a);
    QCOMPARE(review.input(), QString()); // no suggestion: an empty input
    review.setInput(u"   "_s);
    QVERIFY(review.confirmInput().isEmpty());
    QCOMPARE(review.editing(), std::optional(a));
    QCOMPARE(review.remaining().size(), 2);
    // Applying an empty category directly is refused in the same way.
    QVERIFY(review.apply(a, QString()).isEmpty());
}

void TestAutoCategorizeReview::manualInputAppliesTrimmedAndCloses()
{
    AutoCategorizeReview review;
    review.setResult(result({failed(u"a"_s, u"A"_s, u"Dining"_s, 0.41), failed(u"b"_s, u"B"_s)}));
    const quint64 a = keyOf(review, u"a"_s);
    // Starting an edit loads the entry's suggestion into the input. Confirming trims spaces and
    // tabs, closes the edit and clears the input.
    review.startEditing(a);
    QCOMPARE(review.input(), u"Dining"_s); // holds the suggestion
    review.setInput(u"  Eating Out \t"_s);
    QCOMPARE(review.confirmInput(), (QList<CategoryUpdate>{{u"a"_s, u"Eating Out"_s}}));
    QVERIFY(!review.editing());
    QCOMPARE(review.input(), QString());
    QCOMPARE(ids(review.remaining()), QStringList{u"b"_s});

    // Cancelling changes nothing.
    review.startEditing(keyOf(review, u"b"_s));
    review.setInput(u"Travel"_s);
    // Cancelling drops the typed text. A confirm with no open edit then has nothing to apply.
    review.cancelEditing();
    QVERIFY(!review.editing());
    QCOMPARE(ids(review.remaining()), QStringList{u"b"_s});
    QVERIFY(review.confirmInput().isEmpty());
}

void TestAutoCategorizeReview::oneEntryIsEditedAtATime()
{
    AutoCategorizeReview review;
    review.setResult(result({failed(u"a"_s, u"A"_s), failed(u"b"_s, u"B"_s, u"Travel"_s, 0.2)}));
    review.startEditing(keyOf(review, u"a"_s));
    review.setInput(u"Typed for a"_s);
    // Switching to b discards the text typed for a and loads b's own suggestion. a stays open and
    // unchanged.
    review.startEditing(keyOf(review, u"b"_s));
    QCOMPARE(review.editing(), std::optional(keyOf(review, u"b"_s)));
    QCOMPARE(review.input(), u"Travel"_s);
    QCOMPARE(review.confirmInput(), (QList<CategoryUpdate>{{u"b"_s, u"Travel"_s}}));
    QCOMPARE(ids(review.remaining()), QStringList{u"a"_s});
}

void TestAutoCategorizeReview::acceptingTheEditedEntrysCompanionClosesTheInput()
{
    AutoCategorizeReview review;
    review.setResult(
        result({failed(u"a"_s, u"Gym"_s, u"Fitness"_s, 0.5), failed(u"b"_s, u"GYM"_s), failed(u"c"_s, u"Pool"_s)}));
    review.startEditing(keyOf(review, u"b"_s));
    review.setInput(u"Sport"_s);
    // Settling a also settles b, since "Gym" and "GYM" match ignoring case. b's open edit is
    // closed and the typed "Sport" is dropped.
    review.acceptSuggestion(keyOf(review, u"a"_s));
    QVERIFY(!review.editing());
    QVERIFY(review.confirmInput().isEmpty());
    // Editing another entry is untouched by a settlement elsewhere.
    review.startEditing(keyOf(review, u"c"_s));
    review.setInput(u"Swim"_s);
    QCOMPARE(review.editing(), std::optional(keyOf(review, u"c"_s)));
}

// Matching is a case-insensitive substring test over the names in their given order, and the
// result is cut at five. For "CAR", "car wash" is the sixth match and falls off, while "Charity"
// does not contain "car". A leading space must match too, which only "Health Care" does.
void TestAutoCategorizeReview::inputSuggestions_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("names");
    const QStringList all{u"Bars"_s,   u"Car"_s,         u"Cards"_s,       u"Charity"_s,       u"Childcare"_s,
                          u"Dining"_s, u"Health Care"_s, u"Scary Stuff"_s, u"Uncategorized"_s, u"car wash"_s};
    QTest::newRow("empty input offers nothing") << QString() << QStringList();
    QTest::newRow("first five in order, any case")
        << u"CAR"_s << QStringList{u"Car"_s, u"Cards"_s, u"Childcare"_s, u"Health Care"_s, u"Scary Stuff"_s};
    QTest::newRow("fewer than five") << u"din"_s << QStringList{u"Dining"_s};
    QTest::newRow("an exact name is still offered") << u"Dining"_s << QStringList{u"Dining"_s};
    QTest::newRow("spaces are part of the text") << u" car"_s << QStringList{u"Health Care"_s};
    QTest::newRow("no match") << u"zzz"_s << QStringList();
}

void TestAutoCategorizeReview::inputSuggestions()
{
    QFETCH(QString, input);
    AutoCategorizeReview review;
    review.setAllCategories({u"Bars"_s, u"Car"_s, u"Cards"_s, u"Charity"_s, u"Childcare"_s, u"Dining"_s,
                             u"Health Care"_s, u"Scary Stuff"_s, u"Uncategorized"_s, u"car wash"_s});
    review.setResult(result({failed(u"a"_s, u"A"_s)}));
    // Suggestions exist only while an entry is being edited, whatever names are known.
    QVERIFY(review.inputSuggestions().isEmpty()); // not editing
    review.startEditing(keyOf(review, u"a"_s));
    review.setInput(input);
    QTEST(review.inputSuggestions(), "names");
}

void TestAutoCategorizeReview::pickingANameAppliesIt()
{
    AutoCategorizeReview review;
    review.setAllCategories({u"Dining"_s, u"Drinks"_s});
    review.setResult(result({failed(u"a"_s, u"Bar"_s), failed(u"b"_s, u"bar "_s), failed(u"c"_s, u"Cafe"_s)}));
    review.startEditing(keyOf(review, u"b"_s));
    review.setInput(u"d"_s);
    // The picked name goes to the edited entry b first, then to a, whose "Bar" matches "bar "
    // after trimming and ignoring case. Only c is left.
    QCOMPARE(review.pickSuggestion(u"Drinks"_s), (QList<CategoryUpdate>{{u"b"_s, u"Drinks"_s}, {u"a"_s, u"Drinks"_s}}));
    QVERIFY(!review.editing());
    QCOMPARE(ids(review.remaining()), QStringList{u"c"_s});
    // Without an open input a name has nowhere to go.
    QVERIFY(review.pickSuggestion(u"Dining"_s).isEmpty());
}

void TestAutoCategorizeReview::newResultReplacesTheList()
{
    AutoCategorizeReview review;
    review.setResult(result({failed(u"a"_s, u"A"_s), failed(u"b"_s, u"B"_s)}));
    const quint64 oldKey = keyOf(review, u"a"_s);
    review.startEditing(oldKey);
    // Loading a new result clears the open edit and gives every entry a fresh key, even the entry
    // with the same id "a". oldKey therefore applies to nothing.
    review.setResult(result({failed(u"a"_s, u"A"_s), failed(u"c"_s, u"C"_s)}));
    QCOMPARE(ids(review.remaining()), (QStringList{u"a"_s, u"c"_s}));
    QVERIFY(!review.editing());
    // Keys of the old list do not reach the new one.
    QVERIFY(review.apply(oldKey, u"X"_s).isEmpty());
    // Clearing the result empties the list and removes the success text.
    review.setResult(std::nullopt);
    QVERIFY(!review.hasResult());
    QVERIFY(review.remaining().isEmpty());
    QCOMPARE(review.successMessage(), QString());
}

// The status counts open lines. Without a classifier it names the keyword model and its example
// count. With one, the warning appears once categorized lines exceed the training count by 20 or
// more: 40 − 20 = 20 warns, 39 − 20 = 19 does not. Having fewer lines than at training gives no
// warning.
void TestAutoCategorizeReview::cardTexts_data()
{
    QTest::addColumn<int>("categorized");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("trainedOn"); // -1: no training moment
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("warning");
    QTest::newRow("keyword model") << 40 << 3 << -1 << u"3 uncategorized · Using keyword model (40 examples)"_s
                                   << QString();
    QTest::newRow("19 new since training")
        << 39 << 1 << 20 << u"1 uncategorized · AI model trained 3h ago on 20 transactions"_s << QString();
    QTest::newRow("20 new since training")
        << 40 << 1 << 20 << u"1 uncategorized · AI model trained 3h ago on 20 transactions"_s
        << u"⚠ 20 new categorizations since last retrain — consider retraining the AI model"_s;
    QTest::newRow("fewer than at training")
        << 5 << 2 << 30 << u"2 uncategorized · AI model trained 3h ago on 30 transactions"_s << QString();
}

void TestAutoCategorizeReview::cardTexts()
{
    QFETCH(int, categorized);
    QFETCH(int, open);
    QFETCH(int, trainedOn);
    core::TransactionList list;
    for (int i = 0; i < categorized; ++i) {
        list << line(u"Shop %1"_s.arg(i), u"Shopping"_s, -5, u"c%1"_s.arg(i));
    }
    // Both forms of an uncategorised line count.
    for (int i = 0; i < open; ++i) {
        // Even i gets an empty category and odd i gets "UNCATEGORIZED", so both spellings are
        // counted as open.
        list << line(u"Open %1"_s.arg(i), i % 2 ? u"UNCATEGORIZED"_s : QString(), -5, u"o%1"_s.arg(i));
    }
    categorization::ModelStatusInput models;
    models.rulesExamples = categorized;
    if (trainedOn >= 0) {
        models.classifier = categorization::ModelStatusInput::Classifier{u"3h ago"_s, trainedOn};
    }
    const auto texts = categorization::autoCategorizeCard(list, models);
    QVERIFY(texts.shown);
    QTEST(texts.status, "status");
    QTEST(texts.warning, "warning");

    // No open line: no card.
    list.resize(categorized);
    // Truncating to the categorized lines leaves no open line, and the card is hidden.
    QVERIFY(!categorization::autoCategorizeCard(list, models).shown);
}

QTEST_GUILESS_MAIN(TestAutoCategorizeReview)
#include "TestAutoCategorizeReview.moc"
