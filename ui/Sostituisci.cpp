#include "Sostituisci.h"

#include "PictureButton.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

namespace {

template <typename W>
W* placed(W* widget, const char* name, int left, int top, int width = -1, int height = -1)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (width < 0)
        widget->move(left, top);
    else
        widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TSostituisciFrm::TSostituisciFrm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("SostituisciFrm"));
    setWindowTitle(QStringLiteral("Sostituisci"));
    setFixedSize(325, 107);

    Label1 = placed(new QLabel(QStringLiteral("Trova:"), this), "Label1", 5, 10);
    Label2 = placed(new QLabel(QStringLiteral("Sostituisci con:"), this), "Label2", 5, 35);
    txCerca = placed(new QLineEdit(this), "txCerca", 90, 5, 231, 21);
    txCambia = placed(new QLineEdit(this), "txCambia", 90, 30, 231, 21);
    btOk = placed(new PictureButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this),
                  "btOk", 90, 70, 75, 25);
    btAnnulla = placed(new PictureButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                         QStringLiteral("Annulla"), this),
                       "btAnnulla", 180, 70, 75, 25);
    Label1->setBuddy(txCerca);
    Label2->setBuddy(txCambia);
    btOk->setDefault(true);
    btAnnulla->setAutoDefault(false);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(txCerca, txCambia);
    setTabOrder(txCambia, btOk);
    setTabOrder(btOk, btAnnulla);
    txCerca->setFocus();
}

void TSostituisciFrm::showEvent(QShowEvent* event)
{
    // The first time in the middle of the screen; afterwards where the user left it.
    if (!m_placed) {
        m_placed = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}
