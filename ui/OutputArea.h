#pragma once

// The output area: a plain text box that holds the script as bytes (UTF-8), from one line to millions,
// and keeps every byte as it was loaded, generated or typed (CR, NUL, separators included).

#include "ScriptDocument.h"
#include "ScriptFile.h"
#include "SetAside.h"
#include "TextSink.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OutputArea : public QsciScintilla, public ShownText {
    Q_OBJECT

public:
    explicit OutputArea(QWidget* parent = nullptr);
    ~OutputArea() override;

    // The whole text; valid until the text next changes.
    QByteArrayView bytes() const;
    qsizetype byteCount() const;
    bool isEmpty() const { return byteCount() == 0; }

    // A whole text being put together, off the window's thread if need be, before the area shows it.
    class NewText {
    public:
        NewText(NewText&& other) noexcept;
        NewText& operator=(NewText&& other) noexcept;
        ~NewText();

        // Adds `bytes` (at most scriptfile::Capacity) at the end. From any one thread at a time. False when
        // memory ran out: the text is then of no use.
        bool append(QByteArrayView bytes);
        // Adds `parts` one after another, in pieces, calling `betweenPieces(bytesDone)` after each but the
        // last; false when it answers false or memory runs out.
        bool appendAll(
            const std::vector<QByteArrayView>& parts, const std::function<bool(qsizetype)>& betweenPieces);
        qsizetype size() const { return m_size; }
        bool failed() const { return m_failed; }

    private:
        friend class OutputArea;
        explicit NewText(void* loader) : m_loader(loader) { }
        void* takeDocument();

        void* m_loader;
        qsizetype m_size = 0;
        bool m_failed = false;
    };
    // An empty new text with room for `bytes` bytes and some to type in.
    NewText newText(qsizetype bytes) const;
    // The same for any area to show, made through `maker`, an editor of the component that shows nothing
    // and that no other thread uses meanwhile: from any thread, before any area is made.
    static NewText newTextBy(const QsciScintillaBase& maker, qsizetype bytes);
    // Before a new text is made (Create, Load, Replace, a change of line breaks): when putting one in place
    // would forget kept texts (see makeRoomInUndoHistory), they are set aside on disk, with a progress box
    // past half a second. The new one is then made without them in memory, and one that never comes in
    // leaves the history as it was. False when the user cancelled: the action is not to go on.
    bool setAsideWhatANewTextPushesOut();
    // The same from a worker thread, while the window's thread runs its events; what making it threw is
    // thrown again here, on the worker thread.
    NewText newTextFromAnyThread(qsizetype bytes);
    // A sink (for the work off the window's thread) that makes `text` a new text of the size it is given
    // and appends to it.
    TextSink newTextSink(std::optional<NewText>& text);
    // A new text holding `text`, put in in pieces with `betweenPieces(bytesDone)` called after each but the
    // last, so that the caller can keep the window painted.
    NewText newTextOf(QByteArrayView text, const std::function<void(qsizetype)>& betweenPieces = {}) const;
    // Shows `text` in `format` in place of everything, as one undo step: Ctrl+Z brings back what was there,
    // in its own format. The caret goes to the start. False, with nothing changed, when the text could not
    // be made.
    bool setText(NewText&& text, TextFormat format);

    // Shows `text` as setText does, in the same format, with the caret and the view left where they were
    // as far as the new text allows.
    bool replaceWholeText(NewText&& text);

    // The format of the text shown. Changing it changes how that text is written, not its bytes: a text
    // that undo or redo brings back comes with the format it had when it was left.
    TextFormat format() const { return m_format; }
    void setFormat(TextFormat format);

    // The text shown, for the document that it is (see ShownText).
    quint64 shownTextId() const override { return m_shownId; }
    quint64 markShownTextSaved() override;
    bool shownTextEdited() const override;
    bool shownTextEmpty() const override { return isEmpty(); }
    QByteArrayView shownBytes() const override { return bytes(); }
    TextFormat shownFormat() const override { return format(); }
    void setShownFormat(TextFormat format) override { setFormat(format); }
    // Replaces `count` bytes at `from` by `text`. Several calls inside one UndoStep undo together.
    void replaceBytes(qsizetype from, qsizetype count, QByteArrayView text);


    // Edits made while one lives are undone and redone as one step.
    class UndoStep {
    public:
        explicit UndoStep(OutputArea& area);
        ~UndoStep();
        UndoStep(const UndoStep&) = delete;
        UndoStep& operator=(const UndoStep&) = delete;

    private:
        OutputArea& m_area;
    };

    // Before an edit that touches `bytes` bytes in one go (Create, Load, Replace): keeps the undo history
    // within UndoHistoryLimit by forgetting it all when this step would pass the limit, so that the
    // newest step can always be undone.
    void makeRoomInUndoHistory(qsizetype bytes);
    static constexpr qsizetype UndoHistoryLimit = qsizetype{1} << 30;
    // Steps of whole large texts are kept while they add up to no more than this, or else only the newest,
    // so that replacing in a text of hundreds of megabytes again and again does not pile up copies of it.
    static constexpr qsizetype SmallUndoHistory = qsizetype{64} << 20;
    // Kept texts of at least this size are set aside on disk rather than held while a new text is made.
    static constexpr qsizetype SetAsideFrom = qsizetype{1} << 20;

    // Forgets every step undo or redo could take.
    void clearUndoHistory();

    // Undo and redo over the whole history: edits inside one text and whole texts put in place.
    bool canUndo() const;
    bool canRedo() const;
    void undo() override;
    void redo() override;

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }

    // The number of the last line of the text, as the line number margin shows it: a text ending in a line
    // break has no line after it.
    qsizetype lineCount() const;

