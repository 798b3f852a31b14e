#pragma once

// What work off the window's thread and the window that waits for it share: how far the work is, and
// whether the user asked it to stop. Work that gathers file names also tells how many it found so far and
// the folder it is reading.

#include <QString>

#include <atomic>
#include <cstddef>
#include <mutex>

class Progress {
public:
    void setDone(std::size_t done) { m_done.store(done, std::memory_order_relaxed); }
    std::size_t done() const { return m_done.load(std::memory_order_relaxed); }
    std::atomic<std::size_t>& doneCounter() { return m_done; }

    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    const std::atomic<bool>& cancelFlag() const { return m_cancelled; }
    // Asks the work to stop; too late once it has passed its point of no return.
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_committed)
            m_cancelled.store(true, std::memory_order_relaxed);
    }
    // From here on the work cannot be undone half-way, so it is no longer cancelled. False when it was
    // cancelled before: it is to stop.
    bool passPointOfNoReturn()
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled.load(std::memory_order_relaxed))
            return false;
        m_committed.store(true, std::memory_order_relaxed);
        return true;
    }
    bool cancellable() const { return !m_committed.load(std::memory_order_relaxed); }

    void addFound(qsizetype count) { m_found.fetch_add(count, std::memory_order_relaxed); }
    qsizetype found() const { return m_found.load(std::memory_order_relaxed); }
    void setFolder(const QString& folder)
    {
        const std::lock_guard lock(m_folderLock);
        m_folder = folder;
    }
    QString folder() const
    {
        const std::lock_guard lock(m_folderLock);
        return m_folder;
    }

private:
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_committed{false};
    std::mutex m_mutex;
    std::atomic<qsizetype> m_found{0};
    mutable std::mutex m_folderLock;
    QString m_folder;
};
