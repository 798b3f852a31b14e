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

protected:
    void highlightBlock(const QString& text) override;

private:
    engine::WildcardStyle m_style = engine::WildcardStyle::Classic;
};
