#include "categorization/RulesRetrainer.h"

#include "categorization/NaiveBayesCategorizer.h"
#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace categorization {

RulesRetrainer::RulesRetrainer(qsizetype backgroundFrom, QObject* parent)
    : QObject(parent)
    , m_backgroundFrom(backgroundFrom)
{
}

// A model still training finishes on its worker with its own copy of the list; nobody takes it.
RulesRetrainer::~RulesRetrainer() = default;

void RulesRetrainer::retrain(const core::TransactionList& transactions)
{
    ++m_generation;
    if (transactions.size() < m_backgroundFrom) {
        m_waiting.reset();
        NaiveBayesCategorizer model;
        model.train(transactions);
        getRulesModel() = std::move(model);
        emit modelReplaced();
        return;
    }
    m_waiting = transactions;
    if (!m_running) {
        startNext();
    }
}

void RulesRetrainer::cancel()
{
    ++m_generation;
    m_waiting.reset();
}

void RulesRetrainer::startNext()
{
    if (!m_waiting) {
        return;
    }
    m_running = true;
    const quint64 generation = m_generation;
    QPointer<RulesRetrainer> self(this);
    core::runInBackground([self, generation, list = std::exchange(m_waiting, std::nullopt).value()] {
        auto model = std::make_shared<NaiveBayesCategorizer>();
        model->train(list);
        // The application outlives every job of the worker pool; the retrainer may not.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, model]() mutable {
                if (!self) {
                    return;
                }
                self->m_running = false;
                if (generation == self->m_generation) {
                    // The model replaced goes with `model` to a worker: freeing the words of a
                    // million lines holds a thread ~10 ms.
                    std::swap(getRulesModel(), *model);
                    core::releaseInBackground(std::exchange(model, nullptr));
                    emit self->modelReplaced();
                    return;
                }
                self->startNext();
            },
            Qt::QueuedConnection);
    });
}

} // namespace categorization
