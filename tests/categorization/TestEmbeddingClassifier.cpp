// The embedding service (cache, shared load, batches) and the centroid classifier, run on a stand-in
// model whose vectors the tests choose, so each case shows one rule of the arithmetic or the cache.
#include "CategorizationTestUtil.h"
#include "categorization/embedding/AiModelRetraining.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "storage/KeyValueStorage.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace categorization;
using namespace categorization::embedding;
using namespace Qt::StringLiterals;

namespace {

// Every vector the tests build has this many components, so centroids and embeddings line up
// component by component.
constexpr int kDims = 384;

// A basis vector: 1 at the given axis and 0 elsewhere, so its dot product with another vector
// picks out one component.
Vector unit(int axis)
{
    Vector v(kDims, 0.0F);
    v[static_cast<size_t>(axis)] = 1.0F;
    return v;
}

// a·e0 + b·e1, completed to unit length along e2.
Vector mix(float a, float b)
{
    Vector v(kDims, 0.0F);
    v[0] = a;
    v[1] = b;
    // The square root is taken in double and clamped at zero, so a² + b² at or slightly above 1
    // gives 0 instead of NaN. For example, mix(0.5, 0.4) puts sqrt(1 − 0.25 − 0.16) = sqrt(0.59) ≈
    // 0.768 here, and mix(0.6, 0.8) puts 0.
    v[2] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - double(a) * a - double(b) * b)));
    return v;
}

// A stand-in model: fixed vectors for named texts, a distinct one derived from any other text.
struct FakeModel
{
    // Texts with chosen vectors. Any other text gets the basis vector picked by its hash modulo
    // kDims, always a valid axis.
    QHash<QString, Vector> vectors;
    // Counts loader runs, including failed ones, since it is incremented before the throw.
    int loads = 0;
    // When non-empty, each load throws a runtime_error carrying this text instead of returning an
    // encoder.
    QString loadFailure;
    // Size of each encode call, in order, to show how the service splits misses into batches.
    QList<int> batchSizes;
    // Every text the encoder saw, in order, to show which texts missed the cache.
    QStringList encoded;

    // Both the loader and the encoder it returns capture this. init assigns a fresh model in
    // place, so the address they capture stays the same across tests.
    ModelLoader loader()
    {
        return [this]() -> EncodeBatch {
            ++loads;
            if (!loadFailure.isEmpty()) {
                throw std::runtime_error(loadFailure.toStdString());
            }
            return [this](const QStringList& texts) {
                batchSizes.append(static_cast<int>(texts.size()));
                std::vector<Vector> out;
                for (const QString& text : texts) {
                    encoded.append(text);
                    out.push_back(vectors.value(text, unit(static_cast<int>(qHash(text) % kDims))));
                }
                return out;
            };
        };
    }
};

// Runs the Qt event loop until the callback fills the slot, so queued completions can arrive.
// qFatal aborts the test run if no answer comes within 20 seconds.
template <typename T> T await(std::optional<T>& slot)
{
    if (!QTest::qWaitFor([&] { return slot.has_value(); }, 20000)) {
        qFatal("no answer");
    }
    return *slot;
}

} // namespace

class TestEmbeddingClassifier : public QObject
{
    Q_OBJECT

private:
    // The directory is created once for the test object and shared by every test, which is why
    // init removes the two keys instead of starting a new directory.
    QTemporaryDir m_dir;
    std::unique_ptr<storage::KeyValueStorage> m_storage;
    FakeModel m_model;
    std::unique_ptr<EmbeddingService> m_service;
    // Fixed time in milliseconds handed to classifiers built with it; the training test checks the
    // trainedAt text it becomes.
    core::FixedClock m_clock{1'700'000'000'123};

    // Reads a key's raw bytes, assuming the read itself succeeds. The tests treat an empty
    // optional as a missing key.
    std::optional<QByteArray> stored(const char* key) { return m_storage->readUtf8(QString::fromLatin1(key)).value(); }

