/*
 * Tests for the word-count categorizer: the tokenizer and its stop-word list, training and
 * prediction, statistics, JSON export and import, and a mutation loop over a saved model file.
 * Models are built either by `trained`, which runs one train() call over rows made with `lines`,
 * or by `imported`. `imported` also checks that the one-pass text reader (readRulesModelExport)
 * gives exactly the outcome of parsing the text into a tree and reading that with
 * rulesModelExportFromJson. The tests show the scoring through worked numbers: log priors plus
 * add-one smoothed log word likelihoods, confidence as the winner's normalised share capped at
 * 0.99, and ties going to the category met first. An untrained model answers "Uncategorized" with
 * confidence 0.
 */
#include "CategorizationTestUtil.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/RulesModelReader.h"
#include "categorization/Tokenizer.h"
#include "core/Clock.h"

#include <QFile>
#include <QTest>

#include <cmath>

using categorization::NaiveBayesCategorizer;
using namespace Qt::StringLiterals;
using testutil::lines;

namespace {
NaiveBayesCategorizer trained(const core::TransactionList& list)
{
    NaiveBayesCategorizer model;
    model.train(list);
    return model;
}

// The outcome of reading `text` with the tree reader: the record, or the message, or nothing when
// the text is not JSON.
std::optional<core::Result<categorization::RulesModelExport>> readAsTree(const QByteArray& text)
{
    const auto json = nlohmann::ordered_json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return categorization::rulesModelExportFromJson(json);
}

// Two outcomes match when both are absent, or when both are present with the same success.
// Successes must then hold equal records, and failures must hold the identical message.
bool sameOutcome(const std::optional<core::Result<categorization::RulesModelExport>>& a,
                 const std::optional<core::Result<categorization::RulesModelExport>>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    if (a->ok() != b->ok()) {
        return false;
    }
    return a->ok() ? a->value() == b->value() : a->error() == b->error();
}
NaiveBayesCategorizer imported(const char* json)
{
    NaiveBayesCategorizer model;
    // The fixtures are valid JSON, so the throwing parse is used here. Only the model's own import
    // checks are being exercised.
    const auto status = model.importModel(nlohmann::ordered_json::parse(json));
    if (!status) {
        // Every caller expects an accepted model, so a rejected fixture stops the whole run
        // instead of producing confusing later failures.
        qFatal("fixture rejected: %s", qPrintable(status.error()));
    }
    // The one-pass reader of the text must read every record as the tree reader does.
    if (!sameOutcome(categorization::readRulesModelExport(json), readAsTree(QByteArray(json)))) {
        qFatal("the text reader reads the fixture otherwise: %s", json);
    }
    return model;
}
} // namespace

class TestNaiveBayesCategorizer : public QObject
{
    Q_OBJECT
private slots:
    void tokenizes_data();
    void tokenizes();
    void stopWordsAreExactlyTheList();

    void untrainedModelPredictsUncategorized_data();
    void untrainedModelPredictsUncategorized();
    void oneCategoryIsAlwaysPredictedAtTheCap();
    void scoresWithAddOneSmoothing();
    void descriptionWithoutWordsGetsTheLargestCategory();
    void equalScoresGoToTheCategoryMetFirst_data();
    void equalScoresGoToTheCategoryMetFirst();
    void categoriesDifferingInCaseAreTwoClasses();
    void emptyVocabularyYieldsNothingToApply();
    void trainingReplacesTheWholeState();
    void reportsCategoriesAndStats();
    void predictBatchKeepsOrder();

    void exportsMembersInModelOrder();
    void roundTripKeepsTheModel();
    void importedKeyOrderDecidesTies_data();
    void importedKeyOrderDecidesTies();
    void categoryWithoutWordCountsScoresAsWordless();
    void oddImportsStillPredictSafely_data();
    void oddImportsStillPredictSafely();
    void rejectedRecordsLeaveTheModelUntrained_data();
    void rejectedRecordsLeaveTheModelUntrained();
    void importsFromText();
    void damagedFilesNeverYieldUnsafePredictions();

    void sharedInstanceCanBeDiscarded();
};

