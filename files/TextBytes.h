#pragma once

// The steps of the text conversions, for load() to size each result before it is made. Private to the
// file layer.

#include "ScriptFile.h"

namespace scriptfile::detail {

inline constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

// A buffer of `size` bytes, not yet set.
QByteArray newBuffer(qsizetype size);
QByteArray copyOf(QByteArrayView bytes);

// How file bytes read: UTF-8 with or without a byte-order mark when they are valid UTF-8, else windows-1252.
Encoding encodingOf(QByteArrayView fileBytes);

// The size of windows-1252 bytes as UTF-8, and the conversion itself into exactly that many bytes.
qsizetype utf8SizeOfWindows1252(QByteArrayView bytes);
QByteArray utf8FromWindows1252(QByteArrayView bytes, qsizetype utf8Size);

struct BreakCounts {
    qsizetype cr = 0;
    qsizetype lf = 0;
    qsizetype crLf = 0; // CR LF pairs, each also counted in cr and lf
};

BreakCounts countBreaks(QByteArrayView text);
// Whether every line break is already `style` (true for a text without line breaks).
bool breaksAreAll(const BreakCounts& breaks, LineBreaks style);
// The text's size once its line breaks are made `style`.
qsizetype sizeWithLineBreaks(qsizetype size, const BreakCounts& breaks, LineBreaks style);
QByteArray convertLineBreaks(QByteArrayView text, qsizetype newSize, LineBreaks style);

} // namespace scriptfile::detail
