/*
 * Searches the output area for a text typed by the user, and selects the match. The buttons and
 * Enter in the field all lead to find(), which hands the text to search() as UTF-8 and turns its
 * answer into the label's message. search() lets events run during a long pass, so a second search
 * can start inside the first; a running number tells the older one that it has been overtaken. The
 * area must outlive the bar, which keeps a plain pointer to it.
 */
#include "FindBar.h"

#include "Named.h"
#include "OutputArea.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

// 4,194,304 bytes, the least a piece covers before it is rounded to a whole line or cut at its
// stretch's end.
constexpr long PieceBytes = 4L << 20;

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
    // textEdited comes from the user's typing and not from setText(), so open() has to clear the
    // label itself.
    connect(txFind, &QLineEdit::textEdited, lbFindResult, &QLabel::clear);
    txFind->installEventFilter(this);
    hide();
}

void FindBar::open()
{
    const QString selected = m_area->selectedText();
    // Without a usable selection the field keeps its earlier text, ready to be searched for again.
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
    lbFindResult->clear();
    if (text.isEmpty())
        return false;
    const qint64 found = search(text.toUtf8(), forward);
    // The newer search ran to its end inside this one's event processing, so the label already
    // holds its result and must stay as it is.
    if (found == Cancelled)
        return false;
    lbFindResult->setText(found < 0 ? NotFound : QString());
    return found >= 0;
}

// The component's own search, as findFirst() does it, but over a piece of some megabytes at a time, whole
// lines each (a match never spans lines), going round the end; between pieces the window's events run, so
// that a search through millions of lines neither freezes it nor stops it painting.
qint64 FindBar::search(const QByteArray& text, bool forward)
{
    using Sci = QsciScintillaBase;
    const int flags = (ckMatchCase->isChecked() ? Sci::SCFIND_MATCHCASE : 0)
        | (ckWholeWord->isChecked() ? Sci::SCFIND_WHOLEWORD : 0)
        | (ckRegex->isChecked() ? Sci::SCFIND_REGEXP | Sci::SCFIND_CXX11REGEX : 0);
    const long length = m_area->send(Sci::SCI_GETLENGTH);
    // Starting beyond the selection in the direction of travel keeps a repeated search from
    // finding the selected match again at once. With 100 bytes and 40 to 45 selected, forward
    // covers 45 to 100, then 0 to 45; back covers 40 to 0, then 100 to 40.
    const long from = m_area->send(forward ? Sci::SCI_GETSELECTIONEND : Sci::SCI_GETSELECTIONSTART);
    const auto lineStart = [this](long position) {
        return m_area->send(Sci::SCI_POSITIONFROMLINE, m_area->send(Sci::SCI_LINEFROMPOSITION, position));
    };
    const auto lineEnd = [this](long position) {
        return m_area->send(Sci::SCI_GETLINEENDPOSITION, m_area->send(Sci::SCI_LINEFROMPOSITION, position));
    };
    // The stretches to go through, in order: from the selection to the end of the text, then round.
    const std::pair<long, long> stretches[]
        = {forward ? std::pair{from, length} : std::pair{from, 0L}, forward ? std::pair{0L, from} : std::pair{length, from}};

    // A search started from the events reads true here and puts true back, so the area stays
    // locked until the outermost search restores the first value.
    const bool readOnly = m_area->isReadOnly();
    m_area->setReadOnly(true); // nothing changes the text while the events run
    // A search under way (this one started from the events it lets run) gives way to this one.
    const quint64 number = ++m_searchNumber;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    qint64 found = -1;
    long foundEnd = -1;
    for (const auto& [begin, end] : stretches) {
        long at = begin;
        while (found < 0 && (forward ? at < end : at > end)) {
            // With at = 0, a far end and a line from 4,194,290 to 4,194,350, the piece ends at
            // 4,194,350 and not within the line at 4,194,304.
            long pieceEnd = forward ? std::min(end, lineEnd(std::min(at + PieceBytes, end)))
                                    : std::max(end, lineStart(std::max(at - PieceBytes, end)));
            m_area->send(Sci::SCI_SETSEARCHFLAGS, flags);
            // Going back, the range's start is greater than its end, which makes the component
            // search backwards.
            m_area->send(Sci::SCI_SETTARGETRANGE, at, pieceEnd);
            const long match = m_area->SendScintilla(Sci::SCI_SEARCHINTARGET, text.size(), text.constData());
            if (match >= 0) {
                found = match;
                // A regular expression can match more or less than its own length, so the end is
                // taken from the target, which the component has moved to the match.
                foundEnd = m_area->send(Sci::SCI_GETTARGETEND);
            }
            at = pieceEnd;
            // A search that is done within 40 ms runs no events, and none run between finding a
            // match and selecting it.
            if (found < 0 && sinceEvents.elapsed() > 40) {
                QCoreApplication::processEvents();
                sinceEvents.restart();
                if (m_searchNumber != number)
                    break;
            }
        }
        // The break above leaves only the inner loop; this one keeps an overtaken search from
        // going on to the second stretch.
        if (found >= 0 || m_searchNumber != number)
            break;
    }
    // Comes before the check for an overtaken search, so that each way out gives the area its
    // earlier state back.
    m_area->setReadOnly(readOnly);
    if (m_searchNumber != number)
        return Cancelled;
    if (found >= 0) {
        // The caret lands at the match's end, and the next search reads its starting point from
        // this selection.
        m_area->send(Sci::SCI_SETSEL, found, foundEnd);
        m_area->send(Sci::SCI_SCROLLCARET);
    }
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txFind && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            // Shift turns the search back. Returning true keeps the key from the field and from
            // the widgets around it.
            find(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Receives keys that the focused control in the bar left unhandled; those other than a plain Esc
// go on to the base class.
void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}
