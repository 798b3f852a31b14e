#include "FileGatherer.h"

#include "BackgroundWork.h"
#include "Named.h"
#include "Numbers.h"
#include "WorkerThread.h"

#include <QLocale>
#include <QProgressDialog>

FileGatherer::FileGatherer(QWidget* window) : QObject(window), m_window(window)
{
    m_refresh.setInterval(100);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_finished)
            finish(); // in case the thread had no memory left to post its end
        else
            showProgress();
    });
}

FileGatherer::~FileGatherer()
{
    if (!m_thread)
        return;
    m_progress->cancel();
    m_thread.reset(); // waits for it
}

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
    m_leftOut = request.leftOut;
    m_progress = std::make_unique<GatherProgress>();
    m_finished = false;
    try {
        m_thread = std::make_unique<WorkerThread>(
            [this, work = std::move(request.work), progress = m_progress.get()] { m_result = work(*progress); },
            [this]() noexcept {
                m_finished = true;
                try {
                    QMetaObject::invokeMethod(this, &FileGatherer::finish, Qt::QueuedConnection);
                } catch (...) {
                    // no memory for the event: the refresh timer sees m_finished
                }
            });
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    m_focus = std::make_unique<FocusKeeper>();
    m_running = std::make_unique<RunningWork>([this] { cancel(); });

    m_dialog = named(new QProgressDialog(m_window), "dlgProgress");
    m_dialog->setWindowTitle(QStringLiteral("Adding files"));
    m_dialog->setRange(0, 0);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumWidth(540); // else it changes width with every folder name
    QTimer::singleShot(progressDelay(), m_dialog, &QWidget::show);
    connect(m_dialog, &QProgressDialog::canceled, this, &FileGatherer::cancel);
    showProgress();
    m_refresh.start();
}

void FileGatherer::showProgress()
{
    const QString folder = m_dialog->fontMetrics().elidedText(m_progress->folder(), Qt::ElideMiddle, 480);
    m_dialog->setLabelText(
        QStringLiteral("Files found: %1\nReading: %2").arg(withGroupSeparators(m_progress->found()), folder));
}

void FileGatherer::cancel()
{
    m_progress->cancel();
    m_waiting.clear();
}

void FileGatherer::finish()
{
    if (!m_thread)
        return; // already finished
    std::exception_ptr failure;
    try {
        m_thread->join();
    } catch (...) {
        failure = std::current_exception();
    }
    m_thread.reset();
    m_running.reset();
    m_refresh.stop();
    delete m_dialog;
    m_focus->giveBack();
    Gathered result = std::move(m_result);
    m_result = {};
    if (failure) {
        fail(failure);
        return;
    }
    if (!m_progress->cancelled()) {
        result.leftOut += m_leftOut;
        emit gathered(result.files, result.leftOut);
    }
    startNext();
}

void FileGatherer::fail(const std::exception_ptr& failure)
{
    m_waiting.clear();
    emit failed(failureMessage(failure, QStringLiteral("add the files")));
}
