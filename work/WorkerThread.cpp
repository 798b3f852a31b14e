/*
 * Runs work on its own thread and carries an exception across to the one that joins. The worker
 * stores what it caught in m_failure, and join() reads it only after the thread has ended, so no
 * lock is needed. An injected fault is picked up as a thread starts.
 */
#include "WorkerThread.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

namespace {

std::atomic<workfaults::Fault> injected{workfaults::Fault::None};
std::atomic<int> startsBeforeFault{0};

// The fault this start of a thread meets, if any.
workfaults::Fault faultOfThisStart()
{
    if (injected.load(std::memory_order_relaxed) == workfaults::Fault::None)
        return workfaults::Fault::None;
    // fetch_sub gives the count before the subtraction: with a skip of 2, starts see 2, 1, 0, and
    // the third meets the fault.
    if (startsBeforeFault.fetch_sub(1) != 0)
        return workfaults::Fault::None;
    return injected.exchange(workfaults::Fault::None);
}

} // namespace

void workfaults::inject(Fault fault, int skip)
{
    startsBeforeFault.store(skip);
    injected.store(fault);
}

WorkerThread::WorkerThread(std::function<void()> work, std::function<void()> ended)
    : m_work(std::move(work)), m_ended(std::move(ended))
{
    const workfaults::Fault fault = faultOfThisStart();
    if (fault == workfaults::Fault::NoThread)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    m_thread = std::thread([this, fault] {
        try {
            if (fault == workfaults::Fault::OutOfMemory)
                throw std::bad_alloc();
            m_work();
        } catch (...) {
            m_failure = std::current_exception();
        }
        if (m_ended)
            m_ended();
    });
}

WorkerThread::~WorkerThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WorkerThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
    // Emptied as it is thrown, so a second join() throws nothing.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}
