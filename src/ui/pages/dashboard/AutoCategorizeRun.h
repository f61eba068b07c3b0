#pragma once

#include "categorization/CategoryPrediction.h"
#include "core/CurrentInstance.h"
#include "core/Transaction.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace persistence {
class TransactionStore;
}

namespace ui {

class Notifications;

// The embedding classifier as the Dashboard uses it. Each part may be left empty, which reads as
// "no trained classifier".
struct EmbeddingClassifierAccess
{
    struct Training
    {
        qint64 trainedAtMs = 0;
        int trainedOnCount = 0;
    };
    using Progress = std::function<void(int done, int total)>;
    // Called once on the GUI thread: the result, or nothing when the model could not be loaded or run.
    using Done = std::function<void(std::optional<categorization::AutoCategorizeResult>)>;

    std::function<bool()> isTrained;
    // The moment and size of the last training; nothing when the classifier has no training moment.
    std::function<std::optional<Training>()> training;
    // The classifier's run over `transactions`; progress and the end arrive on the GUI thread, and
    // not at all once `context` is gone.
    std::function<void(const core::TransactionList& transactions, Progress progress, QObject* context, Done done)>
        autoCategorize;
    // Whether a retraining is under way (the run's button waits for it).
    std::function<bool()> isRetraining;
    // Calls `onChange` (while `context` lives) whenever the classifier is trained, imported or reset.
    std::function<void(QObject* context, std::function<void()> onChange)> watch;
};

// The classifier the Dashboard uses: the one put in place with a scope (tests), else the shared
// classifier of the embedding service in place; with no service in place there is none.
const EmbeddingClassifierAccess& embeddingClassifierAccess();
using EmbeddingClassifierAccessProvider = core::CurrentInstance<const EmbeddingClassifierAccess>::Scope;

// "Run Auto-Categorization": runs the embedding classifier when it is trained and the rules model
// otherwise, over the committed list as it is when the run starts, and folds the result into the
// list as it is when the run ends (changes made meanwhile are kept). The rules model runs on a
// private copy on a worker thread, so a long list never stalls the window.
//
// A run still going when this object goes is abandoned: the list is left as it is and its progress
// message is removed.
class AutoCategorizeRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoCategorizeRun)
public:
    AutoCategorizeRun(persistence::TransactionStore& store, Notifications& notifications,
                      const EmbeddingClassifierAccess& classifier, QObject* parent = nullptr);
    ~AutoCategorizeRun() override;

    bool isRunning() const { return m_running; }
    // Does nothing while a run is going.
    void start();
    // The last result, as merged into the list; it stays until the next run replaces it.
    const std::optional<categorization::AutoCategorizeResult>& lastResult() const { return m_lastResult; }

signals:
    void runningChanged(bool running);
    // A run ended with a result (lastResult()): the dialog opens with it.
    void resultReady();

private:
    void finish(quint64 run, std::optional<categorization::AutoCategorizeResult> result);

    persistence::TransactionStore& m_store;
    Notifications& m_notifications;
    const EmbeddingClassifierAccess& m_classifier;
    bool m_running = false;
    quint64 m_run = 0; // counts runs, so a late answer of an abandoned one is recognised
    QString m_notificationId;
    core::TransactionList m_started;
    std::optional<categorization::AutoCategorizeResult> m_lastResult;
};

inline constexpr auto kModelLoadFailedMessage =
    u"Could not load the AI model. Check your connection for the first-time model download.";

} // namespace ui
