/*
 * Checks the rules-based auto-categorization run and its text output. autoCategorizeByRules trains
 * a naive Bayes model on the categorized lines and predicts a category for the open ones. It
 * returns copies of the lines plus counts, training size and one failure record for each line it
 * left open. fixedText formats percentages the way JavaScript's toFixed does, and the JSON writers
 * serialize a run result and a single prediction.
 */
#include "CategorizationTestUtil.h"
#include "categorization/AutoCategorize.h"
#include "categorization/FixedText.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/ResultJson.h"

#include <QTest>

using categorization::autoCategorizeByRules;
using categorization::NaiveBayesCategorizer;
using testutil::lines;
using namespace Qt::StringLiterals;

class TestAutoCategorize : public QObject
{
    Q_OBJECT
private slots:
    void fewerThanFiveCategorizedLinesChangeNothing();
    void oneCategoryModelCategorizesEverything();
    void appliesOnlyAboveSixtyPercent();
    void writesPercentagesAsToFixed_data();
    void writesPercentagesAsToFixed();
    void usesTheSharedModel();
    void writesResultsAsJson();
};

// PIZZA/SUSHI/TRAIN/BUS give four categorized lines. The "Uncategorized" and empty-category lines
// are the open ones, and each becomes a failure with no suggestion because four is under the
// minimum of five.
void TestAutoCategorize::fewerThanFiveCategorizedLinesChangeNothing()
{
    const auto input = lines({{"PIZZA", "Food"},
                              {"SUSHI", "Food"},
                              {"PIZZA", "Uncategorized"},
                              {"TRAIN", "Travel"},
                              {"BUS", "Travel"},
                              {"SUSHI", ""}});
    NaiveBayesCategorizer model;
    model.train(lines({{"COFFEE", "Cafe"}}));

    // The model was trained on one Cafe line beforehand. Too little data leaves that training in
    // place rather than replacing it.
    const auto result = autoCategorizeByRules(input, model);
    QCOMPARE(result.transactions, input);
    QCOMPARE(result.categorized, 0);
    QCOMPARE(result.skipped, 2);
    QCOMPARE(result.trainingDataCount, 4);
    QCOMPARE(result.failed.size(), 2);
    for (const auto& failure : result.failed) {
        QCOMPARE(failure.reason, u"Need at least 5 categorized transactions to train model (currently have 4)"_s);
        QVERIFY(!failure.suggestedCategory);
        QVERIFY(!failure.confidence);
    }
    QCOMPARE(result.failed[0].transaction, input[2]);
    QCOMPARE(result.failed[1].transaction, input[5]);
    // The model keeps what it held.
    QCOMPARE(model.getCategories(), QStringList{u"Cafe"_s});
}

// Both "UNCATEGORIZED" and "uncategorized" count as open, regardless of letter case. With Shopping
// as the only learned category, even a description of unseen or no words gets Shopping, so both
// open lines are categorized.
void TestAutoCategorize::oneCategoryModelCategorizesEverything()
{
    const auto input = lines({{"A1 store", "Shopping"},
                              {"never seen", "UNCATEGORIZED"},
                              {"A2 store", "Shopping"},
                              {"A3 store", "Shopping"},
                              {"", "uncategorized"},
                              {"A4 store", "Shopping"},
                              {"A5 store", "Shopping"}});
    NaiveBayesCategorizer model;
    // The model starts untrained. The run trains it on the five Shopping lines, as isTrained shows
    // at the end.
    const auto result = autoCategorizeByRules(input, model);
    QCOMPARE(result.categorized, 2);
    QCOMPARE(result.skipped, 0);
    QCOMPARE(result.trainingDataCount, 5);
    QVERIFY(result.failed.isEmpty());
    QCOMPARE(result.transactions.size(), input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        QCOMPARE(result.transactions[i].category(), u"Shopping"_s);
        QCOMPARE(result.transactions[i].id(), input[i].id());
        QCOMPARE(result.transactions[i].description(), input[i].description());
    }
    // The input is not changed; the output holds copies.
    QCOMPARE(input[1].category(), u"UNCATEGORIZED"_s);
    QVERIFY(model.isTrained());
}

void TestAutoCategorize::appliesOnlyAboveSixtyPercent()
{
    // Three Food lines and two Travel lines: a description without words gets Food at exactly 3/5.
    const auto input = lines({{"PIZZA", "Food"},
                              {"SUSHI", "Food"},
                              {"TACO", "Food"},
                              {"TRAIN", "Travel"},
                              {"BUS", "Travel"},
                              {"#12", "Uncategorized"},
                              {"PIZZA PIZZA", "Uncategorized"}});
    NaiveBayesCategorizer model;
    const auto result = autoCategorizeByRules(input, model);
    QCOMPARE(result.categorized, 1);
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.transactions[5], input[5]);
    QCOMPARE(result.transactions[6].category(), u"Food"_s);

    const auto& failure = result.failed.at(0);
    QCOMPARE(failure.transaction, input[5]);
    // At exactly 0.6 the "#12" line is not above the threshold, so it fails with Food as the
    // suggestion. The repeated PIZZA words lift "PIZZA PIZZA" above 0.6.
    QCOMPARE(failure.confidence.value(), 0.6);
    QCOMPARE(failure.suggestedCategory.value(), u"Food"_s);
    // The reason shows the confidence with one digit, via the same toFixed-style rounding, against
    // the fixed 60% limit.
    QCOMPARE(failure.reason, u"Confidence too low (60.0% < 60%)"_s);
}

