#include "OutputArea.h"
#include "BackgroundWork.h"
#include "OutputAccessible.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// A large text goes into the component in pieces of this size, with the caller told after each.
constexpr qsizetype PieceBytes = qsizetype{16} << 20;

// The room a new text gets to type or paste in: with none, the first letter typed would make the component
// copy the whole text to grow it. It is part of the text's memory from the start, so it stays small.
qsizetype roomToTypeIn(qsizetype bytes)
{
    return std::min(bytes / 8, qsizetype{4} << 20) + 4096;
}

bool isUndoKey(const QKeyEvent* event)
{
    return event->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Z);
}

bool isRedoKey(const QKeyEvent* event)
{
    return event->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Y)
        || event->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z);
}

// The keys of a plain text box: moving and selecting, deleting, clipboard, Enter. Everything else the
// component binds (cut, duplicate or transpose a line, change case, zoom, overtype, rectangular
// selections) is unbound. Undo and redo are the area's own (keyPressEvent), as they go over whole texts.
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
        C::LineScrollDown, C::LineScrollUp};
    return std::find(std::begin(kept), std::end(kept), command) != std::end(kept);
}

} // namespace

OutputArea::OutputArea(QWidget* parent) : QsciScintilla(parent)
{
    useLeanDocument();
    setUtf8(true);
    setFont(parent ? parent->font() : font());
    // Line numbers on the left, in a margin as wide as the largest number needs.
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    fitLineNumberMargin();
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
    // No annotations: shown, the component measures every line's annotation each time a document is put
    // in (10 ms for 2,000,000 lines).
    send(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_HIDDEN);
    keepPlainKeys();

    // Only the notices the program uses: measuring every change for the component's own signals would
    // make a replace over many lines quadratic.
    send(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &OutputArea::onModified);
    connect(this, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this, &OutputArea::tellTextChanged);
    connect(this, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this, &OutputArea::tellTextChanged);
    OutputAccessible::install();
}

OutputArea::~OutputArea()
{
    forget(m_earlier);
    forget(m_later);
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

// The editor component's interface for filling a document that no view shows, from any one thread at a
// time (SCI_CREATELOADER), declared as the component declares it: its Qt headers leave it out.
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0; // SC_STATUS_OK or a failure
    virtual void* ConvertToDocument() = 0;
};

OutputArea::NewText::NewText(NewText&& other) noexcept
    : m_loader(std::exchange(other.m_loader, nullptr)), m_size(other.m_size), m_failed(other.m_failed)
{
}

OutputArea::NewText& OutputArea::NewText::operator=(NewText&& other) noexcept
{
    if (this != &other) {
        if (m_loader)
            static_cast<ILoader*>(m_loader)->Release();
        m_loader = std::exchange(other.m_loader, nullptr);
        m_size = other.m_size;
        m_failed = other.m_failed;
    }
    return *this;
}

OutputArea::NewText::~NewText()
{
    if (m_loader)
        static_cast<ILoader*>(m_loader)->Release();
}

bool OutputArea::NewText::append(QByteArrayView bytes)
{
    if (!m_loader)
        m_failed = true; // the component had no memory to make it
    if (!m_failed)
        m_failed = static_cast<ILoader*>(m_loader)->AddData(bytes.data(), bytes.size()) != SC_STATUS_OK;
    m_size += bytes.size();
    return !m_failed;
}

bool OutputArea::NewText::appendAll(
    const std::vector<QByteArrayView>& parts, const std::function<bool(qsizetype)>& betweenPieces)
{
    qsizetype size = 0;
    for (const QByteArrayView part : parts)
        size += part.size();
    const qsizetype end = m_size + size;
    qsizetype nextReport = m_size + PieceBytes;
    for (const QByteArrayView part : parts) {
        for (qsizetype at = 0; at < part.size();) {
            const qsizetype piece = std::min(PieceBytes, part.size() - at);
            if (!append(part.sliced(at, piece)))
                return false;
            at += piece;
            if (m_size >= nextReport && m_size < end) {
                if (!betweenPieces(m_size))
                    return false;
                nextReport = m_size + PieceBytes;
            }
        }
    }
    return true;
}

