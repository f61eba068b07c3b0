#pragma once

#include "categorization/CategoryPrediction.h"
#include "categorization/embedding/EmbeddingService.h"
#include "core/Clock.h"
#include "core/Result.h"
#include "core/Transaction.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace storage {
class KeyValueStorage;
}

namespace categorization::embedding {

class EmbeddingService;

inline constexpr auto kEmbeddingModelKey = "embedding-model-v1";
// Softmax temperature of the similarity scores.
inline constexpr double kTemperature = 10;

// The classifier as it is stored and exported: members centroids, trainedAt, trainedOnCount,
// version, in that order; centroids in the classifier's order.
struct EmbeddingModelExport
{
    std::vector<std::pair<QString, Vector>> centroids;
    QString trainedAt; // ISO 8601 UTC with milliseconds, or empty when never trained
    qint64 trainedOnCount = 0;
    QString version = QStringLiteral("1.0");

    bool operator==(const EmbeddingModelExport&) const = default;
};

// The stored text, without indentation; numbers as JavaScript writes them.
std::string embeddingModelExportJson(const EmbeddingModelExport& record);
// The same as a JSON value, for files that hold the record among other things.
nlohmann::ordered_json toJson(const EmbeddingModelExport& record);
// Reads a record in its own key order. `centroids` must be an object of arrays of exactly 384
// numbers (a vector of another length would give meaningless scores); an absent `trainedAt` is
// none and an absent `trainedOnCount` is 0. Fails with a message naming what is wrong.
core::Result<EmbeddingModelExport> embeddingModelExportFromJson(const nlohmann::ordered_json& json);
core::Result<EmbeddingModelExport> readEmbeddingModelExport(std::string_view text);

struct TrainingMeta
{
    QString trainedAt; // empty: never trained
    qint64 trainedOnCount = 0;
};

// "Need at least 5 categorized transactions (have 4)"
QString notEnoughCentroidTrainingReason(int categorizedCount);

// The semantic classifier: one unit-length centroid per category, learned from the vectors of the
// categorised lines; a line goes to the category whose centroid is most similar to its vector.
// Trained on demand and kept in storage under "embedding-model-v1". Lives on the GUI thread; the
// operations that embed answer later, through the embedding service.
class EmbeddingClassifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmbeddingClassifier)
public:
    // `storage` may be null (nothing is kept).
    EmbeddingClassifier(EmbeddingService& service, storage::KeyValueStorage* storage,
                        const core::Clock& clock = core::Clock::system(), QObject* parent = nullptr);

    bool isTrained() const { return !m_centroids.empty(); }
    TrainingMeta getTrainingMeta() const { return {m_trainedAt, m_trainedOnCount}; }
    // Sorted by UTF-16 code unit.
    QStringList getCategories() const;
    const std::vector<std::pair<QString, Vector>>& centroids() const { return m_centroids; }
    EmbeddingService& service() const { return m_service; }

    // Loads the model, embeds the descriptions of the categorised lines and rebuilds the centroids,
    // then persists them. Without categorised lines nothing changes. Fails with the load's or the
    // runtime's message.
    void train(const core::TransactionList& transactions, ProgressCallback progress, QObject* context,
               std::function<void(const core::Status&)> done);
    // "Uncategorized" at 0 unless trained and the model is ready.
    void predict(const QString& description, QObject* context, std::function<void(CategoryPrediction)> done);
    CategoryPrediction predictFromEmbedding(const Vector& embedding) const;
    // Categorises the uncategorised lines whose prediction is above 0.6. With fewer than 5
    // categorised lines the model is not loaded and every uncategorised line fails.
    void autoCategorize(const core::TransactionList& transactions, ProgressCallback progress, QObject* context,
                        std::function<void(core::Result<AutoCategorizeResult>)> done);

    std::optional<EmbeddingModelExport> exportData() const;
    void importData(const EmbeddingModelExport& record);
    // Replaces the state by the stored record when there is one that can be read.
    void loadFromStorage();
    void persist();
    // Forgets the centroids, removes the stored record and empties the embedding cache.
    void reset();

signals:
    // After training, import, load and reset.
    void changed();

private:
    void fill(const EmbeddingModelExport& record);
    EmbeddingModelExport record() const;

    EmbeddingService& m_service;
    storage::KeyValueStorage* m_storage;
    const core::Clock& m_clock;
    std::vector<std::pair<QString, Vector>> m_centroids;
    QString m_trainedAt;
    qint64 m_trainedOnCount = 0;
};

// The application's classifier, made on first use with the embedding service in place and loaded
// from storage then. A reference stays valid until discardEmbeddingClassifier().
EmbeddingClassifier& getEmbeddingClassifier();
void discardEmbeddingClassifier();
// What "Reset All Data" does to the semantic model: reset the shared classifier (which empties the
// embedding cache), then discard it. Does nothing without an embedding service in place.
void resetEmbeddingModel();

} // namespace categorization::embedding
