#pragma once

// Puts a text into the output area as Create File and Load File do, for the tests and benchmarks that
// need one there.

#include "OutputArea.h"

#include <QByteArrayView>

#include <functional>

// Shows `text` in place of everything, in the format of the text shown so far, as one undo step (see
// OutputArea::setText); `betweenPieces` as for OutputArea::newTextOf.
inline bool setAreaBytes(
    OutputArea& area, QByteArrayView text, const std::function<void(qsizetype)>& betweenPieces = {})
{
    return area.setText(area.newTextOf(text, betweenPieces), area.format());
}
