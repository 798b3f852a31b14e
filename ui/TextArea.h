#pragma once

// The multi-line text areas seen as lists of lines. An area's lines are its text blocks, except that an
// empty last block (after a final line break, or of an empty area) is not a line. Lines are read from
// the blocks rather than from toPlainText(), which would turn no-break spaces and U+2028 into other
// characters.

#include <QString>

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
