#pragma once

// Pasting names onto the file list.

#include "FileNames.h"
#include "Progress.h"

// The files that pasted text names: one per line, as a full path or a file:// URL (as `find` prints
// them, or a file manager copies them), in the order of the lines. Lines that name anything but an
// existing file are counted in leftOut.notFiles, names whose bytes are not UTF-8 in leftOut.notUtf8,
// names holding a carriage return or a NUL in leftOut.lineBreaks; blank lines are passed over. Any text
// may come: every line that is not blank is either a file or counted.
Gathered pastedFiles(const QString& text, Progress& progress);
