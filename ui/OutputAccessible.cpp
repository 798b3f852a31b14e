#include "OutputAccessible.h"

#include "OutputArea.h"

#include <algorithm>

namespace {

using Sci = QsciScintillaBase;
constexpr long Utf16 = Sci::SC_LINECHARACTERINDEX_UTF16;

// A few lines as a text of their own, so that Qt's own rules for characters, words and sentences
// (QAccessibleTextInterface's boundary functions) apply to them. Those rules ask nothing but the text.
class TextPiece : public QAccessibleTextInterface {
public:
    explicit TextPiece(QString text) : m_text(std::move(text)) { }

    QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString m_text;
};

} // namespace

OutputAccessible::OutputAccessible(OutputArea* area) : QAccessibleWidget(area, QAccessible::EditableText)
{
    m_updates = QObject::connect(
        area, &QsciScintillaBase::SCN_UPDATEUI, area, [this](int updated) { tellWhatMoved(updated); });
}

// The line index, once made, stays with the document: this interface lives as long as its area, and the
// area's last moments are too late to send it anything.
OutputAccessible::~OutputAccessible()
{
    QObject::disconnect(m_updates);
}

void OutputAccessible::install()
{
    QAccessible::installFactory(create);
}

QAccessibleInterface* OutputAccessible::create(const QString& className, QObject* object)
{
    if (className != QLatin1StringView(OutputArea::staticMetaObject.className()))
        return nullptr;
    auto* area = qobject_cast<OutputArea*>(object);
    return area ? new OutputAccessible(area) : nullptr;
}

void* OutputAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State OutputAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    if (send(Sci::SCI_GETREADONLY))
        state.readOnly = true;
    else
        state.editable = true;
    return state;
}

OutputArea* OutputAccessible::area() const
{
    return static_cast<OutputArea*>(widget());
}

long OutputAccessible::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return area()->send(message, wParam, lParam);
}

// Made at the first question rather than with the interface: Qt builds the interface whenever the area is
// shown, screen reader or not, and the index costs a pass over the whole text (half a second and 8 MiB for
// two million lines) and is kept up to date on every edit after it (setting such a text then takes twice
// as long).
void OutputAccessible::useIndex() const
{
    if (m_indexed)
        return;
    send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Utf16);
    m_indexed = true;
}

long OutputAccessible::lineCount() const
{
    return send(Sci::SCI_GETLINECOUNT);
}

// `number` must be a line of the text: the component's index asserts on anything else.
OutputAccessible::Line OutputAccessible::line(long number) const
{
    useIndex();
    return {send(Sci::SCI_POSITIONFROMLINE, number), send(Sci::SCI_POSITIONFROMLINE, number + 1),
        int(send(Sci::SCI_INDEXPOSITIONFROMLINE, number, Utf16)),
        int(send(Sci::SCI_INDEXPOSITIONFROMLINE, number + 1, Utf16))};
}

long OutputAccessible::lineNumberAt(int offset) const
{
    useIndex();
    return send(Sci::SCI_LINEFROMINDEXPOSITION, offset, Utf16);
}

int OutputAccessible::offsetOf(long position) const
{
    const Line at = line(send(Sci::SCI_LINEFROMPOSITION, position));
    const bool oneUnitPerByte = at.end - at.start == at.endOffset - at.offset;
    if (oneUnitPerByte)
        return at.offset + int(position - at.start);
    return at.offset + int(send(Sci::SCI_COUNTCODEUNITS, at.start, position));
}

// `offset` must lie in the text. The component's SCI_POSITIONRELATIVECODEUNITS would take one call, but an
// offset between the two halves of a pair makes it walk on to the end of the text and answer 0; so the
// line is walked in whole characters, never more than the units left can hold.
long OutputAccessible::positionOf(int offset) const
{
    const Line at = line(lineNumberAt(offset));
    if (at.end - at.start == at.endOffset - at.offset)
        return at.start + (offset - at.offset);
    long position = at.start;
    int left = offset - at.offset;
    while (left > 1) {
        const long next = send(Sci::SCI_POSITIONRELATIVE, position, left / 2);
        left -= int(send(Sci::SCI_COUNTCODEUNITS, position, next));
        position = next;
    }
    // One unit left: a character of its own (a CR before LF too: SCI_POSITIONAFTER would take both), or
    // the second half of a pair, which then counts whole.
    if (left == 1)
        position = send(Sci::SCI_POSITIONRELATIVE, position, 1);
    return position;
}

// The offset a question means (-1 is the end of the text), or -1 when it lies outside the text.
int OutputAccessible::validOffset(int offset) const
{
    const int count = characterCount();
    if (offset == -1)
        return count;
    return offset >= 0 && offset <= count ? offset : -1;
}

QString OutputAccessible::bytesAsText(long from, long to) const
{
    if (to <= from)
        return {};
    QByteArray bytes(to - from + 1, Qt::Uninitialized); // the component ends it with a NUL
    area()->SendScintilla(Sci::SCI_GETTEXTRANGE, from, to, bytes.data());
    return QString::fromUtf8(bytes.constData(), to - from);
}

int OutputAccessible::characterCount() const
{
    useIndex();
    return int(send(Sci::SCI_INDEXPOSITIONFROMLINE, lineCount(), Utf16));
}

QString OutputAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    const auto inText = [count](int offset) { return offset == -1 ? count : std::clamp(offset, 0, count); };
    const int start = inText(startOffset);
    const int end = inText(endOffset);
    if (end <= start)
        return {};
    return bytesAsText(positionOf(start), positionOf(end));
}

