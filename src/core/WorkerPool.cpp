#include "core/WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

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

} // namespace core
