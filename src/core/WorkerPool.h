#pragma once

#include "core/Transaction.h"

#include <QFuture>
#include <QFutureWatcher>

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace core {

// The threads the program's own long work runs on: file reading, model training, figures made off
// the GUI thread. Qt's global pool stays free for Qt itself: on Qt 6.4 the raster paint engine
// splits large fills across that pool and waits for the parts, so a long job of ours there holds
// up every repaint of the window until it ends.
//
// The pool waits for its jobs when the application object goes, while that object still exists,
// so a job may post its result to the application to the end.
QThreadPool* workerPool();

// Threads for work nobody waits for (retraining after an edit, copies and indexes of the list,
// backups, freeing): the same as workerPool(), but each job runs below the usual priority, so that
// on a machine of two cores it gives way to the GUI thread and to the work a page waits for.
QThreadPool* backgroundPool();
void runInBackground(std::function<void()> job);

// Lowers the calling thread's priority for good (a thread of its own: a writer, a background job).
void lowerThreadPriority();

// Waits for the jobs of both pools (tests and benchmarks settle with it).
void waitForWorkers();

// Lets go of `value` on a background job: for what may be the last holder of a long list's records
// (freeing a million of them, or only counting their references down, holds a thread ~10 ms).
template <typename T>
    requires(!std::is_lvalue_reference_v<T>)
void releaseInBackground(T&& value)
{
    runInBackground([last = std::move(value)] { (void)last; });
}

// Lets go of a watcher's job on a background job, as the page that started it goes. A job that
// has finished holds its result until the last reference to it goes; when the page goes before it
// took that result (its finished signal still on the way), the watcher would be that reference
// and free the result, a long list's figures, say, on this thread.
template <typename T> void releaseJobInBackground(QFutureWatcher<T>& watcher)
{
    QFuture<T> job = watcher.future();
    watcher.setFuture(QFuture<T>());
    std::optional<T> result;
    if (job.isFinished() && job.isValid() && job.resultCount() > 0) {
        result = job.takeResult();
    }
    releaseInBackground(std::tuple{std::move(job), std::move(result)});
}

// Lets go of a list on a worker when this holds its last reference and it is long: freeing a
// million records holds the calling thread for about 10 ms.
void releaseOnWorker(TransactionList&& list);

} // namespace core
