#pragma once

// Work that may take longer than a moment runs on a worker thread while the window keeps answering, in one
// of two ways: the action waits for it (runWithProgress), or it goes on in the background and its end is
// answered on the window's thread by an owner that may be gone by then (runInBackground). Either way, past
// half a second a progress box may show how far it got, with a Cancel button, and what the work throws
// comes back to the window's thread.

#include "Progress.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class WorkerThread;
class RunningWork;
class FocusKeeper;

// How long work runs before the progress box shows: half a second, unless a test shortens it.
void setProgressDelay(int milliseconds);
int progressDelay();

// The box that shows how far work is: a bar that counts up to `total` (or only moves, with none), a text,
// and a Cancel button until the work passes its point of no return. Modal to its window.
class ProgressBox : public QProgressDialog {
public:
    struct Look {
        const char* objectName = "progress";
        QString title; // empty: the program's
        QString label;
        qint64 total = 0; // the figure Progress::done() counts up to; 0 when the work cannot tell
        int minimumWidth = 0;
        // The text, made from the progress each time the box is brought up to date; none: `label`.
        std::function<QString(const Progress&, const QFontMetrics&)> describe;
    };

    ProgressBox(QWidget* parent, Look look, const Progress& progress);

    // Shows how far the work is now.
    void refresh();

protected:
    // The box blocks the window's keys: Ctrl+Q in it closes the window, which stops the work first.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Look m_look;
    const Progress& m_progress;
};

// How a BackgroundJob shows itself.
struct BackgroundJobOptions {
    // With a box, the job counts as the window's background work (see backgroundWorkRunning()) and gives
    // the keyboard focus back where it was when it ends. None: the job runs unseen.
    std::optional<ProgressBox::Look> box;
    QWidget* window = nullptr; // the box's parent
    // Cancel hides the box; with this set it shows again until the work has stopped.
    bool boxStaysUntilEnd = false;
};

// Work on a worker thread, started when the job is made. Its end is answered on the thread that made the
// job, with `done`, once; a job deleted before that (with its owner, say) asks the work to stop, waits for
// it and calls nothing. When no thread can be started, `done` is called before the constructor returns.
class BackgroundJob : public QObject {
    Q_OBJECT

public:
    struct End {
        std::exception_ptr failure; // what the work threw, or why no thread could start
        bool cancelled = false; // the user (or a closing window) asked it to stop in time
    };
    using Work = std::function<void(Progress&)>;
    using Done = std::function<void(const End&)>;

    using Options = BackgroundJobOptions;

    BackgroundJob(QObject* owner, Work work, Done done, Options options = {});
    ~BackgroundJob() override;

    bool running() const { return m_thread != nullptr; }
    // Asks the work to stop, as the box's Cancel button does.
    void cancel();

signals:
    // The progress box showed.
    void boxShown();
    // The user pressed Cancel, or the window asked all its background work to stop.
    void cancelRequested();

private:
    void showBox();
    void tick();
    void finish();

    Progress m_progress;
    Done m_done;
    Options m_options;
    std::atomic<bool> m_finished{false}; // set by the thread as it ends
    std::unique_ptr<WorkerThread> m_thread;
    std::unique_ptr<RunningWork> m_running;
    std::unique_ptr<FocusKeeper> m_focus;
    QPointer<ProgressBox> m_box;
    bool m_boxShown = false;
    QTimer m_tick;
};

// Starts `work` as a job owned by `owner`: `done` runs on the window's thread when the work has ended,
// unless `owner` went away first (the work is then asked to stop and waited for). The job deletes itself
// after `done`; the pointer, null by then, lets the caller stop it earlier by deleting it.
QPointer<BackgroundJob> runInBackground(
    QObject* owner, BackgroundJob::Work work, BackgroundJob::Done done, BackgroundJob::Options options = {});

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

// Runs `step` on the window's thread again and again until it answers true, letting the events go between
// steps: for long work that has to touch widgets. Each step should take a few milliseconds. The progress
// box shows as runWithProgress's does, counting Progress::done() up to `total`; while it does not, the
// window takes no input. Returns false when the user cancelled: the steps stopped there, and what they did
// is to be taken back. What a step throws is thrown again here once the box is gone.
bool runStepsWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<bool(Progress&)>& step);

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
