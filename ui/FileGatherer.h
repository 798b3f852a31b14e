#pragma once

#include "BackgroundWork.h"
#include "FileNames.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Gathers file names on a thread of its own, one request at a time, so that the window keeps answering
// while a large tree is read. Past half a second a progress dialog shows how many files were found and
// the folder being read; its Cancel button ends the request, and those waiting behind it, with nothing
// added and nothing said. When the work fails (out of memory, no thread to run on), failed() says why and
// nothing is added; those waiting behind it are dropped too.
class FileGatherer : public QObject {
    Q_OBJECT

public:
    using Work = std::function<Gathered(Progress&)>;

    explicit FileGatherer(QWidget* window);

    // Runs `work` once the requests before it are done. `leftOut` is what the caller has left out
    // already; it is reported together with what `work` leaves out.
    void gather(Work work, const LeftOut& leftOut = {});
    bool busy() const { return m_job && m_job->running(); }

signals:
    void gathered(const QStringList& files, const LeftOut& leftOut);
    void failed(const QString& message);

private:
    void startNext();
    void finish(const BackgroundJob::End& end, Gathered result, const LeftOut& leftOut);

    struct Request {
        Work work;
        LeftOut leftOut;
    };

    QWidget* m_window;
    QList<Request> m_waiting;
    QPointer<BackgroundJob> m_job;
};