// The rows pin down the tokenizer. Text is lowercased, split at anything that is not an ASCII
// letter or digit, and tokens under three characters or on the stop-word list are dropped. "12"
// and "ab" go, while "air" and "0042" stay, and repeats are kept in order.
void TestNaiveBayesCategorizer::tokenizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("punctuation splits, short words go") << "Coffee-Shop #12" << QStringList{u"coffee"_s, u"shop"_s};
    QTest::newRow("stop words go, in any case")
        << "THE Corp and INC Shop www.example.com" << QStringList{u"shop"_s, u"example"_s};
    QTest::newRow("repeats and digits count")
        << "UBER 0042 uber 2024" << QStringList{u"uber"_s, u"0042"_s, u"uber"_s, u"2024"_s};
    QTest::newRow("accented letters separate words")
        << QStringLiteral("Caf\u00e9 D\u00e9j\u00e0 Brasserie") << QStringList{u"caf"_s, u"brasserie"_s};
    QTest::newRow("tabs and line breaks") << "grocery\tmart\nfresh" << QStringList{u"grocery"_s, u"mart"_s, u"fresh"_s};
    // Lowercasing happens before splitting: the Kelvin sign lowers to ASCII "k" and joins the rest
    // of the word.
    QTest::newRow("kelvin sign lowers to k") << QStringLiteral("\u212Aroger") << QStringList{u"kroger"_s};
    QTest::newRow("dotted capital I ends the word")
        << QStringLiteral("\u0130stanbul air") << QStringList{u"stanbul"_s, u"air"_s};
    QTest::newRow("nothing left") << "ab - cd # 12" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestNaiveBayesCategorizer::tokenizes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(categorization::tokenize(text), tokens);
}

void TestNaiveBayesCategorizer::stopWordsAreExactlyTheList()
{
    const QStringList stopWords = {u"the"_s, u"and"_s, u"for"_s,  u"are"_s, u"but"_s, u"not"_s, u"you"_s,
                                   u"all"_s, u"can"_s, u"her"_s,  u"was"_s, u"one"_s, u"our"_s, u"out"_s,
                                   u"day"_s, u"get"_s, u"has"_s,  u"him"_s, u"his"_s, u"how"_s, u"inc"_s,
                                   u"llc"_s, u"ltd"_s, u"corp"_s, u"com"_s, u"www"_s};
    // The size check keeps this copy in step with the real list: adding or removing a stop word
    // must fail here.
    QCOMPARE(stopWords.size(), 26);
    for (const QString& word : stopWords) {
        QVERIFY2(categorization::isStopWord(word), qPrintable(word));
        // Each stop word, followed by a kept word, must leave only the kept word.
        QVERIFY(categorization::tokenize(QString(word + u" keep"_s)) == QStringList{u"keep"_s});
    }
    // Near misses that must stay words: other pronouns, a plural, a two-letter form and prefixes
    // of listed words.
    for (const char* word : {"she", "its", "shop", "corps", "co", "them", "th", "thee"}) {
        QVERIFY2(!categorization::isStopWord(QString::fromLatin1(word)), word);
    }
}

void TestNaiveBayesCategorizer::untrainedModelPredictsUncategorized_data()
{
    QTest::addColumn<core::TransactionList>("training");
    QTest::newRow("nothing") << core::TransactionList{};
    // Lines whose category is empty or "Uncategorized" in any letter case are not training data,
    // so this row trains nothing.
    QTest::newRow("only uncategorised lines")
        << lines({{"PIZZA", "Uncategorized"}, {"PIZZA", "UNCATEGORIZED"}, {"SUSHI", ""}, {"TACO", "uncategorized"}});
}

void TestNaiveBayesCategorizer::untrainedModelPredictsUncategorized()
{
    QFETCH(core::TransactionList, training);
    const NaiveBayesCategorizer model = trained(training);
    QVERIFY(!model.isTrained());
    QVERIFY(model.getCategories().isEmpty());
    const auto prediction = model.predict(u"PIZZA");
    QCOMPARE(prediction.category, QStringLiteral("Uncategorized"));
    QCOMPARE(prediction.confidence, 0.0);
}

void TestNaiveBayesCategorizer::oneCategoryIsAlwaysPredictedAtTheCap()
{
    // Only "Food" is learned, since the Uncategorized line is skipped. A single category takes all
    // the probability, which is reported at the 0.99 cap, even for empty text or text with no
    // tokens.
    const auto model = trained(lines({{"PIZZA HUT", "Food"}, {"Uncategorized line", "Uncategorized"}}));
    for (const char16_t* description : {u"PIZZA", u"never seen words", u"", u"#12"}) {
        const auto prediction = model.predict(description);
        QCOMPARE(prediction.category, QStringLiteral("Food"));
        QCOMPARE(prediction.confidence, 0.99);
    }
}

