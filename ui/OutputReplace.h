#pragma once

// A Replace worked out by planReplace put into the output area, as one undo step: as a new text or as
// edits in place.

#include "OutputArea.h"
#include "ReplacePlanning.h"

class Progress;

// The text after the plan, for `area`, whose bytes `text` are; made on the worker thread. The second half
// of `progress` shows how far it is; it stops early when cancelled, and failed() tells when memory ran out.
OutputArea::NewText newTextAfter(
    OutputArea& area, QByteArrayView text, const ReplacePlan& plan, Progress& progress);

// Puts the runs in place, as one undo step.
void applyInPlace(OutputArea& area, const ReplacePlan& plan);
