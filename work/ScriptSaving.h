#pragma once

// What Save File does with a script, wherever it is started from (the window's Save File, the close
// question's Save, `vellisk make`): what it asks first, the save itself, and what it tells afterwards.

#include "Questions.h"
#include "TextFormat.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

class Progress;

// Runs the work, with progress and Cancel where the caller has a window; false when it was cancelled.
using RunWork = std::function<bool(const QString& label, const std::function<void(Progress&)>& work)>;

// Whether an existing file is replaced only when the user says so (the window), or as a command replaces
// its output.
enum class Replacing { AskFirst, Replace };

// "Specify filename.": the refusal of Create File, Load File and Save File without an output name.
std::optional<Refusal> refusalForName(const QString& outputName);

// Saves `text` (UTF-8) under `path` in `format`:
//  1. an existing file is replaced only after the beep and "File already exists, Overwrite ?" (AskFirst);
//  2. copies of old bytes that an earlier save left are named, and the user decides whether to go on;
//  3. a text that windows-1252 cannot hold is saved as UTF-8 when the user says so (never a "?" in place
//     of a character);
//  4. a failure is an error box; a save that worked but may not last is a warning.
// The format the file now holds, or none when nothing was written (refused, said No, cancelled, failed).
std::optional<TextFormat> saveScript(const QString& path, QByteArrayView text, TextFormat format,
    Replacing replacing, Questions& questions, const RunWork& run);