signals:
    // The format of the text shown changed: another text was put in or brought back, or its own changed.
    void formatChanged();
    // The text, its format or what was last saved changed: the document's unsaved() may answer otherwise. Edits are
    // told once their keystroke (or the call that made them) is over.
    void unsavedTextMayHaveChanged();
    // Undo or redo could not bring back a text set aside on disk; the shown text stays. `message` is for the
    // error box.
    void undoFailed(const QString& message);

protected:
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A whole text kept for undo or redo: one of the component's documents, untouched since it was shown,
    // or its bytes set aside on disk; with its format and where the caret and the view were in it.
    struct KeptText {
        void* document = nullptr; // none while set aside
        std::shared_ptr<const scriptfile::SetAsideText> setAside;
        QByteArrayView bytes; // the document's, which stay where they are while it is kept
        bool ownSteps = false; // it has undo or redo steps of its own, which a file would not keep
        long anchor = 0;
        long caret = 0;
        long firstLine = 0;
        long xOffset = 0;
        TextFormat format;
        std::vector<TextFormat> formatsBeforeEmptied;
        quint64 id = 0;
    };

    void useLeanDocument();
    bool keepsShownText() const;
    bool keepingPassesUndoLimit(qsizetype bytes) const;
    std::vector<KeptText*> textsToSetAside();
    bool bringBack(KeptText& text);
    bool showNew(NewText&& text, TextFormat format);
    void showFormat();
    void showDocument(void* document);
    qsizetype shownTextFootprint() const;
    KeptText keepShownText() const;
    void showKept(const KeptText& text);
    bool switchTo(std::vector<KeptText>& ahead, std::vector<KeptText>& behind);
    void forget(std::vector<KeptText>& texts);
    void keepPlainKeys();
    // After the text changed: the line number margin fits its lines, and the window hears of it.
    void tellTextChanged();
    // The same, once the edit under way is done.
    void tellTextChangedSoon();
    void fitLineNumberMargin();
    void onModified(int position, int type, const char* text, int length, int linesAdded, int line,
        int foldNow, int foldBefore, int token, int annotationLines);

    qsizetype m_undoHistoryBytes = 0;
    bool m_programmaticEdit = false; // replaceBytes at work
    // Texts before the shown one (the newest last) and after it, for redo (the nearest last).
    std::vector<KeptText> m_earlier;
    std::vector<KeptText> m_later;
    TextFormat m_format;
    // The shown text's formats before each time all of it was deleted (the newest last): undoing such a
    // deletion brings its format back; an emptied text starts again as UTF-8.
    std::vector<TextFormat> m_formatsBeforeEmptied;
    // Each text put in gets a number of its own: the one shown (0 for none yet), and the last one given.
    quint64 m_shownId = 0;
    quint64 m_lastId = 0;
    // Whether redo goes through the shown text's own redo steps before the next kept text. Off after undo
    // has come back to a text: the redo steps it had when it was left were dropped by the step that
    // left it. Each undo inside it then adds one step to take back first.
    static constexpr long AllOwnRedoSteps = -1;
    long m_ownRedoSteps = AllOwnRedoSteps;
    bool m_changeToTell = false; // an edit is told once it is done
    int m_lineNumberDigits = 0;
};
