#include "BackgroundWork.h"

#include "WorkerThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace {

int showAfterMs = 500;
constexpr int UpdateEveryMs = 100;

// The bar's range is an int: large totals are shown in steps of 1/1000.
constexpr int BarSteps = 1000;

int barValue(std::size_t done, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::min<qint64>(BarSteps, qint64(done) * BarSteps / total));
}

// The cancels of the work running now, on the window's thread.
std::vector<const std::function<void()>*> runningWork;

} // namespace

void setProgressDelay(int milliseconds)
{
    showAfterMs = milliseconds;
}

int progressDelay()
{
    return showAfterMs;
}

RunningWork::RunningWork(std::function<void()> cancel) : m_cancel(std::move(cancel))
{
    runningWork.push_back(&m_cancel);
}

RunningWork::~RunningWork()
{
    std::erase(runningWork, &m_cancel);
}

bool backgroundWorkRunning()
{
    return !runningWork.empty();
}

void cancelBackgroundWork()
{
    for (const std::function<void()>* cancel : std::vector(runningWork))
        (*cancel)();
}

FocusKeeper::FocusKeeper() : m_window(QApplication::activeWindow()), m_focused(QApplication::focusWidget()) { }

void FocusKeeper::giveBack() const
{
    if (m_window) // the box may have taken the activation, or be about to
        m_window->activateWindow();
    if (m_focused)
        m_focused->setFocus();
}

QString failureMessage(const std::exception_ptr& failure, const QString& doing)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory to %1; nothing was changed.").arg(doing);
    } catch (const std::system_error& error) {
        return QStringLiteral("Could not %1: %2; nothing was changed.")
            .arg(doing, QString::fromLocal8Bit(error.code().message()));
    } catch (const std::exception& error) {
        return QStringLiteral("Could not %1: %2").arg(doing, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return QStringLiteral("Could not %1.").arg(doing);
    }
}

ProgressBox::ProgressBox(QWidget* parent, Look look, const Progress& progress)
    : QProgressDialog(parent), m_look(std::move(look)), m_progress(progress)
{
    setObjectName(QString::fromLatin1(m_look.objectName));
    if (!m_look.title.isEmpty())
        setWindowTitle(m_look.title);
    setLabelText(m_look.label);
    setCancelButtonText(QStringLiteral("Cancel"));
    setWindowModality(Qt::WindowModal);
    // Shown by its job once the work has taken half a second, rather than by the box's own guess.
    setMinimumDuration(std::numeric_limits<int>::max());
    setAutoReset(false);
    setAutoClose(false);
    // No figure to count up to: the bar only shows that work goes on.
    setRange(0, m_look.total > 0 ? BarSteps : 0);
    setValue(0);
    if (m_look.minimumWidth > 0)
        setMinimumWidth(m_look.minimumWidth); // else it changes width with every text
    refresh();
}

