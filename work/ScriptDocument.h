#pragma once

// The script the Output page holds, as a document: the file it was last loaded from or saved to, the
// format its text is written in, and whether the text shown differs from what that file holds. The
// output area shows the text and keeps its bytes and undo history; the document asks it about the text
// shown through ShownText.

#include "ScriptSaving.h"
#include "TextFormat.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// What the document needs of the area that shows its text. Each whole text the area puts in (Create,
// Load, a change of line breaks, Replace) gets a number of its own, which undo and redo bring back with
// the text, and so does the text's format.
class ShownText {
public:
    virtual ~ShownText() = default;

    // The number of the text shown; 0 while the area has shown no text of its own yet.
    virtual quint64 shownTextId() const = 0;
    // Gives the text shown a number when it has none, marks its present state as the saved one, and
    // gives the number.
    virtual quint64 markShownTextSaved() = 0;
    // Whether the text shown was edited since it was put in or marked saved.
    virtual bool shownTextEdited() const = 0;
    virtual bool shownTextEmpty() const = 0;
    virtual QByteArrayView shownBytes() const = 0;
    virtual TextFormat shownFormat() const = 0;
    virtual void setShownFormat(TextFormat format) = 0;
};

class ScriptDocument {
public:
    explicit ScriptDocument(ShownText& shown) : m_shown(shown) { }

    // The file last loaded or saved, in full; empty before either.
    const QString& fileName() const { return m_fileName; }
    // The format of the text shown: the one it had when undo or redo brought it back.
    TextFormat format() const { return m_shown.shownFormat(); }
    void setFormat(TextFormat format) { m_shown.setShownFormat(format); }

    // Whether the text shown differs from what was last loaded or saved: a text never loaded or saved
    // counts when it is not empty; undoing back to exactly the saved text (in its format) counts as saved.
    bool unsaved() const;
    // The text shown, in its format, is what `path` now holds (after Load).
    void loaded(const QString& path);
    // Save File (see ::saveScript): the text shown, in its format, under `path`; afterwards it is in the
    // format the file holds, and saved. False when nothing was written.
    bool save(const QString& path, Replacing replacing, Questions& questions, const RunWork& run);

private:
    void markSaved(const QString& path);

    ShownText& m_shown;
    QString m_fileName;
    quint64 m_savedId = 0; // 0: nothing loaded or saved yet
    TextFormat m_savedFormat;
};
