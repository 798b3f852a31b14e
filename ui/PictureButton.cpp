/*
 * Draws a push button in two passes: the style paints the frame without icon or text, then the
 * picture and the caption are painted over it at places worked out here.
 */
#include "PictureButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int PictureLeft = 5;
}

PictureButton::PictureButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QSize picture = iconSize();
    const QRect pictureRect(
        PictureLeft, (height() - picture.height()) / 2, picture.width(), picture.height());
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, pictureRect, Qt::AlignCenter, mode);

    QRect captionRect = rect();
    // QRect::right() is left + width - 1: a picture 16 wide at 5 ends at 20, so the caption's
    // space starts at 21.
    captionRect.setLeft(pictureRect.right() + 1);
    painter.drawItemText(captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
        QPalette::ButtonText);
}
