#pragma once

// Work that may take longer than a moment runs on a worker thread while the window keeps answering.
// Past half a second a progress box shows how far it got, with a Cancel button. What the work throws
// comes back to the window's thread, where the action shows it in a box.

#include "Progress.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

// How long work runs before the progress box shows: half a second, unless a test shortens it.
void setProgressDelay(int milliseconds);
int progressDelay();

// Runs `work` on a worker thread and waits for it, keeping the events going. `total` is the figure
// that done() counts up to; 0 when the work cannot tell how far it is. Returns false when the user cancelled:
// the work saw it and stopped, or finished unasked for, and what it made is to be thrown away. Once the
// work passes its point of no return the box has no Cancel button. The box is a child of `parent` named
// "progress", modal to the window while it shows. Afterwards the keyboard focus is back where it was.
//
// What the work threw is thrown again here, on the window's thread, once the thread has ended; when no
// thread can be started, std::system_error.
bool runWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<void(Progress&)>& work);

// Whether some work is running in the background (an action waiting in runWithProgress, files being
// gathered), and asking all of it to stop: what a window about to close does first.
bool backgroundWorkRunning();
void cancelBackgroundWork();

// Counts as background work while it lives; `cancel` asks it to stop. On the window's thread.
class RunningWork {
public:
    explicit RunningWork(std::function<void()> cancel);
    ~RunningWork();
    RunningWork(const RunningWork&) = delete;
    RunningWork& operator=(const RunningWork&) = delete;

private:
    std::function<void()> m_cancel;
};

// Where the keyboard focus is when work starts, given back once its progress box has closed: to the same
// control, in the window, which is made the active window again if it was before.
class FocusKeeper {
public:
    FocusKeeper();
    void giveBack() const;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focused;
};

// The text of the box that says an action failed, `doing` as in "Not enough memory to load the file".
QString failureMessage(const std::exception_ptr& failure, const QString& doing);
