#include "OutputArea.h"
#include "OutputAccessible.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QScopedValueRollback>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace {

// The keys of a plain text box: moving and selecting, deleting, clipboard, undo and redo, Enter.
// Everything else the component binds (cut, duplicate or transpose a line, change case, zoom, overtype,
// rectangular selections) is unbound.
bool isPlainTextBoxCommand(QsciCommand::Command command)
{
    using C = QsciCommand;
    static const QsciCommand::Command kept[] = {C::LineDown, C::LineDownExtend, C::LineUp, C::LineUpExtend,
        C::CharLeft, C::CharLeftExtend, C::CharRight, C::CharRightExtend, C::WordLeft, C::WordLeftExtend,
        C::WordRight, C::WordRightExtend, C::Home, C::HomeExtend, C::VCHome, C::VCHomeExtend, C::LineEnd,
        C::LineEndExtend, C::HomeDisplay, C::HomeDisplayExtend, C::LineEndDisplay, C::LineEndDisplayExtend,
        C::DocumentStart, C::DocumentStartExtend, C::DocumentEnd, C::DocumentEndExtend, C::PageUp,
        C::PageUpExtend, C::PageDown, C::PageDownExtend, C::Delete, C::DeleteBack, C::DeleteWordLeft,
        C::DeleteWordRight, C::SelectAll, C::SelectionCut, C::SelectionCopy, C::Paste, C::Newline, C::Cancel,
        C::Undo, C::Redo, C::LineScrollDown, C::LineScrollUp};
    return std::find(std::begin(kept), std::end(kept), command) != std::end(kept);
}

} // namespace

OutputArea::OutputArea(QWidget* parent) : QsciScintilla(parent)
{
    useLeanDocument();
    setUtf8(true);
    setFont(parent ? parent->font() : font());
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setFolding(NoFoldStyle);
    setCaretLineVisible(false);
    setWrapMode(WrapNone);
    setEolMode(EolWindows);
    setEolVisibility(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll width follows the longest line seen, never by measuring all of them.
    send(SCI_SETSCROLLWIDTH, 1);
    send(SCI_SETSCROLLWIDTHTRACKING, 1);
    keepPlainKeys();

    // Only the notices the program uses: measuring every change for the component's own signals would
    // make a replace over many lines quadratic.
    send(SCI_SETMODEVENTMASK, SC_MOD_BEFOREDELETE);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &OutputArea::onModified);
    OutputAccessible::install();
}

void OutputArea::useLeanDocument()
{
    // No style bytes: the text is drawn in one style, and the document needs no second byte per byte.
    const long document = send(SCI_CREATEDOCUMENT, 0, SC_DOCUMENTOPTION_STYLES_NONE);
    SendScintilla(SCI_SETDOCPOINTER, 0, reinterpret_cast<void*>(document));
    SendScintilla(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<void*>(document));
}

void OutputArea::keepPlainKeys()
{
    for (QsciCommand* command : standardCommands()->commands()) {
        if (!isPlainTextBoxCommand(command->command())) {
            command->setKey(0);
            command->setAlternateKey(0);
        }
    }
    // Undo is Ctrl+Z alone; redo both Ctrl+Y and Ctrl+Shift+Z.
    for (QsciCommand* command : standardCommands()->commands()) {
        if (command->command() == QsciCommand::Undo)
            command->setAlternateKey(0);
        if (command->command() == QsciCommand::Redo)
            command->setAlternateKey(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z).toCombined());
    }
}

QByteArrayView OutputArea::bytes() const
{
    const qsizetype size = byteCount();
    if (size == 0)
        return {};
    return QByteArrayView(static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER)), size);
}

qsizetype OutputArea::byteCount() const
{
    return send(SCI_GETLENGTH);
}