void ProgressBox::keyPressEvent(QKeyEvent* event)
{
    if (event->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Q) && parentWidget()) {
        parentWidget()->window()->close();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

void ProgressBox::refresh()
{
    if (m_look.total > 0)
        setValue(barValue(m_progress.done(), m_look.total));
    if (m_look.describe)
        setLabelText(m_look.describe(m_progress, fontMetrics()));
    if (!m_progress.cancellable())
        setCancelButton(nullptr);
}

BackgroundJob::BackgroundJob(QObject* owner, Work work, Done done, Options options)
    : QObject(owner), m_done(std::move(done)), m_options(std::move(options))
{
    try {
        m_thread = std::make_unique<WorkerThread>([this, work = std::move(work)] { work(m_progress); },
            [this]() noexcept {
                m_finished.store(true);
                try {
                    QMetaObject::invokeMethod(this, &BackgroundJob::finish, Qt::QueuedConnection);
                } catch (...) {
                    // no memory for the event: the tick sees m_finished
                }
            });
    } catch (...) {
        const Done ended = std::move(m_done);
        ended({std::current_exception(), false});
        return;
    }
    if (m_options.box) {
        m_focus = std::make_unique<FocusKeeper>();
        m_running = std::make_unique<RunningWork>([this] { cancel(); });
        m_box = new ProgressBox(m_options.window, *m_options.box, m_progress);
        // Cancel, Esc and the close box all stop the work (until it passes its point of no return).
        connect(m_box, &QProgressDialog::canceled, this, &BackgroundJob::cancel);
        connect(m_box, &QDialog::rejected, this, &BackgroundJob::cancel);
        QTimer::singleShot(progressDelay(), m_box, [this] { showBox(); });
    }
    m_tick.setInterval(UpdateEveryMs);
    connect(&m_tick, &QTimer::timeout, this, &BackgroundJob::tick);
    m_tick.start();
}

BackgroundJob::~BackgroundJob()
{
    if (m_thread) {
        m_progress.cancel();
        m_thread.reset(); // waits for it; what it threw goes unsaid
    }
    delete m_box;
}

void BackgroundJob::cancel()
{
    m_progress.cancel();
    emit cancelRequested();
}

void BackgroundJob::showBox()
{
    if (!m_box || !running())
        return;
    m_box->show();
    m_boxShown = true;
    m_box->refresh();
    emit boxShown();
}

void BackgroundJob::tick()
{
    if (m_finished.load()) {
        finish(); // in case the thread had no memory left to post its end
        return;
    }
    if (!m_box)
        return;
    // Cancel hides the box, yet the work goes on until it sees it (or is past its point of no return).
    if (m_options.boxStaysUntilEnd && m_boxShown && !m_box->isVisible())
        m_box->show();
    m_box->refresh();
}

void BackgroundJob::finish()
{
    if (!m_thread)
        return; // already finished
    End end;
    try {
        m_thread->join();
    } catch (...) {
        end.failure = std::current_exception();
    }
    m_thread.reset();
    m_tick.stop();
    m_running.reset();
    delete m_box;
    if (m_focus)
        m_focus->giveBack();
    m_focus.reset();
    end.cancelled = m_progress.cancelled();
    // Nothing of the job is touched after the call, which may delete it.
    const Done ended = std::move(m_done);
    ended(end);
}

QPointer<BackgroundJob> runInBackground(
    QObject* owner, BackgroundJob::Work work, BackgroundJob::Done done, BackgroundJob::Options options)
{
    const auto self = std::make_shared<QPointer<BackgroundJob>>();
    auto* job = new BackgroundJob(
        owner, std::move(work),
        [self, done = std::move(done)](const BackgroundJob::End& end) {
            if (*self)
                (*self)->deleteLater();
            done(end);
        },
        std::move(options));
    if (!job->running())
        job->deleteLater(); // it could not start, and said so already
    *self = job;
    return job;
}

bool runWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<void(Progress&)>& work)
{
    QEventLoop loop;
    std::optional<BackgroundJob::End> end;
    BackgroundJob::Options options;
    ProgressBox::Look& look = options.box.emplace();
    look.label = label;
    look.total = total;
    options.window = parent;
    options.boxStaysUntilEnd = true;
    BackgroundJob job(
        nullptr, work,
        [&](const BackgroundJob::End& ended) {
            end = ended;
            loop.quit();
        },
        options);
    if (!end) {
        // Until the box shows, the window takes no input: the work may be reading what the user would edit.
        // Once it shows, it is modal and takes the input itself.
        const QMetaObject::Connection shown
            = QObject::connect(&job, &BackgroundJob::boxShown, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(shown);
        if (!end)
            loop.exec();
    }
    if (end->failure)
        std::rethrow_exception(end->failure);
    return !end->cancelled;
}

bool runStepsWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<bool(Progress&)>& step)
{
    Progress progress;
    const FocusKeeper focus;
    const RunningWork running([&progress] { progress.cancel(); });
    ProgressBox::Look look;
    look.label = label;
    look.total = total;
    auto box = std::make_unique<ProgressBox>(parent, look, progress);
    QObject::connect(box.get(), &QProgressDialog::canceled, [&progress] { progress.cancel(); });
    QObject::connect(box.get(), &QDialog::rejected, [&progress] { progress.cancel(); });

    // However the steps end, thrown out of included, the box goes before the focus is given back.
    const auto closeBox = qScopeGuard([&box, &focus] {
        box.reset();
        focus.giveBack();
    });
    QElapsedTimer clock;
    clock.start();
    qint64 refreshed = 0;
    bool done = false;
    while (!(done = step(progress)) && !progress.cancelled()) {
        if (!box->isVisible() && clock.elapsed() >= progressDelay())
            box->show();
        if (box->isVisible() && clock.elapsed() - refreshed >= UpdateEveryMs) {
            box->refresh();
            refreshed = clock.elapsed();
        }
        QCoreApplication::processEvents(
            box->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    return done;
}