void TestNaiveBayesCategorizer::scoresWithAddOneSmoothing()
{
    // V = 3 (pizza, train, ticket); Food counts pizza twice (T = 2), Travel counts train and ticket
    // (T = 2). For "pizza pizza": Food ln(1/2) + 2 ln(3/5), Travel ln(1/2) + 2 ln(1/5).
    const auto model = trained(lines({{"PIZZA PIZZA", "Food"}, {"TRAIN TICKET", "Travel"}}));
    const auto prediction = model.predict(u"pizza, pizza");
    QCOMPARE(prediction.category, QStringLiteral("Food"));
    // Food's score exceeds Travel's by 2 ln 3, a ratio of 9 to 1, so Food's share is 9 / (9 + 1) =
    // 0.9.
    QVERIFY(std::fabs(prediction.confidence - 9.0 / 10.0) < 1e-12);

    // An unseen word is not skipped: it adds ln(1/(T+V)) to both, equal here, so nothing changes.
    QVERIFY(std::fabs(model.predict(u"pizza pizza zebra").confidence - 0.9) < 1e-12);
}

void TestNaiveBayesCategorizer::descriptionWithoutWordsGetsTheLargestCategory()
{
    // "#12 ab" yields no tokens, so only the priors count: Food has 3 of the 4 lines, giving 0.75.
    const auto model = trained(lines({{"BUS", "Travel"}, {"PIZZA", "Food"}, {"SUSHI", "Food"}, {"TACO", "Food"}}));
    const auto prediction = model.predict(u"#12 ab");
    QCOMPARE(prediction.category, QStringLiteral("Food"));
    QVERIFY(std::fabs(prediction.confidence - 0.75) < 1e-12);
}

void TestNaiveBayesCategorizer::equalScoresGoToTheCategoryMetFirst_data()
{
    QTest::addColumn<core::TransactionList>("training");
    QTest::addColumn<QString>("winner");
    QTest::newRow("Food first") << lines({{"ALPHA", "Food"}, {"BETA", "Travel"}}) << "Food";
    QTest::newRow("Travel first") << lines({{"BETA", "Travel"}, {"ALPHA", "Food"}}) << "Travel";
    // The Uncategorized line is skipped, and Travel appears before Food. Which category has the
    // first line among the remaining ones is what counts.
    QTest::newRow("first appearance, not first line of each") << lines({{"GAMMA", "Uncategorized"},
                                                                        {"BETA", "Travel"},
                                                                        {"ALPHA", "Food"},
                                                                        {"DELTA", "Travel"},
                                                                        {"EPSILON", "Food"}})
                                                              << "Travel";
}

void TestNaiveBayesCategorizer::equalScoresGoToTheCategoryMetFirst()
{
    QFETCH(core::TransactionList, training);
    QFETCH(QString, winner);
    // Both categories have one line and T = 1, and the words are unseen, so the scores are equal.
    // Confidence is then 0.5, and the winner is the category met first in training.
    const auto prediction = trained(training).predict(u"zebra crossing");
    QCOMPARE(prediction.category, winner);
    QCOMPARE(prediction.confidence, 0.5);
}

void TestNaiveBayesCategorizer::categoriesDifferingInCaseAreTwoClasses()
{
    const auto model = trained(lines({{"PIZZA", "food"}, {"SUSHI", "Food"}}));
    // Category names are kept exactly as given. The list is sorted by code unit, so "Food" comes
    // before "food".
    QCOMPARE(model.getCategories(), (QStringList{u"Food"_s, u"food"_s}));
    QCOMPARE(model.predict(u"sushi").category, QStringLiteral("Food"));
    QCOMPARE(model.predict(u"pizza").category, QStringLiteral("food"));
}

