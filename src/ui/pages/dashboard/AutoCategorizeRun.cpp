/*
 * Gives the Dashboard its view of the embedding classifier and runs auto-categorization.
 * embeddingClassifierAccess returns an access put in place with a scope, or else a shared set of
 * lambdas over the embedding service's classifier, built on first use. start takes a snapshot of
 * the store's list and shows a progress notification. It then hands the snapshot either to the
 * trained classifier or to a rules model on a worker thread. Both routes end in finish, which
 * drops answers of stale runs, merges the result into the store's current list and reports through
 * the notification and resultReady. Run numbers and QPointer guards keep late callbacks from
 * reaching a newer run or a destroyed object.
 */
#include "ui/pages/dashboard/AutoCategorizeRun.h"

#include "categorization/AutoCategorize.h"
#include "categorization/AutoCategorizeMerge.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/embedding/AiModelRetraining.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "core/WorkerPool.h"
#include "persistence/TransactionStore.h"
#include "ui/shell/Notifications.h"

#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

namespace ui {

using categorization::AutoCategorizeResult;

namespace {

bool hasEmbeddingService()
{
    // Each lambda checks this first, so with no service in place every part answers as an
    // untrained classifier and getEmbeddingClassifier is never reached.
    return core::CurrentInstance<categorization::embedding::EmbeddingService>::find() != nullptr;
}

EmbeddingClassifierAccess sharedClassifierAccess()
{
    using categorization::embedding::getEmbeddingClassifier;
    EmbeddingClassifierAccess access;
    access.isTrained = [] { return hasEmbeddingService() && getEmbeddingClassifier().isTrained(); };
    access.training = []() -> std::optional<EmbeddingClassifierAccess::Training> {
        if (!hasEmbeddingService()) {
            return std::nullopt;
        }
        const categorization::embedding::TrainingMeta meta = getEmbeddingClassifier().getTrainingMeta();
        // The training moment is kept as ISO text with milliseconds; an empty or unparsable value
        // gives nothing, which the card reads as no training.
        const QDateTime at = QDateTime::fromString(meta.trainedAt, Qt::ISODateWithMs);
        if (meta.trainedAt.isEmpty() || !at.isValid()) {
            return std::nullopt;
        }
        return EmbeddingClassifierAccess::Training{at.toMSecsSinceEpoch(), static_cast<int>(meta.trainedOnCount)};
    };
    access.autoCategorize = [](const core::TransactionList& transactions, EmbeddingClassifierAccess::Progress progress,
                               QObject* context, EmbeddingClassifierAccess::Done done) {
        getEmbeddingClassifier().autoCategorize(transactions, std::move(progress), context,
                                                [done = std::move(done)](core::Result<AutoCategorizeResult> result) {
                                                    // A failed run is logged and turned into nothing,
                                                    // which finish reports as a model-load failure while
                                                    // leaving the list untouched.
                                                    if (!result) {
                                                        qWarning().noquote()
                                                            << "Auto-categorization: the AI model failed:"
                                                            << result.error();
                                                        done(std::nullopt);
                                                        return;
                                                    }
                                                    done(std::move(result).value());
                                                });
    };
    access.isRetraining = [] {
        const categorization::embedding::AiModelRetraining* retraining =
            categorization::embedding::findAiModelRetraining();
        // No retraining object found counts as no retraining under way.
        return retraining && retraining->running();
    };
    access.watch = [](QObject* context, std::function<void()> onChange) {
        // Without a service no connection is made, so onChange never fires; a connection made here
        // ends when `context` is destroyed.
        if (hasEmbeddingService()) {
            QObject::connect(&getEmbeddingClassifier(), &categorization::embedding::EmbeddingClassifier::changed,
                             context, std::move(onChange));
        }
    };
    return access;
}

} // namespace

const EmbeddingClassifierAccess& embeddingClassifierAccess()
{
    // A scoped access (tests) is looked up on every call, so it wins over the shared one whenever
    // it is in place.
    if (const EmbeddingClassifierAccess* given = core::CurrentInstance<const EmbeddingClassifierAccess>::find()) {
        return *given;
    }
    // A function-local static: built once on the first call that finds no scoped access, and then
    // reused.
    static const EmbeddingClassifierAccess shared = sharedClassifierAccess();
    return shared;
}

AutoCategorizeRun::AutoCategorizeRun(persistence::TransactionStore& store, Notifications& notifications,
                                     const EmbeddingClassifierAccess& classifier, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_notifications(notifications)
    , m_classifier(classifier)
{
}

AutoCategorizeRun::~AutoCategorizeRun()
{
    // Only a run still going has a progress notification to remove; a finished run has already
    // replaced it with its outcome.
    if (m_running) {
        m_notifications.dismiss(m_notificationId);
    }
}

void AutoCategorizeRun::start()
{
    if (m_running) {
        return;
    }
    m_running = true;
    // Every run gets a new number, and its callbacks carry it, so progress and finish can ignore a
    // run that is no longer the current one.
    const quint64 run = ++m_run;
    // The snapshot the run works on; finish merges the result against whatever the store holds by
    // then.
    m_started = m_store.transactions();
    m_notificationId = m_notifications.progress(QStringLiteral("Categorizing transactions…"));
    emit runningChanged(true);

    // Each part is checked for being set before it is called, because an access may leave parts
    // empty; an untrained classifier or a missing part falls through to the rules model.
    if (m_classifier.isTrained && m_classifier.isTrained() && m_classifier.autoCategorize) {
        // The QPointer lets the callbacks see that this object is gone; passing `this` as the
        // context also stops delivery after destruction.
        QPointer<AutoCategorizeRun> self(this);
        const QString notification = m_notificationId;
        m_classifier.autoCategorize(
            m_started,
            [self, run, notification](int done, int total) {
                if (self && self->m_running && self->m_run == run) {
                    self->m_notifications.progress(QStringLiteral("Categorizing… %1/%2").arg(done).arg(total),
                                                   notification);
                }
            },
            this,
            [self, run](std::optional<AutoCategorizeResult> result) {
                if (self) {
                    self->finish(run, std::move(result));
                }
            });
        return;
    }

    // The shared rules model belongs to the GUI thread; the worker trains a copy of its own on the
    // same lines, which is what the shared one holds while the Dashboard shows this list.
    auto* watcher = new QFutureWatcher<AutoCategorizeResult>(this);
    connect(watcher, &QFutureWatcher<AutoCategorizeResult>::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        finish(run, watcher->result());
    });
    // The lambda owns a copy of the snapshot, so the worker never reads m_started or the store.
    watcher->setFuture(QtConcurrent::run(core::workerPool(), [lines = m_started] {
        categorization::NaiveBayesCategorizer model;
        return categorization::autoCategorizeByRules(lines, model);
    }));
}

void AutoCategorizeRun::finish(quint64 run, std::optional<AutoCategorizeResult> result)
{
    // Drops an answer when no run is going or when it belongs to an older run.
    if (!m_running || run != m_run) {
        return;
    }
    const QString notification = m_notificationId;
    // std::exchange frees the snapshot now instead of keeping a long list alive until the next
    // run.
    const core::TransactionList started = std::exchange(m_started, {});
    if (!result) {
        // The list is left as it is and no dialog opens.
        m_notifications.error(QString::fromUtf16(kModelLoadFailedMessage), notification);
        m_running = false;
        emit runningChanged(false);
        return;
    }
    // The merge takes the list as it was at the start, the result, and the list as it is now, so
    // edits made during the run survive.
    m_lastResult = categorization::mergeRunResult(started, std::move(*result), m_store.transactions());
    // resultReady goes out even when nothing was categorized, so the dialog opens then too; the
    // store is written only when at least one line changed.
    emit resultReady();
    const int categorized = m_lastResult->categorized;
    if (categorized > 0) {
        m_store.setTransactions(m_lastResult->transactions);
        // Singular for one line, as in "Auto-categorized 1 transaction", and plural otherwise, as
        // in "Auto-categorized 3 transactions"; the message takes the progress notification's
        // place.
        m_notifications.success(QStringLiteral("Auto-categorized %1 transaction%2")
                                    .arg(categorized)
                                    .arg(categorized == 1 ? QString() : QStringLiteral("s")),
                                notification);
    } else {
        // With nothing categorized, the progress message is just removed.
        m_notifications.dismiss(notification);
    }
    m_running = false;
    emit runningChanged(false);
}

} // namespace ui
