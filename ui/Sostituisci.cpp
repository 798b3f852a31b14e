#include "Sostituisci.h"

#include "Named.h"
#include "PictureButton.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

namespace {

// A field shows a pasted line break as a space; it becomes one, so that a replacement never splits or
// joins the output's lines. Each CR and LF is one character, so the cursor stays where it was.
void keepOnOneLine(QLineEdit* field)
{
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
            return;
        const int cursor = field->cursorPosition();
        QString oneLine = text;
        oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        field->setText(oneLine);
        field->setCursorPosition(cursor);
    });
}

} // namespace

TSostituisciFrm::TSostituisciFrm(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("SostituisciFrm"));
    setWindowTitle(QStringLiteral("Sostituisci"));

    Label1 = named(new QLabel(QStringLiteral("Trova:"), this), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Sostituisci con:"), this), "Label2");
    txCerca = named(new QLineEdit(this), "txCerca");
    txCambia = named(new QLineEdit(this), "txCambia");
    btOk = named(
        new PictureButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this),
        "btOk");
    btAnnulla = named(new PictureButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                          QStringLiteral("Annulla"), this),
        "btAnnulla");
    keepOnOneLine(txCerca);
    keepOnOneLine(txCambia);
    txCerca->setMinimumWidth(231);
    txCambia->setMinimumWidth(231);
    for (QPushButton* button : {btOk, btAnnulla})
        button->setMinimumSize(75, 25);
    Label1->setBuddy(txCerca);
    Label2->setBuddy(txCambia);
    btOk->setDefault(true);
    btAnnulla->setAutoDefault(true); // Enter presses it when it has the focus
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    // Labels on the left, fields beside them, the buttons under the fields.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(15);
    buttons->addWidget(btOk);
    buttons->addWidget(btAnnulla);
    buttons->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 4, 12);
    grid->setVerticalSpacing(4);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txCerca, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txCambia, 1, 1);
    grid->setRowMinimumHeight(2, 15);
    grid->addLayout(buttons, 3, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize); // a small fixed frame, not resizable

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
    if (m_focusAtClose)
        m_focusAtClose->setFocus();
}

void TSostituisciFrm::done(int result)
{
    m_focusAtClose = focusWidget();
    QDialog::done(result);
}
