#pragma once

// How the window's pages place their controls: at their design places and sizes, with the areas that
// are given a stretch growing with the window.

#include <QList>
#include <QSize>
#include <QStyle>

#include <utility>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

QPushButton* pictureButton(
    QStyle::StandardPixmap picture, const QString& text, const char* name, QSize size, QWidget* parent);

QVBoxLayout* pageLayout(QWidget* page, int top);

enum class RowEnd { Stretch, None };

// A row of controls, each at its design left edge while the row has room; when it has not, the gaps
// between them shrink. A control that may grow (up to its maximum width) gets the room of a row that
// ends without a stretch.
QHBoxLayout* rowAt(const QList<std::pair<int, QWidget*>>& placed, RowEnd end = RowEnd::Stretch);

// An area or list that starts at its design size and grows with the window.
void growFrom(QWidget* widget, QSize designSize);

// Once the window has taken its starting size from the design sizes: lets the grown areas shrink below
// them, so that the window fits small and scaled screens while the controls keep their sizes.
void letGrownAreasGiveWay(QWidget* window);