void TestNaiveBayesCategorizer::emptyVocabularyYieldsNothingToApply()
{
    // No training description has a word, so every smoothing denominator is 0.
    const auto model = trained(lines({{"AB", "Travel"}, {"#1", "Food"}, {"the", "Food"}}));
    QVERIFY(model.isTrained());
    QCOMPARE(model.getStats().vocabularySize, 0);

    const auto withWords = model.predict(u"pizza hut");
    // With words present but V = 0, the result names the first category met, Travel, at confidence
    // 0.
    QCOMPARE(withWords.category, QStringLiteral("Travel"));
    QCOMPARE(withWords.confidence, 0.0);

    // Without words the priors alone decide, as for any model.
    const auto withoutWords = model.predict(u"--");
    QCOMPARE(withoutWords.category, QStringLiteral("Food"));
    // "--" yields no words. Food has 2 of the 3 lines, even though "the" is a stop word and "#1"
    // yields nothing, so 2/3.
    QVERIFY(std::fabs(withoutWords.confidence - 2.0 / 3.0) < 1e-12);
}

void TestNaiveBayesCategorizer::trainingReplacesTheWholeState()
{
    NaiveBayesCategorizer model;
    model.train(lines({{"PIZZA", "Food"}, {"TRAIN", "Travel"}}));
    // The second call discards the first call's categories, counts and vocabulary instead of
    // adding to them.
    model.train(lines({{"COFFEE", "Cafe"}}));
    QCOMPARE(model.getCategories(), QStringList{u"Cafe"_s});
    const auto stats = model.getStats();
    QCOMPARE(stats.totalDocuments, 1);
    QCOMPARE(stats.vocabularySize, 1);

    // After reset the model is untrained again and predicts as an empty one.
    model.reset();
    QVERIFY(!model.isTrained());
    QCOMPARE(model.getStats().categories, 0);
    QCOMPARE(model.predict(u"coffee").category, QStringLiteral("Uncategorized"));
}

void TestNaiveBayesCategorizer::reportsCategoriesAndStats()
{
    const auto model = trained(lines({{"zeta one", "b"},
                                      {"ALPHA shop", "Z"},
                                      {"alpha", "a"},
                                      {"beta beta", "B"},
                                      {"gamma", "b"},
                                      {"none", "uncategorized"}}));
    QCOMPARE(model.getCategories(), (QStringList{u"B"_s, u"Z"_s, u"a"_s, u"b"_s}));
    const auto stats = model.getStats();
    QCOMPARE(stats.totalDocuments, 5);
    QCOMPARE(stats.categories, 4);
    // zeta, alpha, shop, beta, gamma ("one" is a stop word; lines without a category are not read)
    QCOMPARE(stats.vocabularySize, 5);
    // The distribution is ordered by line count, largest first. Equal counts keep the order
    // categories were met in training: Z, then a, then B.
    const std::vector<std::pair<QString, qint64>> distribution = {{u"b"_s, 2}, {u"Z"_s, 1}, {u"a"_s, 1}, {u"B"_s, 1}};
    QVERIFY(stats.categoryDistribution == distribution);
}

void TestNaiveBayesCategorizer::predictBatchKeepsOrder()
{
    const auto model = trained(lines({{"PIZZA", "Food"}, {"TRAIN", "Travel"}, {"BUS", "Travel"}}));
    // The batch must answer each description exactly as predict() does, by position, including the
    // empty string.
    const QStringList descriptions = {u"train"_s, u"pizza"_s, u""_s, u"pizza train"_s};
    const auto batch = model.predictBatch(descriptions);
    QCOMPARE(batch.size(), descriptions.size());
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        QCOMPARE(batch[i], model.predict(descriptions[i]));
    }
    QCOMPARE(batch[0].category, QStringLiteral("Travel"));
    QCOMPARE(batch[1].category, QStringLiteral("Food"));
}

