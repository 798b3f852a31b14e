#include "TextArea.h"

#include "ScriptEngine.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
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

QString areaTextWithCrLf(const QTextDocument& document)
{
    // The raw text keeps every character as typed or loaded and marks each block's end with a
    // paragraph separator; a plain-text area holds no other separators. Far faster than block by block.
    const QString raw = document.toRawText();
    const QStringView rest(raw);
    QString text;
    text.reserve(raw.size() + raw.count(QChar::ParagraphSeparator));
    qsizetype from = 0;
    for (qsizetype end; (end = rest.indexOf(QChar::ParagraphSeparator, from)) >= 0; from = end + 1) {
        text.append(rest.sliced(from, end - from));
        text.append(QLatin1String("\r\n"));
    }
    text.append(rest.sliced(from));
    return text;
}

std::size_t replaceInArea(QPlainTextEdit& area, std::string_view search, std::string_view replacement)
{
    if (search.empty())
        return 0;
    QTextCursor cursor(area.document());
    std::size_t changed = 0;
    forEachLine(*area.document(), [&](const QTextBlock& block) {
        const QByteArray line = block.text().toUtf8();
        const std::string_view before(line.constData(), std::size_t(line.size()));
        const std::string after = engine::SostStrExt(before, search, replacement);
        if (after == before)
            return;
        if (changed++ == 0)
            cursor.beginEditBlock();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromUtf8(after.data(), qsizetype(after.size())));
    });
    if (changed > 0)
        cursor.endEditBlock();
    return changed;
}