QString OutputAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return itemNear(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString OutputAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return itemNear(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString OutputAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    return itemNear(Side::At, offset, boundaryType, startOffset, endOffset);
}

QString OutputAccessible::itemNear(
    Side side, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    offset = validOffset(offset);
    if (offset < 0)
        return {};
    switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: return lineNear(side, offset, startOffset, endOffset);
    case QAccessible::NoBoundary:
        if (side != Side::At)
            return {};
        *startOffset = 0;
        *endOffset = characterCount();
        return text(0, *endOffset);
    default: return itemInLines(side, offset, boundaryType, startOffset, endOffset);
    }
}

// Lines as the area shows them (after CR LF, LF or a lone CR), each with its line break.
QString OutputAccessible::lineNear(Side side, int offset, int* startOffset, int* endOffset) const
{
    const long number = lineNumberAt(offset) + (side == Side::After) - (side == Side::Before);
    if (number < 0 || number >= lineCount())
        return {};
    const Line found = line(number);
    *startOffset = found.offset;
    *endOffset = found.endOffset;
    return bytesAsText(found.start, found.end);
}

// Characters, words and sentences by Qt's rules, looked for in the offset's line and the lines either
// side of it: enough for the item before or after one at the edge of a line.
QString OutputAccessible::itemInLines(
    Side side, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    const long number = lineNumberAt(offset);
    const Line first = line(std::max(number - 1, 0L));
    const Line last = line(std::min(number + 1, lineCount() - 1));
    const TextPiece piece(bytesAsText(first.start, last.end));
    const int inPiece = offset - first.offset;
    QString item;
    switch (side) {
    case Side::Before: item = piece.textBeforeOffset(inPiece, boundaryType, startOffset, endOffset); break;
    case Side::At: item = piece.textAtOffset(inPiece, boundaryType, startOffset, endOffset); break;
    case Side::After: item = piece.textAfterOffset(inPiece, boundaryType, startOffset, endOffset); break;
    }
    if (*startOffset >= 0) {
        *startOffset += first.offset;
        *endOffset += first.offset;
    }
    return item;
}

std::pair<int, int> OutputAccessible::selectedRange() const
{
    if (send(Sci::SCI_GETSELECTIONEMPTY))
        return {-1, -1};
    return {offsetOf(send(Sci::SCI_GETSELECTIONSTART)), offsetOf(send(Sci::SCI_GETSELECTIONEND))};
}

void OutputAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const auto [start, end] = selectedRange();
    const bool selected = selectionIndex == 0 && start >= 0;
    *startOffset = selected ? start : 0;
    *endOffset = selected ? end : 0;
}

int OutputAccessible::selectionCount() const
{
    return send(Sci::SCI_GETSELECTIONEMPTY) ? 0 : 1;
}

void OutputAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void OutputAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        send(Sci::SCI_SETEMPTYSELECTION, send(Sci::SCI_GETCURRENTPOS));
}

void OutputAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    const int start = validOffset(startOffset);
    const int end = validOffset(endOffset);
    if (selectionIndex != 0 || start < 0 || end < 0)
        return;
    send(Sci::SCI_SETSEL, positionOf(start), positionOf(end));
}

int OutputAccessible::cursorPosition() const
{
    return offsetOf(send(Sci::SCI_GETCURRENTPOS));
}

void OutputAccessible::setCursorPosition(int position)
{
    const int offset = validOffset(position);
    if (offset >= 0)
        send(Sci::SCI_GOTOPOS, positionOf(offset));
}

QRect OutputAccessible::characterRect(int offset) const
{
    offset = validOffset(offset);
    if (offset < 0)
        return {};
    const long position = positionOf(offset);
    const long number = send(Sci::SCI_LINEFROMPOSITION, position);
    const int x = int(send(Sci::SCI_POINTXFROMPOSITION, 0, position));
    const int y = int(send(Sci::SCI_POINTYFROMPOSITION, 0, position));
    const long next = send(Sci::SCI_POSITIONRELATIVE, position, 1);
    int width = 0;
    if (next > position && send(Sci::SCI_LINEFROMPOSITION, next) == number)
        width = int(send(Sci::SCI_POINTXFROMPOSITION, 0, next)) - x;
    if (width <= 0) // a line break, or the end of the text
        width = area()->fontMetrics().averageCharWidth();
    const int height = int(send(Sci::SCI_TEXTHEIGHT, number));
    return {area()->viewport()->mapToGlobal(QPoint(x, y)), QSize(width, height)};
}

int OutputAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    if (!area()->viewport()->rect().contains(local))
        return -1;
    const long position = send(Sci::SCI_POSITIONFROMPOINTCLOSE, local.x(), local.y());
    return position < 0 ? -1 : offsetOf(position);
}

void OutputAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const int start = validOffset(startIndex);
    const int end = validOffset(endIndex);
    if (start >= 0 && end >= 0)
        send(Sci::SCI_SCROLLRANGE, positionOf(end), positionOf(start));
}

// The whole text has one style: no attributes to tell.
QString OutputAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

// Assistive technology follows the caret and the selection through these events. While no client is
// active nothing listens, and not even the offsets are worked out (nor the line index made).
void OutputAccessible::tellWhatMoved(int updated)
{
    if (!QAccessible::isActive() || !(updated & (Sci::SC_UPDATE_CONTENT | Sci::SC_UPDATE_SELECTION)))
        return;
    const int caret = cursorPosition();
    if (caret != m_toldCaret) {
        m_toldCaret = caret;
        QAccessibleTextCursorEvent event(this, caret);
        QAccessible::updateAccessibility(&event);
    }
    const std::pair<int, int> selected = selectedRange();
    if (selected != m_toldSelection) {
        m_toldSelection = selected;
        QAccessibleTextSelectionEvent event(this, selected.first, selected.second);
        QAccessible::updateAccessibility(&event);
    }
}
