#include "BatchLayout.h"

#include "Named.h"
#include "PictureButton.h"

#include <QBoxLayout>
#include <QPushButton>

QPushButton* pictureButton(
    QStyle::StandardPixmap picture, const QString& text, const char* name, QSize size, QWidget* parent)
{
    auto* button = named(new PictureButton(parent->style()->standardIcon(picture), text, parent), name);
    button->setFixedSize(size);
    button->setAutoDefault(false);
    return button;
}

QVBoxLayout* pageLayout(QWidget* page, int top)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, top, 2, 2);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* rowAt(const QList<std::pair<int, QWidget*>>& placed)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    int x = 2;
    for (const auto& [left, widget] : placed) {
        row->addSpacing(left - x);
        row->addWidget(widget);
        x = left + widget->minimumWidth();
    }
    row->addStretch(1);
    return row;
}

void growFrom(QWidget* widget, QSize designSize)
{
    widget->setMinimumSize(designSize);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