void* OutputArea::NewText::takeDocument()
{
    if (m_failed || !m_loader)
        return nullptr;
    return static_cast<ILoader*>(std::exchange(m_loader, nullptr))->ConvertToDocument();
}

namespace {

// A loader made by `editor`, for a document that any editor of the component can show.
void* loaderOf(const QsciScintillaBase& editor, qsizetype bytes)
{
    return reinterpret_cast<void*>(editor.SendScintilla(QsciScintillaBase::SCI_CREATELOADER,
        static_cast<unsigned long>(bytes + roomToTypeIn(bytes)), QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
}

} // namespace

OutputArea::NewText OutputArea::newText(qsizetype bytes) const
{
    return NewText(loaderOf(*this, bytes));
}

OutputArea::NewText OutputArea::newTextBy(const QsciScintillaBase& maker, qsizetype bytes)
{
    return NewText(loaderOf(maker, bytes));
}

OutputArea::NewText OutputArea::newTextFromAnyThread(qsizetype bytes)
{
    if (QThread::currentThread() == thread())
        return newText(bytes);
    std::optional<NewText> made;
    std::exception_ptr failed; // never thrown into the window's event loop
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                made.emplace(newText(bytes));
            } catch (...) {
                failed = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed)
        std::rethrow_exception(failed);
    return std::move(*made);
}

TextSink OutputArea::newTextSink(std::optional<NewText>& text)
{
    return {[this, &text](qsizetype size) {
                text = newTextFromAnyThread(size);
                return !text->failed();
            },
        [&text](QByteArrayView bytes) { return text->append(bytes); }, [&text] { text.reset(); }};
}

bool OutputArea::setText(NewText&& text, TextFormat format)
{
    if (!showNew(std::move(text), format))
        return false;
    send(SCI_GOTOPOS, 0);
    return true;
}

OutputArea::NewText OutputArea::newTextOf(
    QByteArrayView text, const std::function<void(qsizetype)>& betweenPieces) const
{
    NewText whole = newText(text.size());
    whole.appendAll({text}, [&](qsizetype done) {
        if (betweenPieces)
            betweenPieces(done);
        return true;
    });
    return whole;
}

bool OutputArea::replaceWholeText(NewText&& text)
{
    const long caretLine = send(SCI_LINEFROMPOSITION, send(SCI_GETCURRENTPOS));
    const long firstLine = send(SCI_GETFIRSTVISIBLELINE);
    const long xOffset = send(SCI_GETXOFFSET);
    if (!showNew(std::move(text), m_format))
        return false;
    send(SCI_GOTOPOS, send(SCI_POSITIONFROMLINE, std::min(caretLine, send(SCI_GETLINECOUNT) - 1)));
    send(SCI_SETFIRSTVISIBLELINE, firstLine);
    send(SCI_SETXOFFSET, xOffset);
    return true;
}

// A new text goes in as a document of its own, made without an undo record, and the one shown so far is
// kept as it is for undo: no copy of either text is made for the undo record.
bool OutputArea::showNew(NewText&& text, TextFormat format)
{
    void* const document = text.takeDocument();
    if (!document)
        return false;
    if (!keepsShownText()) {
        forget(m_later);
        m_undoHistoryBytes = 0;
    } else {
        makeRoomInUndoHistory(shownTextFootprint());
        m_earlier.push_back(keepShownText());
        forget(m_later);
    }
    showDocument(document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0, document); // the view holds it now
    send(SCI_SETUNDOCOLLECTION, 1);
    send(SCI_EMPTYUNDOBUFFER);
    m_format = format;
    m_formatsBeforeEmptied.clear();
    m_shownId = ++m_lastId;
    m_ownRedoSteps = AllOwnRedoSteps;
    showFormat();
    return true;
}

void OutputArea::showFormat()
{
    setEolMode(m_format.lineBreaks == scriptfile::LineBreaks::Lf ? EolUnix : EolWindows);
    emit formatChanged();
    tellTextChanged();
}

void OutputArea::tellTextChanged()
{
    fitLineNumberMargin();
    emit unsavedTextMayHaveChanged();
}

void OutputArea::tellTextChangedSoon()
{
    if (m_changeToTell)
        return;
    m_changeToTell = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changeToTell = false;
            tellTextChanged();
        },
        Qt::QueuedConnection);
}

