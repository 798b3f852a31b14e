#pragma once

// The work of Load File, a change of line breaks and Save File, done off the window's thread: the window
// asks, waits for it (with its progress box) and shows what came of it.

#include "ScriptFile.h"
#include "TextSink.h"

#include <QString>

class Progress;

// Load File: reads the file and, when the output area takes its text, hands the text to `sink`.
struct LoadedText {
    QString error; // the file could not be read: the message for the box
    scriptfile::Encoding encoding = scriptfile::Encoding::Utf8;
    scriptfile::LineBreaks lineBreaks = scriptfile::LineBreaks::CrLf;
    qsizetype size = 0; // with the longest line, what the area was asked to take
    qsizetype longestLine = 0;
    bool made = false; // the sink has all of the text
};
LoadedText loadText(const QString& path, Progress& progress, const TextSink& sink);

// A change of line breaks: `text` with every line break made `lineBreaks`, handed to `sink` unless it
// comes out the same or larger than the area holds.
struct ConvertedText {
    bool unchanged = false;
    qsizetype size = 0;
    bool made = false; // the sink has all of the new text
};
ConvertedText convertLineBreaks(
    QByteArrayView text, scriptfile::LineBreaks lineBreaks, Progress& progress, const TextSink& sink);

// Save File: the text as the bytes of `encoding`, then the file. Past its point of no return (the writing
// of the file) it is no longer cancelled.
struct SavedText {
    bool encodable = true; // false: a character has no byte in the encoding, and nothing was written
    bool written = false;
    QString error; // the file could not be written: the message for the box
    QString warning; // written, but the user should still be told this
};
SavedText saveText(const QString& path, QByteArrayView text, scriptfile::Encoding encoding, Progress& progress);
