#pragma once

// The one way the program starts a thread. What the thread's work throws (std::bad_alloc above all) is
// kept and thrown again by join() on the thread that waits for it, never left to end the program; a thread
// the system cannot give throws std::system_error where it was asked for.

#include <exception>
#include <functional>
#include <thread>
#include <utility>

class WorkerThread {
public:
    // Starts `work` on a thread of its own; std::system_error when none can be started. `ended`, if given,
    // runs on that thread after the work, however the work ended; it must not throw.
    explicit WorkerThread(std::function<void()> work, std::function<void()> ended = {});
    // Waits for the thread if join() has not; what it threw is then dropped.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Waits for the thread, then throws what its work threw, if anything.
    void join();

private:
    std::function<void()> m_work;
    std::function<void()> m_ended;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// Faults the tests inject to see that every action survives them.
namespace workfaults {

enum class Fault {
    None,
    OutOfMemory, // the thread's work throws std::bad_alloc as it begins
    NoThread, // the thread cannot be started (std::system_error, "Resource temporarily unavailable")
};

// The `skip`-th thread started from now on (0 for the next one) meets `fault`; only that one.
void inject(Fault fault, int skip = 0);

} // namespace workfaults
