#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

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

} // namespace

void setProgressDelay(int milliseconds)
{
    showAfterMs = milliseconds;
}

int progressDelay()
{
    return showAfterMs;
}

namespace {

// The box both kinds of work show: named "progress", modal to the window, shown by the caller once the
// work has taken half a second rather than by the box's own guess.
QProgressDialog* newProgressBox(QWidget* parent, const QString& label, const QString& cancelText)
{
    auto* box = new QProgressDialog(label, cancelText, 0, BarSteps, parent);
    box->setObjectName(QStringLiteral("progress"));
    box->setWindowModality(Qt::WindowModal);
    box->setMinimumDuration(std::numeric_limits<int>::max());
    return box;
}

} // namespace

ProgressSteps::ProgressSteps(QWidget* parent, const QString& label, qint64 total)
    : m_box(newProgressBox(parent, label, QString())), m_total(total)
{
    m_box->setCancelButton(nullptr);
    m_clock.start();
}

ProgressSteps::~ProgressSteps()
{
    delete m_box;
}

void ProgressSteps::step(qint64 done)
{
    if (!m_box->isVisible() && m_clock.elapsed() >= showAfterMs)
        m_box->show();
    if (m_box->isVisible())
        m_box->setValue(barValue(std::size_t(done), m_total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool runWithProgress(
    QWidget* parent, const QString& label, qint64 total, const std::function<void(Progress&)>& work)
{
    Progress progress;
    const std::unique_ptr<QProgressDialog> owned(newProgressBox(parent, label, QStringLiteral("Cancel")));
    QProgressDialog& box = *owned;
    box.setAutoReset(false);
    box.setAutoClose(false);
    if (total <= 0)
        box.setRange(0, 0); // no figure to count up to: the bar only shows that work goes on
    box.setValue(0);
    // Cancel, Esc and the close box all stop the work.
    QObject::connect(&box, &QProgressDialog::canceled, &box, [&progress] { progress.cancel(); });
    QObject::connect(&box, &QDialog::rejected, &box, [&progress] { progress.cancel(); });

    // Until the box shows, the window takes no input: the work may be reading what the user would edit.
    // Once it shows, it is modal and takes the input itself.
    QEventLoop loop;
    bool finished = false;
    QThread* worker = QThread::create([&] { work(progress); });
    QObject::connect(worker, &QThread::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(showAfterMs, &loop, &QEventLoop::quit);
    QTimer update;
    QObject::connect(
        &update, &QTimer::timeout, &box, [&] { box.setValue(barValue(progress.done(), total)); });
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        box.show();
        update.start(UpdateEveryMs);
        loop.exec();
    }
    worker->wait();
    delete worker;
    return !progress.cancelled();
}
