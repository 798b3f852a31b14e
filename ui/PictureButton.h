#pragma once

#include <QPushButton>

// A push button whose picture sits 5 pixels from the left edge, with the caption centred in the space
// between the picture and the right edge.
class PictureButton : public QPushButton {
    Q_OBJECT

public:
    PictureButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
