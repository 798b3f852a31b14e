#pragma once

// Pasting names onto the file list.

#include "FileNames.h"

// The files that pasted text names: one per line, as a full path or a file:// URL (as `find` prints
// them, or a file manager copies them), in the order of the lines. Lines that name anything but an
// existing file are counted in leftOut.notFiles, names whose bytes are not UTF-8 in leftOut.notUtf8;
// blank lines are passed over.
Gathered pastedFiles(const QString& text, GatherProgress& progress);
