/*
 * Runs requests for file names one at a time, in the order they came. gather() queues a request,
 * startNext() takes the first one when no job is running, and finish() reports the result and
 * calls startNext() again, which keeps the queue moving.
 */
#include "FileGatherer.h"

#include "Numbers.h"

#include <QFontMetrics>
#include <QLocale>

#include <memory>

FileGatherer::FileGatherer(QWidget* window) : QObject(window), m_window(window) { }

void FileGatherer::gather(Work work, const LeftOut& leftOut)
{
    m_waiting.append({std::move(work), leftOut});
    startNext();
}

void FileGatherer::startNext()
{
    if (busy() || m_waiting.isEmpty())
        return;
    Request request = m_waiting.takeFirst();
    BackgroundJob::Options options;
    options.window = m_window;
    ProgressBox::Look& look = options.box.emplace();
    look.objectName = "dlgProgress";
    look.title = QStringLiteral("Adding files");
    look.minimumWidth = 540;
    look.describe = [](const Progress& progress, const QFontMetrics& metrics) {
        const QString folder = metrics.elidedText(progress.folder(), Qt::ElideMiddle, 480);
        return QStringLiteral("Files found: %1\nReading: %2").arg(withGroupSeparators(progress.found()), folder);
    };
    // Written by the thread, read once it has finished.
    const auto result = std::make_shared<Gathered>();
    m_job = runInBackground(
        this, [work = std::move(request.work), result](Progress& progress) { *result = work(progress); },
        [this, result, leftOut = request.leftOut](
            const BackgroundJob::End& end) { finish(end, std::move(*result), leftOut); },
        std::move(options));
    // Cancel empties the queue, so that the startNext() at the end of finish() finds nothing to
    // start.
    if (m_job)
        connect(m_job, &BackgroundJob::cancelRequested, this, [this] { m_waiting.clear(); });
}

void FileGatherer::finish(const BackgroundJob::End& end, Gathered result, const LeftOut& leftOut)
{
    // Cleared first, so that busy() is false from here on: a slot of gathered() that calls
    // gather() can start the next request at once, and the startNext() below then returns if a job
    // is running.
    m_job = nullptr;
    if (end.failure) {
        m_waiting.clear();
        emit failed(failureMessage(end.failure, QStringLiteral("add the files")));
        return;
    }
    if (!end.cancelled) {
        result.leftOut += leftOut;
        emit gathered(result.files, result.leftOut);
    }
    startNext();
}
