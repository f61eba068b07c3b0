/*
 * Runs one retraining. It counts the categorised lines, loads the sentence model through the
 * service, then trains the classifier chosen at the start, reporting through the notices.
 * m_running guards against overlapping runs. It is cleared, with finished emitted, at each of the
 * four ends of a started run. The model-status subscription made in the constructor is dropped in
 * the destructor.
 */
#include "categorization/embedding/AiModelRetraining.h"

#include "categorization/CategoryNames.h"
#include "categorization/CategoryPrediction.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"

#include <QPointer>

#include <algorithm>

namespace categorization::embedding {

AiModelRetraining::AiModelRetraining(EmbeddingClassifier& classifier, QObject* parent)
    : AiModelRetraining(
          classifier.service(), [&classifier]() -> EmbeddingClassifier& { return classifier; }, parent)
{
}

AiModelRetraining::AiModelRetraining(EmbeddingService& service, ClassifierSource classifier, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_classifier(std::move(classifier))
{
    // The callback captures this, so the destructor must call m_unsubscribe before the object
    // goes.
    m_unsubscribe = m_service.subscribeModelStatus(
        [this](ModelStatus status) { emit modelReadyChanged(status == ModelStatus::Ready); });
}

AiModelRetraining::~AiModelRetraining()
{
    m_unsubscribe();
}

bool AiModelRetraining::modelReady() const
{
    return m_service.isModelReady();
}

AiModelRetraining* findAiModelRetraining()
{
    return core::CurrentInstance<AiModelRetraining>::find();
}

void AiModelRetraining::setRunning(bool running)
{
    if (m_running != running) {
        m_running = running;
        emit runningChanged(running);
    }
}

bool AiModelRetraining::start(const core::TransactionList& transactions, RetrainingNotices notices)
{
    if (m_running) {
        return false;
    }
    const auto categorized = std::count_if(transactions.begin(), transactions.end(),
                                           [](const core::Transaction& t) { return isCategorized(t); });
    const int n = static_cast<int>(categorized);
    // Too few lines report an error but still return true: the request was taken, no run starts,
    // and running() stays false.
    if (n < kMinTrainingLines) {
        notices.error(QStringLiteral("Need at least 5 categorized transactions to train the AI model."));
        return true;
    }
    setRunning(true);
    notices.progress(QStringLiteral("Loading AI model…"));
    // Taken before loading so that the classifier is fixed for the run; the QPointer becomes null
    // if the classifier is destroyed while the model loads.
    const QPointer<EmbeddingClassifier> classifier(&m_classifier());
    m_service.loadModel(this, [this, classifier, transactions, notices, n](const core::Status& loaded) {
        // The shared end of every failed run: the error notice comes first, then running is
        // cleared and finished(false) is emitted, so finished always follows the last notice.
        const auto fail = [this, notices] {
            notices.error(QStringLiteral("Failed to train AI model. Check your connection for the first-time "
                                         "model download."));
            setRunning(false);
            emit finished(false);
        };
        if (!loaded.ok()) {
            qWarning("embedding: the model could not be loaded: %s", qPrintable(loaded.error()));
            fail();
            return;
        }
        // Checked once, after loading, so training starts only on a classifier that still exists.
        if (!classifier) {
            qWarning("embedding: the classifier was reset while the model loaded");
            fail();
            return;
        }
        notices.progress(QStringLiteral("Training on %1 transactions…").arg(n));
        classifier->train(
            transactions,
            [notices](int done, int total) {
                // Example: done 120 of total 800 shows "Embedding 120/800 descriptions…".
                notices.progress(QStringLiteral("Embedding %1/%2 descriptions…").arg(done).arg(total));
            },
            this,
            [this, notices, n, fail](const core::Status& trained) {
                if (!trained.ok()) {
                    qWarning("embedding: training failed: %s", qPrintable(trained.error()));
                    fail();
                    return;
                }
                // The success notice precedes setRunning(false) and finished(true), in the same
                // order as the failure path.
                notices.success(QStringLiteral("AI model trained on %1 transactions").arg(n));
                setRunning(false);
                emit finished(true);
            });
    });
    // Returns before loading or training ends: true means a run was started or the error notice
    // was shown.
    return true;
}

} // namespace categorization::embedding
