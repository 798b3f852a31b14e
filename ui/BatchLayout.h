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

// A row of fixed-size controls, each at its design left edge.
QHBoxLayout* rowAt(const QList<std::pair<int, QWidget*>>& placed);

void growFrom(QWidget* widget, QSize designSize);
