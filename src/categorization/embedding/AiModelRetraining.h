#pragma once

#include "core/Transaction.h"

#include <QObject>
#include <QString>

#include <functional>

namespace categorization::embedding {

class EmbeddingClassifier;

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
class AiModelRetraining final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiModelRetraining)
public:
    explicit AiModelRetraining(EmbeddingClassifier& classifier, QObject* parent = nullptr);

    bool running() const { return m_running; }
    // Starts a retraining on `transactions`; false (and nothing happens) while one runs.
    bool start(const core::TransactionList& transactions, RetrainingNotices notices);

signals:
    void runningChanged(bool running);
    // After the last notice of a run, successful or not.
    void finished(bool succeeded);

private:
    void setRunning(bool running);

    EmbeddingClassifier& m_classifier;
    bool m_running = false;
};

} // namespace categorization::embedding
