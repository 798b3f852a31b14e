#include "BatchLayout.h"

#include "Named.h"
#include "PictureButton.h"

#include <QBoxLayout>
#include <QPushButton>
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
