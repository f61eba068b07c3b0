#pragma once

#include "categorization/embedding/EmbeddingCache.h"
#include "core/CurrentInstance.h"
#include "core/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace storage {
class KeyValueStorage;
}

namespace categorization::embedding {

inline constexpr auto kEmbeddingCacheKey = "embedding-cache-v1";
inline constexpr int kCacheCapacity = 5000;
inline constexpr int kBatchSize = 32;

inline constexpr auto kModelNotLoadedMessage = "Model not loaded. Call loadModel() first.";

enum class ModelStatus { Idle, Loading, Ready, Error };
// "idle", "loading", "ready", "error"
QString modelStatusText(ModelStatus status);

// Runs the model on up to 32 texts: one unit vector per text, in input order. Called on the
// service's worker thread, one call at a time; throws std::exception on failure.
using EncodeBatch = std::function<std::vector<Vector>(const QStringList& texts)>;
// Makes the model ready (download, read, create the runtime session) and returns how to run it.
// Called on the worker thread; throws std::exception (message for the caller) on failure.
using ModelLoader = std::function<EncodeBatch()>;

using ProgressCallback = std::function<void(int done, int total)>;

// The sentence-embedding model as the application uses it: a load status that listeners follow, one
// load shared by every caller while it runs, and a persistent cache of the vectors of texts already
// seen. Lives on the GUI thread; loading and inference run on one worker thread, and every result,
// progress report and status change is delivered back on the GUI thread, one batch of 32 at a time,
// so the window stays live and other actions interleave with an embedding call.
//
// Callbacks take a context object: when it is destroyed before the answer arrives, the answer is
// dropped (and an embedding call stops after its current batch). Answers always arrive later, never
// from within the call that asked.
class EmbeddingService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmbeddingService)
public:
    // `storage` keeps the cache; without it nothing is kept between runs.
    EmbeddingService(storage::KeyValueStorage* storage, ModelLoader loader, QObject* parent = nullptr);
    // Waits for the batch running on the worker and for pending cache writes.
    ~EmbeddingService() override;

    ModelStatus getModelStatus() const { return m_status; }
    bool isModelReady() const { return m_status == ModelStatus::Ready; }
    // Adds a listener called with every new status; the returned function removes it.
    std::function<void()> subscribeModelStatus(std::function<void(ModelStatus)> listener);

    // Calls `done` with success once the model is ready, or with the load's failure message.
    void loadModel(QObject* context, std::function<void(const core::Status&)> done);

    // One vector per text, in input order; `progress` is called with the cache hits first, then after
    // every batch of 32 computed texts. Fails with "Model not loaded. Call loadModel() first." before
    // a load has succeeded, or with the runtime's message.
    void embedTexts(const QStringList& texts, ProgressCallback progress, QObject* context,
                    std::function<void(core::Result<std::vector<Vector>>)> done);
    void embedText(const QString& text, QObject* context, std::function<void(core::Result<Vector>)> done);

    // Reads the stored cache into memory: a text already cached keeps its place and takes the stored
    // vector. Failures are ignored.
    void loadEmbeddingCache();
    // Writes the newest 5,000 entries (in the background, in the order asked). Failures are ignored.
    void saveEmbeddingCache();
    // Empties the cache and removes the stored copy.
    void clearEmbeddingCache();

    const EmbeddingCache& cache() const { return m_cache; }
    storage::KeyValueStorage* storage() const { return m_storage; }
    // Waits until every cache write asked for so far has reached the storage.
    void waitForWrites();

private:
    struct Waiter
    {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(const core::Status&)> done;
    };
    struct EmbedJob;

    void setStatus(ModelStatus status);
    void finishLoad(const core::Status& status, EncodeBatch encode, std::vector<EmbeddingCache::Entry> stored);
    // Reports progress and goes on with the next batch, unless the caller is gone.
    void reportAndContinue(const std::shared_ptr<EmbedJob>& job);
    void runNextBatch(const std::shared_ptr<EmbedJob>& job);
    void finishJob(const std::shared_ptr<EmbedJob>& job);
    void mergeStored(std::vector<EmbeddingCache::Entry> stored);
    // Runs `answer` on this object's thread after the current call has returned, unless the context
    // (when one was given) is gone by then.
    void deliver(QObject* context, std::function<void()> answer);

    storage::KeyValueStorage* m_storage;
    ModelLoader m_loader;
    ModelStatus m_status = ModelStatus::Idle;
    EncodeBatch m_encode; // set once a load succeeds; never dropped
    std::vector<Waiter> m_waiters;
    std::map<int, std::function<void(ModelStatus)>> m_listeners;
    int m_nextListener = 0;
    EmbeddingCache m_cache;
    QThreadPool m_worker; // one thread: loading and inference
    QThreadPool m_writer; // one thread: cache writes, in order
};

// The application's embedding service, put in place by the program at start.
using EmbeddingServiceScope = core::CurrentInstance<EmbeddingService>::Scope;
// Throws std::logic_error when none is in place.
EmbeddingService& useEmbeddingService();

} // namespace categorization::embedding
