#pragma once

// Shows, in the body area, what Create File will replace: the wildcard characters or the placeholders of
// the style chosen, in a colour of their own, so that "$" in "$HOME" visibly is (or is not) a wildcard.

#include "ScriptEngine.h"

#include <QSyntaxHighlighter>

class WildcardHighlighter : public QSyntaxHighlighter {
public:
    explicit WildcardHighlighter(QTextDocument* document);
    // Bodies longer than this are not coloured.
    static constexpr int MostLines = 20'000;

    void setStyle(engine::WildcardStyle style);
    engine::WildcardStyle style() const { return m_style; }

    // Before the body is filled with `lines` lines: a body too long to be coloured is let go of first, so
    // that filling it does not pass over each of its lines. It is taken up again once it is short.
    void expectLines(std::size_t lines);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextDocument* m_body;
    engine::WildcardStyle m_style = engine::WildcardStyle::Classic;
};