void TestNaiveBayesCategorizer::exportsMembersInModelOrder()
{
    const auto model = trained(lines({{"Zoo Tickets ZOO", "Outings"},
                                      {"Coffee beans", "Groceries"},
                                      {"Apple store", "Groceries"},
                                      {"", "Gifts"},
                                      {"Coffee", "Uncategorized"}}));
    // A fixed clock makes the export byte-for-byte repeatable, so it can be compared with the
    // stored fixture.
    const core::FixedClock clock(1706000000123);
    const std::string text = categorization::exportRulesModelJson(model, clock);

    QFile fixture(QStringLiteral(TARNWICK_TEST_DATA_DIR "/categorization/rules-export.json"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // The fixture is trimmed so that a trailing newline in the file does not matter.
    QCOMPARE(QString::fromStdString(text), QString::fromUtf8(fixture.readAll()).trimmed());
}

void TestNaiveBayesCategorizer::roundTripKeepsTheModel()
{
    // The training text includes non-ASCII descriptions and a non-ASCII category name, so the
    // round trip must preserve that text unchanged.
    const auto original = trained(lines({{"PIZZA HUT 123", "Food"},
                                         {"Uber trip", "Travel"},
                                         {"uber eats pizza", "Food"},
                                         {"Caf\xc3\xa9 ZU\xcc\x88RICH", "Caf\xc3\xa9s"}}));
    const core::FixedClock clock(0);
    NaiveBayesCategorizer copy;
    // Import of an export must reproduce the same exported record and the same predictions,
    // including for empty text.
    QVERIFY(copy.importModel(categorization::toJson(original.exportModel(clock))));
    QVERIFY(copy.exportModel(clock) == original.exportModel(clock));
    for (const char16_t* description : {u"uber pizza", u"uber", u"", u"caf rich"}) {
        QCOMPARE(copy.predict(description), original.predict(description));
    }
}

void TestNaiveBayesCategorizer::importedKeyOrderDecidesTies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("winner");
    // The two rows differ only in the key order of categoryCounts. The tie winner follows that
    // order, while the order of categoryWordCounts stays the same in both.
    QTest::newRow("Food first") << QByteArray(R"({"categoryWordCounts":{"Food":{"pizza":1},"Travel":{"train":1}},
        "categoryCounts":{"Food":1,"Travel":1},"vocabulary":["pizza","train"],"totalDocuments":2})")
                                << "Food";
    QTest::newRow("Travel first in the counts") << QByteArray(R"({"categoryWordCounts":{"Food":{"pizza":1},
        "Travel":{"train":1}},"categoryCounts":{"Travel":1,"Food":1},"vocabulary":["pizza","train"],
        "totalDocuments":2})") << "Travel";
}

void TestNaiveBayesCategorizer::importedKeyOrderDecidesTies()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, winner);
    const auto model = imported(json.constData());
    QCOMPARE(model.predict(u"zebra").category, winner);
    // The imported order is also the exported order.
    const auto exported = categorization::toJson(model.exportModel());
    // The first key of the exported categoryCounts is the winner, so an import keeps the order of
    // categoryCounts.
    QCOMPARE(QString::fromStdString(exported["categoryCounts"].begin().key()), winner);
}

void TestNaiveBayesCategorizer::categoryWithoutWordCountsScoresAsWordless()
{
    const auto model = imported(R"({"categoryWordCounts":{"A":{"pizza":3}},"categoryCounts":{"A":1,"B":1},
        "vocabulary":["pizza"],"totalDocuments":2})");
    // A: ln(1/2) + ln(4/4); B, with T = 0: ln(1/2) + ln(1/1). Equal: A comes first.
    auto prediction = model.predict(u"pizza");
    QCOMPARE(prediction.category, QStringLiteral("A"));
    QCOMPARE(prediction.confidence, 0.5);
    // A: ln(1/2) + ln(1/4); B: ln(1/2) + ln(1/1).
    prediction = model.predict(u"sushi");
    QCOMPARE(prediction.category, QStringLiteral("B"));
    QVERIFY(std::fabs(prediction.confidence - 0.8) < 1e-12);
    // The counts are taken as given, even when they disagree with each other.
    QCOMPARE(model.getStats().totalDocuments, 2);
    QCOMPARE(model.getCategories(), (QStringList{u"A"_s, u"B"_s}));
}