qsizetype OutputArea::lineCount() const
{
    const long lines = send(SCI_GETLINECOUNT);
    const bool endsInBreak = send(SCI_POSITIONFROMLINE, lines - 1) == send(SCI_GETLENGTH);
    return endsInBreak ? lines - 1 : lines;
}

void OutputArea::fitLineNumberMargin()
{
    int digits = 1;
    for (long lines = send(SCI_GETLINECOUNT); lines >= 10; lines /= 10)
        ++digits;
    digits = std::max(digits, 2);
    if (digits == m_lineNumberDigits)
        return;
    m_lineNumberDigits = digits;
    setMarginWidth(0, QString(digits + 1, QLatin1Char('9')));
}

void OutputArea::setFormat(TextFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    showFormat();
}

bool OutputArea::shownTextEdited() const
{
    return send(SCI_GETMODIFY) != 0;
}

quint64 OutputArea::markShownTextSaved()
{
    send(SCI_SETSAVEPOINT);
    if (m_shownId == 0)
        m_shownId = ++m_lastId;
    return m_shownId;
}

// Shows `document` as UTF-8, with the line breaks and the index of the one shown so far.
void OutputArea::showDocument(void* document)
{
    const long lineBreaks = send(SCI_GETEOLMODE);
    const long utf16Index = send(SCI_GETLINECHARACTERINDEX);
    SendScintilla(SCI_SETDOCPOINTER, 0, document);
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    send(SCI_SETEOLMODE, lineBreaks);
    if (utf16Index != SC_LINECHARACTERINDEX_NONE && send(SCI_GETLINECHARACTERINDEX) != utf16Index)
        send(SCI_ALLOCATELINECHARACTERINDEX, utf16Index);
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

OutputArea::UndoStep::UndoStep(OutputArea& area) : m_area(area)
{
    // A new step: what redo could have put back is gone, as after any edit.
    m_area.forget(m_area.m_later);
    m_area.m_ownRedoSteps = AllOwnRedoSteps;
    m_area.send(SCI_BEGINUNDOACTION);
}

OutputArea::UndoStep::~UndoStep()
{
    m_area.send(SCI_ENDUNDOACTION);
}

// Whether a new text keeps the shown one for undo: not an empty area with nothing to undo.
bool OutputArea::keepsShownText() const
{
    return !isEmpty() || canUndo();
}

// However large the texts, the history holds no more than the newest step beyond SmallUndoHistory.
bool OutputArea::keepingPassesUndoLimit(qsizetype bytes) const
{
    const qsizetype kept = canUndo() || canRedo() ? m_undoHistoryBytes : 0;
    return kept + bytes > std::min(UndoHistoryLimit, std::max(SmallUndoHistory, bytes));
}

void OutputArea::makeRoomInUndoHistory(qsizetype bytes)
{
    if (!canUndo() && !canRedo())
        m_undoHistoryBytes = 0;
    if (keepingPassesUndoLimit(bytes))
        clearUndoHistory();
    m_undoHistoryBytes += bytes;
}

// What showNew() will forget: every text redo could bring back, and the earlier ones too when keeping the
// shown text passes the limit; those large enough to be worth a file, and with no steps of their own to
// lose.
std::vector<OutputArea::KeptText*> OutputArea::textsToSetAside()
{
    std::vector<KeptText*> texts;
    const auto addFrom = [&](std::vector<KeptText>& kept) {
        for (KeptText& text : kept)
            if (text.document && text.bytes.size() >= SetAsideFrom && !text.ownSteps)
                texts.push_back(&text);
    };
    addFrom(m_later);
    if (keepsShownText() && keepingPassesUndoLimit(shownTextFootprint()))
        addFrom(m_earlier);
    return texts;
}

// The worker only reads the kept texts' bytes, which stay as they are; their documents are let go here,
// on the window's thread. A text that could not be written (no room on disk) and those after it stay in
// memory, as they would have without this.
bool OutputArea::setAsideWhatANewTextPushesOut()
{
    const std::vector<KeptText*> texts = textsToSetAside();
    if (texts.empty())
        return true;
    qsizetype total = 0;
    for (const KeptText* text : texts)
        total += text->bytes.size();
    std::vector<std::unique_ptr<scriptfile::SetAsideText>> written;
    const bool finished = runWithProgress(this, QStringLiteral("Setting the earlier text aside..."), total,
        [&](Progress& progress) {
            qsizetype done = 0;
            for (const KeptText* text : texts) {
                if (progress.cancelled())
                    return;
                std::unique_ptr<scriptfile::SetAsideText> file = scriptfile::SetAsideText::write(text->bytes);
                if (!file)
                    return;
                written.push_back(std::move(file));
                progress.setDone(std::size_t(done += text->bytes.size()));
            }
        });
    if (!finished)
        return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        KeptText& text = *texts[i];
        text.setAside = std::move(written[i]);
        SendScintilla(SCI_RELEASEDOCUMENT, 0, std::exchange(text.document, nullptr));
        text.bytes = {};
    }
    return true;
}

