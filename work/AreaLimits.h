#pragma once

// What the output area takes: the one place that decides it, asked by every action that puts a text in.

#include "ScriptFile.h"

#include <QByteArrayView>

namespace arealimits {

// The most the area holds, in bytes.
inline constexpr qint64 Capacity = scriptfile::Capacity;

// The longest line the area takes. The first paint of a line lays all of it out, at about a microsecond a
// byte, so a longer one would hold the window for seconds.
inline constexpr qsizetype LongestLine = qsizetype{1} << 20;

// The length of the longest line of `text` (lines end at CR or LF).
qsizetype longestLineOf(QByteArrayView text);

// Whether the area takes a text of `size` bytes whose longest line is `longestLine` bytes.
inline bool takes(qint64 size, qint64 longestLine)
{
    return size <= Capacity && longestLine <= LongestLine;
}

} // namespace arealimits
