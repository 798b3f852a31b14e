#pragma once

// What assistive technology sees of the output area: an editable text whose characters, lines, caret and
// selection are counted in UTF-16 units, as Qt's accessibility counts them. The answers come from the
// component's UTF-16 line index, so a question costs the lines it touches and never a walk from the start
// of the text: the caret at the end of millions of lines is as cheap to report as on the first line.
//
// Qt builds one for every OutputArea, in place of the component's own text interface, which counts the
// characters from the start of the text on every screen update whether or not anything listens.

#include <QAccessibleWidget>

#include <utility>

class OutputArea;

class OutputAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit OutputAccessible(OutputArea* area);
    ~OutputAccessible() override;

    // Makes Qt build this interface for every OutputArea created from now on (the first factory asked
    // for the most derived class name wins, and the component's answers only for its own base class).
    static void install();
    // The factory that install() puts in place.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    using QAccessibleWidget::text;

    // Offsets are in UTF-16 units from the start of the text; -1 stands for the end of the text.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    // One line with its line break: bytes [start, end) and UTF-16 units [offset, endOffset).
    struct Line {
        long start, end;
        int offset, endOffset;
    };
    enum class Side { Before, At, After };

    OutputArea* area() const;
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    void useIndex() const;
    long lineCount() const;
    Line line(long number) const;
    long lineNumberAt(int offset) const;
    int offsetOf(long position) const;
    long positionOf(int offset) const;
    int validOffset(int offset) const;
    QString bytesAsText(long from, long to) const;
    QString itemNear(Side side, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const;
    QString lineNear(Side side, int offset, int* startOffset, int* endOffset) const;
    QString itemInLines(Side side, int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const;
    std::pair<int, int> selectedRange() const;
    void tellWhatMoved(int updated);

    QMetaObject::Connection m_updates;
    mutable bool m_indexed = false;
    int m_toldCaret = -1;
    std::pair<int, int> m_toldSelection{-1, -1};
};
