/*
 * Learns one unit-length centroid per category from the embeddings of categorised transaction
 * descriptions, and assigns a new description to the category whose centroid scores highest, with
 * a softmax confidence. Training and auto-categorising chain two asynchronous steps through the
 * embedding service: load the model, then embed. Each step is guarded by a QPointer to the
 * classifier, while prediction from a ready vector is synchronous. The trained state is written to
 * and read from key-value storage as a JSON record, which the free functions serialise, parse and
 * validate. One shared instance lives in a function-local static and is rebuilt whenever the
 * current embedding service changes.
 */
#include "categorization/embedding/EmbeddingClassifier.h"

#include "categorization/AutoCategorize.h"
#include "categorization/CategoryNames.h"
#include "core/Instant.h"
#include "core/NumberText.h"
#include "storage/KeyValueStorage.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace categorization::embedding {

namespace {

// Length every centroid must have when a record is read back.
constexpr int kDimensions = 384;

std::string jsonString(const QString& text)
{
    // Escapes the text as a JSON string; invalid UTF-8 becomes a replacement character instead of
    // an exception.
    return nlohmann::json(text.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

core::Result<EmbeddingModelExport> refuse(const QString& message)
{
    return core::Result<EmbeddingModelExport>::failure(message);
}

std::unique_ptr<EmbeddingClassifier>& sharedClassifier()
{
    // Owns the shared classifier; empty until first use and again after
    // discardEmbeddingClassifier.
    static std::unique_ptr<EmbeddingClassifier> classifier;
    return classifier;
}

} // namespace

std::string embeddingModelExportJson(const EmbeddingModelExport& record)
{
    // Built by hand so the members come out in the fixed order centroids, trainedAt,
    // trainedOnCount, version, with every number formatted by appendJsNumber.
    std::string out = "{\"centroids\":{";
    bool first = true;
    for (const auto& [category, centroid] : record.centroids) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += jsonString(category);
        out += ":[";
        for (size_t i = 0; i < centroid.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            core::appendJsNumber(out, static_cast<double>(centroid[i]));
        }
        out += ']';
    }
    // trainedOnCount goes through the same number formatter, as a double.
    out += "},\"trainedAt\":" + jsonString(record.trainedAt) + ",\"trainedOnCount\":";
    core::appendJsNumber(out, static_cast<double>(record.trainedOnCount));
    out += ",\"version\":" + jsonString(record.version) + '}';
    return out;
}

nlohmann::ordered_json toJson(const EmbeddingModelExport& record)
{
    // ordered_json keeps insertion order, so the categories stay in the classifier's order.
    nlohmann::ordered_json centroids = nlohmann::ordered_json::object();
    for (const auto& [category, centroid] : record.centroids) {
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        for (const float value : centroid) {
            values.push_back(static_cast<double>(value));
        }
        centroids[category.toStdString()] = std::move(values);
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["centroids"] = std::move(centroids);
    json["trainedAt"] = record.trainedAt.toStdString();
    json["trainedOnCount"] = record.trainedOnCount;
    json["version"] = record.version.toStdString();
    return json;
}

core::Result<EmbeddingModelExport> embeddingModelExportFromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) {
        return refuse(QStringLiteral("the embedding model is not a JSON object"));
    }
    EmbeddingModelExport record;
    const auto centroids = json.find("centroids");
    if (centroids == json.end() || !centroids->is_object()) {
        return refuse(QStringLiteral("\"centroids\" is not an object"));
    }
    for (const auto& [category, values] : centroids->items()) {
        const QString name = QString::fromStdString(category);
        // A centroid of the wrong length, or one holding a non-number, rejects the whole record;
        // the embedding cache instead drops only its bad rows.
        if (!values.is_array() || values.size() != static_cast<size_t>(kDimensions)) {
            return refuse(
                QStringLiteral("the centroid of \"%1\" is not a list of %2 numbers").arg(name).arg(kDimensions));
        }
        Vector centroid;
        centroid.reserve(kDimensions);
        for (const auto& value : values) {
            if (!value.is_number()) {
                return refuse(QStringLiteral("the centroid of \"%1\" holds something other than numbers").arg(name));
            }
            // get<float> narrows each stored double to single precision.
            centroid.push_back(value.get<float>());
        }
        record.centroids.emplace_back(name, std::move(centroid));
    }
    // Absent or null leaves the field at its default. version is never read, so a parsed record
    // always carries the default version.
    if (const auto trainedAt = json.find("trainedAt"); trainedAt != json.end() && !trainedAt->is_null()) {
        if (!trainedAt->is_string()) {
            return refuse(QStringLiteral("\"trainedAt\" is not a text"));
        }
        record.trainedAt = QString::fromStdString(trainedAt->get<std::string>());
    }
    if (const auto count = json.find("trainedOnCount"); count != json.end() && !count->is_null()) {
        if (!count->is_number()) {
            return refuse(QStringLiteral("\"trainedOnCount\" is not a number"));
        }
        // Truncates toward zero, so 12.9 becomes 12.
        record.trainedOnCount = static_cast<qint64>(count->get<double>());
    }
    return record;
}

