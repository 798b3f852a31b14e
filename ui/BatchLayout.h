#pragma once

// How the window's pages place their controls: at their design places and sizes, with the areas that
// are given a stretch growing with the window.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStyle>

#include <utility>

class QHBoxLayout;
class QLabel;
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

// A gap of `width` in a row while the row has room, which shrinks to a few pixels when it has not.
void addGap(QHBoxLayout* row, int width);

// Ties `label` to the control it captions: its access key, and the name screen readers give the control
// (the label's text without its colon).
void labelFor(QLabel* label, QWidget* control);

// An area or list that starts at its design size and grows with the window.
void growFrom(QWidget* widget, QSize designSize);

// Once the window has taken its starting size from the design sizes: lets the grown areas shrink below
// them, so that the window fits small and scaled screens while the controls keep their sizes.
void letGrownAreasGiveWay(QWidget* window);

// Where a window that would be `wanted` large, and can be no smaller than `minimum`, opens in the free area
// of a screen, `available`: at the wanted size when the area has room, else as large as the area allows;
// centred in the area. A window larger than the area even at its minimum starts at the area's top left
// corner, so that its title and its first controls are on the screen.
QRect fittedGeometry(QSize wanted, QSize minimum, const QRect& available);

// The frame the window manager puts around `window`, title bar included, as far as it is known before the
// window shows.
QMargins frameOf(QWidget* window);

// Places a window that is about to be shown for the first time on its screen, as above, with its frame
// inside the screen's free area; maximised when the screen has no room for its full size.
void fitOnScreen(QWidget* window);
// Once the window manager has framed the shown window, moves it so that the real frame lies in the
// screen's free area too (or maximises it where the frame cannot fit). Call before show().
void keepFrameOnScreen(QWidget* window);
