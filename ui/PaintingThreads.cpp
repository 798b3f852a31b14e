#include "PaintingThreads.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {

// How long a thread may take to start before it is taken for one the system refused.
constexpr int StartWithinMs = 1000;

} // namespace

PaintingThreads keepPaintingThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1); // its threads never end
    const int wanted = std::max(1, pool->maxThreadCount());
    // Each task holds its thread until all have arrived, so that each gets a thread of its own. A task
    // given to a thread that was refused never runs; the semaphores it would use outlive this call.
    const auto arrived = std::make_shared<QSemaphore>();
    const auto leave = std::make_shared<QSemaphore>();
    for (int i = 0; i < wanted; ++i)
        pool->start([arrived, leave] {
            arrived->release();
            leave->acquire();
        });
    PaintingThreads threads;
    while (threads.started < wanted && arrived->tryAcquire(1, StartWithinMs))
        ++threads.started;
    threads.refused = wanted - threads.started;
    leave->release(wanted);
    // The pool counts a refused thread as busy for ever, so that with its limit left as it is, it always has
    // a thread it started waiting, or all of them busy, and never starts another.
    return threads;
}