void OutputArea::setBytes(QByteArrayView text, const std::function<void(qsizetype)>& betweenPieces)
{
    const QScopedValueRollback programmatic(m_programmaticEdit, true);
    // Nothing to bring back: skip the undo record, which would copy the whole text once more.
    const bool nothingToUndo = isEmpty() && !send(SCI_CANUNDO);
    if (nothingToUndo) {
        send(SCI_SETUNDOCOLLECTION, 0);
        // Room to type in at once: with none, the first letter typed would copy the whole text.
        const qsizetype room = text.size() / 8 + 4096;
        send(SCI_ALLOCATE, static_cast<unsigned long>(text.size() + room));
    } else {
        makeRoomInUndoHistory(byteCount() + text.size());
        send(SCI_BEGINUNDOACTION);
        replaceBytes(0, byteCount(), {});
    }
    // In pieces, so that the caller can keep the window painted while a large text goes in.
    constexpr qsizetype PieceBytes = qsizetype{16} << 20;
    for (qsizetype done = 0; done < text.size();) {
        const qsizetype piece = std::min(PieceBytes, text.size() - done);
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(piece), text.data() + done);
        done += piece;
        if (betweenPieces && done < text.size())
            betweenPieces(done);
    }
    if (nothingToUndo) {
        send(SCI_SETUNDOCOLLECTION, 1);
        send(SCI_EMPTYUNDOBUFFER);
        m_undoHistoryBytes = 0;
    } else {
        send(SCI_ENDUNDOACTION);
    }
    send(SCI_GOTOPOS, 0);
}

void OutputArea::replaceBytes(qsizetype from, qsizetype count, QByteArrayView text)
{
    const QScopedValueRollback programmatic(m_programmaticEdit, true);
    send(SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    send(SCI_SETTARGETEND, static_cast<unsigned long>(from + count));
    // The component takes no null pointer, not even for no text.
    SendScintilla(
        SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.isNull() ? "" : text.data());
}

qsizetype OutputArea::longestLineOf(QByteArrayView text)
{
    qsizetype longest = 0;
    const char* const end = text.data() + text.size();
    for (const char* line = text.data(); line < end;) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
        const char* lineEnd = lf ? lf : end;
        // A lone CR also ends a line; CR is rare, so look for it only in long stretches.
        if (lineEnd - line > longest) {
            for (const char* cr;
                 (cr = static_cast<const char*>(std::memchr(line, '\r', std::size_t(lineEnd - line))));
                 line = cr + 1)
                longest = std::max(longest, qsizetype(cr - line));
            longest = std::max(longest, qsizetype(lineEnd - line));
        }
        line = lineEnd + 1;
    }
    return longest;
}

void OutputArea::setLineBreak(QByteArrayView lineBreak)
{
    setEolMode(lineBreak == "\n" ? EolUnix : EolWindows);
}

OutputArea::UndoStep::UndoStep(OutputArea& area) : m_area(area)
{
    m_area.send(SCI_BEGINUNDOACTION);
}

OutputArea::UndoStep::~UndoStep()
{
    m_area.send(SCI_ENDUNDOACTION);
}

void OutputArea::makeRoomInUndoHistory(qsizetype bytes)
{
    if (!send(SCI_CANUNDO) && !send(SCI_CANREDO))
        m_undoHistoryBytes = 0;
    if (m_undoHistoryBytes + bytes > UndoHistoryLimit) {
        send(SCI_EMPTYUNDOBUFFER);
        m_undoHistoryBytes = 0;
    }
    m_undoHistoryBytes += bytes;
}

bool OutputArea::focusNextPrevChild(bool next)
{
    // Tab moves the focus on, as in the other text areas; the component would type a tab.
    return QWidget::focusNextPrevChild(next);
}

void OutputArea::wheelEvent(QWheelEvent* event)
{
    // Ctrl+wheel would zoom; a plain text box scrolls.
    if (event->modifiers() & Qt::ControlModifier) {
        QWheelEvent plain(event->position(), event->globalPosition(), event->pixelDelta(),
            event->angleDelta(), event->buttons(), event->modifiers() & ~Qt::ControlModifier, event->phase(),
            event->inverted());
        QsciScintilla::wheelEvent(&plain);
        return;
    }
    QsciScintilla::wheelEvent(event);
}

void OutputArea::onModified(int position, int type, const char*, int length, int, int, int, int, int, int)
{
    if (m_programmaticEdit || !(type & SC_MOD_BEFOREDELETE))
        return;
    if (position == 0 && length == byteCount())
        emit aboutToEmpty();
    // Undoing or redoing Create, Load, Replace or a change of line breaks takes a large stretch out, or
    // works on a small text, which is cheap to look at again.
    constexpr int BulkBytes = 64 * 1024;
    if ((type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)) && (length >= BulkBytes || byteCount() <= BulkBytes))
        emit stepUndoneOrRedone();
}
