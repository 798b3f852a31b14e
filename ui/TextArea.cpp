/*
 * Reads an area's document out as lines and fills it from a list of lines. Filling is a small
 * state machine driven by repeated step() calls: the old text goes out from its end, then the new
 * lines go in, all inside one edit block. Painting stays off until finish() closes that block.
 */
#include "TextArea.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// About how much of the text a step of AreaFill puts in: a few milliseconds' work.
constexpr qsizetype PieceBytes = qsizetype{128} << 10;

// The blocks that are lines: all but an empty last one.
template <typename F> void forEachLine(const QTextDocument& document, F&& visit)
{
    for (QTextBlock block = document.begin(); block.isValid();) {
        const QTextBlock next = block.next();
        // A length of 1 is the block separator alone, so an empty area gives no lines.
        if (!next.isValid() && block.length() == 1)
            break;
        visit(block);
        block = next;
    }
}

} // namespace

QPlainTextEdit* newTextArea(const char* name, Wrap wrap, QWidget* parent)
{
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(QString::fromLatin1(name));
    area->setTabChangesFocus(true);
    area->setLineWrapMode(wrap == Wrap::On ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return area;
}

std::vector<std::string> areaLines(const QTextDocument& document)
{
    std::vector<std::string> lines;
    lines.reserve(std::size_t(document.blockCount()));
    forEachLine(document, [&](const QTextBlock& block) { lines.push_back(block.text().toStdString()); });
    return lines;
}

AreaFill::AreaFill(QPlainTextEdit& area, const std::vector<std::string>& lines)
    : m_area(area), m_lines(lines), m_cursor(area.document())
{
}

bool AreaFill::step()
{
    if (m_finished)
        return true;
    if (!m_started) {
        m_started = true;
        m_area.setUpdatesEnabled(false);
        m_cursor.beginEditBlock();
    }
    // The text there was goes first, a piece at a time from its end.
    if (!m_emptied) {
        // characterCount() includes the final block separator, so one less is the last cursor
        // position. From 300,000 characters, the steps leave 168,928, then 37,856, then none.
        const int end = m_area.document()->characterCount() - 1;
        m_cursor.setPosition(int(std::max<qsizetype>(0, end - PieceBytes)));
        m_cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
        m_emptied = end <= PieceBytes;
        return false;
    }
    std::string piece;
    // The size is tested before a line is added, so a piece may run over by part of its last line;
    // lines are not split between pieces.
    while (m_next < m_lines.size() && qsizetype(piece.size()) < PieceBytes) {
        // The break goes before each line but the first, which also joins one piece to the next.
        if (m_next > 0)
            piece += '\n';
        piece += m_lines[m_next++];
    }
    m_cursor.insertText(QString::fromStdString(piece));
    if (m_next == m_lines.size())
        finish();
    return m_finished;
}

void AreaFill::finish()
{
    m_finished = true;
    m_cursor.endEditBlock();
    m_area.setUpdatesEnabled(true);
}

void AreaFill::takeBack()
{
    if (!m_started)
        return;
    // The edit block has to be closed first, so that the single undo() covers all the pieces.
    if (!m_finished)
        finish();
    m_area.document()->undo();
}
