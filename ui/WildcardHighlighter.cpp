#include "WildcardHighlighter.h"

#include <QPalette>
#include <QTextDocument>
#include <QRegularExpression>

namespace {

// GNU parallel's replacement strings that the braces style takes.
const QRegularExpression Placeholders(QStringLiteral(R"(\{(?:|\.|/|//|/\.|#|\+\.)\})"));
const QRegularExpression ClassicWildcards(QStringLiteral("[%$!]"));

} // namespace

WildcardHighlighter::WildcardHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), m_body(document)
{
    connect(m_body, &QTextDocument::blockCountChanged, this, [this](int blocks) {
        if (!this->document() && blocks <= MostLines)
            setDocument(m_body);
    });
}

void WildcardHighlighter::expectLines(std::size_t lines)
{
    if (lines > std::size_t(MostLines))
        setDocument(nullptr);
}

void WildcardHighlighter::setStyle(engine::WildcardStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    rehighlight();
}

void WildcardHighlighter::highlightBlock(const QString& text)
{
    // A body of many thousands of lines is a generated one, not read by eye: colouring it would only slow
    // down putting it in.
    if (document()->blockCount() > MostLines)
        return;
    QTextCharFormat wildcard;
    wildcard.setForeground(QColor(0x00, 0x66, 0xcc));
    wildcard.setFontWeight(QFont::Bold);
    const QRegularExpression& pattern
        = m_style == engine::WildcardStyle::Braces ? Placeholders : ClassicWildcards;
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        setFormat(int(found.capturedStart()), int(found.capturedLength()), wildcard);
    }
}
