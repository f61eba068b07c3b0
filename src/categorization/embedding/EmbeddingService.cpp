/*
 * Loads an embedding model and turns texts into vectors, reusing a cache of earlier vectors that
 * is also kept in storage. Model loading and every encode batch run on a one-thread pool. Each
 * result is posted back to this object's thread with a queued call, so the status, waiters,
 * encoder and cache are only touched there. loadModel must succeed before embedTexts, which
 * otherwise fails at once. A job encodes uncached texts in batches, reporting progress after each;
 * when it ends, the cache is trimmed and its newest entries are written on a separate one-thread
 * writer pool.
 */
#include "categorization/embedding/EmbeddingService.h"

#include "storage/KeyValueStorage.h"

#include <QMetaObject>

#include <exception>

namespace categorization::embedding {

namespace {

// Length a stored cache vector must have to be read back.
constexpr int kDimensions = 384;

QString describe(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    // An empty exception message is replaced, so a failure always carries text.
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

// Reads and parses the stored cache; nothing when there is none or it cannot be read.
std::vector<EmbeddingCache::Entry> readStoredCache(storage::KeyValueStorage* storage)
{
    if (!storage) {
        return {};
    }
    const auto stored = storage->readUtf8(QString::fromLatin1(kEmbeddingCacheKey));
    if (!stored.ok() || !stored.value()) {
        return {};
    }
    const QByteArray& text = *stored.value();
    auto parsed =
        parseEmbeddingCacheJson(std::string_view(text.constData(), static_cast<size_t>(text.size())), kDimensions);
    // A stored cache that is not a JSON object counts as none.
    return parsed.ok() ? std::move(parsed).value() : std::vector<EmbeddingCache::Entry>{};
}

} // namespace

QString modelStatusText(ModelStatus status)
{
    switch (status) {
    case ModelStatus::Idle:
        return QStringLiteral("idle");
    case ModelStatus::Loading:
        return QStringLiteral("loading");
    case ModelStatus::Ready:
        return QStringLiteral("ready");
    case ModelStatus::Error:
        return QStringLiteral("error");
    }
    // Reached only for a value outside the four listed.
    return {};
}

struct EmbeddingService::EmbedJob
{
    QStringList texts;
    std::vector<Vector> vectors; // by input position
    std::vector<int> work;       // input positions still to compute, in input order
    size_t nextWork = 0;
    int done = 0;
    ProgressCallback progress;
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void(core::Result<std::vector<Vector>>)> finished;

    // Only a given context that has since been destroyed abandons the job; a job with no context
    // is never abandoned.
    bool abandoned() const { return hasContext && !context; }
};

EmbeddingService::EmbeddingService(storage::KeyValueStorage* storage, ModelLoader loader, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_loader(std::move(loader))
{
    // One thread that never expires, so loads and batches run one at a time on the same thread.
    // The writer likewise writes one snapshot at a time, in order.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_writer.setMaxThreadCount(1);
}

EmbeddingService::~EmbeddingService()
{
    // Lets running tasks, which use this object and its storage, finish before the members are
    // destroyed.
    m_worker.waitForDone();
    m_writer.waitForDone();
}

std::function<void()> EmbeddingService::subscribeModelStatus(std::function<void(ModelStatus)> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    // Ids only grow, so an unsubscriber removes just its own listener, and it does nothing once
    // the service is gone.
    return [self = QPointer<EmbeddingService>(this), id] {
        if (self) {
            self->m_listeners.erase(id);
        }
    };
}

void EmbeddingService::setStatus(ModelStatus status)
{
    m_status = status;
    // A listener may unsubscribe itself or others while being told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        if (m_listeners.count(id)) {
            listener(status);
        }
    }
}

void EmbeddingService::deliver(QObject* context, std::function<void()> answer)
{
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<QObject>(context), hasContext = context != nullptr, answer = std::move(answer)] {
            // hasContext separates "no context given" (always answer) from "context destroyed"
            // (drop the answer).
            if (!hasContext || guard) {
                answer();
            }
        },
        Qt::QueuedConnection);
}

