#pragma once

// Work that may take longer than a moment runs on a worker thread while the window keeps answering.
// Past half a second a progress box shows how far it got, with a Cancel button.

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>

class QProgressDialog;
class QWidget;

// What the work and the progress box share. The work reports how far it is and looks at cancelled()
// now and then; it must not touch any widget.
class Progress {
public:
    void setDone(std::size_t done) { m_done.store(done, std::memory_order_relaxed); }
    std::size_t done() const { return m_done.load(std::memory_order_relaxed); }
    std::atomic<std::size_t>& doneCounter() { return m_done; }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    const std::atomic<bool>& cancelFlag() const { return m_cancelled; }

private:
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_cancelled{false};
};

// For work that must run on the window's own thread, in steps: past half a second the same progress
// box shows, without Cancel, and between steps the window is painted while it takes no input.
class ProgressSteps {
public:
    ProgressSteps(QWidget* parent, const QString& label, qint64 total);
    ~ProgressSteps();
    ProgressSteps(const ProgressSteps&) = delete;
    ProgressSteps& operator=(const ProgressSteps&) = delete;

    void step(qint64 done);

private:
    QProgressDialog* m_box;
    QElapsedTimer m_clock;
    qint64 m_total;
};

// How long work runs before the progress box shows: half a second, unless a test shortens it.
void setProgressDelay(int milliseconds);
int progressDelay();

// Runs `work` on a worker thread and waits for it, keeping the events going. `total` is the figure
// that done() counts up to; 0 when the work cannot tell how far it is. Returns false when the user cancelled:
// the work saw it and stopped, or finished unasked for, and what it made is to be thrown away. The box is a
// child of `parent` named "progress", modal to the window while it shows.
bool runWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<void(Progress&)>& work);