core::Result<EmbeddingModelExport> readEmbeddingModelExport(std::string_view text)
{
    // Parsing without exceptions yields a discarded value on malformed input, which is checked
    // next.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return refuse(QStringLiteral("the embedding model is not valid JSON"));
    }
    return embeddingModelExportFromJson(json);
}

QString notEnoughCentroidTrainingReason(int categorizedCount)
{
    return QStringLiteral("Need at least 5 categorized transactions (have %1)").arg(categorizedCount);
}

EmbeddingClassifier::EmbeddingClassifier(EmbeddingService& service, storage::KeyValueStorage* storage,
                                         const core::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_storage(storage)
    , m_clock(clock)
{
}

// Names come from the centroids and are sorted with QString's operator<.
QStringList EmbeddingClassifier::getCategories() const
{
    QStringList names;
    for (const auto& [category, centroid] : m_centroids) {
        names.append(category);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void EmbeddingClassifier::train(const core::TransactionList& transactions, ProgressCallback progress, QObject* context,
                                std::function<void(const core::Status&)> done)
{
    // Guards every later step, since the classifier may be destroyed before either callback runs.
    QPointer<EmbeddingClassifier> self(this);
    m_service.loadModel(context, [self, context, transactions, progress = std::move(progress),
                                  done = std::move(done)](const core::Status& loaded) mutable {
        // A failed load is passed through unchanged; a lost classifier becomes a failure of its
        // own.
        if (!loaded.ok() || !self) {
            done(loaded.ok() ? core::Status::failure(QStringLiteral("The classifier is gone")) : loaded);
            return;
        }
        // descriptions and lines are filled together, so vector i belongs to line i. The list is
        // held by a shared pointer so the inner callback keeps it without copying it.
        auto lines = std::make_shared<core::TransactionList>();
        QStringList descriptions;
        for (const core::Transaction& t : transactions) {
            if (isCategorized(t)) {
                lines->push_back(t);
                descriptions.append(t.description());
            }
        }
        // With no categorised lines this is success, and the old centroids, storage and signal are
        // left untouched.
        if (lines->empty()) {
            done(core::Status::success());
            return;
        }
        self->m_service.embedTexts(
            descriptions, std::move(progress), context,
            [self, lines, done = std::move(done)](core::Result<std::vector<Vector>> vectors) {
                if (!vectors.ok()) {
                    done(core::Status::failure(vectors.error()));
                    return;
                }
                if (!self) {
                    done(core::Status::failure(QStringLiteral("The classifier is gone")));
                    return;
                }
                // Sums in single precision, categories in order of first appearance.
                std::vector<std::pair<QString, Vector>> sums;
                std::vector<int> counts;
                QHash<QString, size_t> index;
                // Each sum is sized from the first vector seen for its category, and the loop
                // stops at the shorter of the two, so a vector of another length adds only its
                // overlap.
                for (qsizetype i = 0; i < lines->size(); ++i) {
                    const QString& category = (*lines)[i].category();
                    auto found = index.constFind(category);
                    if (found == index.constEnd()) {
                        found = index.insert(category, sums.size());
                        sums.emplace_back(category, Vector(vectors.value()[static_cast<size_t>(i)].size(), 0.0F));
                        counts.push_back(0);
                    }
                    Vector& sum = sums[*found].second;
                    const Vector& vector = vectors.value()[static_cast<size_t>(i)];
                    for (size_t k = 0; k < sum.size() && k < vector.size(); ++k) {
                        sum[k] += vector[k];
                    }
                    ++counts[*found];
                }
                // Each sum becomes a mean and is then scaled to unit length. For example, lines
                // [1,0] and [0,1] in one category give the mean [0.5,0.5], norm 0.707 and centroid
                // [0.707,0.707].
                for (size_t c = 0; c < sums.size(); ++c) {
                    Vector& mean = sums[c].second;
                    double squares = 0;
                    for (float& value : mean) {
                        value = static_cast<float>(static_cast<double>(value) / counts[c]);
                        squares += static_cast<double>(value) * static_cast<double>(value);
                    }
                    const double norm = std::sqrt(squares);
                    // An all-zero mean stays zero, because dividing by a zero norm would give NaN.
                    if (norm > 0) {
                        for (float& value : mean) {
                            value = static_cast<float>(static_cast<double>(value) / norm);
                        }
                    }
                }
                // All centroids are replaced, so a category absent from this training is
                // forgotten.
                self->m_centroids = std::move(sums);
                self->m_trainedAt = core::formatIsoUtc(self->m_clock.nowMs());
                self->m_trainedOnCount = static_cast<qint64>(lines->size());
                self->persist();
                emit self->changed();
                done(core::Status::success());
            });
    });
}

CategoryPrediction EmbeddingClassifier::predictFromEmbedding(const Vector& embedding) const
{
    // Untrained, this gives the same fixed fallback that predict gives.
    if (m_centroids.empty()) {
        return {QStringLiteral("Uncategorized"), 0};
    }
    std::vector<double> scores;
    scores.reserve(m_centroids.size());
    size_t best = 0;
    // Scores are dot products with the centroids over the dimensions both vectors have. On a tie
    // the earlier centroid wins, because the comparison is strict.
    for (size_t c = 0; c < m_centroids.size(); ++c) {
        const Vector& centroid = m_centroids[c].second;
        double score = 0;
        for (size_t k = 0; k < centroid.size() && k < embedding.size(); ++k) {
            score += static_cast<double>(embedding[k]) * static_cast<double>(centroid[k]);
        }
        scores.push_back(score);
        if (score > scores[best]) {
            best = c;
        }
    }
    // Softmax over the scaled scores, shifted by the largest so exp cannot overflow. Scores 0.9
    // and 0.7 scale to 9 and 7, giving terms 1 and e^-2 ≈ 0.135, so the confidence is 1 / 1.135 ≈
    // 0.88 before the cap.
    double top = -INFINITY;
    for (const double score : scores) {
        top = std::max(top, score * kTemperature);
    }
    double sum = 0;
    for (const double score : scores) {
        sum += std::exp(score * kTemperature - top);
    }
    // The best score is the largest, so its term is exp(0) = 1 and the confidence is 1 over the
    // sum.
    const double confidence = std::exp(scores[best] * kTemperature - top) / sum;
    return {m_centroids[best].first, std::min(confidence, kMaxConfidence)};
}

void EmbeddingClassifier::predict(const QString& description, QObject* context,
                                  std::function<void(CategoryPrediction)> done)
{
    if (!isTrained() || !m_service.isModelReady()) {
        // Even the fallback is queued, so done never runs before predict returns.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done({QStringLiteral("Uncategorized"), 0});
            },
            Qt::QueuedConnection);
        return;
    }
    QPointer<EmbeddingClassifier> self(this);
    // embedText handles the context; self is checked here because the classifier may be gone by
    // then.
    m_service.embedText(description, context, [self, done = std::move(done)](core::Result<Vector> vector) {
        if (!vector.ok() || !self) {
            done({QStringLiteral("Uncategorized"), 0});
            return;
        }
        done(self->predictFromEmbedding(vector.value()));
    });
}

void EmbeddingClassifier::autoCategorize(const core::TransactionList& transactions, ProgressCallback progress,
                                         QObject* context, std::function<void(core::Result<AutoCategorizeResult>)> done)
{
    // Uncategorised descriptions are collected in input order; the vectors come back in the same
    // order, which next relies on later.
    int categorized = 0;
    QStringList descriptions;
    for (const core::Transaction& t : transactions) {
        if (isCategorized(t)) {
            ++categorized;
        } else {
            descriptions.append(t.description());
        }
    }
    // With too little training data the call answers without loading the model. The transactions
    // are returned as given, and each uncategorised one is listed as failed with the categorised
    // count.
    if (categorized < kMinTrainingLines) {
        AutoCategorizeResult result;
        result.transactions = transactions;
        for (const core::Transaction& t : transactions) {
            if (!isCategorized(t)) {
                result.failed.append({t, notEnoughCentroidTrainingReason(categorized), std::nullopt, std::nullopt});
            }
        }
        result.skipped = static_cast<int>(result.failed.size());
        result.trainingDataCount = categorized;
        // Queued, and dropped if a given context has been destroyed by then.
        QMetaObject::invokeMethod(
            this,
            [guard = QPointer<QObject>(context), hasContext = context != nullptr, done = std::move(done),
             result = std::move(result)] {
                if (!hasContext || guard) {
                    done(result);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    QPointer<EmbeddingClassifier> self(this);
    // Nothing is trained here: the current centroids are used. An untrained classifier predicts
    // "Uncategorized" at 0, so every line would fail on confidence.
    m_service.loadModel(context, [self, context, transactions, descriptions, categorized,
                                  progress = std::move(progress),
                                  done = std::move(done)](const core::Status& loaded) mutable {
        if (!loaded.ok() || !self) {
            done(core::Result<AutoCategorizeResult>::failure(loaded.ok() ? QStringLiteral("The classifier is gone")
                                                                         : loaded.error()));
            return;
        }
        self->m_service.embedTexts(
            descriptions, std::move(progress), context,
            [self, transactions, categorized, done = std::move(done)](core::Result<std::vector<Vector>> vectors) {
                if (!vectors.ok() || !self) {
                    done(core::Result<AutoCategorizeResult>::failure(
                        vectors.ok() ? QStringLiteral("The classifier is gone") : vectors.error()));
                    return;
                }
                AutoCategorizeResult result;
                result.trainingDataCount = categorized;
                result.transactions.reserve(transactions.size());
                size_t next = 0;
                // Rebuilds the list in input order: categorised lines pass through, and next walks
                // the vectors of the others.
                for (const core::Transaction& t : transactions) {
                    if (isCategorized(t)) {
                        result.transactions.push_back(t);
                        continue;
                    }
                    const CategoryPrediction prediction = self->predictFromEmbedding(vectors.value()[next++]);
                    // Strictly above the threshold, a copy gets the category. Otherwise the
                    // unchanged line is kept and also reported with the rejected guess and its
                    // confidence.
                    if (prediction.confidence > kApplyThreshold) {
                        core::Transaction copy = t;
                        copy.setCategory(prediction.category);
                        result.transactions.push_back(std::move(copy));
                        ++result.categorized;
                    } else {
                        result.transactions.push_back(t);
                        result.failed.append({t, lowConfidenceReason(prediction.confidence), prediction.category,
                                              prediction.confidence});
                    }
                }
                // skipped counts only the failed lines.
                result.skipped = static_cast<int>(result.failed.size());
                done(std::move(result));
            });
    });
}

EmbeddingModelExport EmbeddingClassifier::record() const
{
    EmbeddingModelExport record;
    // The record keeps its default version.
    record.centroids = m_centroids;
    record.trainedAt = m_trainedAt;
    record.trainedOnCount = m_trainedOnCount;
    return record;
}

std::optional<EmbeddingModelExport> EmbeddingClassifier::exportData() const
{
    if (!isTrained()) {
        return std::nullopt;
    }
    return record();
}

void EmbeddingClassifier::fill(const EmbeddingModelExport& record)
{
    // Only copies the record; importData and loadFromStorage add persistence or the signal.
    m_centroids = record.centroids;
    m_trainedAt = record.trainedAt;
    m_trainedOnCount = record.trainedOnCount;
}

void EmbeddingClassifier::importData(const EmbeddingModelExport& record)
{
    fill(record);
    persist();
    emit changed();
}

void EmbeddingClassifier::loadFromStorage()
{
    if (!m_storage) {
        return;
    }
    const auto stored = m_storage->readUtf8(QString::fromLatin1(kEmbeddingModelKey));
    // No storage, no stored record, a read error or an unreadable record all keep the current
    // state and emit nothing.
    if (!stored.ok() || !stored.value()) {
        return;
    }
    const QByteArray& text = *stored.value();
    const auto record = readEmbeddingModelExport(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!record.ok()) {
        return;
    }
    fill(record.value());
    emit changed();
}

void EmbeddingClassifier::persist()
{
    if (m_storage) {
        // With no storage the record lives only in memory.
        m_storage->writeUtf8(QString::fromLatin1(kEmbeddingModelKey), embeddingModelExportJson(record()));
    }
}

void EmbeddingClassifier::reset()
{
    m_centroids.clear();
    m_trainedAt.clear();
    m_trainedOnCount = 0;
    if (m_storage) {
        m_storage->remove(QString::fromLatin1(kEmbeddingModelKey));
    }
    // Also empties the service's cache, which first waits for pending cache writes.
    m_service.clearEmbeddingCache();
    emit changed();
}

EmbeddingClassifier& getEmbeddingClassifier()
{
    auto& classifier = sharedClassifier();
    EmbeddingService& service = useEmbeddingService();
    // A classifier made for a service that has since been replaced (a test, a restart of the
    // interface) is dropped with it.
    if (classifier && &classifier->service() != &service) {
        classifier.reset();
    }
    if (!classifier) {
        // Built with the system clock and the service's storage, then loaded once; later calls
        // return the same object without reloading.
        classifier = std::make_unique<EmbeddingClassifier>(service, service.storage());
        classifier->loadFromStorage();
    }
    return *classifier;
}

void discardEmbeddingClassifier()
{
    sharedClassifier().reset();
}

void resetEmbeddingModel()
{
    // getEmbeddingClassifier needs a current service, so the reset is skipped without one; the
    // discard runs either way.
    if (core::CurrentInstance<EmbeddingService>::find()) {
        getEmbeddingClassifier().reset();
    }
    discardEmbeddingClassifier();
}

} // namespace categorization::embedding
