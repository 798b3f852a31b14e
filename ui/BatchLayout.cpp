#include "BatchLayout.h"

#include "Named.h"
#include "PictureButton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSplitter>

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

QHBoxLayout* rowAt(const QList<std::pair<int, QWidget*>>& placed, RowEnd end)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    int x = 2;
    for (const auto& [left, widget] : placed) {
        // The gap keeps its design width while there is room and shrinks to MinimumGap when there is not.
        const int gap = left - x;
        if (gap > 0) {
            const int fixed = std::min(gap, MinimumGap);
            row->addSpacing(fixed);
            if (gap > fixed)
                row->addItem(new QSpacerItem(gap - fixed, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
        }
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

void fitOnScreen(QWidget* window)
{
    // The window's minimum, as it is once the areas have let theirs go: without this, the layouts keep the
    // sizes they had until the window is shown.
    for (QWidget* widget : window->findChildren<QWidget*>())
        widget->updateGeometry();
    if (window->layout())
        window->layout()->activate();
    if (const QScreen* screen = window->screen())
        window->setGeometry(fittedGeometry(window->size(),
            window->minimumSizeHint().expandedTo(window->minimumSize()), screen->availableGeometry()));
}
