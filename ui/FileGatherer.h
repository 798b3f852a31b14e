#pragma once

#include "FileNames.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;
class FocusKeeper;
class RunningWork;
class WorkerThread;

// Gathers file names on a thread of its own, one request at a time, so that the window keeps answering
// while a large tree is read. Past half a second a progress dialog shows how many files were found and
// the folder being read; its Cancel button ends the request, and those waiting behind it, with nothing
// added and nothing said. When the work fails (out of memory, no thread to run on), failed() says why and
// nothing is added; those waiting behind it are dropped too.
class FileGatherer : public QObject {
    Q_OBJECT

public:
    using Work = std::function<Gathered(GatherProgress&)>;

    explicit FileGatherer(QWidget* window);
    ~FileGatherer() override;

    // Runs `work` once the requests before it are done. `leftOut` is what the caller has left out
    // already; it is reported together with what `work` leaves out.
    void gather(Work work, const LeftOut& leftOut = {});
    bool busy() const { return m_thread != nullptr; }

signals:
    void gathered(const QStringList& files, const LeftOut& leftOut);
    void failed(const QString& message);

private:
    void startNext();
    void finish();
    void fail(const std::exception_ptr& failure);
    void cancel();
    void showProgress();

    struct Request {
        Work work;
        LeftOut leftOut;
    };

    QWidget* m_window;
    QList<Request> m_waiting;
    std::unique_ptr<WorkerThread> m_thread;
    std::atomic<bool> m_finished = false; // set by the thread as it ends
    std::unique_ptr<RunningWork> m_running;
    std::unique_ptr<FocusKeeper> m_focus; // where the keyboard focus was when the request started
    std::unique_ptr<GatherProgress> m_progress;
    Gathered m_result; // written by the thread, read once it has finished
    LeftOut m_leftOut;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_refresh;
};
