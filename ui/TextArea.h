#pragma once

// The multi-line text areas seen as lists of lines. An area's lines are its text blocks, except that an
// empty last block (after a final line break, or of an empty area) is not a line. Lines are read from
// the blocks rather than from toPlainText(), which would turn no-break spaces and U+2028 into other
// characters.

#include <QString>
#include <QTextCursor>

#include <string>
#include <vector>

class QPlainTextEdit;
class QTextDocument;
class QWidget;

enum class Wrap { Off, On };

// A text area as the window uses them: Tab moves the focus on, Enter types a line break.
QPlainTextEdit* newTextArea(const char* name, Wrap wrap, QWidget* parent);

// The lines, as UTF-8.
std::vector<std::string> areaLines(const QTextDocument& document);

// Puts lines into an area in place of its text, a piece at a time, as one undo step: a long text then does
// not hold the window. step() until it answers true; takeBack() undoes what was put in, finished or not.
// The area is not painted half-filled. The lines must outlive the fill.
class AreaFill {
public:
    AreaFill(QPlainTextEdit& area, const std::vector<std::string>& lines);

    // Puts in the next piece; true once all lines are in.
    bool step();
    // How many lines are in.
    std::size_t linesDone() const { return m_next; }
    void takeBack();

private:
    void finish();

    QPlainTextEdit& m_area;
    const std::vector<std::string>& m_lines;
    QTextCursor m_cursor;
    std::size_t m_next = 0;
    bool m_started = false;
    bool m_emptied = false; // the text there was is out
    bool m_finished = false;
};
