#pragma once

#include "core/Transaction.h"

#include <QObject>

#include <optional>

namespace categorization {

// Retrains the shared rules model from a snapshot of the list on a worker thread, so that an edit of
// a long list never holds the window while the model learns it again.
//
// The shared model is only ever replaced whole, on the thread that owns the retrainer, once a fresh
// model has been trained: nothing reads a half-trained model. A newer request supersedes older ones:
// while one model trains, only the newest list waits, and a model of an older list is never put in
// place. A short list is learnt at once, where training costs less than a frame.
class RulesRetrainer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesRetrainer)
public:
    // Lists of at least `backgroundFrom` lines are learnt on a worker.
    explicit RulesRetrainer(qsizetype backgroundFrom = 20'000, QObject* parent = nullptr);
    ~RulesRetrainer() override;

    void retrain(const core::TransactionList& transactions);
    // Drops every request not yet in place (the model was replaced by other means, or reset).
    void cancel();
    // Whether a request has not been put in place yet.
    bool isBusy() const { return m_running || m_waiting.has_value(); }

signals:
    // After the shared model was replaced by the one trained for the newest request.
    void modelReplaced();

private:
    void startNext();

    // Counts requests; a trained model is put in place only when its number is the newest.
    qsizetype m_backgroundFrom;
    quint64 m_generation = 0;
    bool m_running = false;
    std::optional<core::TransactionList> m_waiting;
};

} // namespace categorization
