#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace core {

QThreadPool* workerPool()
{
    // Never destroyed: jobs may still be queued at exit, after the application has waited for them.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("workers"));
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        qAddPostRoutine([] { workerPool()->waitForDone(); });
        return threads;
    }();
    return pool;
}

void releaseOnWorker(TransactionList&& list)
{
    constexpr qsizetype kLongList = 50'000;
    if (list.size() < kLongList || !list.isDetached()) {
        list = {};
        return;
    }
    workerPool()->start([last = std::exchange(list, {})] { Q_UNUSED(last); });
}

} // namespace core
