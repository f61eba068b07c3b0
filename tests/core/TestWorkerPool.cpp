/*
 * Checks that a job result still held by a QFutureWatcher is destroyed on a worker thread, not the
 * test's, once core::releaseJobInBackground is given the watcher and the watcher is reset. A
 * semaphore holds the job back, so one row drops the watcher after the job has finished and the
 * other row drops it while the job still runs.
 */
#include "core/WorkerPool.h"

#include <QFutureWatcher>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace {

// Notes the thread it was destroyed on, once it holds something (a result, not an empty copy).
struct Witness
{
    std::shared_ptr<std::atomic<QThread*>> freedOn;
    Witness() = default;
    explicit Witness(std::shared_ptr<std::atomic<QThread*>> at)
        : freedOn(std::move(at))
    {
    }
    Witness(const Witness&) = default;
    // A defaulted move leaves the source's shared_ptr empty, so a moved-from Witness records
    // nothing. Each store overwrites the last, so the final holder of the result decides what the
    // checks see.
    Witness(Witness&& other) noexcept = default;
    Witness& operator=(const Witness&) = default;
    Witness& operator=(Witness&&) noexcept = default;
    ~Witness()
    {
        if (freedOn) {
            freedOn->store(QThread::currentThread());
        }
    }
};

} // namespace

class TestWorkerPool : public QObject
{
    Q_OBJECT
private slots:
    void aJobsResultLeftInItsWatcherIsFreedOnAWorker_data();
    void aJobsResultLeftInItsWatcherIsFreedOnAWorker();
};

void TestWorkerPool::aJobsResultLeftInItsWatcherIsFreedOnAWorker_data()
{
    QTest::addColumn<bool>("finished");
    QTest::newRow("finished, its result not taken") << true;
    QTest::newRow("still running as its page goes") << false;
}

void TestWorkerPool::aJobsResultLeftInItsWatcherIsFreedOnAWorker()
{
    QFETCH(bool, finished);
    auto freedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    QSemaphore gate;
    auto watcher = std::make_unique<QFutureWatcher<Witness>>();
    watcher->setFuture(QtConcurrent::run(core::workerPool(), [&gate, freedOn] {
        gate.acquire();
        return Witness(freedOn);
    }));
    if (finished) {
        gate.release();
        watcher->waitForFinished();
    }

    // The page goes, and its watcher with it.
    core::releaseJobInBackground(*watcher);
    watcher.reset();
    if (!finished) {
        gate.release();
    }
    // Also keeps `gate`, which the job captured by reference, alive while the job may still use
    // it.
    core::waitForWorkers();
    QVERIFY(freedOn->load() != nullptr);
    QVERIFY(freedOn->load() != QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "TestWorkerPool.moc"
