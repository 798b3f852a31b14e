#pragma once

// Script files on disk: file bytes to UTF-8 text and back, the encoding and line breaks a file was read
// with, and a save that never leaves a half-written file in place of the old one.
//
// Texts are UTF-8 bytes, as the output area holds them; every byte a file may hold (NUL, separators,
// noncharacters) comes through. The conversions work on the bytes in one pass, for texts up to Capacity.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace scriptfile {

enum class Encoding {
    Utf8,
    Utf8WithBom,
    Windows1252, // any file that is not valid UTF-8: every byte has a character
};

enum class LineBreaks { CrLf, Lf };

// The most the output area holds, in bytes; a larger file is refused with this message.
inline constexpr qint64 Capacity = qint64{1} << 30;
inline constexpr char TextTooLarge[] = "Text exceeds memo capacity";

struct Loaded {
    QByteArray text; // UTF-8
    Encoding encoding = Encoding::Utf8;
    LineBreaks lineBreaks = LineBreaks::CrLf;
};

struct LoadResult {
    std::optional<Loaded> loaded;
    QString error; // when nothing was loaded: the message for the error box
};

// True for a plain file or a link to one; false for folders, FIFOs, devices, sockets and nothing.
bool isFile(const QString& path);

// Reads a whole script file, without blocking and without reading more than Capacity + 1 bytes. Refuses
// anything that is not a plain file and a file larger than Capacity. Line breaks that are all LF or all
// CR LF stay as they are; any other mix (a lone CR anywhere) is made CR LF throughout.
LoadResult load(const QString& path);

// File bytes as UTF-8 text: valid UTF-8 (after an optional byte-order mark, which is dropped) as it is,
// anything else read as windows-1252, where every byte has a character and writes back as itself. The
// encoding found goes to `encoding` unless it is null.
QByteArray decode(QByteArrayView fileBytes, Encoding* encoding);

// UTF-8 text as the bytes of a file in that encoding; nothing when a character has no windows-1252 byte.
std::optional<QByteArray> encode(QByteArrayView utf8Text, Encoding encoding);

// Lf when the text has line breaks and every one is a lone LF; otherwise CrLf.
LineBreaks lineBreaksOf(QByteArrayView text);

// The text with every line break (CR LF, a lone CR, a lone LF) made `style`. An LF followed by a CR is
// two line breaks.
QByteArray withLineBreaks(QByteArrayView text, LineBreaks style);

// Writes the bytes to a new file beside `path` and puts it in place of the old one only when every byte
// is on disk, keeping the old file's owner, group and permissions and writing through links to their
// target. Refuses to replace anything that is not a plain file. An empty result means success; otherwise
// the message for the error box, and the old file is byte for byte as it was.
//
// Writing past the process's file-size limit raises SIGXFSZ, which would end the program; save() sets
// it to be ignored (unless the program handles it) so that such a write fails with "File too large".
// "Cannot open file "<path>". <why>", the form of every message about a file that could not be read.
QString cannotOpenMessage(const QString& path, const QString& why);

// An empty buffer with room for `capacity` bytes, backed by huge pages where the system offers them:
// filling hundreds of megabytes of fresh memory otherwise takes a page fault every 4 KiB, which on some
// machines costs more than the work that fills it.
QByteArray largeBuffer(qsizetype capacity);

QString save(const QString& path, QByteArrayView bytes);

} // namespace scriptfile
