#include "BackgroundWork.h"

#include "WorkerThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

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

bool runWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<void(Progress&)>& work)
{
    const FocusKeeper focus;
    Progress progress;
    // Shown by this function once the work has taken half a second, rather than by the box's own guess.
    auto box = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, BarSteps, parent);
    box->setObjectName(QStringLiteral("progress"));
    box->setWindowModality(Qt::WindowModal);
    box->setMinimumDuration(std::numeric_limits<int>::max());
    box->setAutoReset(false);
    box->setAutoClose(false);
    if (total <= 0)
        box->setRange(0, 0); // no figure to count up to: the bar only shows that work goes on
    box->setValue(0);
    // Cancel, Esc and the close box all stop the work (until it passes its point of no return).
    QObject::connect(box.get(), &QProgressDialog::canceled, box.get(), [&progress] { progress.cancel(); });
    QObject::connect(box.get(), &QDialog::rejected, box.get(), [&progress] { progress.cancel(); });
    const RunningWork running([&progress] { progress.cancel(); });
    // The box blocks the window's keys: Ctrl+Q in it closes the window, which stops the work first.
    if (parent) {
        auto* quit = new QShortcut(QKeyCombination(Qt::CTRL, Qt::Key_Q), box.get());
        QObject::connect(quit, &QShortcut::activated, parent->window(), &QWidget::close, Qt::QueuedConnection);
    }

    // Until the box shows, the window takes no input: the work may be reading what the user would edit.
    // Once it shows, it is modal and takes the input itself.
    QEventLoop loop;
    std::atomic<bool> finished{false};

    bool shown = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished.load()) {
            loop.quit();
        } else if (shown) {
            // Cancel hides the box, yet the work goes on until it sees it (or is past its point of no
            // return): until it ends the window stays behind the box.
            if (!box->isVisible())
                box->show();
            box->setValue(barValue(progress.done(), total));
            if (!progress.cancellable())
                box->setCancelButton(nullptr);
        }
    });
    QTimer::singleShot(showAfterMs, &loop, &QEventLoop::quit);
    std::exception_ptr failure;
    {
        WorkerThread worker([&] { work(progress); },
            [&]() noexcept {
                finished.store(true);
                try {
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                } catch (...) {
                    // no memory for the event: the timer sees `finished`
                }
            });
        tick.start(UpdateEveryMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!finished.load()) {
            box->show();
            shown = true;
            loop.exec();
        }
        try {
            worker.join();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    box.reset();
    focus.giveBack();
    if (failure)
        std::rethrow_exception(failure);
    return !progress.cancelled();
}
