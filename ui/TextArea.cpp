#include "TextArea.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The blocks that are lines: all but an empty last one.
template <typename F> void forEachLine(const QTextDocument& document, F&& visit)
{
    for (QTextBlock block = document.begin(); block.isValid();) {
        const QTextBlock next = block.next();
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
