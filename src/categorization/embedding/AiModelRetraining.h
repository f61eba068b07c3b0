#pragma once

#include "core/CurrentInstance.h"
#include "core/Transaction.h"

#include <QObject>
#include <QString>

#include <functional>

namespace categorization::embedding {

class EmbeddingClassifier;
class EmbeddingService;

// Where the retraining reports to the user: one message, changed in place as the run goes on.
struct RetrainingNotices
{
    std::function<void(const QString&)> progress;
    std::function<void(const QString&)> success;
    std::function<void(const QString&)> error;
};

// The "Retrain AI Model" action: re-embeds the categorised lines of the committed list and rebuilds
// the classifier, telling the user how it goes. One retraining at a time; running() says whether
// one is under way (the menu shows "Training…" and disables the entry meanwhile).
//
// It trains the classifier that is current when a run starts. When that classifier goes during the
// run ("Reset All Data"), the run fails rather than teach a fresh classifier the old list.
class AiModelRetraining final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiModelRetraining)
public:
    using ClassifierSource = std::function<EmbeddingClassifier&()>;

    // Always trains `classifier`, which must outlive this object.
    explicit AiModelRetraining(EmbeddingClassifier& classifier, QObject* parent = nullptr);
    // Trains whichever classifier `classifier` gives at the start of each run, with `service`'s model.
    AiModelRetraining(EmbeddingService& service, ClassifierSource classifier, QObject* parent = nullptr);
    ~AiModelRetraining() override;

    bool running() const { return m_running; }
    // Whether the sentence model is loaded and ready to embed.
    bool modelReady() const;
    // Starts a retraining on `transactions`; false (and nothing happens) while one runs.
    bool start(const core::TransactionList& transactions, RetrainingNotices notices);

signals:
    void runningChanged(bool running);
    // After the last notice of a run, successful or not.
    void finished(bool succeeded);
    void modelReadyChanged(bool ready);

private:
    void setRunning(bool running);

    EmbeddingService& m_service;
    ClassifierSource m_classifier;
    std::function<void()> m_unsubscribe;
    bool m_running = false;
};

// The retraining the interface offers, put in place by whoever owns it for longer than a page.
using AiModelRetrainingScope = core::CurrentInstance<AiModelRetraining>::Scope;
AiModelRetraining* findAiModelRetraining();

} // namespace categorization::embedding