void EmbeddingService::loadModel(QObject* context, std::function<void(const core::Status&)> done)
{
    // A ready model answers success at once, but still through the event loop.
    if (m_status == ModelStatus::Ready) {
        deliver(context, [done = std::move(done)] { done(core::Status::success()); });
        return;
    }
    m_waiters.push_back(Waiter{context, context != nullptr, std::move(done)});
    if (m_status == ModelStatus::Loading) {
        return; // joins the load in flight
    }
    // From Idle or Error a new load starts, so a failed load can be retried by calling again.
    setStatus(ModelStatus::Loading);
    m_worker.start([this] {
        // Runs on the worker thread, covering the stored-cache read and the loader; an exception
        // becomes a failed status.
        std::vector<EmbeddingCache::Entry> stored = readStoredCache(m_storage);
        EncodeBatch encode;
        core::Status status = core::Status::success();
        try {
            encode = m_loader ? m_loader() : EncodeBatch();
            if (!encode) {
                status = core::Status::failure(QStringLiteral("No embedding model is available"));
            }
        } catch (const std::exception& e) {
            status = core::Status::failure(describe(e));
        } catch (...) {
            status = core::Status::failure(QStringLiteral("Unknown error"));
        }
        // The outcome is handed back to this object's thread, where finishLoad touches the shared
        // state.
        QMetaObject::invokeMethod(
            this,
            [this, status, encode = std::move(encode), stored = std::move(stored)]() mutable {
                finishLoad(status, std::move(encode), std::move(stored));
            },
            Qt::QueuedConnection);
    });
}

void EmbeddingService::finishLoad(const core::Status& status, EncodeBatch encode,
                                  std::vector<EmbeddingCache::Entry> stored)
{
    // The stored cache is merged whether or not the model loaded; a failed load keeps the earlier
    // encoder.
    mergeStored(std::move(stored));
    if (status.ok()) {
        m_encode = std::move(encode);
    }
    // Waiters are taken out before the status changes, so a listener that calls loadModel from
    // setStatus joins a fresh list instead of this one.
    const std::vector<Waiter> waiters = std::exchange(m_waiters, {});
    setStatus(status.ok() ? ModelStatus::Ready : ModelStatus::Error);
    for (const Waiter& waiter : waiters) {
        if (!waiter.hasContext || waiter.context) {
            waiter.done(status);
        }
    }
}

void EmbeddingService::mergeStored(std::vector<EmbeddingCache::Entry> stored)
{
    for (auto& [text, vector] : stored) {
        // A text already cached keeps its place but takes the stored vector; new texts are
        // appended as the newest.
        m_cache.insert(text, std::move(vector));
    }
}

void EmbeddingService::loadEmbeddingCache()
{
    mergeStored(readStoredCache(m_storage));
}

void EmbeddingService::saveEmbeddingCache()
{
    if (!m_storage) {
        return;
    }
    // The vectors are copied here and written out on the writer thread, so a large cache costs the
    // GUI thread only the copy.
    std::list<EmbeddingCache::Entry> snapshot;
    const auto& entries = m_cache.entries();
    auto first = entries.begin();
    // Only the newest kCacheCapacity entries are written: with 10 entries and a capacity of 8, the
    // first 2 are skipped.
    std::advance(first, std::max(0, m_cache.size() - kCacheCapacity));
    snapshot.assign(first, entries.end());
    m_writer.start([storage = m_storage, snapshot = std::move(snapshot)] {
        storage->writeUtf8(QString::fromLatin1(kEmbeddingCacheKey), embeddingCacheJson(snapshot));
    });
}

void EmbeddingService::clearEmbeddingCache()
{
    m_cache.clear();
    if (m_storage) {
        m_writer.waitForDone(); // an older write must not land after the removal
        m_storage->remove(QString::fromLatin1(kEmbeddingCacheKey));
    }
}

void EmbeddingService::waitForWrites()
{
    m_writer.waitForDone();
}