    // Starts a model load and blocks on the event loop until its status callback fires, reporting
    // the error text if the load did not succeed.
    void load()
    {
        std::optional<core::Status> done;
        m_service->loadModel(this, [&](const core::Status& s) { done = s; });
        QVERIFY2(await(done).ok(), qPrintable(done->error()));
    }

    // Embeds through the service, recording each (done, total) progress pair when a list is given,
    // and returns the vectors in input order. Any error ends the run through qFatal.
    std::vector<Vector> embed(const QStringList& texts, QList<QPair<int, int>>* progress = nullptr)
    {
        std::optional<core::Result<std::vector<Vector>>> done;
        m_service->embedTexts(
            texts,
            [progress](int d, int t) {
                if (progress) {
                    progress->append({d, t});
                }
            },
            this, [&](core::Result<std::vector<Vector>> r) { done = std::move(r); });
        const auto result = await(done);
        if (!result.ok()) {
            qFatal("embedding failed: %s", qPrintable(result.error()));
        }
        return result.value();
    }

private slots:
    // Runs before each test: stored keys from an earlier test are removed, and a fresh model and a
    // new service start with no loads recorded.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_storage = std::make_unique<storage::KeyValueStorage>(m_dir.path());
        m_storage->remove(QString::fromLatin1(kEmbeddingCacheKey));
        m_storage->remove(QString::fromLatin1(kEmbeddingModelKey));
        m_model = FakeModel();
        m_service = std::make_unique<EmbeddingService>(m_storage.get(), m_model.loader());
    }
    // Drops the service before the storage it points at.
    void cleanup()
    {
        m_service.reset();
        m_storage.reset();
    }

    // Without a loaded model the error comes back through the callback with a fixed text.
    void embeddingBeforeLoadFails()
    {
        std::optional<core::Result<std::vector<Vector>>> done;
        m_service->embedTexts({QStringLiteral("x")}, {}, this, [&](auto r) { done = std::move(r); });
        QCOMPARE(await(done).error(), QStringLiteral("Model not loaded. Call loadModel() first."));
    }

    // Two loads asked for while the first is pending share one loader run, so loads stays 1, and
    // both receive its error. A later load runs the loader again, and a load once ready is
    // answered without one.
    void loadsAreSharedAndRetriedAfterFailure()
    {
        QStringList statuses;
        auto unsubscribe = m_service->subscribeModelStatus([&](ModelStatus s) { statuses.append(modelStatusText(s)); });
        m_model.loadFailure = QStringLiteral("no network");
        std::optional<core::Status> first, second;
        m_service->loadModel(this, [&](const core::Status& s) { first = s; });
        m_service->loadModel(this, [&](const core::Status& s) { second = s; });
        QCOMPARE(await(first).error(), QStringLiteral("no network"));
        QCOMPARE(await(second).error(), QStringLiteral("no network"));
        QCOMPARE(m_model.loads, 1);
        QCOMPARE(m_service->getModelStatus(), ModelStatus::Error);

        m_model.loadFailure.clear();
        load();
        QCOMPARE(m_model.loads, 2);
        QVERIFY(m_service->isModelReady());
        load(); // ready: answered without loading again
        QCOMPARE(m_model.loads, 2);
        unsubscribe();
        m_service->clearEmbeddingCache(); // any status change after this is not heard
        // Four changes: loading and error from the shared failed load, then loading and ready from
        // the retry. The second successful load adds none.
        QCOMPARE(statuses, QStringList({QStringLiteral("loading"), QStringLiteral("error"), QStringLiteral("loading"),
                                        QStringLiteral("ready")}));
    }

    // Cache keys are the exact strings: case and leading or trailing spaces each make a separate
    // entry. So all four texts are encoded first, and the repeat call encodes none.
    void cacheKeysByExactText()
    {
        load();
        const QStringList texts{QStringLiteral("Coffee Shop"), QStringLiteral("coffee shop"),
                                QStringLiteral(" Coffee Shop"), QStringLiteral("Coffee Shop ")};
        embed(texts);
        QCOMPARE(m_model.encoded, texts);
        QCOMPARE(m_service->cache().size(), 4);
        m_model.encoded.clear();
        embed(texts);
        QVERIFY(m_model.encoded.isEmpty());
    }

    void progressCountsHitsThenBatchesOf32()
    {
        load();
        QStringList cached;
        for (int i = 0; i < 5; ++i) {
            cached.append(QStringLiteral("cached %1").arg(i));
        }
        embed(cached);
        m_model.batchSizes.clear();
        QStringList texts = cached;
        for (int i = 0; i < 70; ++i) {
            texts.append(QStringLiteral("new %1").arg(i));
        }
        QList<QPair<int, int>> progress;
        const auto vectors = embed(texts, &progress);
        // Five hits are reported at once, then each encoded batch adds its size: 5 + 32 = 37, 37 +
        // 32 = 69, 69 + 6 = 75. The seventy misses go out as batches of 32, 32 and 6.
        QCOMPARE(progress, (QList<QPair<int, int>>{{5, 75}, {37, 75}, {69, 75}, {75, 75}}));
        QCOMPARE(m_model.batchSizes, (QList<int>{32, 32, 6}));
        QCOMPARE(vectors.size(), size_t(75));
        // Results keep input positions: index 3 is cached 3 and equals its cached vector.
        QCOMPARE(vectors[3], *m_service->cache().find(QStringLiteral("cached 3")));
    }

    // After the first call's write, the stored value is overwritten with a marker. A call where
    // every text hits reports progress once as (2, 2) and leaves the marker, so it writes nothing.
    void allCachedCallReportsOnceAndWritesNothing()
    {
        load();
        const QStringList texts{QStringLiteral("a"), QStringLiteral("b")};
        embed(texts);
        // Waits for the pending cache write, so the stored check and the overwrite come after it
        // rather than racing it.
        m_service->waitForWrites();
        QVERIFY(stored(kEmbeddingCacheKey).has_value());
        QVERIFY(m_storage->write(QString::fromLatin1(kEmbeddingCacheKey), QStringLiteral("sentinel")).ok());
        QList<QPair<int, int>> progress;
        embed(texts, &progress);
        m_service->waitForWrites();
        QCOMPARE(progress, (QList<QPair<int, int>>{{2, 2}}));
        QCOMPARE(*stored(kEmbeddingCacheKey), QByteArray("sentinel"));
    }

    // Capacity is 5000. Adding text 5000 evicts text 0, the first inserted, even though text 0 was
    // just looked up again, so a hit does not reorder entries.
    void evictsFirstInsertedAt5001()
    {
        load();
        QStringList texts;
        for (int i = 0; i < 5000; ++i) {
            texts.append(QStringLiteral("text %1").arg(i));
        }
        embed(texts);
        embed({QStringLiteral("text 0")}); // a hit does not make it younger
        embed({QStringLiteral("text 5000")});
        QCOMPARE(m_service->cache().size(), 5000);
        QVERIFY(!m_service->cache().find(QStringLiteral("text 0")));
        QVERIFY(m_service->cache().find(QStringLiteral("text 1")));
        m_service->waitForWrites();

        // What was stored comes back in a new run, oldest first.
        EmbeddingService next(m_storage.get(), m_model.loader());
        // A second service on the same storage reads back the first one's cache, keeping insertion
        // order from text 1 to text 5000.
        next.loadEmbeddingCache();
        QCOMPARE(next.cache().size(), 5000);
        QCOMPARE(next.cache().entries().front().first, QStringLiteral("text 1"));
        QCOMPARE(next.cache().entries().back().first, QStringLiteral("text 5000"));
        QCOMPARE(next.cache().entries().back().second, *m_service->cache().find(QStringLiteral("text 5000")));
    }

    // Cache JSON written directly must round-trip a non-ASCII key and float components bit for
    // bit.
    void storedCacheIsReadOnLoad()
    {
        Vector v = unit(7);
        v[8] = 0.1F; // not exactly representable: must come back as the same single-precision value
        std::list<EmbeddingCache::Entry> entries{{QStringLiteral("Café “Ünïcode”"), v}};
        QVERIFY(m_storage->writeUtf8(QString::fromLatin1(kEmbeddingCacheKey), embeddingCacheJson(entries)).ok());
        // The cache was written after the service was built, yet the embed below hits it and the
        // model encodes nothing.
        load();
        QCOMPARE(embed({QStringLiteral("Café “Ünïcode”")}).front(), v);
        QVERIFY(m_model.encoded.isEmpty());
    }

    void predictFromEmbedding_data()
    {
        // The classifier gets one basis-vector centroid per listed axis, named A, B, C… in list
        // order. The tolerance column absorbs float rounding in the scores.
        QTest::addColumn<QList<int>>("axes"); // one centroid per axis, categories A, B, …
        QTest::addColumn<Vector>("embedding");
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<double>("tolerance");

        // With one centroid there is no runner-up. The expected confidence is exactly 0.99 even
        // though the embedding on e5 is orthogonal to A.
        QTest::newRow("one category is capped at 0.99") << QList<int>{0} << unit(5) << u"A"_s << 0.99 << 0.0;
        // With centroids on e0 and e1, the scores are the first two components, 0.5 and 0.4. The
        // expected value matches a gap of 0.1 scaled by 10 through the logistic: 1/(1+e^-1) =
        // e/(1+e) ≈ 0.731.
        QTest::newRow("difference 0.1 gives e/(1+e)")
            << QList<int>{0, 1} << mix(0.5F, 0.4F) << u"A"_s << 0.7310586 << 1e-6;
        // Scores of 0.46 and 0.5 give B a win by 0.04, and 1/(1+e^-0.4) ≈ 0.5987.
        QTest::newRow("difference 0.04 stays under 0.6")
            << QList<int>{0, 1} << mix(0.46F, 0.5F) << u"B"_s << 0.5986877 << 1e-6;
        // Equal scores give a gap of 0 and confidence 0.5; A, listed first, keeps the win.
        QTest::newRow("a tie goes to the first") << QList<int>{0, 1} << mix(0.6F, 0.6F) << u"A"_s << 0.5 << 1e-9;
        // mix(0, 0) is e2, so C scores 1 while A and B score 0. The gap of 1 would give about
        // 0.99995, and the 0.99 cap lowers it.
        QTest::newRow("capped among several") << QList<int>{0, 1, 2} << mix(0.0F, 0.0F) << u"C"_s << 0.99 << 1e-3;
    }
    void predictFromEmbedding()
    {
        QFETCH(QList<int>, axes);
        QFETCH(Vector, embedding);
        EmbeddingModelExport record;
        for (int i = 0; i < axes.size(); ++i) {
            record.centroids.emplace_back(QString(QChar(u'A' + i)), unit(axes[i]));
        }
        EmbeddingClassifier classifier(*m_service, nullptr);
        classifier.importData(record);
        const CategoryPrediction prediction = classifier.predictFromEmbedding(embedding);
        QTEST(prediction.category, "category");
        QFETCH(double, confidence);
        QFETCH(double, tolerance);
        QVERIFY2(std::abs(prediction.confidence - confidence) <= tolerance,
                 qPrintable(QString::number(prediction.confidence, 'g', 10)));
    }

    void trainingBuildsUnitCentroidsAndAZeroOne()
    {
        // up and down are opposite unit vectors, so the Nothing category sums to zero. a1 and a2
        // lie on e3 and e4.
        Vector up = mix(0.6F, 0.8F);
        Vector down = up;
        for (float& x : down) {
            x = -x;
        }
        m_model.vectors = {{QStringLiteral("up"), up},
                           {QStringLiteral("down"), down},
                           {QStringLiteral("a1"), unit(3)},
                           {QStringLiteral("a2"), unit(4)}};
        // With storage and the clock given, training writes the model record and stamps it with
        // the fixed time.
        EmbeddingClassifier classifier(*m_service, m_storage.get(), m_clock);
        // skip me has no category and also skipped is marked uncategorized in lower case. Neither
        // trains, which leaves 4 lines.
        const core::TransactionList list = testutil::lines({{"a1", "Zebra & Co"},
                                                            {"up", "Nothing"},
                                                            {"skip me", ""},
                                                            {"down", "Nothing"},
                                                            {"a2", "Zebra & Co"},
                                                            {"also skipped", "uncategorized"}});
        std::optional<core::Status> done;
        classifier.train(list, {}, this, [&](const core::Status& s) { done = s; });
        QVERIFY(await(done).ok());

        QCOMPARE(classifier.centroids().size(), size_t(2));
        QCOMPARE(classifier.centroids()[0].first, QStringLiteral("Zebra & Co")); // first appearance order
        const Vector& zebra = classifier.centroids()[0].second;
        // e3 + e4 normalised to unit length gives 1/√2 in each, compared at float precision.
        QCOMPARE(zebra[3], float(1 / std::sqrt(2.0)));
        QCOMPARE(zebra[4], float(1 / std::sqrt(2.0)));
        QCOMPARE(classifier.centroids()[1].second, Vector(kDims, 0.0F)); // sums to zero: kept as zeros
        // up has components only on e0 to e2, so it scores 0 against Zebra and 0 against the zero
        // centroid. That tie goes to the first centroid.
        QCOMPARE(classifier.predictFromEmbedding(up).category, QStringLiteral("Zebra & Co"));

        const TrainingMeta meta = classifier.getTrainingMeta();
        QCOMPARE(meta.trainedAt, QStringLiteral("2023-11-14T22:13:20.123Z"));
        QCOMPARE(meta.trainedOnCount, qint64(4));
        // getCategories lists Nothing before Zebra & Co, the reverse of the centroid order above.
        QCOMPARE(classifier.getCategories(), QStringList({QStringLiteral("Nothing"), QStringLiteral("Zebra & Co")}));
        // The stored bytes equal the export serialised by embeddingModelExportJson. Centroids form
        // a name-keyed object, float components print at double precision, and the keys run
        // centroids, trainedAt, trainedOnCount, version.
        const QByteArray json = *stored(kEmbeddingModelKey);
        QCOMPARE(json.toStdString(), embeddingModelExportJson(*classifier.exportData()));
        QVERIFY(json.startsWith("{\"centroids\":{\"Zebra & Co\":[0,0,0,0.7071067690849304,0.7071067690849304,0,"));
        QVERIFY(
            json.endsWith("]},\"trainedAt\":\"2023-11-14T22:13:20.123Z\",\"trainedOnCount\":4,\"version\":\"1.0\"}"));
    }

    void autoCategorizeWithFewerThanFiveNeverLoads()
    {
        EmbeddingModelExport record;
        record.centroids.emplace_back(QStringLiteral("A"), unit(0));
        EmbeddingClassifier classifier(*m_service, nullptr);
        classifier.importData(record);
        // Four categorized lines fall below the minimum of five. Both open lines, one with no
        // category and one Uncategorized, fail with that reason, the list comes back unchanged,
        // and the model never loads despite the imported centroid.
        const auto list = testutil::lines(
            {{"a", "Food"}, {"b", "Food"}, {"open 1", ""}, {"c", "Fuel"}, {"d", "Fuel"}, {"open 2", "Uncategorized"}});
        std::optional<core::Result<AutoCategorizeResult>> done;
        classifier.autoCategorize(list, {}, this, [&](auto r) { done = std::move(r); });
        const auto result = await(done);
        QVERIFY(result.ok());
        QCOMPARE(m_model.loads, 0);
        QCOMPARE(result->transactions, list);
        QCOMPARE(result->categorized, 0);
        QCOMPARE(result->skipped, 2);
        QCOMPARE(result->trainingDataCount, 4);
        QCOMPARE(result->failed.size(), 2);
        QCOMPARE(result->failed[1].transaction, list[5]);
        QCOMPARE(result->failed[1].reason, QStringLiteral("Need at least 5 categorized transactions (have 4)"));
        // A failure for lack of training data carries no suggestion and no confidence.
        QVERIFY(!result->failed[1].suggestedCategory && !result->failed[1].confidence);
    }

    void autoCategorizeAppliesOnlyAboveThreshold()
    {
        // clear scores 0.5 against Food and 0.4 against Fuel, giving ≈ 0.731, so it is applied.
        // close gives Fuel at ≈ 0.5987, under the 60% threshold, so it stays as it was.
        m_model.vectors = {{QStringLiteral("clear"), mix(0.5F, 0.4F)}, {QStringLiteral("close"), mix(0.46F, 0.5F)}};
        EmbeddingModelExport record;
        record.centroids.emplace_back(QStringLiteral("Food"), unit(0));
        record.centroids.emplace_back(QStringLiteral("Fuel"), unit(1));
        EmbeddingClassifier classifier(*m_service, nullptr);
        classifier.importData(record);
        const auto list = testutil::lines({{"a", "Food"},
                                           {"clear", ""},
                                           {"b", "Food"},
                                           {"c", "Fuel"},
                                           {"close", "uncategorized"},
                                           {"d", "Fuel"},
                                           {"e", "Rent"}});
        std::optional<core::Result<AutoCategorizeResult>> done;
        classifier.autoCategorize(list, {}, this, [&](auto r) { done = std::move(r); });
        const auto result = await(done);
        QVERIFY2(result.ok(), qPrintable(result.error()));
        // Only the two open lines are encoded; the categorized lines are not embedded.
        QCOMPARE(m_model.encoded, QStringList({QStringLiteral("clear"), QStringLiteral("close")}));
        QCOMPARE(testutil::categoriesOf(result->transactions),
                 QStringList({u"Food"_s, u"Food"_s, u"Food"_s, u"Fuel"_s, u"uncategorized"_s, u"Fuel"_s, u"Rent"_s}));
        QCOMPARE(result->categorized, 1);
        QCOMPARE(result->skipped, 1);
        // Rent has no centroid, yet its line still counts: a, b, c, d and e make 5.
        QCOMPARE(result->trainingDataCount, 5);
        // 0.5987 is shown with one decimal as 59.9%, and the low-confidence failure still names
        // its best category.
        QCOMPARE(result->failed[0].reason, QStringLiteral("Confidence too low (59.9% < 60%)"));
        QCOMPARE(*result->failed[0].suggestedCategory, QStringLiteral("Fuel"));
    }

    void recordsKeepOrderAndRefuseWrongLengths()
    {
        EmbeddingModelExport record;
        record.centroids.emplace_back(QStringLiteral("Zulu"), unit(1));
        record.centroids.emplace_back(QStringLiteral("Alpha"), unit(2));
        record.trainedAt = QStringLiteral("2024-02-29T12:00:00.000Z");
        record.trainedOnCount = 12;
        // Centroids keep their insertion order, Zulu before Alpha, through the JSON text and back,
        // and through the JSON object form.
        const std::string json = embeddingModelExportJson(record);
        const auto back = readEmbeddingModelExport(json);
        QVERIFY(back.ok());
        QCOMPARE(back.value(), record);
        QCOMPARE(embeddingModelExportFromJson(toJson(record)).value(), record);

        auto shortened = nlohmann::ordered_json::parse(json);
        // Dropping one element leaves Alpha a component short, and reading the record then fails.
        shortened["centroids"]["Alpha"].erase(0);
        QVERIFY(!embeddingModelExportFromJson(shortened).ok());

        // A stored record with a vector of the wrong length leaves the classifier untrained.
        QVERIFY(m_storage->writeUtf8(QString::fromLatin1(kEmbeddingModelKey), shortened.dump()).ok());
        EmbeddingClassifier fromBad(*m_service, m_storage.get());
        fromBad.loadFromStorage();
        QVERIFY(!fromBad.isTrained());
        // A valid record under the same key loads in full into a fresh classifier.
        QVERIFY(m_storage->writeUtf8(QString::fromLatin1(kEmbeddingModelKey), json).ok());
        EmbeddingClassifier fromGood(*m_service, m_storage.get());
        fromGood.loadFromStorage();
        QCOMPARE(*fromGood.exportData(), record);
    }

    void resetClearsBothKeysAndKeepsTheModel()
    {
        load();
        embed({QStringLiteral("one")});
        // With storage given, both the embed above and the import below write their keys.
        EmbeddingClassifier classifier(*m_service, m_storage.get(), m_clock);
        EmbeddingModelExport record;
        record.centroids.emplace_back(QStringLiteral("A"), unit(0));
        classifier.importData(record);
        // Waits for the pending cache write, so both keys are present before reset.
        m_service->waitForWrites();
        QVERIFY(stored(kEmbeddingCacheKey) && stored(kEmbeddingModelKey));

        // reset removes both stored keys, empties the in-memory cache and clears training data and
        // meta, but the loaded model stays ready.
        classifier.reset();
        QVERIFY(!stored(kEmbeddingCacheKey));
        QVERIFY(!stored(kEmbeddingModelKey));
        QCOMPARE(m_service->cache().size(), 0);
        QVERIFY(!classifier.isTrained());
        QVERIFY(classifier.getTrainingMeta().trainedAt.isEmpty());
        QCOMPARE(classifier.getTrainingMeta().trainedOnCount, qint64(0));
        QVERIFY(m_service->isModelReady());
    }

    void retraining_data()
    {
        // Rows give the number of categorized lines, a load error to inject, and the notices
        // expected in order.
        QTest::addColumn<int>("categorized");
        QTest::addColumn<QString>("loadFailure");
        QTest::addColumn<QStringList>("notices");
        // Below five lines, start reports one error and nothing else, not even a loading notice.
        QTest::newRow("four lines") << 4 << QString()
                                    << QStringList{
                                           u"error: Need at least 5 categorized transactions to train the AI model."_s};
        // Embedding progress brackets the work at 0/5 and 5/5. The extra open line is not counted
        // in the 5.
        QTest::newRow("trains") << 5 << QString()
                                << QStringList{u"progress: Loading AI model…"_s,
                                               u"progress: Training on 5 transactions…"_s,
                                               u"progress: Embedding 0/5 descriptions…"_s,
                                               u"progress: Embedding 5/5 descriptions…"_s,
                                               u"success: AI model trained on 5 transactions"_s};
        // A load failure ends right after the loading notice with a fixed connection message; the
        // loader's own text is not shown.
        QTest::newRow("load fails") << 6 << QStringLiteral("offline")
                                    << QStringList{u"progress: Loading AI model…"_s,
                                                   u"error: Failed to train AI model. Check your connection for the "_s
                                                   "first-time model download."};
    }
    void retraining()
    {
        QFETCH(int, categorized);
        QFETCH(QString, loadFailure);
        m_model.loadFailure = loadFailure;
        core::TransactionList list;
        for (int i = 0; i < categorized; ++i) {
            list.append(testutil::line(QStringLiteral("shop %1").arg(i), QStringLiteral("Food")));
        }
        // Every row adds one line without a category, which must not count toward training.
        list.append(testutil::line(QStringLiteral("open"), QString()));
        EmbeddingClassifier classifier(*m_service, m_storage.get(), m_clock);
        AiModelRetraining retraining(classifier);
        QSignalSpy running(&retraining, &AiModelRetraining::runningChanged);
        QStringList got;
        // Makes one callback per notice kind that records kind: text, so got holds every notice in
        // arrival order.
        const auto note = [&got](const char* kind) {
            return [&got, kind](const QString& text) { got.append(QLatin1String(kind) + u": " + text); };
        };
        // start returns true in every row, including the one that ends at once with an error.
        QVERIFY(retraining.start(list, {note("progress"), note("success"), note("error")}));
        QFETCH(QStringList, notices);
        // QTRY_COMPARE keeps the event loop running until the notices arrive or its timeout
        // passes.
        QTRY_COMPARE(got, notices);
        QVERIFY(!retraining.running());
        // runningChanged fires twice when training actually starts, on and off, and never when too
        // few lines refuse it.
        QCOMPARE(running.size(), categorized < 5 ? 0 : 2);
        QCOMPARE(classifier.isTrained(), categorized >= 5 && loadFailure.isEmpty());
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the event loop that the waits above
// rely on.
QTEST_GUILESS_MAIN(TestEmbeddingClassifier)
#include "TestEmbeddingClassifier.moc"
