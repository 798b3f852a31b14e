#include "FileGatherer.h"

#include "BackgroundWork.h"
#include "Named.h"

#include <QLocale>
#include <QProgressDialog>
#include <QThread>

FileGatherer::FileGatherer(QWidget* window) : QObject(window), m_window(window)
{
    m_refresh.setInterval(100);
    connect(&m_refresh, &QTimer::timeout, this, &FileGatherer::showProgress);
}

FileGatherer::~FileGatherer()
{
    if (!m_thread)
        return;
    m_progress->cancel();
    m_thread->wait();
    delete m_thread;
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
    m_thread = QThread::create(
        [this, work = std::move(request.work), progress = m_progress.get()] { m_result = work(*progress); });
    connect(m_thread, &QThread::finished, this, &FileGatherer::finish);
    m_thread->start();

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
        QStringLiteral("Files found: %1\nReading: %2").arg(QLocale().toString(m_progress->found()), folder));
}

void FileGatherer::cancel()
{
    m_progress->cancel();
    m_waiting.clear();
}

void FileGatherer::finish()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_refresh.stop();
    delete m_dialog;
    Gathered result = std::move(m_result);
    m_result = {};
    if (!m_progress->cancelled()) {
        result.leftOut += m_leftOut;
        emit gathered(result.files, result.leftOut);
    }
    startNext();
}