void EmbeddingService::embedTexts(const QStringList& texts, ProgressCallback progress, QObject* context,
                                  std::function<void(core::Result<std::vector<Vector>>)> done)
{
    // There is no encoder until a load has succeeded.
    if (!m_encode) {
        deliver(context, [done = std::move(done)] {
            done(core::Result<std::vector<Vector>>::failure(QString::fromLatin1(kModelNotLoadedMessage)));
        });
        return;
    }
    auto job = std::make_shared<EmbedJob>();
    job->texts = texts;
    job->vectors.resize(static_cast<size_t>(texts.size()));
    job->progress = std::move(progress);
    job->context = context;
    job->hasContext = context != nullptr;
    job->finished = std::move(done);
    // Cache hits are copied in and counted as done, while misses keep their positions in work. A
    // text repeated in one call and not yet cached is encoded once per occurrence.
    for (int i = 0; i < texts.size(); ++i) {
        if (const Vector* cached = m_cache.find(texts[i])) {
            job->vectors[static_cast<size_t>(i)] = *cached;
            ++job->done;
        } else {
            job->work.push_back(i);
        }
    }
    // The first report (cache hits) and everything after it arrive later, like the answer.
    QMetaObject::invokeMethod(
        this, [this, job] { reportAndContinue(job); }, Qt::QueuedConnection);
}

void EmbeddingService::reportAndContinue(const std::shared_ptr<EmbedJob>& job)
{
    // An abandoned job stops silently: neither progress nor done is called again.
    if (job->abandoned()) {
        return;
    }
    if (job->progress) {
        job->progress(job->done, static_cast<int>(job->texts.size()));
    }
    runNextBatch(job);
}

void EmbeddingService::runNextBatch(const std::shared_ptr<EmbedJob>& job)
{
    if (job->abandoned()) {
        return;
    }
    if (job->nextWork >= job->work.size()) {
        finishJob(job);
        return;
    }
    // Takes the next positions from work, up to kBatchSize of them.
    const size_t end = std::min(job->work.size(), job->nextWork + static_cast<size_t>(kBatchSize));
    QStringList slice;
    for (size_t i = job->nextWork; i < end; ++i) {
        slice.append(job->texts[job->work[i]]);
    }
    // The encoder is copied into the task, so the batch keeps the one it started with.
    m_worker.start([this, job, slice, end, encode = m_encode] {
        std::vector<Vector> vectors;
        QString error;
        try {
            vectors = encode(slice);
            // A count mismatch is an error, because vectors are matched to texts by position.
            if (vectors.size() != static_cast<size_t>(slice.size())) {
                error =
                    QStringLiteral("The model returned %1 vectors for %2 texts").arg(vectors.size()).arg(slice.size());
            }
        } catch (const std::exception& e) {
            error = describe(e);
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        QMetaObject::invokeMethod(
            this,
            [this, job, end, vectors = std::move(vectors), error]() mutable {
                // An error ends the job: done gets the failure and no further batch runs.
                if (!error.isEmpty()) {
                    if (!job->abandoned()) {
                        job->finished(core::Result<std::vector<Vector>>::failure(error));
                    }
                    return;
                }
                // Maps results back by position. With work [1,3,4], nextWork 0 and end 2, vectors
                // 0 and 1 go to inputs 1 and 3; done then grows by 2 and nextWork becomes 2.
                for (size_t k = 0; job->nextWork + k < end; ++k) {
                    const int position = job->work[job->nextWork + k];
                    job->vectors[static_cast<size_t>(position)] = vectors[k];
                    m_cache.insert(job->texts[position], std::move(vectors[k]));
                }
                job->done += static_cast<int>(end - job->nextWork);
                job->nextWork = end;
                reportAndContinue(job);
            },
            Qt::QueuedConnection);
    });
}

void EmbeddingService::finishJob(const std::shared_ptr<EmbedJob>& job)
{
    // Only a job that encoded something trims and saves the cache; a job served wholly from the
    // cache writes nothing.
    if (!job->work.empty()) {
        m_cache.trim(kCacheCapacity);
        saveEmbeddingCache();
    }
    job->finished(std::move(job->vectors));
}

void EmbeddingService::embedText(const QString& text, QObject* context, std::function<void(core::Result<Vector>)> done)
{
    embedTexts({text}, {}, context, [done = std::move(done)](core::Result<std::vector<Vector>> vectors) {
        if (!vectors.ok()) {
            done(core::Result<Vector>::failure(vectors.error()));
            return;
        }
        // One text in gives exactly one vector on success, so front() is that vector.
        done(std::move(vectors.value().front()));
    });
}

EmbeddingService& useEmbeddingService()
{
    return core::CurrentInstance<EmbeddingService>::get("useEmbeddingService must be used within the application");
}

} // namespace categorization::embedding