// The expected texts round the exact binary value of the double, with halves going away from zero.
// That is why 1.15 (stored just below) gives 1.1 while 1.05 (stored just above) gives 1.1 as well.
void TestAutoCategorize::writesPercentagesAsToFixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");
    QTest::newRow("exact half rounds up") << 0.25 << 1 << "0.3";
    QTest::newRow("exact half of a larger number") << 12.25 << 1 << "12.3";
    QTest::newRow("just below a half") << 1.15 << 1 << "1.1"; // 1.149999…
    QTest::newRow("just above a half") << 1.05 << 1 << "1.1"; // 1.050000…04
    QTest::newRow("carry") << 99.95 << 1 << "100.0";          // 99.950000…3
    // The product is not exactly 75 in binary, yet it is close enough that one digit gives 75.0.
    QTest::newRow("three-quarters share") << 0.7499999999999999 * 100 << 1 << "75.0";
    QTest::newRow("zero") << 0.0 << 1 << "0.0";
    // A negative value that rounds to zero keeps its minus sign, but negative zero itself prints
    // without one.
    QTest::newRow("negative rounding to zero keeps the sign") << -0.04 << 1 << "-0.0";
    QTest::newRow("negative zero loses it") << -0.0 << 1 << "0.0";
    QTest::newRow("money") << 1234.5 << 2 << "1234.50";
    QTest::newRow("1.005 is below the half") << 1.005 << 2 << "1.00";
    QTest::newRow("no digits") << 2.5 << 0 << "3";
    QTest::newRow("tiny") << 1e-300 << 2 << "0.00";
    // At 1e21 the value is written in exponent form rather than with fixed digits.
    QTest::newRow("huge goes to number text") << 1e21 << 2 << "1e+21";
}

void TestAutoCategorize::writesPercentagesAsToFixed()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(categorization::fixedText(value, digits), text);
}

void TestAutoCategorize::usesTheSharedModel()
{
    // The shared rules model is reset first so that its document count reflects only this run. The
    // second reset keeps this training from reaching other tests.
    categorization::discardRulesModel();
    const auto input = lines({{"A1 store", "Shopping"},
                              {"A2 store", "Shopping"},
                              {"A3 store", "Shopping"},
                              {"A4 store", "Shopping"},
                              {"A5 store", "Shopping"}});
    // The overload without a model argument trains the shared model, which getRulesModel exposes
    // afterwards.
    const auto result = autoCategorizeByRules(input);
    QCOMPARE(result.trainingDataCount, 5);
    QCOMPARE(categorization::getRulesModel().getStats().totalDocuments, 5);
    categorization::discardRulesModel();
}

void TestAutoCategorize::writesResultsAsJson()
{
    auto first = testutil::line(u"PIZZA"_s, u"Food"_s, -12.5, u"a"_s);
    auto second = testutil::line(u"Caf\u00e9 \"Q\""_s, u"Uncategorized"_s, 3, u"b"_s);
    categorization::AutoCategorizeResult result;
    result.transactions = {first, second};
    result.skipped = 2;
    result.failed = {{second, u"Confidence too low (50.0% < 60%)"_s, u"Food"_s, 0.5},
                     {first, u"Need at least 5"_s, std::nullopt, std::nullopt}};
    result.trainingDataCount = 1;
    // Fields appear in a fixed order. A failure without a suggestion omits suggestedCategory and
    // confidence rather than writing null. The é is written unescaped, the quotes are escaped, and
    // the amount 3 has no decimal point. categorized keeps its default of 0.
    const std::string expected =
        R"j({"transactions":[{"id":"a","description":"PIZZA","category":"Food","amount":-12.5},)j"
        R"j({"id":"b","description":"Café \"Q\"","category":"Uncategorized","amount":3}],"categorized":0,)j"
        R"j("skipped":2,"failed":[{"transaction":{"id":"b","description":"Café \"Q\"","category":"Uncategorized",)j"
        R"j("amount":3},"reason":"Confidence too low (50.0% < 60%)","suggestedCategory":"Food","confidence":0.5},)j"
        R"j({"transaction":{"id":"a","description":"PIZZA","category":"Food","amount":-12.5},)j"
        R"j("reason":"Need at least 5"}],"trainingDataCount":1})j";
    QCOMPARE(QString::fromStdString(categorization::autoCategorizeResultJson(result)),
             QString::fromStdString(expected));

    // A tab inside the description is written as the \t escape.
    QCOMPARE(QString::fromStdString(categorization::predictionJson(u"Uber\ttrip"_s, {u"Travel"_s, 0.99})),
             uR"({"description":"Uber\ttrip","category":"Travel","confidence":0.99})"_s);
}

QTEST_APPLESS_MAIN(TestAutoCategorize)
#include "TestAutoCategorize.moc"
