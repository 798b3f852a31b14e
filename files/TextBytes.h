#pragma once

// A text's bytes in another encoding or with other line breaks. The conversions work on the bytes in one
// pass, for texts up to a gigabyte.

#include "TextFormat.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace scriptfile {

// UTF-8 text as the bytes of a file in that encoding; nothing when a character has no windows-1252 byte.
std::optional<QByteArray> encode(QByteArrayView utf8Text, Encoding encoding);

// Lf when the text has line breaks and every one is a lone LF; otherwise CrLf.
LineBreaks lineBreaksOf(QByteArrayView text);

// The text with every line break (CR LF, a lone CR, a lone LF) made `style`. An LF followed by a CR is
// two line breaks.
QByteArray withLineBreaks(QByteArrayView text, LineBreaks style);

} // namespace scriptfile

// The steps of the conversions, for load() to size each result before it is made. Private to the file
// layer.
namespace scriptfile::detail {

inline constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

// A buffer of `size` bytes, not yet set.
QByteArray newBuffer(qsizetype size);
QByteArray copyOf(QByteArrayView bytes);

// How file bytes read: UTF-8 with or without a byte-order mark when they are valid UTF-8, else windows-1252.
Encoding encodingOf(QByteArrayView fileBytes);

// Whether a text is valid UTF-8, told a piece at a time: a sequence cut between two pieces is checked
// once the next piece completes it.
class Utf8Check {
public:
    void add(QByteArrayView piece);
    // Whether all pieces so far may still be valid UTF-8; false stays false.
    bool validSoFar() const { return m_valid; }
    // After the last piece: whether all of them were valid UTF-8, with no sequence left cut at the end.
    bool valid() const { return m_valid && m_cutSize == 0; }

private:
    unsigned char m_cut[4] = {};
    int m_cutSize = 0;
    bool m_valid = true;
};

// The size of the well-formed UTF-8 sequence the bytes start with (a lead byte of 0x80 or more), or 0 when
// they start none: overlong forms, surrogates, code points past U+10FFFF and sequences the view cuts.
int utf8SequenceSize(QByteArrayView bytes);

// The size of windows-1252 bytes as UTF-8, and the conversion itself into exactly that many bytes.
qsizetype utf8SizeOfWindows1252(QByteArrayView bytes);
QByteArray utf8FromWindows1252(QByteArrayView bytes, qsizetype utf8Size);
// The same into `to`, which has room for utf8SizeOfWindows1252(bytes) bytes.
void utf8FromWindows1252(QByteArrayView bytes, char* to);

struct BreakCounts {
    qsizetype cr = 0;
    qsizetype lf = 0;
    qsizetype crLf = 0; // CR LF pairs, each also counted in cr and lf
};

BreakCounts countBreaks(QByteArrayView text);

// What one pass over a text learns of its lines, which end at a CR or an LF (so a CR LF ends a line and
// an empty one): its line breaks, and the lengths of its first line, of the longest line between two
// breaks, and of its last line (after the last break).
struct LineScan {
    BreakCounts breaks;
    bool hasBreak = false;
    qsizetype firstLine = 0; // the whole text when it has no break
    qsizetype longestBetween = 0;
    qsizetype lastLine = 0;
};
LineScan scanLines(QByteArrayView text);
// Whether every line break is already `style` (true for a text without line breaks).
bool breaksAreAll(const BreakCounts& breaks, LineBreaks style);
// The text's size once its line breaks are made `style`.
qsizetype sizeWithLineBreaks(qsizetype size, const BreakCounts& breaks, LineBreaks style);
QByteArray convertLineBreaks(QByteArrayView text, qsizetype newSize, LineBreaks style);

} // namespace scriptfile::detail
