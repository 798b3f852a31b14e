#pragma once

// The output area: a plain text box that holds the script as bytes (UTF-8), from one line to millions,
// and keeps every byte as it was loaded, generated or typed (CR, NUL, separators included).

#include <Qsci/qsciscintilla.h>

#include <QByteArrayView>

#include <functional>

class OutputArea : public QsciScintilla {
    Q_OBJECT

public:
    explicit OutputArea(QWidget* parent = nullptr);

    // The whole text; valid until the text next changes.
    QByteArrayView bytes() const;
    qsizetype byteCount() const;
    bool isEmpty() const { return byteCount() == 0; }

    // Puts `text` in place of everything, as one undo step: Ctrl+Z brings back what was there. A large
    // text goes in in pieces, with `betweenPieces(bytesDone)` called after each but the last.
    void setBytes(QByteArrayView text, const std::function<void(qsizetype)>& betweenPieces = {});
    // Replaces `count` bytes at `from` by `text`. Several calls inside one UndoStep undo together.
    void replaceBytes(qsizetype from, qsizetype count, QByteArrayView text);

    // The longest line the area takes. The first paint of a line lays all of it out, at about a
    // microsecond a byte, so a longer one would hold the window for seconds.
    static constexpr qsizetype LongestLine = qsizetype{1} << 20;
    // The length of the longest line of `text` (lines end at CR or LF).
    static qsizetype longestLineOf(QByteArrayView text);

    // The line break that Enter types: "\r\n" or "\n".
    void setLineBreak(QByteArrayView lineBreak);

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

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }

signals:
    // The user (typing, cutting, undoing) is about to delete all of the text.
    void aboutToEmpty();
    // Ctrl+Z or redo is about to take back or put back a large step (any step of a small text); the
    // text changes right after.
    void stepUndoneOrRedone();

protected:
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void useLeanDocument();
    void keepPlainKeys();
    void onModified(int position, int type, const char* text, int length, int linesAdded, int line,
        int foldNow, int foldBefore, int token, int annotationLines);

    qsizetype m_undoHistoryBytes = 0;
    bool m_programmaticEdit = false; // setBytes and replaceBytes at work
};
