#include "BatchLayout.h"

#include "Named.h"
#include "PictureButton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QSpacerItem>
#include <QSplitter>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int MinimumGap = 6;
constexpr QSize SmallestArea(120, 48);
constexpr const char* DesignSizeProperty = "designSize";

} // namespace

QPushButton* pictureButton(
    QStyle::StandardPixmap picture, const QString& text, const char* name, QSize size, QWidget* parent)
{
    auto* button = named(new PictureButton(parent->style()->standardIcon(picture), text, parent), name);
    button->setFixedSize(size);
    button->setAutoDefault(true); // Enter presses it when it has the focus, as Space does
    return button;
}

QVBoxLayout* pageLayout(QWidget* page, int top)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, top, 2, 2);
    layout->setSpacing(0);
    return layout;
}

void addGap(QHBoxLayout* row, int width)
{
    const int fixed = std::min(width, MinimumGap);
    row->addSpacing(fixed);
    if (width > fixed)
        row->addItem(new QSpacerItem(width - fixed, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
}

QHBoxLayout* rowAt(const QList<std::pair<int, QWidget*>>& placed, RowEnd end)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    int x = 2;
    for (const auto& [left, widget] : placed) {
        // The gap keeps its design width while there is room and shrinks to MinimumGap when there is not.
        if (left > x)
            addGap(row, left - x);
        row->addWidget(widget);
        x = left
            + std::max(widget->minimumWidth(),
                widget->maximumWidth() < QWIDGETSIZE_MAX ? widget->maximumWidth() : 0);
    }
    if (end == RowEnd::Stretch)
        row->addStretch(1);
    return row;
}

void labelFor(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    QString name = label->text().remove(QLatin1Char('&')).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name);
}

void growFrom(QWidget* widget, QSize designSize)
{
    widget->setMinimumSize(designSize);
    widget->setProperty(DesignSizeProperty, designSize);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void letGrownAreasGiveWay(QWidget* window)
{
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->property(DesignSizeProperty).isValid())
            widget->setMinimumSize(SmallestArea);
    // A splitter that is not shown does not pass on that its children may now be smaller.
    for (QSplitter* splitter : window->findChildren<QSplitter*>())
        splitter->updateGeometry();
}

QRect fittedGeometry(QSize wanted, QSize minimum, const QRect& available)
{
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    const auto start = [](int from, int room, int length) { return from + std::max(0, (room - length) / 2); };
    return {start(available.left(), available.width(), size.width()),
        start(available.top(), available.height(), size.height()), size.width(), size.height()};
}

QMargins frameOf(QWidget* window)
{
    // The platform window, made now, tells its frame where the platform knows it before the window is shown
    // (the offscreen one does). Under X11 the window manager adds it only once the window is shown: a title
    // bar and thin borders are counted then.
    window->winId();
    const QMargins known = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!known.isNull())
        return known;
    const int border = 4;
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    return {border, titleBar + border, border, border};
}

void fitOnScreen(QWidget* window)
{
    // The window's minimum, as it is once the areas have let theirs go: without this, the layouts keep the
    // sizes they had until the window is shown.
    for (QWidget* widget : window->findChildren<QWidget*>())
        widget->updateGeometry();
    if (window->layout())
        window->layout()->activate();
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The frame, title bar included, goes inside the free area, not just the window.
    const QMargins frame = frameOf(window);
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect available = screen->availableGeometry();
    const QSize wanted = window->size() + frameSize;
    const QRect outer = fittedGeometry(
        wanted, window->minimumSizeHint().expandedTo(window->minimumSize()) + frameSize, available);
    window->setGeometry(outer.marginsRemoved(frame));
    // A screen too small for the window at its full size gets it maximised: the window manager then fits
    // the frame itself.
    if (wanted.width() > available.width() || wanted.height() > available.height())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

namespace {

// Once the window manager has put its frame around the window, moves the window so that the frame lies in
// the screen's free area: the frame fitOnScreen() counted was a guess where the platform knew none. The
// frame's size arrives as a property of the window some time after it is shown, with no event to tell:
// it is looked for a few times a second, for two seconds at most.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
        m_look.setInterval(50);
        connect(&m_look, &QTimer::timeout, this, &FrameKeeper::keepInside);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show && !m_look.isActive()) {
            m_shown.start();
            m_look.start();
        }
        return false;
    }

private:
    void keepInside()
    {
        const QRect frame = m_window->frameGeometry();
        const bool framed = frame != m_window->geometry();
        if (!framed && m_shown.elapsed() < 2000)
            return;
        m_look.stop();
        const QScreen* screen = m_window->screen();
        if (framed && screen && !m_window->isMaximized() && !m_window->isFullScreen()) {
            const QRect available = screen->availableGeometry();
            if (frame.width() > available.width() || frame.height() > available.height()) {
                m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
            } else if (!available.contains(frame)) {
                QPoint to = frame.topLeft();
                to.setX(std::clamp(to.x(), available.left(), available.right() + 1 - frame.width()));
                to.setY(std::clamp(to.y(), available.top(), available.bottom() + 1 - frame.height()));
                m_window->move(to); // move() places the frame
            }
        }
        m_window->removeEventFilter(this);
        deleteLater(); // the frame is in: from now on where the window goes is the user's to say
    }

    QWidget* m_window;
    QTimer m_look;
    QElapsedTimer m_shown;
};

} // namespace

void keepFrameOnScreen(QWidget* window)
{
    new FrameKeeper(window);
}
