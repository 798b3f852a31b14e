#include "FindBar.h"

#include "BusyCursor.h"
#include "Named.h"
#include "OutputArea.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

const QString NotFound = QStringLiteral("not found");

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

FindBar::FindBar(OutputArea* area, QWidget* parent) : QWidget(parent), m_area(area)
{
    setObjectName(QStringLiteral("findBar"));
    lbFind = named(new QLabel(QStringLiteral("F&ind:"), this), "lbFind");
    txFind = named(new QLineEdit(this), "txFind");
    txFind->setAccessibleName(QStringLiteral("Find"));
    txFind->setMinimumWidth(120);
    lbFind->setBuddy(txFind);
    btFindPrevious = named(new QPushButton(QStringLiteral("Pre&vious"), this), "btFindPrevious");
    btFindNext = named(new QPushButton(QStringLiteral("&Next"), this), "btFindNext");
    btFindPrevious->setToolTip(QStringLiteral("Find the text before the selection (Shift+Enter, Shift+F3)"));
    btFindNext->setToolTip(QStringLiteral("Find the text after the selection (Enter, F3)"));
    ckMatchCase = named(new QCheckBox(QStringLiteral("&Match case"), this), "ckMatchCase");
    ckWholeWord = named(new QCheckBox(QStringLiteral("&Whole word"), this), "ckWholeWord");
    ckRegex = named(new QCheckBox(QStringLiteral("Regular e&xpression"), this), "ckRegex");
    lbFindResult = named(new QLabel(this), "lbFindResult");
    btFindClose = named(new QToolButton(this), "btFindClose");
    btFindClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btFindClose->setAutoRaise(true);
    btFindClose->setAccessibleName(QStringLiteral("Close the find bar"));
    btFindClose->setToolTip(QStringLiteral("Close the find bar (Esc)"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    row->addWidget(lbFind);
    row->addWidget(txFind, 1);
    row->addWidget(btFindPrevious);
    row->addWidget(btFindNext);
    row->addSpacing(6);
    row->addWidget(ckMatchCase);
    row->addWidget(ckWholeWord);
    row->addWidget(ckRegex);
    row->addWidget(lbFindResult);
    row->addStretch(0);
    row->addWidget(btFindClose);

    connect(btFindNext, &QPushButton::clicked, this, [this] { find(true); });
    connect(btFindPrevious, &QPushButton::clicked, this, [this] { find(false); });
    connect(btFindClose, &QToolButton::clicked, this, &FindBar::close);
    connect(txFind, &QLineEdit::textEdited, lbFindResult, &QLabel::clear);
    txFind->installEventFilter(this);
    hide();
}

void FindBar::open()
{
    const QString selected = m_area->selectedText();
    if (!selected.isEmpty() && !selected.contains(u'\n') && !selected.contains(u'\r'))
        txFind->setText(selected);
    lbFindResult->clear();
    show();
    txFind->setFocus();
    txFind->selectAll();
}

void FindBar::close()
{
    hide();
    m_area->setFocus();
}

bool FindBar::find(bool forward)
{
    const QString text = txFind->text();
    bool found = false;
    if (!text.isEmpty()) {
        // From the end of the selection on, or from its start back.
        const long selectionStart = m_area->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long selectionEnd = m_area->send(QsciScintillaBase::SCI_GETSELECTIONEND);
        int line = 0;
        int index = 0;
        m_area->lineIndexFromPosition(int(forward ? selectionEnd : selectionStart), &line, &index);
        BusyCursor busy;
        found = m_area->findFirst(text, ckRegex->isChecked(), ckMatchCase->isChecked(), ckWholeWord->isChecked(),
            true, forward, line, index, true, false, ckRegex->isChecked());
    }
    lbFindResult->setText(found || text.isEmpty() ? QString() : NotFound);
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txFind && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            find(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}
