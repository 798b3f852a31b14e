#pragma once

// Script files on disk: loading one as UTF-8 text with the encoding and line breaks it was read with, and
// what every message about such a file says. With them come the conversions of a text's bytes
// (TextBytes.h) and the save that never leaves a half-written file in place of the old one (SafeSave.h).
//
// Texts are UTF-8 bytes, as the output area holds them; every byte a file may hold (NUL, separators,
// noncharacters) comes through.

#include "SafeSave.h"
#include "TextBytes.h"
#include "TextFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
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

// Reads a script file as load() does, with the same refusals, but a piece of at most `pieceBytes` at a time
// into one buffer used again for each: calls `sized(size)` once with the size the system gives the file,
// then `piece(bytes)` for each piece in order, the bytes valid until it returns; stops when either answers
// false. Converts nothing: the pieces are the file's bytes. The message for the error box, or empty when
// the file was read to its end or the caller stopped.
QString readInPieces(const QString& path, qsizetype pieceBytes, const std::function<bool(qint64)>& sized,
    const std::function<bool(QByteArrayView)>& piece);

// A script file read as the caller asks for it, into the caller's buffer, with load()'s refusals: for a
// reader that takes the bytes as they come and keeps none of the file. A leading UTF-8 byte-order mark is
// passed over. Converts nothing, but tells whether load() would have given the same bytes.
class PiecesOfFile {
public:
    PiecesOfFile();
    ~PiecesOfFile();
    PiecesOfFile(const PiecesOfFile&) = delete;
    PiecesOfFile& operator=(const PiecesOfFile&) = delete;

    // Opens the file, refusing what load() refuses before it reads: the message for the error box, or
    // empty.
    QString open(const QString& path);
    // Reads up to `size` bytes into `into`: how many, 0 at the end, -1 when reading failed.
    qsizetype read(char* into, qsizetype size);
    // Reads what is left of the file, and says whether load() would have given all its bytes as they are
    // (after the byte-order mark): they are UTF-8 and their line breaks stay. False when reading failed.
    bool loadKeepsTheBytes();

private:
    struct State;
    std::unique_ptr<State> m;
};

// "Cannot open file "<path>". <why>", the form of every message about a file that could not be read.
QString cannotOpenMessage(const QString& path, const QString& why);

// Why the name cannot name a file on disk, or empty: a NUL in it, or U+FFFD where no file has that name
// (what Qt makes of bytes that are not UTF-8, so the name on disk cannot be known). load() and save()
// refuse such names with this reason.
QString nameProblem(const QString& path);

} // namespace scriptfile