void TestNaiveBayesCategorizer::oddImportsStillPredictSafely_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("category");
    QTest::addColumn<double>("confidence");
    // Without categories the model counts as untrained, whatever the document total says.
    QTest::newRow("documents but no categories")
        << QByteArray(R"({"categoryWordCounts":{},"categoryCounts":{},"totalDocuments":5})") << "pizza"
        << "Uncategorized" << 0.0;
    // Categories with no totalDocuments member also predict as untrained.
    QTest::newRow("categories but no documents")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":1}},"categoryCounts":{"A":1},"vocabulary":["pizza"]})")
        << "pizza"
        << "Uncategorized" << 0.0;
    // When every category has 0 lines, the first category is named at confidence 0.
    QTest::newRow("every category counts 0 lines")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":1}},"categoryCounts":{"A":0,"B":0},
                          "vocabulary":["pizza"],"totalDocuments":3})")
        << "pizza"
        << "A" << 0.0;
    // B holds all the lines, so it takes all the probability and is reported at the cap, even
    // though A's word count of 9 is larger.
    QTest::newRow("a category with 0 lines cannot win")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":9}},"categoryCounts":{"A":0,"B":2},
                          "vocabulary":["pizza"],"totalDocuments":2})")
        << "pizza"
        << "B" << 0.99;
    // Without a vocabulary V = 0, and the result is the first category at confidence 0, as in
    // emptyVocabularyYieldsNothingToApply.
    QTest::newRow("word counts without a vocabulary")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":1}},"categoryCounts":{"A":1,"B":1},"totalDocuments":2})")
        << "pizza"
        << "A" << 0.0;
    // 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly. Counts this large
    // must still give a finite result, here A at the cap.
    QTest::newRow("largest exact counts") << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":9007199254740991}},
                          "categoryCounts":{"A":9007199254740991,"B":1},"vocabulary":["pizza"],
                          "totalDocuments":9007199254740991})")
                                          << "pizza"
                                          << "A" << 0.99;
    // Duplicates count once: V = 2, so "sushi" scores ln(1/(1+2)) for A and ln(1/(0+2)) for B.
    QTest::newRow("repeated vocabulary entries")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":1}},"categoryCounts":{"A":1,"B":1},
                          "vocabulary":["pizza","pizza","taco"],"totalDocuments":2})")
        << "sushi"
        << "B" << 0.6;
}

void TestNaiveBayesCategorizer::oddImportsStillPredictSafely()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, description);
    QFETCH(QString, category);
    QFETCH(double, confidence);
    const auto model = imported(json.constData());
    const auto prediction = model.predict(description);
    QCOMPARE(prediction.category, category);
    // The actual confidence is printed on failure to help locate which row drifted.
    QVERIFY2(std::fabs(prediction.confidence - confidence) < 1e-12, qPrintable(QString::number(prediction.confidence)));
}

void TestNaiveBayesCategorizer::rejectedRecordsLeaveTheModelUntrained_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // Each row pins the exact message. A null member counts as missing, and a count given as the
    // text "3" is rejected rather than converted.
    QTest::newRow("no word counts") << QByteArray(R"({"categoryCounts":{"A":1},"totalDocuments":1})")
                                    << "Invalid rules model: categoryWordCounts is missing";
    QTest::newRow("null counts") << QByteArray(R"({"categoryWordCounts":{},"categoryCounts":null,"totalDocuments":1})")
                                 << "Invalid rules model: categoryCounts is missing";
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << "Invalid rules model: not a JSON object";
    QTest::newRow("counts as an array") << QByteArray(R"({"categoryWordCounts":{},"categoryCounts":[1]})")
                                        << "Invalid rules model: categoryCounts is not an object";
    QTest::newRow("negative count")
        << QByteArray(R"({"categoryWordCounts":{},"categoryCounts":{"A":-1}})")
        << "Invalid rules model: categoryCounts of \"A\" is not a whole number of 0 or more";
    QTest::newRow("word count as text")
        << QByteArray(R"({"categoryWordCounts":{"A":{"pizza":"3"}},"categoryCounts":{"A":1}})")
        << "Invalid rules model: count of \"pizza\" in category \"A\" is not a whole number of 0 or more";
    QTest::newRow("vocabulary of numbers")
        << QByteArray(R"({"categoryWordCounts":{},"categoryCounts":{"A":1},"vocabulary":[1]})")
        << "Invalid rules model: vocabulary holds something other than text";
}

void TestNaiveBayesCategorizer::rejectedRecordsLeaveTheModelUntrained()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    // The model starts trained, so the test shows that a rejected record clears the old state
    // instead of keeping it.
    auto model = trained(lines({{"PIZZA", "Food"}}));
    const auto status = model.importModel(nlohmann::ordered_json::parse(json.constData()));
    QVERIFY(!status);
    QCOMPARE(status.error(), error);
    QVERIFY(!model.isTrained());
    QCOMPARE(model.predict(u"pizza").category, QStringLiteral("Uncategorized"));

    const auto read = categorization::readRulesModelExport(json.toStdString());
    // The text reader must give a present result that is a failure carrying the same message.
    QVERIFY(read && !*read);
    QCOMPARE(read->error(), error);
}