// Reads a text set aside back into a document of its own, with a progress box past half a second. False
// when the user cancelled; what failed is thrown.
bool OutputArea::bringBack(KeptText& text)
{
    const scriptfile::SetAsideText& aside = *text.setAside;
    NewText made = newText(aside.size());
    QString error;
    const bool finished = runWithProgress(this, QStringLiteral("Bringing back the earlier text..."),
        aside.size(), [&](Progress& progress) {
            qsizetype done = 0;
            aside.readBack(
                [&](QByteArrayView piece) {
                    progress.setDone(std::size_t(done += piece.size()));
                    return !progress.cancelled() && made.append(piece);
                },
                error);
        });
    if (!finished)
        return false;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    text.document = made.takeDocument();
    if (!text.document)
        throw std::bad_alloc();
    text.setAside.reset();
    return true;
}

void OutputArea::clearUndoHistory()
{
    send(SCI_EMPTYUNDOBUFFER);
    m_formatsBeforeEmptied.clear();
    forget(m_earlier);
    forget(m_later);
    m_undoHistoryBytes = 0;
    tellTextChanged();
}

// What keeping the shown text holds: its bytes, the room it was given to type in, and its line starts.
qsizetype OutputArea::shownTextFootprint() const
{
    const qsizetype bytes = byteCount();
    return bytes + roomToTypeIn(bytes) + qsizetype(sizeof(std::ptrdiff_t)) * send(SCI_GETLINECOUNT);
}

OutputArea::KeptText OutputArea::keepShownText() const
{
    KeptText kept{SendScintillaPtrResult(SCI_GETDOCPOINTER), nullptr, bytes(),
        send(SCI_CANUNDO) || send(SCI_CANREDO), send(SCI_GETANCHOR), send(SCI_GETCURRENTPOS),
        send(SCI_GETFIRSTVISIBLELINE), send(SCI_GETXOFFSET), m_format, m_formatsBeforeEmptied, m_shownId};
    SendScintilla(SCI_ADDREFDOCUMENT, 0, kept.document);
    return kept;
}

// Shows a kept text as it was left, with the settings of the text shown so far, and drops the hold on it.
void OutputArea::showKept(const KeptText& text)
{
    showDocument(text.document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0, text.document);
    send(SCI_SETSEL, text.anchor, text.caret);
    send(SCI_SETFIRSTVISIBLELINE, text.firstLine);
    send(SCI_SETXOFFSET, text.xOffset);
    m_format = text.format;
    m_formatsBeforeEmptied = text.formatsBeforeEmptied;
    m_shownId = text.id;
    showFormat();
}

