#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace core {

namespace {
// Nice 10 weighs about a tenth of the usual priority: a waking GUI thread takes the core at once.
constexpr int kBackgroundNice = 10;

QThreadPool* makePool(const char* name)
{
    auto* threads = new QThreadPool;
    threads->setObjectName(QString::fromLatin1(name));
    threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return threads;
}
} // namespace

QThreadPool* workerPool()
{
    // Never destroyed: jobs may still be queued at exit, after the application has waited for them.
    static QThreadPool* const pool = [] {
        QThreadPool* threads = makePool("workers");
        qAddPostRoutine(waitForWorkers);
        return threads;
    }();
    return pool;
}

QThreadPool* backgroundPool()
{
    static QThreadPool* const pool = [] {
        QThreadPool* threads = makePool("background");
        qAddPostRoutine(waitForWorkers);
        return threads;
    }();
    return pool;
}

void runInBackground(std::function<void()> job)
{
    backgroundPool()->start([job = std::move(job)] {
        lowerThreadPriority();
        job();
    });
}

void lowerThreadPriority()
{
    // Once per thread: a thread's nice value can only be raised back with privileges.
    thread_local bool lowered = false;
    if (!std::exchange(lowered, true)) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
    }
}

void waitForWorkers()
{
    // A job of one pool may start one on the other: wait until both are idle at once.
    do {
        workerPool()->waitForDone();
        backgroundPool()->waitForDone();
    } while (!workerPool()->waitForDone(0) || !backgroundPool()->waitForDone(0));
}

void releaseOnWorker(TransactionList&& list)
{
    constexpr qsizetype kLongList = 50'000;
    if (list.size() < kLongList || !list.isDetached()) {
        list = {};
        return;
    }
    releaseInBackground(std::exchange(list, {}));
}

} // namespace core