void TestNaiveBayesCategorizer::importsFromText()
{
    auto model = trained(lines({{"PIZZA", "Food"}}));

    // Not JSON: nothing was imported, so the model keeps what it had.
    auto status = categorization::importRulesModelJson(model, "{\"categoryWordCounts\":");
    // Text that is not JSON fails before the model is touched, which is why it stays trained.
    QCOMPARE(status.error(), QStringLiteral("Invalid model file format"));
    QVERIFY(model.isTrained());

    status = categorization::importRulesModelJson(model, R"({"version":"1.0"})");
    // Valid JSON missing the required members gets the same general message, but it reaches the
    // model and leaves it untrained.
    QCOMPARE(status.error(), QStringLiteral("Invalid model file format"));
    QVERIFY(!model.isTrained());

    // Members the model does not read, and an absent vocabulary, are fine.
    status = categorization::importRulesModelJson(
        model, R"({"version":"9","extra":[1],"categoryWordCounts":{"Food":{"pizza":1}},"categoryCounts":{"Food":1},
                   "totalDocuments":1})");
    QVERIFY(status);
    QVERIFY(model.isTrained());
    // Without a vocabulary member the vocabulary is empty, while the word counts are still
    // accepted.
    QCOMPARE(model.getStats().vocabularySize, 0);
}

void TestNaiveBayesCategorizer::damagedFilesNeverYieldUnsafePredictions()
{
    QFile fixture(QStringLiteral(TARNWICK_TEST_DATA_DIR "/categorization/rules-export.json"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray original = fixture.readAll();
    // Bytes that turn into other JSON: digits and signs change counts, quotes and brackets the shape.
    const QByteArray replacements = "0123456789-.e\"{}[],:nul ";
    // A fixed seed and a xorshift generator with shifts 13, 17 and 5 make every run apply the same
    // edits, so a failure can be reproduced.
    quint32 state = 2463534242u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = original;
        // Each round makes 1 to 4 edits to a fresh copy of the fixture.
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const auto at = static_cast<qsizetype>(next() % static_cast<quint32>(text.size()));
            // Each edit either replaces one byte, removes 1 to 8 bytes, or inserts one byte. The
            // position is taken within the text's current length.
            switch (next() % 3) {
            case 0:
                text[at] = replacements[static_cast<qsizetype>(next() % replacements.size())];
                break;
            case 1:
                text.remove(at, 1 + static_cast<qsizetype>(next() % 8));
                break;
            default:
                text.insert(at, replacements[static_cast<qsizetype>(next() % replacements.size())]);
                break;
            }
        }
        // On every mutated text, both readers must agree: both say not JSON, both report the same
        // message, or both give equal records.
        QVERIFY2(sameOutcome(categorization::readRulesModelExport(text.toStdString()), readAsTree(text)),
                 text.constData());
        NaiveBayesCategorizer model;
        // A rejected import must leave the fresh model untrained.
        if (!categorization::importRulesModelJson(model, text)) {
            QVERIFY(!model.isTrained());
            continue;
        }
        ++accepted;
        for (const char16_t* description : {u"zoo tickets", u"coffee", u"", u"unknown words"}) {
            const auto prediction = model.predict(description);
            // An accepted import, however odd its counts, must still give a non-empty category and
            // a confidence between 0 and the 0.99 cap.
            QVERIFY2(prediction.confidence >= 0 && prediction.confidence <= 0.99, text.constData());
            QVERIFY(!prediction.category.isEmpty());
        }
    }
    // At least 300 of the 3000 rounds must be accepted, so that the prediction checks above
    // actually run often.
    QVERIFY2(accepted > 300, qPrintable(QString::number(accepted)));
}

void TestNaiveBayesCategorizer::sharedInstanceCanBeDiscarded()
{
    // getRulesModel returns a shared instance. After discardRulesModel the next call gives an
    // untrained model.
    categorization::getRulesModel().train(lines({{"PIZZA", "Food"}}));
    QVERIFY(categorization::getRulesModel().isTrained());
    categorization::discardRulesModel();
    QVERIFY(!categorization::getRulesModel().isTrained());
    // A second discard in a row must also be harmless.
    categorization::discardRulesModel();
}

// The categorizer needs no application object, so the test runs without one.
QTEST_APPLESS_MAIN(TestNaiveBayesCategorizer)
#include "TestNaiveBayesCategorizer.moc"