// Moves one step through the kept texts: the shown one is kept in `behind`, the next of `ahead` shown, once
// it is back in memory. False, with the shown text left as it is, when it could not be brought back.
bool OutputArea::switchTo(std::vector<KeptText>& ahead, std::vector<KeptText>& behind)
{
    if (!ahead.back().document) {
        try {
            if (!bringBack(ahead.back()))
                return false;
        } catch (...) {
            emit undoFailed(failureMessage(std::current_exception(), QStringLiteral("bring back the earlier text")));
            return false;
        }
    }
    behind.push_back(keepShownText());
    const KeptText next = ahead.back();
    ahead.pop_back();
    showKept(next);
    return true;
}

void OutputArea::forget(std::vector<KeptText>& texts)
{
    for (const KeptText& text : texts)
        if (text.document)
            SendScintilla(SCI_RELEASEDOCUMENT, 0, text.document);
    texts.clear();
}

bool OutputArea::canUndo() const
{
    return send(SCI_CANUNDO) || !m_earlier.empty();
}

bool OutputArea::canRedo() const
{
    return (send(SCI_CANREDO) && m_ownRedoSteps != 0) || !m_later.empty();
}

void OutputArea::undo()
{
    if (isReadOnly())
        return;
    if (send(SCI_CANUNDO)) {
        QsciScintilla::undo();
        if (m_ownRedoSteps != AllOwnRedoSteps)
            ++m_ownRedoSteps;
    } else if (!m_earlier.empty() && switchTo(m_earlier, m_later)) {
        m_ownRedoSteps = 0;
    }
}

void OutputArea::redo()
{
    if (isReadOnly())
        return;
    if (send(SCI_CANREDO) && m_ownRedoSteps != 0) {
        QsciScintilla::redo();
        if (m_ownRedoSteps != AllOwnRedoSteps)
            --m_ownRedoSteps;
    } else if (!m_later.empty() && switchTo(m_later, m_earlier)) {
        m_ownRedoSteps = AllOwnRedoSteps;
    }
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

void OutputArea::keyPressEvent(QKeyEvent* event)
{
    if (isUndoKey(event))
        undo();
    else if (isRedoKey(event))
        redo();
    else
        QsciScintilla::keyPressEvent(event);
}

void OutputArea::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (!menu)
        return;
    // Its first two entries are Undo and Redo when the text can be edited; they go over the whole history.
    const QList<QAction*> actions = menu->actions();
    if (!isReadOnly() && actions.size() >= 2) {
        actions[0]->setEnabled(canUndo());
        actions[0]->setShortcut(QKeyCombination(Qt::CTRL, Qt::Key_Z));
        actions[1]->setEnabled(canRedo());
        actions[1]->setShortcut(QKeyCombination(Qt::CTRL, Qt::Key_Y));
    }
    menu->exec(event->globalPos());
}

void OutputArea::onModified(int position, int type, const char*, int length, int, int, int, int, int, int)
{
    tellTextChangedSoon();
    if (m_programmaticEdit)
        return;
    const bool undoOrRedo = type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO);
    if (!undoOrRedo) { // an edit of the user's own drops what redo could have put back
        forget(m_later);
        m_ownRedoSteps = AllOwnRedoSteps;
    }
    // All of the text deleted, by the user or by redo: what is typed next is UTF-8, whatever the text was
    // read as. Undoing the deletion brings the format back.
    if ((type & SC_MOD_BEFOREDELETE) && !(type & SC_PERFORMED_UNDO) && position == 0 && length == byteCount()) {
        m_formatsBeforeEmptied.push_back(m_format);
        setFormat({scriptfile::Encoding::Utf8, m_format.lineBreaks});
    } else if ((type & SC_MOD_BEFOREINSERT) && (type & SC_PERFORMED_UNDO) && isEmpty()
        && !m_formatsBeforeEmptied.empty()) {
        setFormat(m_formatsBeforeEmptied.back());
        m_formatsBeforeEmptied.pop_back();
    }
}
