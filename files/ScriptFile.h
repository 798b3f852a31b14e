#pragma once

// Script files on disk: file bytes to UTF-8 text and back, the encoding and line breaks a file was read
// with, and a save that never leaves a half-written file in place of the old one.
//
// Texts are UTF-8 bytes, as the output area holds them; every byte a file may hold (NUL, separators,
// noncharacters) comes through. The conversions work on the bytes in one pass, for texts up to Capacity.

#include "TextFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace scriptfile {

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

// "Cannot open file "<path>". <why>", the form of every message about a file that could not be read.
QString cannotOpenMessage(const QString& path, const QString& why);

struct SaveResult {
    QString error;    // empty when the file was saved; otherwise the message for the error box
    QString warning;  // after a save that worked, what the user should still be told (empty: nothing)
    QString keptCopy; // after a failed save in place that could not put the old bytes back: where they
                      // are kept (the error names it)
};

// Saves the bytes under `path`, writing through links to their target; refuses to replace anything that
// is not a plain file. As careful editors do, it writes a new file beside the old one and renames it into
// place when every byte is on disk, when that keeps everything the old file had; when a rename would lose
// the owner, the group or other names (hard links), or cannot replace the name (a folder the user may not
// write, a file mounted on its own), it writes the file in place, after a synced copy of its old bytes
// beside it or, where the folder refuses, in $XDG_CACHE_HOME/vellisk (~/.cache/vellisk), mode 0600; the
// copy goes once the new bytes are on disk. Either way the mode is set after the writes, so setgid
// stays. After a failure the old file is byte for byte as it was, or, when putting its bytes back failed
// too, they are in `keptCopy`. A folder that could not be synced after the rename gives a warning.
// Hidden files that killed saves of the same file left (older than this program, locked by no one) go.
//
// Writing past the process's file-size limit raises SIGXFSZ, which would end the program; save() sets
// it to be ignored (unless the program handles it) so that such a write fails with "File too large".
SaveResult save(const QString& path, QByteArrayView bytes);

// The copies of the file's old bytes that earlier saves in place left (killed, or failed twice), for the
// user to be told before the next save: save() never touches them, and makes its own copy under the next
// free name.
QStringList leftCopies(const QString& path);

// Why the name cannot name a file on disk, or empty: a NUL in it, or U+FFFD where no file has that name
// (what Qt makes of bytes that are not UTF-8, so the name on disk cannot be known). load() and save()
// refuse such names with this reason.
QString nameProblem(const QString& path);

} // namespace scriptfile
